// kel-tool's tag store commands, run as a program on game folders written by the library.
#include <gtest/gtest.h>

#include <filesystem>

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
    EXPECT_EQ(run.output, "text\tcafe\tcaf\\xe9\\x01\t3\tbase\n"
                          "unit\t0000\talpha\t2\tbase\n"
                          "unit\taaaa\talpha\t1\tbase\n"
                          "unit\tmine\tmine\t6\tlocal folder\n"
                          "unit\tzzzz\tzeta\t7\tM\\xf6d\n");

    const CommandResult chosen = runTool({"list", game_, "--working-set", "off,base"});
    EXPECT_EQ(chosen.status, 0) << chosen.errors;
    EXPECT_NE(chosen.output.find("unit\thidn\thidden\t1\toff\n"), std::string::npos);
    EXPECT_NE(chosen.output.find("unit\tzzzz\tzeta\t5\tbase\n"), std::string::npos);

    const CommandResult copies = runTool({"list", game_, "--all-copies"});
    EXPECT_EQ(copies.status, 0) << copies.errors;
    EXPECT_NE(copies.output.find("unit\tzzzz\tzeta\t7\tM\\xf6d\n"
                                 "\tcopy\tM\\xf6d\toverride\t100\t7\twins (kind)\n"
                                 "\tcopy\tbase\tfoundation\t0\t5\toverridden\n"),
              std::string::npos)
        << copies.output;
    EXPECT_NE(copies.output.find("\tcopy\toff\toverride\t0\t1\tinactive\n"), std::string::npos);
}

TEST_F(KelTool, FailuresExitOneWithOneLineNamingTheFile) {
    writeFile(game_ + "junk", text("not a tag at all, not an archive either"));
    writeFile(game_ + "short", Bytes(10, 0));
    archive("tags/base", 3, 0, "base", {raw("a", "unit", "aaaa", "x")});
    struct Case {
        std::vector<std::string> args;
        std::string part;
    } cases[] = {
        {{"list", game_ + "missing"}, "missing"},
        {{"list", game_, "--working-set", "nothing"}, "nothing"},
        {{"info", game_ + "junk"}, "junk"},
        {{"info", game_ + "short"}, "short"},
        {{"info", game_ + "none"}, "none"},
        {{"unpack", game_ + "junk", game_ + "out"}, "junk"},
        {{"extract", game_, "unit", "zzzz", game_ + "x"}, "zzzz"},
        {{"extract", game_, "unit", "aaaa", game_ + "no/such/folder/x"}, "no/such/folder/x"},
        {{"build-plugin", game_, "p", "unit/nope"}, "unit/nope"},
        {{"build-plugin", game_, "p", "unitaaaa"}, "unitaaaa"},
        {{"frobnicate"}, "frobnicate"},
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
    CommandResult run = runTool({"extract", game_, "unit", "aaaa", game_ + "a.tag"});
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
                          "unit\tbbbb\talph\\xe9\t1\tbase\n");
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

    struct Case {
        std::vector<std::string> args;
        std::string written; // made only when the command goes on
    } cases[] = {
        {{"unpack", damaged, game_ + "out"}, game_ + "out"},
        {{"info", damaged}, ""},
        {{"list", game_}, ""},
        {{"extract", game_, "text", "t000", game_ + "one.tag"}, game_ + "one.tag"},
        {{"build-plugin", game_, "p", "text/t000"}, game_ + "plugins/p"},
    };
    for (const Case& c : cases) {
        const CommandResult refused = runTool(c.args);
        EXPECT_EQ(refused.status, 1) << c.args[0];
        EXPECT_NE(refused.errors.find(why), std::string::npos) << c.args[0] << ": " << refused.errors;
        EXPECT_NE(refused.errors.find("--partial"), std::string::npos) << refused.errors;
        if (!c.written.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.written)) << c.args[0] << " did its work";
        }

        std::vector<std::string> args = c.args;
        args.push_back("--partial");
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
    const CommandResult list = runTool({"list", game_});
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
