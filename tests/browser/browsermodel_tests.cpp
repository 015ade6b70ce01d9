// The archive browser's rows and commands over temporary game folders, without a display:
// working sets, the shown tags and their colours, the hidden groups and the collection
// probe, sorting, Codex notifications, and the tag commands with their questions.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/trash.h"
#include "tagstore/localops.h"
#include "tagstore/windows/browsermodel.h"
#include "tagstore/workingsets.h"
#include "tests/tagstore/codex_test_support.h"
#include "ui/events.h"

using namespace kel;
using namespace kel::test;

namespace {

// One question put to the user through the model's ask hook; the offered buttons are not kept, so
// tests check only the title and the text.
struct Asked {
    std::string title, text;
};

// Fixture over CodexTest's temporary game folder. It wires the model's hooks so every question is
// recorded and answered with answer_, and every tag the model opens is collected in opened_. Tests
// build archives and local files, call reload(), and only then call model_.create().
class BrowserModelTest : public CodexTest {
  protected:
    void SetUp() override {
        CodexTest::SetUp();
        // Registering a handler gives these groups an editor; HiddenGroupsAndHiddenRows shows that
        // groups without one are left out of the tree. The handlers return nullptr, which is
        // enough for the groups to be listed.
        for (const char* group : {".256", "soun", "text"})
            registerTagGroupHandler(code(group), [](TagEntry*) { return nullptr; });
        // The returned answer_ is taken as the chosen button. In these tests 0 goes ahead with a
        // deletion and 1 is "Don't Delete", so leaving answer_ at 0 accepts every question.
        model_.hooks.ask = [this](const std::string& title, const std::string& text,
                                  const std::vector<std::string>& buttons) {
            asked_.push_back({title, text});
            // Runs while the question is still open, so a test can change the folder at the moment
            // the main loop would, before the model acts on the answer.
            if (duringAsk_)
                duringAsk_();
            return answer_;
        };
        model_.hooks.openTag = [this](TagEntry* e) { opened_.push_back(e); };
    }
    void TearDown() override {
        // Clears the factory of every group row, so handlers registered by SetUp or by a test
        // (such as "mesh") do not carry over into the next test's group table.
        for (int i = 0; i < kTagGroupCount; ++i)
            tagGroupRowAt(i).factory = nullptr;
        CodexTest::TearDown();
    }
    // The model follows the Codex as the browser's listener makes it.
    void codexChanged(CodexChange change, TagEntry* entry) override {
        // The base class records the change first; the model then updates its rows, as the
        // browser's listener would.
        CodexTest::codexChanged(change, entry);
        model_.notify(entry, change);
    }
    // The shown names of a group, in tree order ("" when the group has no row).
    std::vector<std::string> names(const std::string& group) {
        std::vector<std::string> out;
        // A missing group yields an empty list rather than a failure, so a test can expect {} for
        // a group that has no row.
        GroupRow* g = model_.findGroupRow(code(group));
        if (!g)
            return out;
        // Expanding first, because tag rows are listed and sorted by name only once their group is
        // expanded (see TheTreeAsRowsFollowsExpansion).
        model_.expand(g, true);
        for (TagRow* row : g->tags)
            out.push_back(row->header.nameString());
        return out;
    }
    TagRow* row(const std::string& group, const std::string& id) {
        // Codes are four characters, so ids such as "one " keep their trailing space to match.
        return model_.findTagRow(code(group), code(id));
    }
    void selectRows(std::initializer_list<TagRow*> rows) {
        // Clears the selection first, so only the rows passed in end up selected.
        model_.clearTreeSelection();
        for (TagRow* r : rows)
            r->selected = true;
    }
    // Sorts as a click on a column title does.
    void clickColumn(int column) {
        SortOrder order = model_.sortOrder();
        // click() puts the column first in the ranking, or reverses its direction if it is already
        // first; the other columns keep their relative order, as SortingByColumns checks.
        order.click(column);
        model_.sort(order);
    }
    size_t activeIndex(const std::string& label) {
        // A linear search by label. When nothing matches it records a failure and returns 0, so
        // the test goes on using the first active row instead of indexing out of range.
        for (size_t i = 0; i < model_.activeRows().size(); ++i)
            if (model_.activeRows()[i].label == label)
                return i;
        ADD_FAILURE() << label << " not in the active list";
        return 0;
    }
    std::vector<std::string> labels(const std::vector<ArchiveRow>& rows) {
        std::vector<std::string> out;
        for (const ArchiveRow& r : rows)
            out.push_back(r.label);
        return out;
    }

    BrowserModel model_;
    std::vector<Asked> asked_;
    std::vector<TagEntry*> opened_;
    int answer_ = 0;
    // Set by a test and cleared by itself on its first run, so it acts during one question only.
    std::function<void()> duringAsk_;
};

// "same" is in both base and addon and addon wins, so the tree shows one row for it. "extra"
// starts inactive. The combined row is selected by default, so the tree shows every active set.
TEST_F(BrowserModelTest, WorkingSetChangesTheWinningCopiesShown) {
    archive("tags/base", 3, 0, "base", {raw("from base", "soun", "same", "b")});
    archive("plugins/addon", 6, 10, "addon", {raw("from addon", "soun", "same", "a")});
    archive("tags/extra", 1, 0, "extra", {raw("extra only", "soun", "xtra", "x")});
    reload();
    model_.create();
    EXPECT_EQ(labels(model_.activeRows()),
              (std::vector<std::string>{"base", "addon", "local", "foundation", "combined"}));
    EXPECT_EQ(labels(model_.inactiveRows()), (std::vector<std::string>{"extra"}));
    EXPECT_TRUE(model_.activeRows().back().selected);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"from addon"}));

    model_.selectActive(activeIndex("addon"));
    EXPECT_TRUE(model_.canMoveSelection(true));
    // Deactivating the selected archive hands "same" back to base. It also saves the working set,
    // which is why findRememberedWorkingSet returns exactly {"base"}.
    model_.deactivateSelection();
    EXPECT_EQ(labels(model_.inactiveRows()), (std::vector<std::string>{"extra", "addon"}));
    EXPECT_TRUE(model_.activeRows().back().selected) << "nothing left selected: combined";
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"from base"}));
    std::vector<std::string> saved;
    ASSERT_TRUE(findRememberedWorkingSet(game_, saved));
    EXPECT_EQ(saved, (std::vector<std::string>{"base"}));

    model_.selectInactive(0);
    // The second argument extends the selection, so both inactive rows move together. They land
    // between base and the tag-set rows, in the order they held in the inactive list.
    model_.selectInactive(1, true);
    model_.activateSelection();
    EXPECT_EQ(
        labels(model_.activeRows()),
        (std::vector<std::string>{"base", "extra", "addon", "local", "foundation", "combined"}));
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"extra only", "from addon"}));

    // A new browser restores what was saved.
    BrowserModel again;
    again.create();
    EXPECT_EQ(again.activeRows().size(), 6u);
    EXPECT_TRUE(again.inactiveRows().empty());
}

// With base gone, only the tag-set rows local, foundation and combined remain. Combined, at index
// 2, is selected, and only the local tag "mine" shows.
TEST_F(BrowserModelTest, DeactivatingEverythingLeavesLocalTags) {
    archive("tags/base", 3, 0, "base", {raw("archived", "soun", "arch", "b")});
    local("Sounds/mine", raw("mine", "soun", "mine", "m"));
    reload();
    model_.create();
    model_.selectActive(0);
    model_.deactivateSelection();
    EXPECT_EQ(labels(model_.activeRows()),
              (std::vector<std::string>{"local", "foundation", "combined"}));
    EXPECT_TRUE(model_.activeRows()[2].selected);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"mine"}));
    std::vector<std::string> saved;
    EXPECT_TRUE(findRememberedWorkingSet(game_, saved));
    // An empty set is still remembered: findRememberedWorkingSet returns true with no names, which
    // differs from never having saved one.
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(model_.canMoveSelection(true)) << "tag-set rows never move";
}

// "aaaa" exists both in base and as a local file, so selecting base and local together must list
// "a" once. Group labels count the shown rows: a, b and d give "Sounds (3)".
TEST_F(BrowserModelTest, SelectedRowsShowTheUnionOnce) {
    archive("tags/base", 3, 0, "base",
            {raw("a", "soun", "aaaa", "1"), raw("b", "soun", "bbbb", "2")});
    archive("tags/more", 2, 0, "more", {raw("c", "soun", "cccc", "3")});
    local("Sounds/a", raw("a", "soun", "aaaa", "local a"));
    local("Sounds/d", raw("d", "soun", "dddd", "local d"));
    reload();
    model_.create();
    model_.selectActive(activeIndex("base"));
    model_.selectActive(activeIndex("local"), true);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(model_.findGroupRow(code("soun"))->label(), "Sounds (3)");
    // Orange marks a tag that has a local copy; "bbbb" lives only in the archive and stays white.
    EXPECT_EQ(row("soun", "aaaa")->colour, kRowOrange);
    EXPECT_EQ(row("soun", "bbbb")->colour, kRowWhite);
    // Without the extend flag this selection replaces the previous one. Foundation alone lists a
    // and b, but neither c from "more" nor the local-only d.
    model_.selectActive(activeIndex("foundation"));
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(BrowserModelTest, HiddenGroupsAndHiddenRows) {
    // userData 0x100 on a ".256" tag is the flag that hides its row and halves its colour, while
    // "plan", with no userData, stays visible.
    RawTag flagged = raw("flagged", ".256", "flag", "....");
    flagged.userData = 0x100;
    // Two "mesh" tags differ only in version; the test expects the version-10 row hidden and the
    // version-11 row shown.
    RawTag oldMesh = raw("old mesh", "mesh", "oldm", "m");
    oldMesh.version = 10;
    RawTag newMesh = raw("new mesh", "mesh", "newm", "m");
    newMesh.version = 11;
    archive("tags/base", 3, 0, "base",
            {flagged, raw("plain", ".256", "plan", "...."), raw("map", "dmap", "dmap", "d"),
             raw("unit", "unit", "unit", "u"), oldMesh, newMesh});
    reload();
    // Registered after reload() but before create(), so the model sees "mesh" as having an editor
    // when it builds its groups.
    registerTagGroupHandler(code("mesh"), [](TagEntry*) { return nullptr; });
    model_.create();
    // Groups without an editor are left out, except detail maps, which are dimmed.
    EXPECT_EQ(model_.findGroupRow(code("unit")), nullptr);
    ASSERT_NE(model_.findGroupRow(code("dmap")), nullptr);
    EXPECT_EQ(model_.findGroupRow(code("dmap"))->colour, halveColour(kRowWhite));
    EXPECT_TRUE(row("dmap", "dmap")->hidden);
    EXPECT_TRUE(row(".256", "flag")->hidden);
    EXPECT_EQ(row(".256", "flag")->colour, halveColour(kRowWhite));
    EXPECT_FALSE(row(".256", "plan")->hidden);
    EXPECT_TRUE(row("mesh", "oldm")->hidden);
    EXPECT_FALSE(row("mesh", "newm")->hidden);

    selectRows({row(".256", "flag"), row(".256", "plan")});
    // Opening a selection that includes a hidden row passes only the visible row to the openTag
    // hook.
    model_.openSelection();
    ASSERT_EQ(opened_.size(), 1u) << "a hidden row does not open";
    EXPECT_EQ(opened_[0], row(".256", "plan")->entry);

    // Control+T toggles showHiddenGroups. With it on, "unit" gets a row labelled with its count; a
    // second press removes that row again.
    model_.commandKey('T', kModControl);
    EXPECT_TRUE(model_.showHiddenGroups());
    ASSERT_NE(model_.findGroupRow(code("unit")), nullptr);
    EXPECT_EQ(model_.findGroupRow(code("unit"))->label(), "Units (1)");
    model_.commandKey('T', kModControl);
    EXPECT_EQ(model_.findGroupRow(code("unit")), nullptr);
}

TEST_F(BrowserModelTest, LargeCollectionsAreProbedOnceForTheirFlags) {
    // Collections whose payload is at least this many bytes have their flags read from the payload
    // itself; smallFlag, one byte shorter, is not read and so stays shown even with the same byte
    // set.
    const size_t big = 0x120000;
    RawTag hiddenBig{.name = "hidden big", .group = ".256", .id = "hbig", .payload = {}};
    hiddenBig.payload.assign(big, 0);
    hiddenBig.payload[6] = 0x01; // the word after 4 bytes: 0x00000100
    RawTag shownBig{.name = "shown big", .group = ".256", .id = "sbig", .payload = {}};
    shownBig.payload.assign(big, 0);
    RawTag smallFlag{.name = "small", .group = ".256", .id = "smal", .payload = {}};
    smallFlag.payload.assign(big - 1, 0);
    smallFlag.payload[6] = 0x01; // too small to be probed
    archive("tags/base", 3, 0, "base", {hiddenBig, shownBig, smallFlag});
    reload();
    model_.create();
    EXPECT_TRUE(row(".256", "hbig")->hidden);
    EXPECT_FALSE(row(".256", "sbig")->hidden);
    EXPECT_FALSE(row(".256", "smal")->hidden);
    // The hidden state comes from the probe, not the header, so the userData column still shows 0.
    EXPECT_EQ(row(".256", "hbig")->header.userData, 0u) << "the column shows the header";
    // Two probes, one per large payload (hbig and sbig); smal is never read.
    EXPECT_EQ(model_.probeCount(), 2u);
    model_.refresh();
    clickColumn(kColumnSize);
    // Probe results are kept with the rows, so a refresh and a re-sort leave the count at 2.
    EXPECT_EQ(model_.probeCount(), 2u) << "a refresh or a sort reads no payload";
}

// Whatever was clicked before, the first click on a column sorts low to high (A to Z).
TEST_F(BrowserModelTest, AFirstClickOnAColumnSortsAscending) {
    // In archive order (so by offset): beta, gamma, Alpha.
    archive("tags/base", 3, 0, "base",
            {raw("beta", "soun", "cccc", "22"), raw("gamma", "soun", "aaaa", "1"),
             raw("Alpha", "soun", "bbbb", "333")});
    reload();
    model_.create();
    // Expected ascending orders. Name ignores case, so "Alpha" comes before "beta". Tag sorts the
    // ids aaaa, bbbb, cccc. Offset keeps archive order. Size is the payload length: "1" is 1 byte,
    // "22" is 2, "333" is 3.
    const struct {
        int column;
        std::vector<std::string> ascending;
    } cases[] = {
        {kColumnName, {"Alpha", "beta", "gamma"}},
        {kColumnTag, {"gamma", "Alpha", "beta"}},
        {kColumnOffset, {"beta", "gamma", "Alpha"}},
        {kColumnSize, {"gamma", "beta", "Alpha"}},
    };
    for (const auto& c : cases) {
        for (int before : {kColumnGroup, kColumnSize, kColumnName}) {
            // Clicking the tested column here would make the next click its third, so that pairing
            // is skipped.
            if (before == c.column)
                continue;
            clickColumn(before);
            // Each earlier column is left descending, to show that the tested column still starts
            // ascending whatever the previous direction was.
            clickColumn(before); // now descending
            clickColumn(c.column);
            EXPECT_EQ(names("soun"), c.ascending)
                << tagColumnTitle(c.column) << " after " << tagColumnTitle(before);
        }
        // The inner loop left c.column ascending after its last click, so this click must reverse
        // it.
        clickColumn(c.column);
        std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(names("soun"), descending)
            << "a second click reverses " << tagColumnTitle(c.column);
    }
}

TEST_F(BrowserModelTest, SortingByColumns) {
    archive("tags/base", 3, 0, "base",
            {raw("beta", "soun", "bbbb", "333"), raw("Alpha", "soun", "aaaa", "1"),
             raw("gamma", "soun", "cccc", "22")});
    reload();
    model_.create();
    // Before any click the model already sorts by name, A to Z, which is why the first click on
    // Name keeps this order rather than reversing it.
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // The first click on "Name", primary by default, sorts A to Z; the second reverses.
    clickColumn(kColumnName);
    EXPECT_EQ(model_.sortOrder().ranked()[0], kColumnName);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    clickColumn(kColumnName);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    // Size moves to the front and Name drops to second. The sizes are Alpha 1, gamma 2 and beta 3
    // bytes, giving Alpha, gamma, beta; the next click reverses that.
    clickColumn(kColumnSize);
    EXPECT_EQ(model_.sortOrder().ranked()[0], kColumnSize);
    EXPECT_EQ(model_.sortOrder().ranked()[1], kColumnName) << "the others move down, in order";
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Alpha", "gamma", "beta"}));
    clickColumn(kColumnSize);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"beta", "gamma", "Alpha"}));

    // Cells as the columns show them.
    const TagHeader& h = row("soun", "bbbb")->header;
    // These cells are formatted from the header alone: the size is the payload's 3 bytes, and
    // userData is shown in hex.
    EXPECT_EQ(formatTagCell(h, kColumnIdentifier), "-1");
    EXPECT_EQ(formatTagCell(h, kColumnGroup), "soun");
    EXPECT_EQ(formatTagCell(h, kColumnTag), "bbbb");
    EXPECT_EQ(formatTagCell(h, kColumnSize), "3");
    EXPECT_EQ(formatTagCell(h, kColumnUserData), "0x0");
    EXPECT_EQ(formatTagCell(h, kColumnGame), "mth2");
    EXPECT_EQ(formatTagCell(h, kColumnOwnerIndex), "-1");
}

TEST_F(BrowserModelTest, NotificationsFollowCopyDuplicateRenameAndDelete) {
    archive("tags/base", 3, 0, "base",
            {raw("Dragon", "soun", "drag", "roar"), raw("Wolf", "soun", "wolf", "howl")});
    reload();
    model_.create();
    TagRow* dragon = row("soun", "drag");
    ASSERT_TRUE(dragon);
    EXPECT_EQ(dragon->colour, kRowWhite);

    selectRows({dragon});
    // Control+K copies the selected tag to the local folder. Only after the local changes are
    // processed does the Codex notify, and then the row turns orange.
    model_.commandKey('K', kModControl);
    codexProcessLocalChanges(false);
    EXPECT_EQ(row("soun", "drag")->colour, kRowOrange);
    EXPECT_EQ(row("soun", "drag")->header.offset, 64);

    // Control+D duplicates the still-selected tag under the name "Dragon copy"; processing the
    // local folder brings the new row in.
    model_.commandKey('D', kModControl);
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Dragon", "Dragon copy", "Wolf"}));

    TagEntry* copy = nullptr;
    for (TagRow* r : model_.findGroupRow(code("soun"))->tags)
        if (r->header.nameString() == "Dragon copy")
            copy = r->entry;
    ASSERT_TRUE(copy);
    const std::string newName = "Wyrm";
    // Changing the copy's name and id reaches the model through codexChanged, which looks the row
    // up again and re-sorts, so "Wyrm" moves after "Wolf".
    ASSERT_TRUE(codexChangeTagInfo(copy, code("wyrm"), &newName));
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Dragon", "Wolf", "Wyrm"}));

    // Deleting the local copy of an archived tag leaves it listed from the archive.
    selectRows({row("soun", "drag"), row("soun", "wyrm"), row("soun", "wolf")});
    model_.deleteSelection();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, "Confirm Deletion");
    // Of the three selected rows only the two with local files count: Wolf exists only in the
    // archive, so the question says 2 tags.
    EXPECT_EQ(asked_[0].text, "Are you sure you want to delete 2 tags?");
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"Dragon", "Wolf"}));
    EXPECT_EQ(row("soun", "drag")->colour, kRowWhite);
    // Once its local file is gone, the Dragon row is fed again from the archive, white and without
    // a local instance.
    EXPECT_FALSE(row("soun", "drag")->entry->localInstance);
}

TEST_F(BrowserModelTest, DeleteAsksRefusesTagsInUseAndLooksEntriesUpAgain) {
    local("Sounds/one", raw("one", "soun", "one ", "1"));
    local("Sounds/two", raw("two", "soun", "two ", "2"));
    local("Sounds/three", raw("three", "soun", "thre", "3"));
    reload();
    model_.create();

    // "Don't Delete" keeps everything.
    selectRows({row("soun", "one ")});
    // Button 1 declines. The question names the single tag in quotes, and its file stays in place.
    answer_ = 1;
    model_.deleteSelection();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].text, "Are you sure you want to delete 'one'?");
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/Sounds/one"));

    // A tag in use is refused by name; while the question waits, the main loop sees
    // another file vanish: that tag is skipped, not touched through a stale pointer.
    answer_ = 0;
    asked_.clear();
    TagEntry* inUse = row("soun", "one ")->entry;
    TagAttachment editor;
    // An editor attachment marks the tag as in use, so the deletion must refuse it by name with a
    // second question.
    codexAttach(inUse, AttachmentKind::Editor, &editor);
    selectRows({row("soun", "one "), row("soun", "two "), row("soun", "thre")});
    // Clears itself before doing anything else, so the refusal question that follows does not run
    // it again.
    duringAsk_ = [this] {
        duringAsk_ = nullptr;
        std::filesystem::remove(game_ + "local/Sounds/two");
        codexProcessLocalChanges(true);
    };
    model_.deleteSelection();
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(asked_[0].text, "Are you sure you want to delete 3 tags?");
    EXPECT_EQ(asked_[1].title, "Can't delete tag.");
    EXPECT_EQ(asked_[1].text, "'one' is still being used by Kel.");
    codexProcessLocalChanges(false);
    // "two" went away with its file during the question, and "three" was deleted. Only the refused
    // "one" is left, and its file is untouched.
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/Sounds/one"));
    // Detached before the stack attachment goes out of scope, so the Codex holds no pointer to it
    // afterwards.
    codexDetach(inUse, AttachmentKind::Editor, &editor);
}

TEST_F(BrowserModelTest, DeletedTagsGoToTheTrashAndControlZPutsThemBack) {
    archive("tags/base", 3, 0, "base", {raw("drag", "soun", "drag", "archived")});
    local("Sounds/one", raw("one", "soun", "one ", "1"));
    local("Sounds/two", raw("two", "soun", "two ", "2"));
    local("Sounds/drag", raw("drag", "soun", "drag", "local"));
    reload();
    model_.create();
    TempFolder trashFolder{"browser-trash"};
    // A scripted trash in a temporary folder stands in for the desktop one. It records what is
    // trashed and can be told to fail or to report a plain folder.
    ScriptedTrash trash(trashFolder.path());
    setTrashBackend(&trash);
    const std::string one = game_ + "local/Sounds/one";

    selectRows({row("soun", "one ")});
    model_.deleteSelection();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, "Confirm Deletion");
    // With the desktop trash the question says the tag goes "to the Trash". Once desktopTrash is
    // false, it names the trash folder's path instead.
    EXPECT_EQ(asked_[0].text, "'one' will be moved to the Trash.");
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"drag", "two"}));
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_EQ(trash.trashed, std::vector<std::string>{one});

    // Two at once, one of them over an archived copy: one step.
    selectRows({row("soun", "two "), row("soun", "drag")});
    trash.desktopTrash = false;
    model_.deleteSelection();
    EXPECT_EQ(asked_.back().text, "2 tags will be moved to '" + trashFolder.path() + "'.");
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"drag"}));
    EXPECT_EQ(row("soun", "drag")->colour, kRowWhite);

    // Control+Z puts the last deletion back, then the one before; Control+Y deletes again.
    EXPECT_TRUE(model_.commandKey('Z', kModControl));
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"drag", "two"}));
    EXPECT_EQ(row("soun", "drag")->colour, kRowOrange);
    // The second Control+Z reaches the first deletion, restoring "one". With nothing older left,
    // canUndoDeletion is false.
    EXPECT_TRUE(model_.commandKey('Z', kModControl));
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"drag", "one", "two"}));
    EXPECT_TRUE(std::filesystem::exists(one));
    EXPECT_FALSE(model_.canUndoDeletion());
    // Control+Y redoes the step undone last, the deletion of "one".
    EXPECT_TRUE(model_.commandKey('Y', kModControl));
    codexProcessLocalChanges(false);
    EXPECT_EQ(names("soun"), (std::vector<std::string>{"drag", "two"}));

    // A file that took the deleted one's place is never replaced: the undo says so.
    const size_t boxes = asked_.size();
    // A new file now sits where "one" was. Undo does not overwrite it; it reports the conflict
    // instead.
    local("Sounds/one", raw("one", "soun", "one ", "newer"));
    EXPECT_TRUE(model_.commandKey('Z', kModControl));
    ASSERT_EQ(asked_.size(), boxes + 1);
    EXPECT_EQ(asked_.back().title, "Undo Delete");
    EXPECT_EQ(asked_.back().text,
              "'one' could not be put back: '" + one + "' exists again; it was not replaced.");
    // Control+Shift+Z redoes as Control+Y does: what did not come back is not there.
    std::filesystem::remove(one);
    codexProcessLocalChanges(true);
    // After the file at that path is removed and the folder re-read, the redo finds nothing to
    // delete and says so.
    EXPECT_TRUE(model_.commandKey('Z', kModControl | kModShift));
    EXPECT_EQ(asked_.back().title, "Redo Delete");
    EXPECT_EQ(asked_.back().text, "'one' is no longer in the local folder.");
    // A trash that refuses a file: the file stays, and the user is told.
    trash.failTrash = true;
    selectRows({row("soun", "two ")});
    model_.deleteSelection();
    EXPECT_EQ(asked_.back().title, "Error");
    EXPECT_EQ(asked_.back().text,
              "Couldn't delete 'two'. It might be locked, or in use by another program.");
    EXPECT_TRUE(std::filesystem::exists(game_ + "local/Sounds/two"));
    // Restores the default trash backend before the scripted one goes out of scope.
    setTrashBackend(nullptr);
}

TEST_F(BrowserModelTest, ARowWhoseFileWasDeletedOutsideSaysSoAndIsRefreshed) {
    archive("tags/base", 3, 0, "base", {raw("drag", "soun", "drag", "archived")});
    local("Sounds/one", raw("one", "soun", "one ", "1"));
    local("Sounds/two", raw("two", "soun", "two ", "2"));
    local("Sounds/drag", raw("drag", "soun", "drag", "local"));
    reload();
    model_.create();
    ASSERT_EQ(names("soun"), (std::vector<std::string>{"drag", "one", "two"}));
    // Each case removes a local file without processing the folder, so the row still points at the
    // vanished file when Enter or Delete is used.
    const std::string gone =
        "no longer exists: its file in the local folder was deleted or moved by another program.";
    // Another program deletes a file and the folder has not been read since. Enter or
    // Delete: nothing is opened; the message says the file is gone, and the rows behind
    // it are refreshed (the archived copy of "drag" shows again).
    struct Case {
        const char* id;
        const char* file;
        bool deleting;
        std::vector<std::string> namesAfter;
    } cases[] = {
        {"one ", "one", false, {"drag", "two"}},
        {"two ", "two", true, {"drag"}},
        {"drag", "drag", false, {"drag"}},
    };
    for (const Case& c : cases) {
        asked_.clear();
        TagRow* r = row("soun", c.id);
        ASSERT_TRUE(r) << c.id;
        const std::string name = r->header.nameString();
        std::filesystem::remove(game_ + "local/Sounds/" + c.file);
        selectRows({r});
        // Accepts any confirmation asked before the deletion; the error is always the last
        // question, which is why asked_.back() is checked.
        answer_ = 0;
        if (c.deleting)
            model_.deleteSelection();
        else
            model_.openSelection();
        ASSERT_FALSE(asked_.empty()) << c.id;
        EXPECT_EQ(asked_.back().title, "Error");
        EXPECT_EQ(asked_.back().text, "'" + name + "' " + gone);
        EXPECT_TRUE(opened_.empty());
        // Case by case: "one" disappears; "two" goes too; "drag" stays listed because its archived
        // copy takes the row's place.
        EXPECT_EQ(names("soun"), c.namesAfter) << c.id;
    }
    EXPECT_EQ(row("soun", "drag")->colour, kRowWhite);
    selectRows({row("soun", "drag")});
    model_.openSelection();
    // The refreshed "drag" row is the archived copy, white, and it opens normally.
    EXPECT_EQ(opened_.size(), 1u) << "the archived copy opens";
}

TEST_F(BrowserModelTest, ADuplicateThatCannotBeMadeSaysWhy) {
    local("Sounds/Dragon", raw("Dragon", "soun", "drag", "x"));
    // Fills every copy name from "Dragon copy" to "Dragon copy 100", with ids d000 to d100. Four
    // characters plus the terminator fit in id[8].
    for (int n = 0; n <= 100; ++n) {
        char id[8];
        std::snprintf(id, sizeof id, "d%03d", n);
        const std::string name = n == 0 ? "Dragon copy" : "Dragon copy " + std::to_string(n);
        local("Sounds/" + name, raw(name, "soun", id, "y"));
    }
    reload();
    model_.create();
    selectRows({row("soun", "drag")});
    // With all 101 names taken, duplicating reports the range tried instead of making a tag.
    model_.duplicateSelection();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, "Error");
    EXPECT_EQ(asked_[0].text,
              "Couldn't duplicate 'Dragon': every name for a copy (\"copy\" to \"copy 100\") is "
              "taken.");
}

TEST_F(BrowserModelTest, DisassembleOnlyForOneArchiveRow) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "payload")});
    reload();
    model_.create();
    std::string chosenTitle;
    const std::string out = game_ + "unpacked/";
    model_.hooks.chooseFolder = [&](const std::string& title, std::string& folder) {
        chosenTitle = title;
        folder = out;
        return true;
    };
    // Disassembly needs exactly one archive row. The combined row selected by create() and a
    // two-row selection are both refused.
    EXPECT_FALSE(model_.canDisassemble(true)) << "combined is selected";
    EXPECT_FALSE(model_.disassembleSelection(true));
    model_.selectActive(activeIndex("base"));
    model_.selectActive(activeIndex("local"), true);
    EXPECT_FALSE(model_.canDisassemble(true)) << "two rows";
    model_.selectActive(activeIndex("base"));
    EXPECT_TRUE(model_.canDisassemble(true));
    EXPECT_TRUE(model_.disassembleSelection(true));
    EXPECT_EQ(chosenTitle, "Choose Destination Folder");
    // Either spelling of the sounds folder is accepted, since the test does not fix the case of
    // the folder that disassembly creates.
    EXPECT_TRUE(std::filesystem::exists(out + "sounds/a") ||
                std::filesystem::exists(out + "Sounds/a"));
}

TEST_F(BrowserModelTest, StoppingADisassemblyKeepsWhatWasWrittenAndSaysSo) {
    archive("tags/base", 3, 0, "base",
            {raw("a", "soun", "aaaa", "1"), raw("b", "soun", "bbbb", "2"),
             raw("c", "soun", "cccc", "3"), raw("d", "soun", "dddd", "4")});
    reload();
    model_.create();
    const std::string out = game_ + "unpacked/";
    model_.hooks.chooseFolder = [&](const std::string&, std::string& folder) {
        folder = out;
        return true;
    };
    // A progress whose user presses Cancel after two tags.
    struct Stopper : ProgressDisplay {
        bool update(size_t done, size_t total, const std::string&) override {
            EXPECT_EQ(total, 4u);
            // Returning false stops the work. The display keeps going while fewer than two tags
            // are done, so exactly two files are written out of the four.
            return done < 2;
        }
    };
    std::string title;
    model_.hooks.progress = [&](const std::string& t) -> std::unique_ptr<ProgressDisplay> {
        title = t;
        return std::make_unique<Stopper>();
    };
    model_.selectActive(activeIndex("base"));
    EXPECT_TRUE(model_.disassembleSelection(true));
    // The progress title names the archive row being disassembled.
    EXPECT_EQ(title, "Disassembling base");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].text,
              "The disassembly was stopped: the tags written so far are in the folder.");
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        files += e.is_regular_file();
    // Counts only regular files under the output folder, so the folders that disassembly creates
    // are not counted.
    EXPECT_EQ(files, 2u);
}

TEST_F(BrowserModelTest, TheTreeAsRowsFollowsExpansion) {
    archive("tags/base", 3, 0, "base",
            {raw("b", "soun", "bbbb", "2"), raw("a", "soun", "aaaa", "1"),
             raw("t", "text", "tttt", "3")});
    reload();
    model_.create();
    std::vector<RowId> top;
    // A null parent gives the top-level group rows; "soun" and "text" each have a handler, so
    // there are two.
    model_.children(nullptr, top);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(model_.label(top[0]), "Sounds (2)");
    EXPECT_TRUE(model_.isExpandable(top[0]));
    EXPECT_FALSE(model_.isExpanded(top[0])) << "groups start collapsed";
    EXPECT_FALSE(model_.hasCells(top[0]));
    // setExpanded returns true here because the state changes. Only then are the tag rows listed,
    // sorted by name.
    EXPECT_TRUE(model_.setExpanded(top[0], true));
    std::vector<RowId> tags;
    model_.children(top[0], tags);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(model_.label(tags[0]), "a") << "sorted by name when expanded";
    EXPECT_EQ(model_.parentOf(tags[0]), top[0]);
    EXPECT_EQ(model_.cellText(tags[1], kColumnTag), "bbbb");
    EXPECT_LT(model_.compareCells(tags[0], tags[1], kColumnTag), 0);

    // Collapsing deselects the rows it hides.
    model_.setSelected(tags[1], true);
    std::vector<RowId> selected;
    model_.selectedRows(selected);
    EXPECT_EQ(selected, (std::vector<RowId>{tags[1]}));
    // Collapsing the group removes its hidden rows from the selection, so selectedRows comes back
    // empty.
    model_.setExpanded(top[0], false);
    selected.clear();
    model_.selectedRows(selected);
    EXPECT_TRUE(selected.empty());
}

TEST_F(BrowserModelTest, TheFilterKeepsMatchingTagsAndGroupsAsTheUserTypes) {
    archive("tags/base", 3, 0, "base",
            {raw("Warrior Shout", "soun", "wars", "1"), raw("Wolf", "soun", "wolf", "2"),
             raw("warrior", "text", "wtxt", "3"), raw("Intro", "text", "intr", "4"),
             raw("Troll", ".256", "trol", "5")});
    reload();
    model_.create();
    // The tree as the view lists it: "group: tag, tag" per shown group.
    auto listed = [this] {
        std::vector<std::string> out;
        std::vector<RowId> top;
        model_.children(nullptr, top);
        for (RowId group : top) {
            std::string line = model_.label(group) + ":";
            if (model_.isExpanded(group)) {
                std::vector<RowId> tags;
                model_.children(group, tags);
                for (RowId tag : tags)
                    line += " " + model_.label(tag);
            }
            out.push_back(line);
        }
        return out;
    };
    using Lines = std::vector<std::string>;
    struct Step {
        const char* typed;
        Lines expected;
    } steps[] = {
        // Name, without regard to case; matching groups are shown expanded.
        {"W", {"Sounds (2): Warrior Shout Wolf", "Text (1): warrior"}},
        {"WAR", {"Sounds (1): Warrior Shout", "Text (1): warrior"}},
        {"warrior s", {"Sounds (1): Warrior Shout"}},
        {"wars", {"Sounds (1): Warrior Shout"}}, // the id
        {"intr", {"Text (1): Intro"}},
        {"soun", {"Sounds (2): Warrior Shout Wolf"}}, // the group code
        {".256", {"Collections (1): Troll"}},
        {"nothing like it", {}},
        {"", {"Collections (1):", "Sounds (2):", "Text (2):"}}, // as before, collapsed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        model_.setFilter(step.typed);
        EXPECT_EQ(listed(), step.expected);
    }

    // A selected row the filter hides is deselected; a tag added while filtering is
    // tested before it is listed.
    model_.setFilter("wolf");
    TagRow* wolf = row("soun", "wolf");
    ASSERT_TRUE(wolf);
    wolf->selected = true;
    // A row the filter hides is deselected; the "wolfs" filter matches nothing, so "wolf" loses
    // its selection.
    model_.setFilter("wolfs");
    EXPECT_FALSE(wolf->selected);
    model_.setFilter("wo");
    // The copy to the local folder, then the rename to "Wolfsbane", arrive as notifications while
    // the filter "wo" is on. The renamed row is tested against the filter before it is listed.
    ASSERT_TRUE(codexCopyToLocal(row("soun", "wars")->entry));
    codexProcessLocalChanges(false);
    const std::string name = "Wolfsbane";
    ASSERT_TRUE(codexChangeTagInfo(row("soun", "wars")->entry, code("wars"), &name));
    EXPECT_EQ(listed(), (Lines{"Sounds (2): Wolf Wolfsbane"}));
    // Collapsing a filtered group lasts while the filter does.
    std::vector<RowId> top;
    model_.children(nullptr, top);
    // Collapsing the filtered group holds only while the filter stays. Clearing it and typing "wo"
    // again expands the group once more.
    model_.setExpanded(top[0], false);
    EXPECT_EQ(listed(), (Lines{"Sounds (2):"}));
    model_.setFilter("");
    model_.setFilter("wo");
    EXPECT_EQ(listed(), (Lines{"Sounds (2): Wolf Wolfsbane"}));
}

} // namespace
