// The one-shot listing's winners against the Codex's: the same folders must give the same
// winning copies, the same archive order, the same skipped copies and unreadable files, and
// the same log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

#include "base/fileutil.h"
#include "tagstore/winnerscan.h"
#include "tests/tagstore/codex_test_support.h"

using namespace kel;
using namespace kel::test;

namespace {

// Everything a listing shows of a folder, and what it says it left out.
struct Look {
    std::vector<std::string> winners; // group id 'name' size location, sorted
    std::vector<std::string> archives; // path active priority skipped, in list order
    std::vector<std::string> unreadableArchives, unreadableLocal, log; // log lines sorted

    // Default equality compares each vector in order. That is why the winners and log lines are
    // sorted, while the archives keep their list order, which is part of what is compared.
    bool operator==(const Look&) const = default;
};

// Prints each list followed by a "--" line, so a failure message shows where each list ends.
std::ostream& operator<<(std::ostream& out, const Look& look) {
    for (const auto* list : {&look.winners, &look.archives, &look.unreadableArchives,
                             &look.unreadableLocal, &look.log}) {
        for (const std::string& line : *list)
            out << "  " << line << "\n";
        out << "  --\n";
    }
    return out;
}

std::string winnerLine(TagGroupCode group, SubgroupId id, const char* name, int32_t size,
                       const std::string& location) {
    // strnlen, bounded by kTagNameSize, stops at the field's end when a name fills it without a
    // terminating zero.
    return tagCodeString(group) + " " + tagCodeString(id) + " '" +
           std::string(name, strnlen(name, kTagNameSize)) + "' " + std::to_string(size) + " " +
           location;
}

std::string archiveLine(const Archive& archive) {
    return archive.path + " " + (archive.active ? "on " : "off ") +
           std::to_string(archive.header.priority) + " " + std::to_string(archive.skippedTags);
}

// Sorting removes any difference in the order the two readers log. The same lines must still
// appear the same number of times.
std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::istringstream in(logChannelText("Codex"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The working set as a list of archive file names ("" : the default set).
using Choice = std::vector<std::string>;

// An archive is chosen when its path ends with the given name: "/abc again" picks "plugins/abc
// again", but "/abc" does not match it. The set follows the order of the names, then of the
// archives. A name that matches nothing adds nothing, so a choice made only of such names gives an
// empty working set.
std::vector<Archive*> chosen(const std::vector<Archive*>& archives, const Choice& names) {
    std::vector<Archive*> set;
    for (const std::string& name : names)
        for (Archive* archive : archives)
            if (archive->path.size() >= name.size() &&
                archive->path.compare(archive->path.size() - name.size(), name.size(), name) == 0)
                set.push_back(archive);
    return set;
}

class WinnerScanTest : public CodexTest {
  protected:
    // Reloads the folder, sets the working set if one is given, collects the Look, then unloads
    // everything so the next run starts from nothing.
    Look byCodex(const Choice& choice) {
        clearLog();
        codexSetLocalFolderWatch(false);
        codexReloadFolder(game_);
        codexSetLocalFolderWatch(true);
        std::vector<Archive*> archives;
        for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
            archives.push_back(archive);
        if (!choice.empty()) {
            codexSetWorkingSet(chosen(archives, choice));
            archives.clear();
            // The archive list is read again after the working set changes, because that later
            // list is the one compared with the scan's.
            for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
                archives.push_back(archive);
        }
        Look look;
        codexForEachEntry([&](TagEntry* entry) {
            // Entries with no winning instance are left out. A winner without an archive is
            // written as "local", matching how the scan's local copies are written.
            if (const TagInstance* winner = codexWinningInstance(entry))
                look.winners.push_back(winnerLine(
                    entry->group, entry->subgroupId, winner->header.name, winner->header.size,
                    winner->archive ? winner->archive->path : std::string("local")));
        });
        std::sort(look.winners.begin(), look.winners.end());
        for (const Archive* archive : archives)
            look.archives.push_back(archiveLine(*archive));
        look.unreadableArchives = codexUnreadableArchives();
        look.unreadableLocal = codexUnreadableLocalFiles();
        look.log = logLines();
        codexUnloadAll();
        return look;
    }
    // Builds the same Look from a fresh WinnerScan of the folder. A copy's archive is either
    // kLocalCopy or an index into scan.archives().
    Look byScan(const Choice& choice) {
        clearLog();
        // The log is cleared before the scan is built, so it holds only this scan's lines.
        WinnerScan scan(game_);
        if (!choice.empty()) {
            std::vector<Archive*> archives;
            for (const auto& archive : scan.archives())
                archives.push_back(archive.get());
            scan.setWorkingSet(chosen(archives, choice));
        }
        Look look;
        for (const WinningCopy& copy : scan.winners())
            look.winners.push_back(winnerLine(copy.group, copy.subgroupId, copy.name, copy.size,
                                              copy.archive == WinnerScan::kLocalCopy
                                                  ? std::string("local")
                                                  : scan.archives()[copy.archive]->path));
        std::sort(look.winners.begin(), look.winners.end());
        for (const auto& archive : scan.archives())
            look.archives.push_back(archiveLine(*archive));
        look.unreadableArchives = scan.unreadableArchives();
        look.unreadableLocal = scan.unreadableLocalFiles();
        look.log = logLines();
        return look;
    }
};

} // namespace

// One folder covers cases both readers must treat alike: archive types 3, 2, 6 and 5, an old-form
// archive, skipped copies, an archive with a wrong size field, a type-4 archive, and a file that
// is no archive at all.
TEST_F(WinnerScanTest, FindsWhatTheCodexFindsInAFolderOfEveryKindOfCopy) {
    archive("tags/foundation", 3, 0, "foundation",
            {raw("Dragon", "unit", "drag", "foundation"), raw("only", "text", "only", "f"),
             raw("gone", "text", "gone", "x")});
    archive("tags/archive", 2, 0, "archive",
            {raw("Dragon", "unit", "drag", "archived"), raw("Knight", "unit", "knig", "k")});
    // Two add-ons of one priority: the name decides; a third by the path after equal names.
    archive("plugins/zed", 6, 10, "zed", {raw("Knight z", "unit", "knig", "zz")});
    archive("plugins/abc", 6, 10, "abc", {raw("Knight a", "unit", "knig", "aaa")});
    // "plugins/abc" sorts before "plugins/abc again", so the ties end with "Knight a", size 3, as
    // the expected winners below show.
    archive("plugins/abc again", 6, 10, "abc", {raw("Knight b", "unit", "knig", "bbbb")});
    archive("plugins/off", 5, 3, "off", {raw("hidden", "unit", "hidn", "h")});
    writeFile(game_ + "tags/old", oldArchiveBytes("old", {raw("old one", "text", "oldt", "o")}));
    // Copies left out: one outside its archive, one without an id.
    RawTag outside = raw("outside", "text", "outs", "o");
    // An offset of 1 << 30 lies far past the archive's end.
    outside.offsetOverride = 1 << 30;
    // "fine" has an empty payload and still wins with size 0, as the expected lines show.
    archive("plugins/damaged", 6, 20, "damaged",
            {outside, raw("none", "text", "\xff\xff\xff\xff", "n"), raw("fine", "text", "fine", "")});
    Bytes wrongSize = archiveBytes(6, 1, "broken", {raw("b", "text", "brok", "b")});
    // Overwriting the total size at byte 112 with 99 makes the archive disagree with its own
    // length.
    storeBe32(&wrongSize[112], 99);
    writeFile(game_ + "plugins/broken", wrongSize);
    // The expected count of two unreadable archives (the wrong size and type 4) shows that this
    // text file is not reported.
    writeFile(game_ + "plugins/notes.txt", text("the user's notes: no archive at all"));
    writeFile(game_ + "plugins/type 4", archiveBytes(4, 0, "four", {raw("t", "text", "four", "4")}));

    localFolderOfEveryKind();
    // A local copy of "only" next to the foundation's copy; the expected winners and unreadable
    // local files come from the whole local folder.
    local("text/only", raw("only here", "text", "only", "local only"));

    // Three working sets are tried: the default, one naming the type-5 "off" archive with the
    // foundation and the old archive, and one of two add-ons only.
    for (const Choice& choice :
         {Choice{}, Choice{"/off", "/foundation", "/old"}, Choice{"/zed", "/abc again"}}) {
        // byCodex unloads everything before byScan runs, so both readers see only the files on
        // disk.
        const Look codex = byCodex(choice);
        const Look scan = byScan(choice);
        EXPECT_EQ(scan, codex) << "scan:\n" << scan << "codex:\n" << codex;
    }

    // What both agree on, in the default working set.
    const Look look = byScan({});
    for (const std::string& line : std::vector<std::string>{
             "unit drag 'Dragon' 10 local", "unit knig 'Knight a' 3 " + game_ + "plugins/abc",
          "unit dupe 'Alpha' 1 local", "unit tovm 'tov' 19 local",
          "text fine 'fine' 0 " + game_ + "plugins/damaged"})
        EXPECT_NE(std::find(look.winners.begin(), look.winners.end(), line), look.winners.end())
            << line << "\n"
            << look;
    EXPECT_EQ(look.unreadableArchives.size(), 2u) << look; // the wrong size and type 4
    EXPECT_EQ(look.unreadableLocal.size(), 4u) << look;
}

TEST_F(WinnerScanTest, FindsWhatTheCodexFindsInRandomFolders) {
    // Few names and ids, so that copies meet: every rule that orders them gets its turn.
    const char* const groups[] = {"unit", "text", "core"};
    const char* const ids[] = {"aaaa", "bbbb", "cccc", "dddd", "eeee"};
    const char* const names[] = {"one", "two", "tov made this", "One", "a longer name of 31 chars."};
    // Seeds 1 to 40 rebuild the same 40 folders on every run.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Each seed starts from an empty folder, so no earlier seed's files remain.
        std::filesystem::remove_all(game_);
        std::filesystem::create_directories(game_ + "tags");
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto tag = [&] {
            RawTag t = raw(names[pick(5)], groups[pick(3)], ids[pick(5)],
                           std::string(size_t(pick(4)), 'x'));
            // About one tag in twelve gets an offset past its archive's end, and about one in
            // twelve the reserved id, so skipped copies are common.
            if (pick(12) == 0)
                t.offsetOverride = 1 << 30;
            if (pick(12) == 0)
                t.id = "\xff\xff\xff\xff";
            return t;
        };
        std::vector<std::string> files;
        // One to six archives, each with zero to seven tags. One in eight is in the old form; the
        // rest use types from {1, 2, 3, 5, 6}, priorities 0 to 2 and three names, so ties happen
        // often.
        const int archives = 1 + pick(6);
        for (int a = 0; a < archives; ++a) {
            std::vector<RawTag> tags;
            for (int n = pick(8); n > 0; --n)
                tags.push_back(tag());
            const int16_t types[] = {1, 2, 3, 5, 6};
            const std::string file = (pick(2) ? "tags/" : "plugins/") + std::string("archive ") +
                                     std::to_string(a);
            if (pick(8) == 0)
                writeFile(game_ + file, oldArchiveBytes("old " + std::to_string(pick(2)), tags));
            else
                writeFile(game_ + file, archiveBytes(types[pick(5)], int16_t(pick(3)),
                                                     "name " + std::to_string(pick(3)), tags));
            files.push_back(file);
        }
        for (int n = pick(8); n > 0; --n) {
            RawTag t = tag();
            // The offset override applies to archives only, so it is cleared for local files.
            t.offsetOverride = INT32_MIN;
            const std::string folder = tagGroupRow(code(t.group))->displayName;
            // Now and then a tag in another group's folder.
            const std::string in =
                pick(6) == 0 ? std::string(tagGroupRow(code(groups[pick(3)]))->displayName) : folder;
            local(in + "/file " + std::to_string(pick(6)), t);
        }
        Choice choice;
        // Half the time a random subset is chosen by file name after the folder: "tags/archive 3"
        // gives "/archive 3". With at most six archives, no such name is the end of another.
        if (pick(2))
            for (const std::string& file : files)
                if (pick(2))
                    choice.push_back("/" + file.substr(file.find('/') + 1));
        // When nothing was chosen, half the time a name matching no archive forces an empty
        // working set instead of the default.
        if (choice.empty() && pick(2))
            choice.push_back("/no such archive"); // an empty working set
        const Look codex = byCodex(choice);
        const Look scan = byScan(choice);
        EXPECT_EQ(scan, codex) << "seed " << seed << "\nscan:\n" << scan << "codex:\n" << codex;
    }
}
