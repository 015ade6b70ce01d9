// The archive browser and the tag information window driven by synthetic events over a
// temporary game folder: the lists and their context menus, keys of the tag tree,
// notifications after copy, duplicate, rename and delete, refusals while a tag is in
// use, and the reload that closes the browser first.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tagstore/windows/archivebrowser.h"
#include "tagstore/windows/tagcopieswindow.h"
#include "tagstore/windows/taginfo.h"
#include "tests/support/uiharness.h"
#include "tests/tagstore/codex_test_support.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/textfield.h"

using namespace kel;
using namespace kel::test;

namespace {

class BrowserWindowTest : public CodexTest {
  protected:
    void SetUp() override {
        CodexTest::SetUp();
        for (const char* group : {".256", "soun", "text"})
            registerTagGroupHandler(code(group), [](TagEntry*) { return nullptr; });
        ui_ = std::make_unique<UiHarness>(UiHarness::Options{.programFont = true, .skin = true});
        // The main loop processes local changes between frames.
        ui_->beforePump = [] { codexProcessLocalChanges(false); };
        installArchiveBrowser();
    }
    void TearDown() override {
        closeArchiveBrowser();
        for (TagEntry* e : codexListAllEntries())
            while (!e->attachments.empty())
                codexDetach(e, e->attachments.back().kind, e->attachments.back().object);
        ui_.reset();
        setCodexReloadHooks({});
        codexDropListener(&archiveBrowserListener());
        for (int i = 0; i < kTagGroupCount; ++i)
            tagGroupRowAt(i).factory = nullptr;
        CodexTest::TearDown();
    }
    // Opens the browser on the folder (as start-up does) and runs a frame().
    ArchiveBrowser* open() {
        codexReloadFolder(game_);
        ArchiveBrowser* b = archiveBrowser();
        EXPECT_TRUE(b);
        ui_->step();
        return b;
    }
    // Each click comes a second after the last, so that none counts as a double click.
    void rightClick(Widget* w, int32_t y = -1) {
        ui_->advance(1.0);
        ui_->clickAt(w->client().left + 20, y >= 0 ? y : w->client().top + 4, 1);
    }
    void clickRow(RowView* list, size_t row, int mods = 0) {
        const int32_t y = list->viewRect().top + int32_t(row) * list->rowHeight() + 2;
        ui_->advance(1.0);
        if (mods & kModControl)
            ui_->keyDown(kKeyControl);
        ui_->clickAt(list->viewRect().left + 10, y);
        if (mods & kModControl)
            ui_->keyUp(kKeyControl);
    }
    void control(int key) { ui_->key(key, kModControl); }
    // Selects the tag's line in the tree by keys and clicks (groups expanded first).
    void selectTag(ArchiveBrowser* b, const std::string& group, const std::string& id) {
        TagRow* row = b->model().findTagRow(code(group), code(id));
        ASSERT_TRUE(row) << group << " " << id;
        RowView* tree = b->tree();
        tree->ensureRowVisible(row);
        const Rect r = tree->rowRect(tree->indexOf(row));
        ASSERT_FALSE(r.empty()) << "row not shown";
        ui_->advance(1.0);
        ui_->clickAt(r.left + 200, r.top + 2);
    }
    std::vector<std::string> names(ArchiveBrowser* b, const std::string& group) {
        std::vector<std::string> out;
        if (GroupRow* g = b->model().findGroupRow(code(group))) {
            b->model().expand(g, true);
            for (TagRow* r : g->tags)
                out.push_back(r->header.nameString());
        }
        return out;
    }

    std::unique_ptr<UiHarness> ui_;
};

TEST_F(BrowserWindowTest, ListsAndTheirMenusChangeTheWorkingSet) {
    archive("tags/base", 3, 0, "base", {raw("from base", "soun", "same", "b")});
    archive("tags/extra", 1, 0, "extra", {raw("from extra", "soun", "same", "x")});
    ArchiveBrowser* b = open();
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->title(), "Archive Browser");
    EXPECT_TRUE(b->isShown());
    ASSERT_EQ(b->inactiveList()->rowCount(), 1);
    EXPECT_EQ(b->inactiveList()->cellText(b->inactiveList()->rowAt(0), 0), "extra");
    EXPECT_EQ(names(b, "soun"), (std::vector<std::string>{"from base"}));

    // The active list shows all its rows (base, local, foundation, combined).
    EXPECT_GE(b->activeList()->viewRect().height(), 4 * b->activeList()->rowHeight());

    clickRow(b->inactiveList(), 0);
    EXPECT_TRUE(b->model().inactiveRows()[0].selected);
    ui_->choose("Activate Selection");
    rightClick(b->inactiveList());
    ASSERT_EQ(ui_->menus.size(), 1u);
    EXPECT_EQ(ui_->menus[0][0].label, "Default Working Set");
    EXPECT_TRUE(ui_->menus[0][1].enabled);
    EXPECT_TRUE(ui_->menus[0][2].enabled) << "one archive row";
    EXPECT_EQ(names(b, "soun"), (std::vector<std::string>{"from extra"}));
    EXPECT_EQ(b->inactiveList()->rowCount(), 0);

    // "combined" selected alone: nothing to move, nothing to unpack. The right button
    // selects the row under it, as in every list.
    const size_t combined = size_t(b->activeList()->rowCount() - 1);
    clickRow(b->activeList(), combined);
    ui_->choose("");
    rightClick(b->activeList(), b->activeList()->rowRect(int32_t(combined)).top + 2);
    EXPECT_TRUE(b->model().activeRows().back().selected);
    EXPECT_EQ(ui_->menus.back()[1].label, "Deactivate Selection");
    EXPECT_FALSE(ui_->menus.back()[1].enabled);
    EXPECT_FALSE(ui_->menus.back()[2].enabled) << "Disassemble Archive needs an archive row";

    ui_->choose("Default Working Set");
    rightClick(b->activeList());
    EXPECT_EQ(names(b, "soun"), (std::vector<std::string>{"from base"}));
}

TEST_F(BrowserWindowTest, TreeKeysCopyDuplicateAndDeleteThroughNotifications) {
    archive("tags/base", 3, 0, "base", {raw("Dragon", "soun", "drag", "roar")});
    ArchiveBrowser* b = open();
    selectTag(b, "soun", "drag");
    EXPECT_TRUE(b->model().findTagRow(code("soun"), code("drag"))->selected);

    control('K');
    ui_->step();
    codexProcessLocalChanges(false);
    EXPECT_EQ(b->model().findTagRow(code("soun"), code("drag"))->colour, kRowOrange);

    control('D');
    codexProcessLocalChanges(false);
    EXPECT_EQ(names(b, "soun"), (std::vector<std::string>{"Dragon", "Dragon copy"}));

    // Delete asks, then the next processing removes the local file's row colour.
    selectTag(b, "soun", "drag");
    ui_->answer("Delete");
    ui_->key(kKeyDelete);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Confirm Deletion");
    EXPECT_EQ(ui_->boxes[0].text, "Are you sure you want to delete 'Dragon'?");
    codexProcessLocalChanges(false);
    EXPECT_EQ(b->model().findTagRow(code("soun"), code("drag"))->colour, kRowWhite);

    // A tag in use cannot be deleted.
    TagRow* copy = nullptr;
    for (TagRow* r : b->model().findGroupRow(code("soun"))->tags)
        if (r->header.nameString() == "Dragon copy")
            copy = r;
    ASSERT_TRUE(copy);
    TagAttachment editor;
    TagEntry* copyEntry = copy->entry;
    codexAttach(copyEntry, AttachmentKind::Editor, &editor);
    selectTag(b, "soun", tagCodeString(copyEntry->subgroupId));
    ui_->boxes.clear();
    ui_->answer("Delete");
    ui_->answer("OK");
    ui_->key(kKeyDelete);
    ASSERT_EQ(ui_->boxes.size(), 2u);
    EXPECT_EQ(ui_->boxes[1].title, "Can't delete tag.");
    EXPECT_EQ(ui_->boxes[1].text, "'Dragon copy' is still being used by Kel.");
    codexDetach(copyEntry, AttachmentKind::Editor, &editor);
}

TEST_F(BrowserWindowTest, TagInfoRenamesAndRefuses) {
    local("Sounds/wolf", raw("wolf", "soun", "wolf", "howl"));
    local("Sounds/bear", raw("bear", "soun", "bear", "growl"));
    ArchiveBrowser* b = open();
    selectTag(b, "soun", "wolf");
    control('I');
    TagEntry* wolf = codexFindTag(code("soun"), code("wolf"));
    auto* info = codexFindAttachment<TagInfoWindow>(wolf, AttachmentKind::InfoWindow);
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->title(), "Tag Info: wolf");
    EXPECT_EQ(info->subgroupField()->text(), "wolf");
    EXPECT_EQ(info->groupField()->text(), "soun");
    EXPECT_EQ(info->sizeField()->text(), "4");
    EXPECT_EQ(info->locationField()->text(), "local folder");

    // Get Info again raises the same window.
    control('I');
    EXPECT_EQ(codexFindAttachment(wolf, AttachmentKind::InfoWindow), info);
    EXPECT_EQ(wolf->attachments.size(), 1u);

    // The name takes at most 31 characters.
    info->nameField()->setFocus(kFocusProgram);
    info->nameField()->selectAll();
    ui_->type("a name that is far too long for a tag");
    EXPECT_EQ(info->nameField()->text().size(), 31u);
    info->nameField()->selectAll();
    ui_->type("grey wolf");
    EXPECT_STREQ(info->title(), "Tag Info: grey wolf*");

    // Three characters of id are refused; the id of a local tag is refused too.
    info->subgroupField()->setFocus(kFocusProgram);
    info->subgroupField()->selectAll();
    ui_->type("abcde");
    EXPECT_EQ(info->subgroupField()->text(), "abcd") << "a fifth character cannot be typed";
    info->subgroupField()->selectAll();
    ui_->type("gre");
    for (int i = 0; i < 3; ++i)
        ui_->answer("OK");
    control('S');
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "The subgroup id must be exactly 4 characters long.");
    info->subgroupField()->selectAll();
    ui_->type("bear");
    control('S');
    ASSERT_EQ(ui_->boxes.size(), 2u);
    EXPECT_EQ(ui_->boxes[1].text,
              "A tag with the specified group and subgroup combination already exists in the "
              "local folder.");
    info->subgroupField()->selectAll();
    ui_->type("wolf");
    EXPECT_STREQ(info->title(), "Tag Info: grey wolf*") << "the same id is no change";

    // In use by an editor: refused by name.
    TagAttachment editor;
    codexAttach(wolf, AttachmentKind::Editor, &editor);
    control('S');
    ASSERT_EQ(ui_->boxes.size(), 3u);
    EXPECT_EQ(ui_->boxes[2].text, "Tag information for 'wolf' could not be updated because the tag "
                                  "is still in use.");
    codexDetach(wolf, AttachmentKind::Editor, &editor);

    info->nameField()->setFocus(kFocusProgram);
    control('S');
    EXPECT_EQ(ui_->boxes.size(), 3u);
    EXPECT_STREQ(info->title(), "Tag Info: grey wolf");
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/Sounds/grey wolf"));
    EXPECT_EQ(names(b, "soun"), (std::vector<std::string>{"bear", "grey wolf"}));

    // Closing with changes asks; "Cancel" keeps it, "Discard" closes and detaches.
    info->nameField()->setFocus(kFocusProgram);
    info->nameField()->selectAll();
    ui_->type("other");
    ui_->answer("Cancel");
    EXPECT_EQ(info->close(1), 0);
    EXPECT_EQ(ui_->boxes.back().title, "Save?");
    ui_->answer("Discard");
    EXPECT_EQ(info->close(1), 1);
    EXPECT_EQ(
        codexFindAttachment(codexFindTag(code("soun"), code("wolf")), AttachmentKind::InfoWindow),
        nullptr);
}

TEST_F(BrowserWindowTest, ALongNameInTheTitleGivesWayToTheModifiedMark) {
    // The longest name, in the widest letter.
    const std::string name(31, 'W');
    local("Sounds/mammoth", raw(name, "soun", "mamm", "trumpet"));
    ArchiveBrowser* b = open();
    selectTag(b, "soun", "mamm");
    control('I');
    auto* info = codexFindAttachment<TagInfoWindow>(codexFindTag(code("soun"), code("mamm")),
                                                    AttachmentKind::InfoWindow);
    ASSERT_TRUE(info);
    info->subgroupField()->setFocus(kFocusProgram);
    info->subgroupField()->selectAll();
    ui_->type("mamx");
    ASSERT_EQ(info->title(), "Tag Info: " + name + "*");
    const std::string shown = info->shownTitle();
    EXPECT_NE(shown, info->title()) << "the whole title does not fit";
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "...*");
    EXPECT_EQ(shown.compare(0, 14, "Tag Info: WWWW"), 0) << shown;
    info->close(0);
}

TEST_F(BrowserWindowTest, ChangingTheIdOfAnArchivedTagMakesALocalDuplicate) {
    archive("tags/base", 3, 0, "base",
            {raw("knight", "unit", "knig", "k"), raw("song", "soun", "song", "la")});
    ArchiveBrowser* b = open();
    selectTag(b, "soun", "song");
    control('I');
    TagEntry* song = codexFindTag(code("soun"), code("song"));
    auto* info = codexFindAttachment<TagInfoWindow>(song, AttachmentKind::InfoWindow);
    ASSERT_TRUE(info);
    info->subgroupField()->setFocus(kFocusProgram);
    info->subgroupField()->selectAll();
    ui_->type("tune");
    control('S');
    EXPECT_TRUE(ui_->boxes.empty());
    TagEntry* tune = codexFindTag(code("soun"), code("tune"));
    ASSERT_TRUE(tune);
    EXPECT_EQ(codexFindAttachment(tune, AttachmentKind::InfoWindow), info);
    EXPECT_EQ(codexFindAttachment(song, AttachmentKind::InfoWindow), nullptr);
    EXPECT_EQ(codexLocationName(song), "base") << "the archive tag stays";
    EXPECT_EQ(info->locationField()->text(), "local folder");
    EXPECT_EQ(b->model().findTagRow(tune)->colour, kRowOrange);
    info->close(1);
}

TEST_F(BrowserWindowTest, RenamingATagThatLiesOnlyInArchivesAsksFirst) {
    archive("tags/base", 3, 0, "base", {raw("introduction", "text", "intr", "hello")});
    local("text/credits", raw("credits", "text", "cred", "us"));
    ArchiveBrowser* b = open();
    selectTag(b, "text", "intr");
    control('I');
    TagEntry* intro = codexFindTag(code("text"), code("intr"));
    auto* info = codexFindAttachment<TagInfoWindow>(intro, AttachmentKind::InfoWindow);
    ASSERT_TRUE(info);
    auto rename = [&](const std::string& name) {
        info->nameField()->setFocus(kFocusProgram);
        info->nameField()->selectAll();
        ui_->type(name);
        control('S');
    };
    const std::string question =
        "'introduction' lies only in archives. Renaming makes a local copy.";

    // Another local tag's name: the reason, before any question.
    ui_->answer("OK");
    rename("credits");
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_EQ(ui_->boxes[0].text, "Another tag in the local folder is named 'credits' already.");

    // Longer than 31 characters: refused with the limit named, whether pasted or set.
    ui_->boxes.clear();
    ui_->clipboard = std::string(32, 'n');
    info->nameField()->selectAll();
    ui_->answer("OK");
    ui_->key('V', kModControl);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "The text is 32 characters long; at most 31 fit here.");
    info->nameField()->setText(std::string(32, 'n'));
    ui_->answer("OK");
    control('S');
    ASSERT_EQ(ui_->boxes.size(), 2u);
    EXPECT_EQ(ui_->boxes[1].text, "'" + std::string(32, 'n') +
                                      "' is 32 characters long; a tag's name holds at most 31.");

    // Cancel (Escape, the box's last button): nothing is written, the fields keep the name.
    ui_->boxes.clear();
    ui_->answer("Cancel");
    rename("welcome");
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Rename");
    EXPECT_EQ(ui_->boxes[0].text, question);
    EXPECT_EQ(ui_->boxes[0].buttons, (std::vector<std::string>{"Keep Its Id", "New Id", "Cancel"}));
    EXPECT_EQ(codexLocationName(intro), "base");
    EXPECT_STREQ(info->title(), "Tag Info: welcome*");

    // New Id: a separate duplicate; the archived tag is left as it was.
    ui_->answer("New Id");
    control('S');
    ASSERT_EQ(ui_->boxes.size(), 2u);
    EXPECT_EQ(ui_->boxes[1].answer, "New Id");
    TagEntry* duplicate = info->entry();
    EXPECT_NE(duplicate, intro);
    EXPECT_NE(duplicate->subgroupId, code("intr"));
    EXPECT_EQ(codexGetHeader(duplicate).nameString(), "welcome");
    EXPECT_EQ(codexLocationName(intro), "base");
    info->close(1);
    processDeletions();

    // Keep Its Id (the first button, which Enter presses): the local copy overrides the
    // archived tag.
    selectTag(b, "text", "intr");
    control('I');
    info = codexFindAttachment<TagInfoWindow>(intro, AttachmentKind::InfoWindow);
    ASSERT_TRUE(info);
    ui_->answer("Keep Its Id");
    rename("prologue");
    ASSERT_EQ(ui_->boxes.size(), 3u);
    EXPECT_EQ(ui_->boxes[2].answer, "Keep Its Id");
    EXPECT_EQ(info->entry(), intro);
    EXPECT_EQ(codexLocationName(intro), "local folder");
    EXPECT_EQ(codexGetHeader(intro).nameString(), "prologue");
    EXPECT_STREQ(info->title(), "Tag Info: prologue");
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/text/prologue"));
    info->close(1);
}

TEST_F(BrowserWindowTest, ReloadClosesTheBrowserFirstAndIsRefusedWhileTagsAreInUse) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    ArchiveBrowser* first = open();
    setPrefString("MythPath", game_);
    TagEntry* a = codexFindTag(code("soun"), code("aaaa"));
    TagAttachment editor;
    codexAttach(a, AttachmentKind::Editor, &editor);
    EXPECT_FALSE(reloadCodexWithWindows());
    EXPECT_EQ(archiveBrowser(), first) << "nothing was closed";
    EXPECT_EQ(codexArchiveCount(), 1u);
    codexDetach(a, AttachmentKind::Editor, &editor);

    EXPECT_TRUE(reloadCodexWithWindows());
    ArchiveBrowser* second = archiveBrowser();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    ui_->step();
    EXPECT_EQ(names(second, "soun"), (std::vector<std::string>{"a"}));
}

} // namespace

namespace {

TEST_F(BrowserWindowTest, PlacementIsStoredOnCloseAndRestored) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    ArchiveBrowser* b = open();
    b->setFrame({50, 60, 750, 560});
    const Rect placed = b->frame();
    closeArchiveBrowser();
    EXPECT_EQ(archiveBrowser(), nullptr);
    EXPECT_TRUE(hasPref("ArchiveBrowserPlacement"));
    ui_->step();
    ArchiveBrowser* again = showArchiveBrowser();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame().width(), placed.width());
    EXPECT_EQ(again->frame().height(), placed.height());
    EXPECT_EQ(again->frame().left, placed.left);
    // Dividers: the left part starts at 196 pixels; each part keeps at least 128.
    EXPECT_EQ(again->leftWidth(), 196);
    EXPECT_GE(again->topHeight(), 128);
    EXPECT_EQ(showArchiveBrowser(), again) << "at most one browser";
}

TEST_F(BrowserWindowTest, BelowAMenuBarThePlacementComesBackInTheSamePlaceAndOnTheScreen) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    // A menu bar puts layer 0 (the windows' parent) 28 pixels below the screen's top.
    auto* bar = new Widget(kVisible | kLayer1, nullptr);
    bar->setFrame({0, 0, 1024, 28});
    setMenuBar(bar);
    ArchiveBrowser* b = open();
    const Rect first = b->frame();
    for (int i = 0; i < 4; ++i) {
        closeArchiveBrowser();
        ui_->step();
        ArchiveBrowser* again = showArchiveBrowser();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->frame(), first) << "reopened " << i + 1 << " times";
    }
    // Maximised, the rectangle it had before is kept and restored.
    archiveBrowser()->maximiseToggle();
    closeArchiveBrowser();
    ui_->step();
    ArchiveBrowser* maximised = showArchiveBrowser();
    EXPECT_EQ(maximised->windowState(), kStateMaximised);
    maximised->maximiseToggle();
    EXPECT_EQ(maximised->frame(), first);

    // Stored beyond the screen and larger than it: moved and shrunk onto the area below
    // the menu bar, so that every edge can be reached.
    closeArchiveBrowser();
    ui_->step();
    setPrefString("ArchiveBrowserPlacement", "0 300 500 1400 1300");
    ArchiveBrowser* clamped = showArchiveBrowser();
    const Rect area = clamped->parent()->client();
    EXPECT_GE(clamped->frame().left, area.left);
    EXPECT_GE(clamped->frame().top, area.top);
    EXPECT_LE(clamped->frame().right, area.right);
    EXPECT_LE(clamped->frame().bottom, area.bottom);
    setMenuBar(nullptr);
    bar->close(0);
}

} // namespace

namespace {

TEST_F(BrowserWindowTest, ArchiveListsByKeyboard) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    archive("tags/one", 1, 0, "one", {raw("b", "soun", "bbbb", "2")});
    archive("tags/two", 1, 0, "two", {raw("c", "soun", "cccc", "3")});
    ArchiveBrowser* b = open();
    ASSERT_EQ(b->model().inactiveRows().size(), 2u);
    clickRow(b->inactiveList(), 0);
    inputKey(kKeyShift, true);
    ui_->key(kKeyDown);
    ui_->keyUp(kKeyShift);
    EXPECT_TRUE(b->model().inactiveRows()[0].selected);
    EXPECT_TRUE(b->model().inactiveRows()[1].selected);
    ui_->key(kKeyUp);
    EXPECT_TRUE(b->model().inactiveRows()[0].selected);
    EXPECT_FALSE(b->model().inactiveRows()[1].selected);
    ui_->key(kKeyEnd);
    EXPECT_TRUE(b->model().inactiveRows()[1].selected);
}

} // namespace

namespace {

// The sample game folder the build writes, copied so that the test may change it.
TEST_F(BrowserWindowTest, SampleGameFolder) {
    if (!copySampleGame(game_))
        GTEST_SKIP() << "no sample game folder in " << programFolder();
    ArchiveBrowser* b = open();
    ASSERT_TRUE(b);
    // Every archive is in exactly one list; the active list ends with the three sets.
    size_t listed = 0;
    for (const ArchiveRow& row : b->model().activeRows())
        listed += row.kind == ArchiveRowKind::kArchive;
    listed += b->model().inactiveRows().size();
    EXPECT_EQ(listed, codexArchiveCount());
    ASSERT_GE(b->model().activeRows().size(), 3u);
    EXPECT_EQ(b->model().activeRows().back().label, "combined");

    // "combined" shows every winning tag of a group with an editor (or "dmap").
    size_t expected = 0;
    for (TagEntry* e : codexListAllTags()) {
        const TagGroupRow* row = tagGroupRow(e->group);
        expected += (row && row->factory) || e->group == kGroupDetailMap;
    }
    EXPECT_EQ(b->model().tagRowCount(), expected);

    // Showing the hidden groups shows every winning tag.
    control('T');
    EXPECT_EQ(b->model().tagRowCount(), codexListAllTags().size());

    // An archived tag copied to local turns orange.
    TagRow* archived = nullptr;
    for (GroupRow* g : b->model().groups())
        for (TagRow* r : g->tags)
            if (!archived && !r->hasLocal)
                archived = r;
    ASSERT_TRUE(archived);
    const TagGroupCode group = archived->entry->group;
    const SubgroupId id = archived->entry->subgroupId;
    selectTag(b, tagCodeString(group), tagCodeString(id));
    control('K');
    codexProcessLocalChanges(false);
    TagRow* copied = b->model().findTagRow(group, id);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->hasLocal);
    EXPECT_TRUE(copied->colour == kRowOrange || copied->colour == halveColour(kRowOrange));
}

} // namespace

namespace {

// The tag tree is the toolkit's row view over the model: keys expand groups and move the
// current row, which stays on its row when a row above it goes away.
TEST_F(BrowserWindowTest, TreeKeysFollowExpansionAndTheCurrentRow) {
    archive("tags/base", 3, 0, "base",
            {raw("a", "soun", "aaaa", "1"), raw("b", "soun", "bbbb", "2"),
             raw("t", "text", "tttt", "3")});
    ArchiveBrowser* b = open();
    RowView* tree = b->tree();
    tree->setFocus(kFocusProgram);
    EXPECT_EQ(tree->rowCount(), 2) << "groups start collapsed";
    EXPECT_EQ(tree->cellText(tree->rowAt(0), -1), "Sounds (2)");
    EXPECT_EQ(tree->headerText(kColumnName), "Name {0}");
    EXPECT_EQ(tree->headerText(kColumnIdentifier), "Identifier {1}");
    ui_->key(kKeyHome);
    ui_->key(kKeyRight);
    ASSERT_EQ(tree->rowCount(), 4);
    ui_->key(kKeyDown);
    EXPECT_EQ(tree->indexOf(tree->currentRow()), 1);
    EXPECT_TRUE(b->model().findTagRow(code("soun"), code("aaaa"))->selected);
    ui_->key(kKeyDown);
    TagRow* second = b->model().findTagRow(code("soun"), code("bbbb"));
    EXPECT_EQ(tree->currentRow(), second);
    b->model().notify(b->model().findTagRow(code("soun"), code("aaaa"))->entry,
                      CodexChange::TagRemoving);
    ui_->step();
    EXPECT_EQ(tree->currentRow(), second);
    EXPECT_EQ(tree->indexOf(tree->currentRow()), 1);

    // Left on a selected group closes it; a current row it hid hands over to the group.
    tree->selectRow(tree->rowAt(0), false);
    tree->setCurrentRow(second);
    ui_->key(kKeyLeft);
    EXPECT_EQ(tree->rowCount(), 2);
    EXPECT_EQ(tree->currentRow(), tree->rowAt(0));

    // A click on a column title sorts by it, A to Z first (the default order already is);
    // a second click on "Name" reverses the names.
    ui_->key(kKeyRight);
    tree->headerClicked(kColumnName);
    EXPECT_FALSE(tree->sortOrder().descending(kColumnName));
    tree->headerClicked(kColumnName);
    EXPECT_TRUE(tree->sortOrder().descending(kColumnName));
    EXPECT_EQ(b->model().sortOrder().ranked()[0], kColumnName);
}

TEST_F(BrowserWindowTest, TypeToFindChoosesRowsByTheirLabels) {
    archive("tags/base", 3, 0, "base",
            {raw("unicorn", "soun", "uni ", "1"), raw("urchin", "soun", "urch", "2"),
             raw("union", "soun", "unio", "3"), raw("tune", "text", "tune", "4")});
    ArchiveBrowser* b = open();
    b->model().expandAll(true);
    RowView* tree = b->tree();
    tree->relayout();
    tree->setFocus(kFocusProgram);
    const auto label = [&] { return b->model().label(tree->currentRow()); };
    ui_->advance(1.0);
    ui_->type("t");
    EXPECT_EQ(label(), "Text (1)") << "a group row by its label";
    ui_->advance(1.0);
    ui_->type("u");
    EXPECT_EQ(label(), "unicorn") << "after 0.5 s the prefix starts again";
    ui_->advance(0.2);
    ui_->type("n");
    ui_->advance(0.2);
    ui_->type("i");
    ui_->advance(0.2);
    ui_->type("o");
    EXPECT_EQ(tree->findPrefix(), "unio");
    EXPECT_EQ(label(), "union");
    ui_->advance(1.0);
    ui_->type("u");
    ui_->advance(0.1);
    ui_->type("u");
    EXPECT_EQ(label(), "urchin") << "a repeated letter steps to the next row with it";
    EXPECT_TRUE(b->model().findTagRow(code("soun"), code("urch"))->selected);
}

TEST_F(BrowserWindowTest, ControlFFiltersTheTreeAndEscapeClearsIt) {
    archive("tags/base", 3, 0, "base",
            {raw("warrior", "soun", "warr", "1"), raw("wight", "soun", "wigh", "2"),
             raw("warrior intro", "text", "wint", "3")});
    ArchiveBrowser* b = open();
    RowView* tree = b->tree();
    tree->setFocus(kFocusProgram);
    control('F');
    EXPECT_TRUE(b->filterField()->isFocused());
    ui_->type("WARR");
    ui_->step();
    std::vector<std::string> rows;
    for (int32_t i = 0; i < tree->rowCount(); ++i)
        rows.push_back(b->model().label(tree->rowAt(i)));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Sounds (1)", "warrior", "Text (1)", "warrior intro"}));
    ui_->key(kKeyEscape);
    ui_->step();
    EXPECT_EQ(b->filterField()->text(), "");
    EXPECT_TRUE(tree->isFocused());
    EXPECT_EQ(tree->rowCount(), 2) << "both groups, collapsed as before";
}

// The filter field: typing selects the first tag it shows, so that the tag commands work on
// it from the field; Down or Tab hands the keyboard to that row, Enter opens it; a filter
// that matches nothing says so in the tree and leaves nothing selected.
TEST_F(BrowserWindowTest, TheFilterFieldLeadsToItsFirstRow) {
    archive("tags/base", 3, 0, "base",
            {raw("warrior", "soun", "warr", "1"), raw("wight", "soun", "wigh", "2")});
    local("text/warrior intro", raw("warrior intro", "text", "wint", "3"));
    std::vector<TagEntry*> opened;
    ArchiveBrowserServices services;
    services.openTag = [&](TagEntry* e) { opened.push_back(e); };
    setArchiveBrowserServices(services);
    ArchiveBrowser* b = open();
    RowView* tree = b->tree();
    TextField* field = b->filterField();
    EXPECT_EQ(field->placeholder(), "Filter by name, group or id (Control+F)");
    const auto selected = [&] {
        std::vector<std::string> out;
        for (TagRow* r : b->model().selectedTags())
            out.push_back(r->header.nameString());
        return out;
    };
    tree->setFocus(kFocusProgram);

    struct Case {
        const char* typed;
        int32_t key;          // pressed in the field afterwards (0: a Control key instead)
        const char* firstRow; // selected and current afterwards
        bool treeHasKeyboard; // afterwards
        bool opens;
    } cases[] = {
        {"warr", kKeyDown, "warrior", true, false},
        {"intro", kKeyTab, "warrior intro", true, false},
        {"wigh", kKeyEnter, "wight", true, true},
        {"WARRIOR", 0, "warrior", false, false},
    };
    for (const Case& c : cases) {
        control('F');
        ASSERT_TRUE(field->isFocused()) << c.typed;
        ui_->type(c.typed);
        EXPECT_EQ(selected(), std::vector<std::string>{c.firstRow}) << c.typed;
        opened.clear();
        if (c.key)
            ui_->key(c.key);
        EXPECT_EQ(tree->isFocused(), c.treeHasKeyboard) << c.typed;
        EXPECT_EQ(b->model().label(tree->currentRow()), c.firstRow) << c.typed;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.typed;
    }

    // Control+L from the field: the copies of the first row; Escape closes their window,
    // and the keyboard comes back to the field.
    ASSERT_TRUE(field->isFocused());
    control('L');
    TagCopiesWindow* copies = tagCopiesWindowOf(code("soun"), code("warr"));
    ASSERT_TRUE(copies);
    EXPECT_TRUE(copies->isAncestorOf(focusWidget()));
    ui_->key(kKeyEscape);
    EXPECT_EQ(tagCopiesWindowOf(code("soun"), code("warr")), nullptr);
    EXPECT_TRUE(field->isFocused());

    // Delete on the row Tab led to asks about that row ("Don't Delete" keeps it).
    control('F');
    ui_->type("intro");
    ui_->key(kKeyTab);
    ui_->key(kKeyDelete);
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().text, "Are you sure you want to delete 'warrior intro'?");
    EXPECT_EQ(ui_->boxes.back().answer, "Don't Delete");
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/text/warrior intro"));

    // Nothing matches: the tree says so, and the commands have nothing to act on.
    control('F');
    ui_->type("xyz");
    EXPECT_EQ(tree->rowCount(), 0);
    EXPECT_EQ(tree->emptyText(), "No tags match 'xyz'");
    EXPECT_TRUE(selected().empty());
    const size_t localTags = codexListLocalTags().size();
    control('K');
    codexProcessLocalChanges(true);
    EXPECT_EQ(codexListLocalTags().size(), localTags);
    ui_->key(kKeyEscape);
    EXPECT_EQ(tree->emptyText(), "");
    EXPECT_GT(tree->rowCount(), 0);
    setArchiveBrowserServices({});
}

// Enter on tags of a group without an editor says so once, however many are selected; the
// tags that have an editor open all the same.
TEST_F(BrowserWindowTest, EnterOnTagsWithoutAnEditorSaysSoOnce) {
    archive("tags/base", 3, 0, "base",
            {raw("map one", "dmap", "map1", "1"), raw("map two", "dmap", "map2", "2"),
             raw("a sound", "soun", "snd ", "3")});
    std::vector<TagEntry*> opened;
    ArchiveBrowserServices services;
    services.openTag = [&](TagEntry* e) { opened.push_back(e); };
    setArchiveBrowserServices(services);
    ArchiveBrowser* b = open();
    RowView* tree = b->tree();
    b->model().expandAll(true);
    tree->relayout();
    tree->setFocus(kFocusProgram);
    for (const auto& [group, id] : {std::pair{"dmap", "map1"}, {"dmap", "map2"}, {"soun", "snd "}})
        tree->selectRow(b->model().findTagRow(code(group), code(id)), true);
    ui_->key(kKeyEnter);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "No Editor");
    EXPECT_EQ(ui_->boxes[0].text, "Kel has no editor for Detail Maps; Control+L shows its copies");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->group, code("soun"));
    setArchiveBrowserServices({});
}

// The tag menu names the keys as they are on this desktop; the title bar names the game
// folder shown.
TEST_F(BrowserWindowTest, TheTagMenuNamesItsKeysAndTheTitleTheGameFolder) {
    archive("tags/base", 3, 0, "base", {raw("a sound", "soun", "snd ", "3")});
    ArchiveBrowser* b = open();
    EXPECT_STREQ(b->title(), "Archive Browser");
    EXPECT_EQ(b->titleDetail(), codexGameFolder());
    b->setFrame(rectXYWH(0, 0, 1000, 500));
    EXPECT_EQ(b->shownTitle(), "Archive Browser - " + codexGameFolder());
    ui_->step(); // lays the panes out at the new size
    rightClick(b->tree(), b->tree()->rowRect(0).top + 2);
    ASSERT_EQ(ui_->menus.size(), 1u);
    std::vector<std::string> labels;
    for (const SeenMenuItem& item : ui_->menus[0])
        labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Open (Enter)", "Get Info (Control+I)", "Copy To Local (Control+K)",
                          "Duplicate (Control+D)", "Delete (Delete)", "-",
                          "Toggle Hidden Groups (Control+T)", "-", "Show Copies (Control+L)"}));
}

TEST_F(BrowserWindowTest, ShowCopiesComparesAndRevertsALocalCopy) {
    archive("tags/base", 3, 0, "base", {raw("intro", "text", "intr", "One\rTwo\r")});
    local("text/intro", raw("intro", "text", "intr", "One\rThree\r"));
    ArchiveBrowser* b = open();
    EXPECT_EQ(b->model().findTagRow(code("text"), code("intr"))->colour, kRowOrange);
    selectTag(b, "text", "intr");
    control('L');
    TagCopiesWindow* copies = tagCopiesWindowOf(code("text"), code("intr"));
    ASSERT_TRUE(copies);
    EXPECT_STREQ(copies->title(), "Copies of intro");
    ASSERT_EQ(copies->copies().size(), 2u);
    EXPECT_TRUE(copies->copies()[0].winner);
    EXPECT_EQ(copies->copies()[0].location, "local folder");
    EXPECT_EQ(copies->copies()[1].location, "base");

    // The archived copy against the winner: the lines that differ, "-" for the first of
    // the title (the archived copy), "+" for the second (the local file).
    copies->selectCopy(1);
    copies->compareWithWinner();
    Widget* compared = findWidget("Compare intro: base with local folder");
    ASSERT_TRUE(compared);
    auto* text = dynamic_cast<TextField*>(findWidget("Text", compared));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "--- base\n+++ local folder\n- Two\n+ Three\n");

    // Revert asks, deletes only the local file, and the row turns white.
    copies->selectCopy(0);
    ui_->answer("Revert");
    copies->revertToArchived();
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text,
              "Delete the local file of 'intro' so that the copy in 'base' is used again?");
    EXPECT_FALSE(std::filesystem::exists(game_ + "local/text/intro"));
    EXPECT_TRUE(std::filesystem::exists(game_ + "tags/base"));
    codexProcessLocalChanges(false); // as the loop does
    ui_->step();
    EXPECT_EQ(b->model().findTagRow(code("text"), code("intr"))->colour, kRowWhite);
    ASSERT_EQ(copies->copies().size(), 1u);
    EXPECT_TRUE(copies->copies()[0].winner);
}

} // namespace
