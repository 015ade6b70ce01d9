// Every stored copy of a tag, why the winner wins, and what differs between two copies.
#include "tagstore/tagcopies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/support/command.h"
#include "tests/support/tempfolder.h"
#include "tests/tagstore/codex_test_support.h"

namespace kel::test {
namespace {

// Fixture whose tests first build game folders with archive() and local(), then call reload() so
// the Codex indexes them before any copy is queried.
class TagCopiesTest : public CodexTest {
  protected:
    // "location: kind, reason" per copy, in the order listed; the winner marked "*".
    std::vector<std::string> describe(const std::string& group, const std::string& id) {
        std::vector<std::string> out;
        // The entry is looked up by its group and id codes, and the order tagCopies returns is
        // kept, so each expected vector checks the listing order as well as the text.
        for (const TagCopy& copy : tagCopies(codexFindEntry(code(group), code(id)), true))
            out.push_back((copy.winner ? "*" : "") + copy.location + ": " + copy.kind + ", " +
                          copy.reason);
        return out;
    }
};

// The hash is XXH64: the xxHash project's own tool must agree at every length the
// function treats apart (tails of 1 to 31 bytes, whole stripes of 32, both).
TEST(ContentHashTest, AgreesWithXxhsum) {
    // Skipping instead of failing keeps the test usable on machines without the reference tool.
    if (!haveCommand("xxhsum"))
        GTEST_SKIP() << "xxhsum is not installed";
    TempFolder folder;
    // A fixed seed makes the same bytes, and so the same expected hashes, on every run.
    std::mt19937 random(7);
    for (size_t length : {0, 1, 3, 4, 7, 8, 12, 31, 32, 33, 63, 64, 100, 1000, 65537}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        const std::string path = folder / "bytes";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        // "-H1" selects the 64-bit variant; the tool prints the digest as 16 hex digits, then the
        // file name.
        const CommandResult r = runCommand("xxhsum -H1 " + shellQuote(path), Streams::Separate);
        ASSERT_EQ(r.status, 0) << r.output;
        // Only the first 16 characters are the digest, so hashText must give exactly that hex
        // spelling.
        EXPECT_EQ(r.output.substr(0, 16), hashText(contentHash(bytes.data(), bytes.size())))
            << length << " bytes";
    }
}

TEST_F(TagCopiesTest, CopiesAreListedInWinningOrderWithTheirReasons) {
    const RawTag base = raw("Dragon", "soun", "drag", "foundation roar");
    // Going by the expected listing, type 3 lists as "foundation", type 2 as "archive" and type 6
    // as "override". The two add-ons differ only in priority, 100 and 200.
    archive("tags/foundation", 3, 0, "Foundation", {base});
    archive("tags/patch", 2, 0, "Patch", {raw("Dragon", "soun", "drag", "patched roar")});
    archive("plugins/low", 6, 100, "Low Add-on", {raw("Dragon", "soun", "drag", "low roar")});
    archive("plugins/high", 6, 200, "High Add-on", {raw("Dragon", "soun", "drag", "high roar")});
    local("sounds/Dragon", raw("Dragon", "soun", "drag", "my roar"));
    reload();
    EXPECT_EQ(describe("soun", "drag"),
              (std::vector<std::string>{
                  "*local folder: local, a local file overrides every archive",
                  "High Add-on: override, the local file overrides every archive",
                  "Low Add-on: override, the local file overrides every archive",
                  "Patch: archive, the local file overrides every archive",
                  "Foundation: foundation, the local file overrides every archive",
              }));
    const std::vector<TagCopy> copies = tagCopies(codexFindEntry(code("soun"), code("drag")), true);
    ASSERT_EQ(copies.size(), 5u);
    for (const TagCopy& copy : copies)
        EXPECT_TRUE(copy.hashed) << copy.location;
    const std::string mine = "my roar";
    // The winner's hash equals the hash of "my roar" alone, so it covers the payload bytes and not
    // the 64-byte header.
    EXPECT_EQ(copies[0].hash,
              contentHash(reinterpret_cast<const uint8_t*>(mine.data()), mine.size()));
    EXPECT_EQ(copies[1].priority, 200);
    // "high roar" and "low roar" must hash apart, so copies of one entry with different payloads
    // are told apart.
    EXPECT_NE(copies[1].hash, copies[2].hash);

    // Without the local file the add-on of higher priority wins; then the kinds decide.
    ASSERT_EQ(std::remove((game_ + "local/sounds/Dragon").c_str()), 0);
    // The removed path shows that local() writes under the game folder's "local/" subfolder.
    // reload() is needed again so that the deleted file drops out of the index.
    reload();
    EXPECT_EQ(describe("soun", "drag"),
              (std::vector<std::string>{
                  "*High Add-on: override, highest priority: 200 over 100",
                  "Low Add-on: override, the winner has a higher priority: 200",
                  "Patch: archive, the winner is of a higher kind: override",
                  "Foundation: foundation, the winner is of a higher kind: override",
              }));
}

TEST_F(TagCopiesTest, AnArchiveShorterThanItsTableSaysSoInsteadOfReading) {
    archive("tags/foundation", 3, 0, "Foundation", {raw("Wolf", "soun", "wolf", "howl howl")});
    reload();
    // Cut the archive's last payload bytes after indexing.
    const std::string path = game_ + "tags/foundation";
    std::vector<uint8_t> bytes = readFileBytes(path);
    // Four bytes off the end fall inside the nine-byte payload "howl howl", so the table still
    // promises nine bytes while only five remain.
    bytes.resize(bytes.size() - 4);
    writeFile(path, bytes);
    const std::vector<TagCopy> copies = tagCopies(codexFindEntry(code("soun"), code("wolf")), true);
    ASSERT_EQ(copies.size(), 1u);
    // The copy is still listed, but without a hash, because its whole payload cannot be read.
    EXPECT_FALSE(copies[0].hashed);
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_FALSE(readCopyPayload(copies[0], payload, error));
    EXPECT_NE(error.find("shorter"), std::string::npos) << error;
}

// There are three forms. Text groups compare line by line with \r line ends. A difference only in
// line ends gets its own message. Other groups report both sizes and the first byte that differs.
TEST(TagCopyDifference, TextLinesOrTheFirstDifferingByte) {
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* group;
        std::string copy, winner, expected;
    } cases[] = {
        {"text", "a\rb\rc\r", "a\rb\rc\r", "The copies are identical."},
        // "-" is the copy, "+" the winner: the order of the window's title.
        {"text", "a\rB\rc\rd\r", "a\rb\rc\r", "- B\n+ b\n- d\n"},
        {"stli", "one\r\ntwo\r\n", "one\rtwo\r", "The copies differ only in their line ends.\n"},
        {"soun", "abcdef", "abcXef!",
         "This copy: 6 bytes; the winner: 7 bytes.\nThe first difference is at byte 3."},
    };
    // In the binary case, "abcdef" against "abcXef!" matches at bytes 0 to 2 and first differs at
    // byte 3 ('d' against 'X'), with sizes 6 and 7. In the second text case, the copy's "B" line
    // and its extra "d" line are marked "-", and the winner's "b" is marked "+".
    for (const Case& c : cases)
        EXPECT_EQ(describeDifference(code(c.group), bytes(c.copy), bytes(c.winner)), c.expected)
            << c.group << " " << c.copy;
}

} // namespace
} // namespace kel::test
