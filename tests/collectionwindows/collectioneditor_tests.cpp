// The collection editor window driven by synthetic events without a display: loading,
// its pages, the usage flags and the refusal of colour maps.
#include "collections/windows/collectioneditor.h"

#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/dispatch.h"
#include "ui/tabview.h"

namespace kel {
namespace {

// Both writeTag and openTag use this one id, so each test opens the tag it has just written.
const SubgroupId kId = makeTagCode("col0");

class CollectionEditorTest : public test::CollectionEditorFixture {
  protected:
    CollectionEditorTest() : CollectionEditorFixture("collectionwindows") {}

    // A local collection tag with two bitmaps and one shadow.
    std::string writeCollection(uint32_t usageFlags) {
        // The shadow is a third bitmap whose only difference is kBitmapGreyscale, so the loaded
        // collection counts three bitmaps in all.
        Collection collection;
        collection.usageFlags = usageFlags;
        collection.addBitmap("one", 0, 2, 2, 2, std::vector<uint8_t>(8, 1));
        collection.addBitmap("two", 0, 3, 1, 2, std::vector<uint8_t>(6, 2));
        collection.addBitmap("shade", kBitmapGreyscale, 1, 1, 2, std::vector<uint8_t>(2, 3));
        return writeTag(collection, kId);
    }

    CollectionEditor* open() { return openTag(kId); }
};

TEST_F(CollectionEditorTest, OpensWithSevenPagesInOrderAndSavesUnchanged) {
    const std::string path = writeCollection(kUsageDefault);
    // The bytes are taken before the editor opens so that a save with no edits can be compared
    // against them byte for byte.
    const std::vector<uint8_t> before = test::readFileBytes(path);
    CollectionEditor* editor = open();
    ASSERT_NE(editor, nullptr);
    std::vector<std::string> titles;
    for (const TabView::Tab& tab : editor->tabs()->tabs())
        titles.push_back(tab.page->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Bitmaps", "Shadows", "Sequences", "Hue Changes",
                                                "Color Table", "Flags", "Optimize"}));
    EXPECT_EQ(editor->collection().bitmapCount(), 3);
    EXPECT_FALSE(editor->isModified());
    // Control+S on an unmodified editor must write back exactly what was read, so the file's bytes
    // stay equal to before.
    ui_->key('S', kModControl);
    EXPECT_EQ(test::readFileBytes(path), before);
    editor->close(1);
    // Runs after close so the closed editor is disposed of before the fixture is torn down.
    processDeletions();
}

TEST_F(CollectionEditorTest, FlagBoxesFollowAndSetTheUsageBits) {
    // In the titles order below, Monsters is bit 1 and Interfaces is bit 5, which is why only
    // those two boxes are expected on.
    const std::string path = writeCollection(kUsageMonsters | kUsageInterfaces);
    CollectionEditor* editor = open();
    ASSERT_NE(editor, nullptr);
    const char* titles[] = {
        "Textures", "Monsters", "Projectiles", "Scenery", "Atmospheric Effects", "Interfaces"};
    std::vector<CheckBox*> boxes(6, nullptr);
    // The Flags page's direct children are matched to bits by title, not position, so the layout
    // order of the boxes does not matter. A box never found stays null and fails the assert below
    // with its title.
    for (Widget* child = editor->page(CollectionPageId::Flags)->firstChild(); child;
         child = child->nextSibling())
        if (auto* box = dynamic_cast<CheckBox*>(child))
            for (size_t bit = 0; bit < 6; ++bit)
                if (std::string(box->title()) == titles[bit])
                    boxes[bit] = box;
    for (size_t bit = 0; bit < 6; ++bit) {
        ASSERT_NE(boxes[bit], nullptr) << titles[bit];
        EXPECT_EQ(boxes[bit]->isOn(), bit == 1 || bit == 5) << titles[bit];
    }
    boxes[0]->setState(kButtonOn, false); // the user ticks "Textures"
    boxes[1]->setState(kButtonUp, false); // and clears "Monsters"
    EXPECT_TRUE(editor->isModified());
    // Ticking one box and clearing another gives Textures | Interfaces, which shows that each box
    // changes only its own bit.
    EXPECT_EQ(editor->collection().usageFlags, kUsageTextures | kUsageInterfaces);
    ui_->key('S', kModControl);
    EXPECT_FALSE(editor->isModified());
    TagHeader header;
    Collection saved;
    std::string error;
    // Reading the file back proves that the new flags reached the disk and were not only held in
    // the editor's copy.
    ASSERT_TRUE(readCollectionFile(path, header, saved, error)) << error;
    EXPECT_EQ(saved.usageFlags, kUsageTextures | kUsageInterfaces);
    editor->close(1);
    processDeletions();
}

TEST_F(CollectionEditorTest, ColourMapsAreRefusedWithTheUnsupportedBox) {
    const std::string path = writeCollection(kUsageColorMap | kUsageScenery);
    const std::vector<uint8_t> before = test::readFileBytes(path);
    // The answer is queued before opening because the Unsupported box appears during openTag. The
    // editor is then refused, so open() returns null.
    ui_->answer("Close");
    EXPECT_EQ(open(), nullptr);
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.front().title, "Unsupported");
    EXPECT_NE(ui_->boxes.front().text.find("color map"), std::string::npos);
    processDeletions();
    // The refusal must leave the tag file untouched.
    EXPECT_EQ(test::readFileBytes(path), before);
}

} // namespace
} // namespace kel
