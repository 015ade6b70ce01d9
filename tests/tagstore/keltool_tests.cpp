// kel-tool's tag store commands, run as a program on game folders written by the library.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/command.h"
#include "tests/tagstore/codex_test_support.h"

using namespace kel;
using namespace kel::test;

namespace {

// kel-tool with its arguments; standard output and standard error apart.
CommandResult runTool(std::vector<std::string> args) {
    args.insert(args.begin(), KEL_TOOL_PATH);
    return runProgram(args, Streams::Separate);
}

} // namespace

class KelTool : public CodexTest {};

TEST_F(KelTool, ListShowsWinnersSortedAndEscaped) {
    archive("tags/base", 3, 0, "base",
            {raw("zeta", "unit", "zzzz", "12345"), raw("alpha", "unit", "aaaa", "1"),
             raw("alpha", "unit", "0000", "12"), raw("caf\xe9\x01", "text", "cafe", "123")});
    archive("plugins/mod", 6, 100,
            "M\xf6"
            "d",
            {raw("zeta", "unit", "zzzz", "1234567")});
    archive("tags/off", 1, 0, "off", {raw("hidden", "unit", "hidn", "x")});
    local("units/mine", raw("mine", "unit", "mine", "local!"));
    const CommandResult run = runTool({"list", game_});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // Names in UTF-8 through the character map (Mac OS Roman 0xE9 is U+00C8, 0xF6 U+02C6).
    EXPECT_EQ(run.output, "text\tcafe\tcaf\xc3\x88\\x01\t3\tbase\n"
                          "unit\t0000\talpha\t2\tbase\n"
                          "unit\taaaa\talpha\t1\tbase\n"
                          "unit\tmine\tmine\t6\tlocal folder\n"
                          "unit\tzzzz\tzeta\t7\tM\xcb\x86"
                          "d\n");

    const CommandResult chosen = runTool({"list", game_, "--working-set", "off,base"});
    EXPECT_EQ(chosen.status, 0) << chosen.errors;
    EXPECT_NE(chosen.output.find("unit\thidn\thidden\t1\toff\n"), std::string::npos);
    EXPECT_NE(chosen.output.find("unit\tzzzz\tzeta\t5\tbase\n"), std::string::npos);

    const CommandResult copies = runTool({"list", game_, "--all-copies"});
    EXPECT_EQ(copies.status, 0) << copies.errors;
    EXPECT_NE(
        copies.output.find("unit\tzzzz\tzeta\t7\tM\xcb\x86"
                           "d\n"
                           "\tcopy\tM\xcb\x86"
                           "d\toverride\t100\t7\twins (highest kind: override over foundation)\n"
                           "\tcopy\tbase\tfoundation\t0\t5\toverridden (the winner is of "
                           "a higher kind: override)\n"),
        std::string::npos)
        << copies.output;
    EXPECT_NE(copies.output.find("\tcopy\toff\toverride\t0\t1\tinactive (its archive is not in the "
                                 "working set)\n"),
              std::string::npos);
}

TEST_F(KelTool, FailuresExitOneWithOneLineNamingTheFile) {
    writeFile(game_ + "junk", text("not a tag at all, not an archive either"));
    writeFile(game_ + "short", Bytes(10, 0));
    archive("tags/base", 3, 0, "base", {raw("a", "unit", "aaaa", "x")});
    // An archive cut inside its tag table (its own error, not "not a tag file"), and a text
    // tag where a collection is wanted.
    Bytes cut =
        archiveBytes(6, 100, "cut", {raw("a", "unit", "aaaa", "x"), raw("b", "unit", "bbbb", "y")});
    cut.resize(128 + 64 + 10);
    writeFile(game_ + "cut", cut);
    writeFile(game_ + "text.tag", tagFileBytes(raw("t", "text", "tttt", "words")));
    struct Case {
        std::vector<std::string> args;
        std::string part;
    } cases[] = {
        {{"info", game_ + "cut"}, "'" + game_ + "cut': corrupt: the header's file size"},
        {{"collection-info", game_ + "text.tag"}, "not a collection"},
        {{"check", game_ + "text.tag"}, "not a collection (a 'text' tag)"},
        {{"list", game_ + "tags"}, "'" + game_ + "tags': not a game folder"},
        {{"list", game_ + "missing"}, "missing"},
        {{"list", game_, "--working-set", "nothing", "--strict"}, "nothing"},
        {{"info", game_ + "junk"}, "junk"},
        {{"info", game_ + "short"}, "short"},
        {{"info", game_ + "none"}, "none"},
        {{"unpack", game_ + "junk", game_ + "out"}, "junk"},
        {{"extract", game_, "unit/zzzz", game_ + "x"}, "zzzz"},
        {{"extract", game_, "unit/aaaa", game_ + "no/such/folder/x"}, "no/such/folder"},
        {{"build-plugin", game_, "p", "unit/nope"}, "unit/nope"},
    };
    for (const Case& c : cases) {
        const CommandResult run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.part;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.part), std::string::npos) << run.errors;
    }
}

TEST_F(KelTool, ExtractUnpackAndBuildPluginRoundTrip) {
    archive("tags/base", 3, 0, "base",
            {raw("a", "unit", "aaaa", "payload a"), raw("b", "text", "bbbb", "payload b")});
    CommandResult run = runTool({"extract", game_, "unit/aaaa", game_ + "a.tag"});
    ASSERT_EQ(run.status, 0) << run.errors;
    TagHeader h;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(game_ + "a.tag", h, payload, error)) << error;
    EXPECT_EQ(payload, text("payload a"));
    EXPECT_EQ(readFileBytes(game_ + "a.tag")[51], 9);

    run = runTool({"build-plugin", game_, "Mine", "unit/aaaa", "text/bbbb", "--priority", "250"});
    ASSERT_EQ(run.status, 0) << run.errors;
    run = runTool({"info", game_ + "plugins/Mine"});
    EXPECT_NE(run.output.find("type\t6\npriority\t250\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tags\t2\n"), std::string::npos);

    run = runTool({"unpack", game_ + "plugins/Mine", game_ + "out"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(readTagFileBytes(game_ + "out/text/b", h, payload, error)) << error;
    EXPECT_EQ(payload, text("payload b"));
    EXPECT_TRUE(readTagFileBytes(game_ + "out/units/a", h, payload, error)) << error;
}

TEST_F(KelTool, ListSortsByTheNameUpToItsEndNotThePaddingAfterIt) {
    Bytes bytes =
        archiveBytes(3, 0, "base",
                     {raw("alpha", "unit", "aaaa", "1"), raw("alpha", "unit", "0000", "2"),
                      raw("alph\xe9", "unit", "bbbb", "3")});
    bytes[128 + 64 * 1 + 4 + 6] = 0x7f; // left-over bytes after the NUL of the second name
    writeFile(game_ + "tags/base", bytes);
    const CommandResult run = runTool({"list", game_});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "unit\t0000\talpha\t1\tbase\n"
                          "unit\taaaa\talpha\t1\tbase\n"
                          "unit\tbbbb\talph\xc3\x88\t1\tbase\n");
}

TEST_F(KelTool, ListOrdersManyNamesAsTheirBytesSortInEveryForm) {
    // Enough tags per group for the listing's byte-by-byte sort, with names that share long
    // prefixes, differ only past 16 bytes, end early, carry high bytes, or repeat; left-over
    // bytes after a name's end in the archive must not count. The listing and the --all-copies
    // form (another way to the same order) must both follow a plain sort of the bytes.
    std::mt19937 random(7);
    const std::string pieces[] = {"a",    "ab",   "tag 1", "tag 12 of 3", "0123456789abcdef",
                                  "\xe9", "\xff", "Z",     " ",           "~"};
    struct Listed {
        std::string group, name, id;
    };
    std::vector<Listed> listed;
    std::vector<RawTag> tags;
    for (int i = 0; i < 900; ++i) {
        std::string name;
        while (name.empty() || (name.size() < 24 && random() % 3))
            name += pieces[random() % 10];
        name = name.substr(0, 31);
        char id[5];
        std::snprintf(id, sizeof id, "%04d", i);
        const char* group = i % 3 == 0 ? "unit" : i % 3 == 1 ? "text" : "core";
        tags.push_back(raw(name, group, id, ""));
        listed.push_back({group, name, id});
    }
    Bytes bytes = archiveBytes(3, 0, "base", tags);
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i].name.size() < 30)
            bytes[128 + 64 * i + 4 + tags[i].name.size() + 1] = 0x7f; // after the NUL
    writeFile(game_ + "tags/base", bytes);
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.name != b.name) // std::string compares as unsigned bytes
            return a.name < b.name;
        return a.id < b.id;
    });
    std::string expected;
    for (const Listed& tag : listed)
        expected += tag.id + "\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", game_}, {"list", game_, "--all-copies"}}) {
        const CommandResult run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.errors;
        std::istringstream lines(run.output);
        std::string ids;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '\t')
                ids += line.substr(line.find('\t') + 1, 4) + "\n";
        EXPECT_EQ(ids, expected) << args.back();
    }
}

TEST_F(KelTool, InfoReadsOrRefusesEveryFileOfTheCorpus) {
    const std::string fixtures = KEL_SOURCE_DIR "/tests/tagstore/fixtures/";
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = file.path().filename().string();
        ++files;
        const CommandResult run = runTool({"info", file.path().string()});
        if (name.rfind("good", 0) == 0) {
            EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
            EXPECT_EQ(run.errors, "") << name;
        } else if (run.status != 0) {
            EXPECT_EQ(run.status, 1) << name;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_NE(run.errors.find(name), std::string::npos) << run.errors;
        } else {
            ADD_FAILURE() << name << ": tags left out must fail without --partial";
        }
        if (run.errors.find("skipped") != std::string::npos) {
            // Opened with the copies that lie outside the file left out, and said so.
            const CommandResult partial = runTool({"info", file.path().string(), "--partial"});
            EXPECT_EQ(partial.status, 0) << name;
            EXPECT_NE(partial.output.find("skipped tags\t1\n"), std::string::npos) << name;
            EXPECT_NE(partial.errors.find("warning: '"), std::string::npos) << partial.errors;
        }
    }
    EXPECT_GE(files, 20u);
}

TEST_F(KelTool, CommandsThatSkipTagsSayHowManyAndWhyAndFailUnlessPartial) {
    // An archive cut short with its size field set to match: ten payloads are gone.
    std::vector<RawTag> tags;
    for (int i = 0; i < 11; ++i)
        tags.push_back(raw("tag" + std::to_string(i), "text", "t00" + std::to_string(i % 10),
                           std::string(100, char('a' + i))));
    tags[10].id = "t0xx";
    Bytes bytes = archiveBytes(2, 0, "damaged", tags);
    const size_t cut = 128 + 64 * 11 + 100; // the first payload only
    bytes.resize(cut);
    storeBe32(&bytes[112], uint32_t(cut));
    writeFile(game_ + "tags/damaged", bytes);
    writeFile(game_ + "plugins/notes.txt", text("the user's notes: no archive, no tags"));
    const std::string damaged = game_ + "tags/damaged";
    const std::string why = "'" + damaged + "': 10 of 11 tags skipped (10 lie outside the file)";

    // list only warns about what it skips; --strict makes that an error.
    struct Case {
        std::vector<std::string> args;
        std::string written;  // made only when the command goes on
        std::string refusing; // the option that makes it refuse ("" : refuses without one)
        std::string goingOn;  // the option that makes it go on ("" : goes on without one)
    } cases[] = {
        {{"unpack", damaged, game_ + "out"}, game_ + "out", "", "--partial"},
        {{"info", damaged}, "", "", "--partial"},
        {{"list", game_}, "", "--strict", ""},
        {{"extract", game_, "text/t000", game_ + "one.tag"}, game_ + "one.tag", "", "--partial"},
        {{"build-plugin", game_, "p", "text/t000"}, game_ + "plugins/p", "", "--partial"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> refusing = c.args;
        if (!c.refusing.empty())
            refusing.push_back(c.refusing);
        const CommandResult refused = runTool(refusing);
        EXPECT_EQ(refused.status, 1) << c.args[0];
        EXPECT_NE(refused.errors.find(why), std::string::npos)
            << c.args[0] << ": " << refused.errors;
        EXPECT_NE(refused.errors.find(c.refusing.empty() ? c.goingOn : c.refusing),
                  std::string::npos)
            << refused.errors;
        if (!c.written.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.written)) << c.args[0] << " did its work";
        }

        std::vector<std::string> args = c.args;
        if (!c.goingOn.empty())
            args.push_back(c.goingOn);
        const CommandResult partial = runTool(args);
        EXPECT_EQ(partial.status, 0) << c.args[0] << ": " << partial.errors;
        EXPECT_NE(partial.errors.find("warning: " + why), std::string::npos) << partial.errors;
        if (!c.written.empty()) {
            EXPECT_TRUE(std::filesystem::exists(c.written)) << c.args[0];
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ + "out/text"),
                            std::filesystem::directory_iterator()),
              1);

    // An archive that cannot be read at all loses all its tags; the notes are no archive.
    std::filesystem::remove(damaged);
    Bytes wrongSize = archiveBytes(6, 100, "broken", tags);
    storeBe32(&wrongSize[112], 99);
    writeFile(game_ + "plugins/broken", wrongSize);
    const CommandResult list = runTool({"list", game_, "--strict"});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.errors.find("'" + game_ + "plugins/broken': corrupt"), std::string::npos)
        << list.errors;
    EXPECT_NE(list.errors.find("all its tags are skipped"), std::string::npos) << list.errors;
    EXPECT_EQ(list.errors.find("notes.txt"), std::string::npos) << list.errors;
}

TEST_F(KelTool, BuildPluginNeverReplacesAFileThatIsNotAPlugin) {
    archive("tags/base", 3, 0, "base", {raw("a", "unit", "aaaa", "payload a")});
    writeFile(game_ + "plugins/notes.txt", text("my notes"));
    const CommandResult run = runTool({"build-plugin", game_, "notes.txt", "unit/aaaa"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("'" + game_ + "plugins/notes.txt'"), std::string::npos) << run.errors;
    EXPECT_EQ(test::readFileBytes(game_ + "plugins/notes.txt"), text("my notes"));
}

namespace {

// Every file below a folder with its bytes: equal before and after means nothing was
// written, renamed or left behind.
std::map<std::string, std::string> folderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = item.path().string();
        if (item.is_directory()) {
            state[path + "/"] = "";
        } else {
            const std::vector<uint8_t> bytes = readFileBytes(path);
            state[path] = std::string(bytes.begin(), bytes.end());
        }
    }
    return state;
}

// kel-tool run with the folder as its current folder, so that a stray option taken as a
// file name would show up there too.
CommandResult runToolIn(const std::string& folder, std::vector<std::string> args) {
    std::string command = "cd " + shellQuote(folder) + " && " + shellQuote(KEL_TOOL_PATH);
    for (const std::string& a : args)
        command += " " + shellQuote(a);
    return runCommand(command, Streams::Separate);
}

// The commands kel-tool --help lists.
std::vector<std::string> listedCommands() {
    const CommandResult help = runTool({"--help"});
    std::vector<std::string> names;
    const size_t start = help.output.find("commands:\n");
    std::istringstream lines(help.output.substr(start == std::string::npos ? 0 : start + 10));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  ", 0) == 0)
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

// The first option of a command's usage that takes a value ("--priority N"), or "".
std::string optionWithValue(const std::string& usage) {
    std::istringstream lines(usage);
    bool options = false; // the prose above the list may start a line with an option too
    for (std::string line; std::getline(lines, line);) {
        options = options || line == "options:";
        if (!options || line.rfind("  --", 0) != 0)
            continue;
        const size_t end = line.find(' ', 2);
        if (end != std::string::npos && end + 1 < line.size() && line[end + 1] != ' ')
            return line.substr(2, end - 2);
    }
    return "";
}

} // namespace

// One row per command: its operands with a missing input where the first operand goes.
// A command added to kel-tool needs a row here (the test says so).
TEST_F(KelTool, EveryCommandHelpsRefusesWrongLinesAndNamesBadPathsWritingNothing) {
    archive("tags/base", 3, 0, "base", {raw("credits", "text", "cred", "a\rb\r")});
    const std::string missing = game_ + "missing";
    const std::string out = game_ + "out";
    const std::string aFile = game_ + "tags/base";
    enum class Input { File, Folder, Either };
    struct Row {
        std::vector<std::string> args; // "@" stands for the input
        Input input;
    } rows[] = {
        {{"list", "@"}, Input::Folder},
        {{"info", "@"}, Input::File},
        {{"unpack", "@", out}, Input::File},
        {{"extract", "@", "text/cred", out + "/x.tag"}, Input::Folder},
        {{"build-plugin", "@", "Mine", "text/cred"}, Input::Folder},
        {{"diff", "@", aFile}, Input::Either},
        {{"rename", "@", "text/cred", "New"}, Input::Folder},
        {{"export-bitmaps", "@", out}, Input::File},
        {{"export-plate", "@", "0", out + "/plate.png"}, Input::File},
        {{"import-bitmaps", "@", aFile}, Input::File},
        {{"check", "@"}, Input::File},
        {{"collection-info", "@"}, Input::File},
        {{"optimize", "@", "--merge"}, Input::File},
        {{"runtime-size", "@"}, Input::File},
        {{"sequence-info", "@"}, Input::File},
        {{"export-sequence", "@", "0", out}, Input::File},
        {{"hue-preview", "@", out + "/hue.png"}, Input::File},
        {{"dtex-decode", "@", out + "/x.png"}, Input::File},
        {{"dtex-encode", "@", out + "/x.tag"}, Input::File},
        {{"export-sound", "@", out}, Input::File},
        {{"export-geometry", "@", out}, Input::File},
        {{"dmap-info", "@"}, Input::File},
        {{"mesh-info", "@"}, Input::File},
        {{"sequence-info", "@"}, Input::File},
        {{"export-sequence", "@", "0", out}, Input::File},
        {{"hue-preview", "@", out + "/hue.png"}, Input::File},
        {{"dmap-export", "@", out + "/x.png", "--vertex"}, Input::File},
        {{"dmap-import", "@", aFile, "--triangle"}, Input::File},
        {{"dmap-new", "@", "--from-terrain"}, Input::File},
        {{"dmap-entry", "@", "1", "--scale", "2"}, Input::File},
        {{"dtex-list", "@"}, Input::Folder},
        {{"build-dtex-addon", "@", "Mine"}, Input::Folder},
        {{"convert-images", "@", "--to", "png"}, Input::Folder},
    };
    std::set<std::string> covered;
    for (const Row& row : rows)
        covered.insert(row.args[0]);
    for (const std::string& name : listedCommands())
        EXPECT_TRUE(covered.count(name)) << "add a row for kel-tool " << name;
    EXPECT_GE(covered.size(), 26u);

    const auto before = folderState(game_);
    auto with = [](std::vector<std::string> args, const std::string& input,
                   std::vector<std::string> more = {}) {
        for (std::string& a : args)
            if (a == "@")
                a = input;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    for (const Row& row : rows) {
        const std::string& name = row.args[0];
        // Help anywhere: after the operands, first, after an unknown option.
        for (const auto& args : {with(row.args, missing, {"--help"}), with({name, "-h"}, ""),
                                 with(row.args, missing, {"--no-such-option", "--help"})}) {
            const CommandResult run = runToolIn(game_, args);
            EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
            EXPECT_EQ(run.output.rfind("usage: kel-tool " + name + " ", 0), 0u) << run.output;
            EXPECT_EQ(run.errors, "") << name;
        }
        // Usage errors: an unknown option, an option without its value, no operands.
        std::vector<std::vector<std::string>> wrong = {
            with(row.args, missing, {"--no-such-option"}), {name}};
        const std::string option = optionWithValue(runTool({name, "--help"}).output);
        if (!option.empty())
            wrong.push_back(with(row.args, missing, {option})); // its value left out
        for (const auto& args : wrong) {
            const CommandResult run = runToolIn(game_, args);
            EXPECT_EQ(run.status, 2) << args.back() << ": " << run.errors;
            EXPECT_NE(run.errors.find("kel-tool " + name + ": "), std::string::npos) << run.errors;
        }
        // Bad paths: missing, and of the wrong kind; each named with the reason.
        struct Bad {
            std::string path, reason;
        };
        std::vector<Bad> bad = {{missing, "no such"}};
        if (row.input == Input::File)
            bad.push_back({game_, "is a folder"});
        if (row.input == Input::Folder)
            bad.push_back({aFile, "not a folder"});
        for (const Bad& b : bad) {
            const CommandResult run = runToolIn(game_, with(row.args, b.path));
            EXPECT_EQ(run.status, 1) << name << " " << b.path;
            EXPECT_NE(run.errors.find("'" + b.path + "': " + b.reason), std::string::npos)
                << name << ": " << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
    }
    EXPECT_EQ(folderState(game_), before) << "a refused command wrote something";

    // "--" ends the options: what follows is an operand, even "--help".
    const CommandResult operand = runToolIn(game_, {"info", "--", "--help"});
    EXPECT_EQ(operand.status, 1);
    EXPECT_NE(operand.errors.find("'--help': no such file"), std::string::npos) << operand.errors;
    // The tool's own help, version, and an unknown command.
    EXPECT_EQ(runTool({"--help"}).status, 0);
    EXPECT_EQ(runTool({"--version"}).output.rfind("kel-tool ", 0), 0u);
    const CommandResult unknown = runTool({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.errors.find("frobnicate"), std::string::npos);
    // Output that cannot be written is a failure, not a success.
    const CommandResult full =
        runCommand(shellQuote(KEL_TOOL_PATH) + " list " + shellQuote(game_) + " >/dev/full",
                   Streams::Separate);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.errors.find("standard output: No space left on device"), std::string::npos)
        << full.errors;
}

namespace {

// kel-tool run with its standard output a pipe whose reader has already gone; standard
// error into errors. The wait status.
int runIntoClosedPipe(const std::vector<std::string>& args, std::string& errors) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    ::close(pipeFds[0]);
    char errorsPath[] = "/tmp/kel-tool-stderr.XXXXXX";
    const int errorsFd = ::mkstemp(errorsPath);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errorsFd, STDERR_FILENO);
        std::vector<char*> argv;
        std::string tool = KEL_TOOL_PATH;
        argv.push_back(tool.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // SIGPIPE as a shell leaves it: the default action.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = -1;
    ::waitpid(child, &status, 0);
    const std::vector<uint8_t> bytes = readFileBytes(errorsPath);
    errors.assign(bytes.begin(), bytes.end());
    ::close(errorsFd);
    ::unlink(errorsPath);
    return status;
}

} // namespace

// A reader that stops reading (... | head -1) ends a command quietly, by SIGPIPE as git
// and cat end, and not with "Broken pipe" on standard error.
TEST_F(KelTool, AClosedPipeEndsACommandQuietly) {
    std::vector<RawTag> tags;
    for (int i = 0; i < 2000; ++i) {
        char id[5];
        std::snprintf(id, sizeof id, "%04d", i);
        tags.push_back(raw("tag " + std::to_string(i), "unit", id, "x"));
    }
    archive("tags/base", 3, 0, "base", tags);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", game_},
                                                 {"list", game_, "--json"},
                                                 {"info", game_ + "tags/base", "--json"},
                                                 {"--help"}}) {
        std::string errors;
        const int status = runIntoClosedPipe(args, errors);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
            << args[0] << ": status " << status;
        EXPECT_EQ(errors, "") << args[0];
    }
    // Through head, as a user runs it: whatever head leaves unread, nothing is said.
    const CommandResult head =
        runCommand(shellQuote(KEL_TOOL_PATH) + " list " + shellQuote(game_) + " --json | head -1",
                   Streams::Separate);
    EXPECT_EQ(head.output, "[\n");
    EXPECT_EQ(head.errors, "");
}

// Every command takes --quiet and --verbose. --verbose names each file read and written on
// standard error; on a terminal a progress line shows there (here at once, as the test
// shortens the second a command runs first) and is cleared before anything else is
// printed; --quiet, or standard error that is no terminal, shows none.
TEST_F(KelTool, QuietVerboseAndProgressOnATerminal) {
    if (!haveCommand("script"))
        GTEST_SKIP() << "script (util-linux) is missing";
    archive("tags/base", 3, 0, "base",
            {raw("a", "unit", "aaaa", "payload a"), raw("b", "text", "bbbb", "payload b")});
    for (const std::string& name : listedCommands()) {
        const CommandResult help = runTool({name, "--help"});
        EXPECT_NE(help.output.find("\n  --quiet "), std::string::npos) << name;
        EXPECT_NE(help.output.find("\n  --verbose "), std::string::npos) << name;
    }
    CommandResult run = runTool({"unpack", game_ + "tags/base", game_ + "v", "--verbose"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The archive is opened twice: for its table, then for the payloads.
    const std::string read = "kel-tool: read '" + game_ + "tags/base'\n";
    EXPECT_EQ(run.errors, read + read + "kel-tool: wrote '" + game_ +
                              "v/units/a'\nkel-tool: wrote '" + game_ + "v/text/b'\n");
    run = runTool({"info", game_ + "tags/base", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("tags\t2\n"), std::string::npos) << "--quiet keeps the answer";
    // On a terminal (script gives the command one): the line, cleared before the names.
    auto onTerminal = [&](const std::string& out, const std::string& more) {
        return runCommand("KEL_TEST_PROGRESS_AFTER=0 script -qec " +
                              shellQuote(shellQuote(KEL_TOOL_PATH) + " unpack " +
                                         shellQuote(game_ + "tags/base") + " " +
                                         shellQuote(game_ + out) + more) +
                              " /dev/null",
                          Streams::Separate);
    };
    run = onTerminal("t", "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("\rkel-tool: 1 file read, 0 written: base\033[K"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\r\033[K" + game_ + "t/units/a\r\n" + game_ + "t/text/b\r\n"),
              std::string::npos)
        << run.output;
    run = onTerminal("q", " --quiet");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    run = onTerminal("e", " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.find("kel-tool:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(game_ + "e/units/a\r\n"), std::string::npos) << run.output;
}

TEST_F(KelTool, BuildPluginTwiceReplacesItsArchiveAndDiffListsTheChangedTag) {
    archive("tags/base", 3, 0, "base",
            {raw("credits", "text", "cred", "first\rsecond\r"), raw("a", "unit", "ab  ", "x")});
    local("text/credits", raw("credits", "text", "cred", "first\rsecond\r"));
    CommandResult run =
        runTool({"build-plugin", game_, "Mod\xc3\xa9", "text/cred", "unit/ab", "--url", "u"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string plugin = game_ + "plugins/Mod\xc3\xa9";
    EXPECT_EQ(run.output, plugin + "\n");
    std::filesystem::copy_file(plugin, game_ + "first");
    // The name is kept in the game's character set: é is 0x8E in Mac OS Roman.
    auto stored = readArchive(plugin);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->header.name), "Mod\x8e");

    local("text/credits", raw("credits", "text", "cred", "first\rchanged\r"));
    run = runTool({"build-plugin", game_, "Mod\xc3\xa9", "text/cred", "unit/ab", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ + "plugins"),
                            std::filesystem::directory_iterator()),
              1);
    run = runTool({"diff", game_ + "first", plugin});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.rfind("changed\ttext/cred\tcredits\t13 -> 14\t", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\n\t-2\tsecond\n\t+2\tchanged\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("unit/ab"), std::string::npos) << run.output;
    // Against the game folder's local tags: the unit is only in the archive.
    run = runTool({"diff", plugin, game_});
    EXPECT_NE(run.output.find("removed\tunit/ab  \ta\t1\t"), std::string::npos) << run.output;

    // Names and urls are stored whole or refused with the limit.
    struct Refused {
        std::vector<std::string> more;
        std::string message;
    } refused[] = {
        {{"", "text/cred"}, "needs a name"},
        {{std::string(32, 'n'), "text/cred"}, "at most 31"},
        {{"m", "text/cred", "--url", std::string(64, 'u')}, "at most 63"},
        {{"m", "text/cred", "--url", ""}, "url is empty"},
        {{"m\xc5\x82", "text/cred"}, "character set"}, // Mac OS Roman has no l with stroke
        {{"m", "text/cred", "--priority", "1"}, "2 to 32767"},
        {{"m", "textcred"}, "GROUP/ID"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> args = {"build-plugin", game_};
        args.insert(args.end(), r.more.begin(), r.more.end());
        run = runTool(args);
        EXPECT_EQ(run.status, 2) << r.message;
        EXPECT_NE(run.errors.find(r.message), std::string::npos) << run.errors;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ + "plugins"),
                            std::filesystem::directory_iterator()),
              1);
    // An id of fewer than four characters is padded with spaces.
    run = runTool({"extract", game_, "unit/ab", game_ + "ab.tag"});
    EXPECT_EQ(run.status, 0) << run.errors;
}

// A tag whose payload is the same but whose header differs is changed, with the fields
// named; where a payload lies in its archive (offset) is no change.
TEST_F(KelTool, DiffReportsHeaderFieldsThatChanged) {
    RawTag usage = raw("swarm", ".256", "sswm", "same payload");
    RawTag version = raw("hum", "soun", "hum ", "same");
    RawTag moved = raw("moved", "text", "move", "only its offset changes");
    RawTag several = raw("many", "unit", "many", "x");
    archive("a", 6, 100, "a", {usage, version, moved, several});
    usage.userData = 0x6; // the collection's usage flags
    version.version = 2;
    several.flags = 3;
    several.signature = "myth";
    several.userData = 1;
    // A tag placed first in the second archive moves every payload after it.
    archive(
        "b", 6, 100, "b",
        {raw("new", "text", "newt", "pushes the others along"), usage, version, moved, several});
    const CommandResult run = runTool({"diff", game_ + "a", game_ + "b"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("added\ttext/newt\tnew\t"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("changed\t.256/sswm\tswarm\t12 -> 12\t"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\tuser data\t0x0 -> 0x6\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("changed\tsoun/hum \thum\t4 -> 4\t"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\tversion\t1 -> 2\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("changed\tunit/many\tmany\t1 -> 1\t"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\tflags\t0 -> 3\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\tgame\tmth2 -> myth\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\tuser data\t0x0 -> 0x1\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("text/move"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("offset"), std::string::npos) << run.output;
    // The same archive against itself: nothing.
    const CommandResult same = runTool({"diff", game_ + "b", game_ + "b"});
    EXPECT_EQ(same.status, 0) << same.errors;
    EXPECT_EQ(same.output, "");
}

TEST_F(KelTool, RenameFollowsTheRulesOfTagInfoAndNamesFilesInUtf8) {
    archive("tags/base", 3, 0, "base",
            {raw("introduction", "text", "intr", "hello"), raw("credits", "text", "cred", "us"),
             raw("epilogue", "text", "epil", "bye")});
    local("text/M\x9f"
          "ll",
          raw("M\x9f"
              "ll",
              "text", "mull", "rubbish")); // the game's bytes
    const std::string text = game_ + "local/text/";
    const std::string strasse = "Stra\xc3\x9f"
                                "e \xc3\xbc"
                                "ber \xc3\xa9"; // UTF-8

    // Only in archives: the copy keeps its id and overrides the archived tag.
    CommandResult run = runTool({"rename", game_, "text/intr", strasse});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, text + strasse + "\n");
    TagHeader h;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(text + strasse, h, payload, error)) << error;
    EXPECT_EQ(h.nameString(), "Stra\xa7"
                              "e \x9f"
                              "ber \x8e");
    EXPECT_EQ(h.subgroupId, code("intr"));
    EXPECT_NE(
        runTool({"list", game_}).output.find("text\tintr\t" + strasse + "\t5\tlocal folder\n"),
        std::string::npos);

    // With --new-id: a separate duplicate; the archived tag stays the winner of its id.
    run = runTool({"rename", game_, "text/epil", "finale", "--new-id", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    const std::string listed = runTool({"list", game_}).output;
    EXPECT_NE(listed.find("text\tepil\tepilogue\t3\tbase\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\tfinale\t3\tlocal folder\n"), std::string::npos) << listed;

    // A file an earlier version named in the game's bytes moves to the UTF-8 name.
    run = runTool({"rename", game_, "text/mull",
                   "M\xc3\xbc"
                   "ll 2",
                   "--id", "mul2"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, text + "M\xc3\xbc"
                                 "ll 2\n");
    EXPECT_FALSE(std::filesystem::exists(text + "M\x9f"
                                                "ll"));

    // Refusals, and nothing written for them.
    const auto before = folderState(game_);
    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string message;
    } refusals[] = {
        {{"text/cred", strasse},
         1,
         "Another tag in the local folder is named '" + strasse + "' already."},
        {{"text/cred", std::string(32, 'n')},
         2,
         "is 32 characters long; a tag's name holds at most 31."},
        {{"text/cred", "\xe4\xb8\x80"}, 2, "has a character the game's character set lacks"},
        {{"text/cred", "cred", "--id", "abc"}, 2, "exactly 4 characters long"},
        {{"text/cred", "credits", "--id", "intr"},
         1,
         "A tag with the specified group and subgroup combination already exists"},
        {{"text/none", "x"}, 1, "no tag text/none"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = {"rename", game_};
        args.insert(args.end(), r.args.begin(), r.args.end());
        run = runTool(args);
        EXPECT_EQ(run.status, r.status) << r.message;
        EXPECT_NE(run.errors.find(r.message), std::string::npos) << run.errors;
    }
    EXPECT_EQ(folderState(game_), before);
}

TEST_F(KelTool, UnpackRefusesTagsThatAreThereUnlessToldToOverwriteOrSkip) {
    archive("tags/base", 3, 0, "base",
            {raw("a", "unit", "aaaa", "payload a"), raw("b", "text", "bbbb", "payload b")});
    const std::string out = game_ + "new/out";
    CommandResult run = runTool({"unpack", game_ + "tags/base", out});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, out + "/units/a\n" + out + "/text/b\n");
    writeFile(out + "/units/a", text("edited by hand"));
    const auto edited = folderState(out);

    run = runTool({"unpack", game_ + "tags/base", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("'" + out + "/units/a': exists (and 1 more)"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("--overwrite"), std::string::npos) << run.errors;
    EXPECT_EQ(folderState(out), edited);

    run = runTool({"unpack", game_ + "tags/base", out, "--skip-existing"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folderState(out), edited);

    run = runTool({"unpack", game_ + "tags/base", out, "--overwrite"});
    EXPECT_EQ(run.status, 0) << run.errors;
    TagHeader h;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(out + "/units/a", h, payload, error)) << error;
    EXPECT_EQ(payload, text("payload a"));
    EXPECT_EQ(folderState(out).size(), edited.size()) << "no second set was written";
    EXPECT_EQ(
        runTool({"unpack", game_ + "tags/base", out, "--overwrite", "--skip-existing"}).status, 2);
}

TEST_F(KelTool, ListSaysWhatItSkipsAndTakesTheWorkingSetAsTheProgramDoes) {
    archive("tags/base", 3, 0, "base", {raw("a", "unit", "aaaa", "1")});
    archive("plugins/mod.file", 6, 100, "Mod", {raw("a", "unit", "aaaa", "22")});
    local("text/t", raw("t", "text", "tttt", "text"));
    writeFile(game_ + "local/text/notes.txt", text("the user's notes"));
    CommandResult run = runTool({"list", game_});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "kel-tool: warning: '" + game_ +
                              "local/text/notes.txt': shorter than a tag header; skipped\n");
    EXPECT_EQ(run.output, "text\ttttt\tt\t4\tlocal folder\nunit\taaaa\ta\t2\tMod\n");
    run = runTool({"list", game_, "--strict"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    std::filesystem::remove(game_ + "local/text/notes.txt");

    // Archive names or file names, in any case; unknown names are dropped and said.
    struct Case {
        std::string set;
        std::string winner; // of unit/aaaa
        std::string warning;
    } cases[] = {
        {"BASE", "base", ""},
        {"MOD.FILE,base", "Mod", ""},
        {"mod,nothing", "Mod", "no archive named 'nothing'"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        run = runTool({"list", game_, "--working-set", c.set});
        EXPECT_EQ(run.status, 0) << c.set << ": " << run.errors;
        EXPECT_EQ(run.output.find("unit\taaaa") != std::string::npos, !c.winner.empty()) << c.set;
        if (!c.winner.empty()) {
            EXPECT_NE(run.output.find("\t" + c.winner + "\n"), std::string::npos) << run.output;
        }
        EXPECT_EQ(run.errors.find(c.warning) != std::string::npos, true) << run.errors;
        EXPECT_EQ(run.errors.empty(), c.warning.empty()) << run.errors;
    }
    run = runTool({"list", game_, "--working-set", "mod,nothing", "--strict"});
    EXPECT_EQ(run.status, 1);

    // A folder that is no game folder is an error naming it.
    std::filesystem::create_directories(game_ + "empty");
    run = runTool({"list", game_ + "empty"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("'" + game_ + "empty': not a game folder"), std::string::npos)
        << run.errors;
}

TEST_F(KelTool, TheWorkingSetTakesTheFirstArchiveThatANameMatchesEitherWay) {
    // In list order: "Twin" (tags/first), "twin" (tags/second), "Other" (plugins/twin).
    archive("tags/first", 2, 0, "Twin", {raw("a", "unit", "aaaa", "1")});
    archive("tags/second", 2, 0, "twin", {raw("a", "unit", "aaaa", "22")});
    archive("plugins/twin", 6, 100, "Other", {raw("a", "unit", "aaaa", "333")});
    struct Case {
        std::string set;
        std::string line; // of unit/aaaa
    } cases[] = {
        {"TWIN", "unit\taaaa\ta\t1\tTwin\n"},      // two names and a file name: the first
        {"twin,Twin", "unit\taaaa\ta\t1\tTwin\n"}, // one archive, taken once
        {"SECOND", "unit\taaaa\ta\t2\ttwin\n"},    // a file name only
        {"other,second", "unit\taaaa\ta\t3\tOther\n"},
    };
    for (const Case& c : cases) {
        const CommandResult run = runTool({"list", game_, "--working-set", c.set});
        EXPECT_EQ(run.status, 0) << c.set << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << c.set;
        EXPECT_EQ(run.output, c.line) << c.set;
    }
}

TEST_F(KelTool, JsonIsReadByJqWithNamesInUtf8) {
    if (!haveCommand("jq"))
        GTEST_SKIP() << "jq is not installed";
    archive("tags/base", 3, 0, "b\\ase", {raw("caf\x8e \"q\"", "text", "cafe", "1")});
    struct Case {
        std::vector<std::string> args;
        std::string query, expected;
    } cases[] = {
        {{"list", game_, "--json"}, ".[0].name", "caf\xc3\xa9 \"q\""},
        {{"list", game_, "--json"}, ".[0].location", "b\\ase"},
        {{"list", game_, "--json", "--all-copies"},
         ".[0].copies[0].state",
         "wins (the only copy in an active archive)"},
        {{"info", game_ + "tags/base", "--json"}, ".tags[0].id", "cafe"},
        {{"info", game_ + "tags/base", "--json"}, ".name", "b\\ase"},
    };
    for (const Case& c : cases) {
        std::string command = shellQuote(KEL_TOOL_PATH);
        for (const std::string& a : c.args)
            command += " " + shellQuote(a);
        const CommandResult run =
            runCommand(command + " | jq -r " + shellQuote(c.query), Streams::Separate);
        EXPECT_EQ(run.status, 0) << c.query << ": " << run.errors;
        EXPECT_EQ(run.output, c.expected + "\n") << c.query;
    }
    // The tab-separated form: UTF-8 too, the backslash escaped.
    const CommandResult run = runTool({"list", game_});
    EXPECT_EQ(run.output, "text\tcafe\tcaf\xc3\xa9 \"q\"\t1\tb\\\\ase\n");
}
