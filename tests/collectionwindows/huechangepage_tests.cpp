// The "Hue Changes" page and the hue change window driven without a display: the context
// menu's commands with their questions and refusals, reordering, and every field of the
// window, each stored as the record's bytes and reported so that the drawn palette
// follows. Refusals are checked against the tag file's bytes.
#include "collections/windows/huechangepage.h"

#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "collections/huechange.h"
#include "platform/dialogstandin.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/colourswatch.h"
#include "ui/combobox.h"
#include "ui/filedialogs.h"
#include "ui/listview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

const SubgroupId kId = makeTagCode("hues");

class HueChangePageTest : public test::CollectionEditorFixture {
  protected:
    HueChangePageTest() : CollectionEditorFixture("huepage") {}

    void SetUp() override {
        CollectionEditorFixture::SetUp();
        writeSample();
        ASSERT_NE(openTag(kId), nullptr);
        page_ = dynamic_cast<HueChangePage*>(editor_->page(CollectionPageId::HueChanges));
        ASSERT_NE(page_, nullptr);
    }

    // A palette of a red, a green, a blue and greys; hue changes "team" and "cloak".
    void writeSample() {
        Collection c;
        const uint8_t colours[][3] = {{200, 20, 20}, {20, 200, 20}, {20, 20, 200}, {90, 90, 90}};
        for (size_t i = 0; i < 4; ++i)
            for (size_t k = 0; k < 3; ++k)
                c.palette[i * 3 + k] = colours[i][k];
        c.newHueChange("team");
        c.newHueChange("cloak");
        writeTag(c, kId);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int row = 0; row < page_->rowCount(); ++row)
            out.push_back(page_->list()->rowItem(row)->label);
        return out;
    }
    void expectUnchanged() {
        EXPECT_FALSE(editor_->isModified());
        EXPECT_EQ(test::readFileBytes(path_), before_);
    }
    HueChange& record(int i) { return *editor_->collection().hueChanges[size_t(i)]; }

    HueChangePage* page_ = nullptr;
    ScriptedDialogs dialogs_;
    ScopedDialogBackend backend_{&dialogs_};
};

TEST_F(HueChangePageTest, ContextMenuCommandsAskAndRefuseAsTheyShould) {
    EXPECT_EQ(names(), (std::vector<std::string>{"team", "cloak"}));
    // Nothing selected: only New Hue Change.
    ui_->choose("");
    page_->showContextMenu(100, 100);
    ASSERT_EQ(ui_->menus.size(), 1u);
    const std::vector<std::pair<std::string, bool>> offered = {
        {"Rename", false}, {"Duplicate", false}, {"Delete", false}, {"New Hue Change", true}};
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& item : ui_->menus[0])
        if (item.label != "-")
            seen.emplace_back(item.label, item.enabled);
    EXPECT_EQ(seen, offered);
    expectUnchanged();

    ui_->choose("New Hue Change");
    page_->showContextMenu(100, 100);
    EXPECT_EQ(names(), (std::vector<std::string>{"team", "cloak", "New Hue Change"}));
    EXPECT_EQ(record(2).startHue, 21846);
    EXPECT_EQ(record(2).endHue, 43691);
    EXPECT_EQ(record(2).medianHue, 32769);
    EXPECT_EQ(page_->selectedRows(), std::vector<int>{2});
    EXPECT_TRUE(editor_->isModified());

    page_->selectRows({0});
    ui_->choose("Duplicate");
    page_->showContextMenu(100, 100);
    EXPECT_EQ(names(), (std::vector<std::string>{"team", "cloak", "New Hue Change", "team copy"}));

    page_->selectRows({1});
    ui_->script([this] {
        ui_->key('A', kModControl);
        ui_->type("hood");
    });
    ui_->answer("OK");
    page_->rename();
    EXPECT_EQ(ui_->boxes.back().title, "Enter Hue Change Name");
    EXPECT_EQ(names()[1], "hood");

    // Delete with an open window is refused; without, asked, and Cancel keeps all.
    page_->selectRows({0, 3});
    page_->openWindow(0);
    ui_->answer("OK");
    page_->remove();
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().title, "Error");
    EXPECT_EQ(ui_->boxes.back().text,
              "The hue change \"team\" is currently open. Please close it before deleting.");
    EXPECT_EQ(names().size(), 4u);
    page_->windows().front()->close(0);
    processDeletions();
    EXPECT_TRUE(page_->windows().empty());
    ui_->answer("Cancel");
    page_->remove();
    EXPECT_EQ(ui_->boxes.back().text, "Are you sure you want to remove the selected hue changes?");
    EXPECT_EQ(names().size(), 4u);
    ui_->answer("Delete");
    page_->remove();
    EXPECT_EQ(names(), (std::vector<std::string>{"hood", "New Hue Change"}));

    // Reordering by dropping a row: the last one before the first.
    page_->moveRow(1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"New Hue Change", "hood"}));
    EXPECT_EQ(editor_->collection().hueChanges[0]->nameString(), "New Hue Change");
}

TEST_F(HueChangePageTest, WindowStoresEveryFieldAndTheDrawnPaletteFollows) {
    HueChangeWindow* window = page_->openWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->title(), "team");
    EXPECT_EQ(page_->openWindow(0), window);
    EXPECT_FALSE(editor_->optimizationAllowed());
    const std::array<uint8_t, 768> before = previewPalette(editor_->collection());

    // The hue bar: the start marker to 0, the end marker to 360 (stored 65535), one pixel
    // a degree from the bar's left edge.
    HueBar* bar = window->hueBar();
    const int32_t left = bar->client().left, y = bar->client().top + 10;
    EXPECT_EQ(bar->markerNear(barXFromHue(record(0).startHue)), HueMarker::Start);
    ui_->pressAt(left + barXFromHue(record(0).startHue), y);
    ui_->moveTo(left + 40, y);
    ui_->moveTo(left - 30, y); // clamped to 0
    ui_->releaseAt(left - 30, y);
    ui_->pressAt(left + barXFromHue(record(0).endHue), y);
    ui_->moveTo(left + 400, y);
    ui_->releaseAt(left + 400, y);
    EXPECT_EQ(record(0).startHue, 0);
    EXPECT_EQ(record(0).endHue, 65535);
    EXPECT_EQ(window->markerLabel(HueMarker::Start)->text(), "Start Hue: 0\xA1");
    EXPECT_EQ(window->markerLabel(HueMarker::End)->text(), "End Hue: 360\xA1");
    EXPECT_TRUE(editor_->isModified());

    // Minimum saturation typed as a percentage, applied at Enter.
    window->saturationField()->setFocus(kFocusProgram);
    window->saturationField()->selectAll();
    ui_->type("50");
    EXPECT_EQ(record(0).minSaturation, 0);
    ui_->key(kKeyEnter);
    EXPECT_EQ(record(0).minSaturation, 50 * 65535 / 100 + 1);

    // Use As, Reversed, Replacement Color with its swatch through the colour chooser.
    window->useAsChoice()->choose(window->useAsChoice()->list()->rowItem(2));
    EXPECT_EQ(record(0).useAs, 2);
    ui_->click(window->reversedBox());
    EXPECT_EQ(record(0).replacement[3] & 1, 1);
    // The switch still off: the drawn palette is what it was.
    EXPECT_EQ(previewPalette(editor_->collection()), before);
    ui_->click(window->replacementBox());
    EXPECT_EQ(record(0).tail[0], 1);
    dialogs_.answerColour(0, 0, 255);
    ui_->click(window->swatch());
    ASSERT_EQ(dialogs_.colourRequests.size(), 1u);
    EXPECT_EQ(record(0).replacement[0], 0);
    EXPECT_EQ(record(0).replacement[2], 255 * 256);
    // Every saturated colour turned; the grey stayed.
    const std::array<uint8_t, 768> after = previewPalette(editor_->collection());
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(std::vector<uint8_t>(after.begin() + i * 3, after.begin() + i * 3 + 3),
                  std::vector<uint8_t>(before.begin() + i * 3, before.begin() + i * 3 + 3))
            << "entry " << i;
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 9, after.begin() + 12),
              (std::vector<uint8_t>{90, 90, 90}));

    // Renaming in the window renames the row and the window once applied; Control+S in
    // the window applies the typing and saves: the file holds what the window stored.
    window->nameField()->setFocus(kFocusProgram);
    window->nameField()->selectAll();
    ui_->type("blue team");
    EXPECT_EQ(record(0).nameString(), "team");
    ui_->key('S', kModControl);
    EXPECT_EQ(record(0).nameString(), "blue team");
    EXPECT_STREQ(window->title(), "blue team");
    EXPECT_EQ(names()[0], "blue team");
    EXPECT_FALSE(editor_->isModified());
    Collection saved;
    TagHeader header;
    std::string error;
    ASSERT_TRUE(readCollectionFile(path_, header, saved, error)) << error;
    ASSERT_EQ(saved.hueChangeCount(), 2);
    EXPECT_EQ(saved.hueChanges[0]->nameString(), "blue team");
    EXPECT_EQ(saved.hueChanges[0]->endHue, 65535);
    EXPECT_EQ(saved.hueChanges[0]->tail[0], 1);
    EXPECT_EQ(saved.hueChanges[0]->replacement[2], 255 * 256);
}

} // namespace
} // namespace kel
