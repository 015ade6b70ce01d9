/*
 * Tests the texture pack format and the page packer, plus the generated resource packs. Pieces are
 * written with writeTexturePack, read back with readTexturePack, and laid onto pages with
 * layoutPages or packPages. The tests check that pieces never overlap, that their pixels survive,
 * that oversized pieces are dropped with a log line, and that cut or inflated files fail with a
 * message naming the fault. The last tests load the built skin, cursor, icon and About picture and
 * check the sizes the toolkit relies on.
 */
#include "base/log.h"
#include "tests/support/command.h"
#include "ui/packer.h"
#include "ui/skin.h"
#include "ui/texturepack.h"

#include <gtest/gtest.h>

#include <random>

namespace kel {
namespace {

// Builds a piece of four bytes per pixel whose bytes depend on both the byte index and the id, so
// two pieces of one size still differ. For example, id 3 gives byte 0 the value 93 and byte 1 the
// value 100; a misplaced copy then fails the pixel compare.
TexturePiece makePiece(uint32_t id, uint16_t w, uint16_t h) {
    TexturePiece p;
    p.id = id;
    p.width = w;
    p.height = h;
    p.pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = uint8_t((i * 7 + id * 31) & 0xFF);
    return p;
}

TEST(TexturePack, PackerKeepsEveryPiecesPixels) {
    // The fixed seed keeps the 120 random sizes (1 to 90 wide, 1 to 70 high) the same on every
    // run.
    std::mt19937 random(4);
    std::vector<TexturePiece> pieces;
    for (uint32_t i = 0; i < 120; ++i)
        pieces.push_back(makePiece(i, uint16_t(1 + random() % 90), uint16_t(1 + random() % 70)));
    const std::vector<uint8_t> file = writeTexturePack(pieces);
    std::string error;
    auto pack = readTexturePack(file.data(), file.size(), "pack", error);
    ASSERT_TRUE(pack) << error;
    const auto pages = layoutPages(*pack, 256);
    // This many pieces cannot share one 256 by 256 page, so the packer must spill onto more.
    EXPECT_GE(pages.size(), 2u);
    std::vector<std::vector<int>> owner;
    for (const TexturePage& pg : pack->pages) {
        EXPECT_LE(pg.width, 256);
        EXPECT_LE(pg.height, 256);
        // One owner cell per page pixel; -1 marks a cell that no piece has claimed yet.
        owner.emplace_back(size_t(pg.width) * pg.height, -1);
    }
    for (size_t i = 0; i < pack->pieces.size(); ++i) {
        const TexturePiece& p = pack->pieces[i];
        ASSERT_GE(p.page, 0);
        const TexturePage& pg = pack->pages[size_t(p.page)];
        ASSERT_LE(p.x + p.width, pg.width);
        ASSERT_LE(p.y + p.height, pg.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Row-major index into the page; the pixel buffer uses it times 4.
                const size_t at = size_t(p.y + y) * pg.width + p.x + x;
                ASSERT_EQ(owner[size_t(p.page)][at], -1) << "pieces overlap";
                owner[size_t(p.page)][at] = int(i);
                // pieces[i] is matched with pack->pieces[i], so this relies on the reader keeping
                // the file's piece order.
                ASSERT_EQ(0, memcmp(&pages[size_t(p.page)][at * 4],
                                    &pieces[i].pixels[(size_t(y) * p.width + x) * 4], 4));
            }
    }
}

TEST(TexturePack, APieceLargerThanAnyPageIsDroppedAndPackingEnds) {
    // Clearing the log first means the search below only sees messages from this packing.
    clearLog();
    // The 300-wide and 300-tall sizes exceed a 256 page in one direction; the two small ones fit
    // together on one page.
    std::vector<PackSize> sizes = {{10, 10}, {300, 20}, {20, 20}, {64, 300}};
    const PackResult r = packPages(sizes, 256, "test");
    EXPECT_EQ(r.places[1].page, -1);
    EXPECT_EQ(r.places[3].page, -1);
    EXPECT_GE(r.places[0].page, 0);
    EXPECT_GE(r.places[2].page, 0);
    EXPECT_EQ(r.pages.size(), 1u);
    EXPECT_NE(logChannelText("Textures").find("larger than a page"), std::string::npos);
}

TEST(TexturePack, MalformedPacksFailWithAMessage) {
    const std::vector<uint8_t> good = writeTexturePack({makePiece(3, 4, 2), makePiece(9, 1, 1)});
    std::vector<uint8_t> manyPieces = good;
    // Overwrites the first four bytes, which the empty case shows hold the piece count, so that
    // the records claimed cannot fit in the file.
    manyPieces[0] = 0xFF;
    manyPieces[1] = 0xFF;
    manyPieces[2] = 0xFF;
    manyPieces[3] = 0x7F;
    std::vector<uint8_t> hugePiece = good;
    // Two bytes 12 into the first record after the four-byte count; the expected message shows
    // this makes piece 0's pixels run past the end of the file.
    hugePiece[4 + 12] = 0xFF;
    hugePiece[4 + 13] = 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "no piece count"},
        {"count-beyond-file", manyPieces, "do not fit"},
        {"cut-in-record", std::vector<uint8_t>(good.begin(), good.begin() + 20), "do not fit"},
        {"cut-in-pixels", std::vector<uint8_t>(good.begin(), good.end() - 1), "pixels of piece 1"},
        {"piece-larger-than-file", hugePiece, "pixels of piece 0"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readTexturePack(c.bytes.data(), c.bytes.size(), c.name, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    auto pack = readTexturePack(good.data(), good.size(), "good", error);
    ASSERT_TRUE(pack) << error;
    ASSERT_EQ(pack->pieces.size(), 2u);
    // findPiece looks up by id, not index: id 9 is the 1 by 1 piece, and no piece has id 4 even
    // though piece 3 is 4 wide.
    EXPECT_EQ(pack->findPiece(9)->width, 1);
    EXPECT_EQ(pack->findPiece(4), nullptr);
}

// The fuzzer's seed file must itself parse, with its two pieces.
TEST(TexturePack, TheFuzzSeedIsValid) {
    std::string error;
    auto pack = loadTexturePack(
        std::string(KEL_SOURCE_DIR) + "/fuzz/ui/corpus/texturepack/small.texturepack", error);
    ASSERT_TRUE(pack) << error;
    EXPECT_EQ(pack->pieces.size(), 2u);
}

TEST(TexturePack, TheGeneratedSkinHasEveryPieceTheToolkitDraws) {
    std::string error;
    auto skin = createSkin(std::string(KEL_PROGRAM_DIR) + "/res/texturepack", error);
    ASSERT_TRUE(skin) << error;
    // Every id listed must be present in the built skin.
    const uint32_t needed[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 38, 39, 40, 41, 42, 43,
                               44, 45, 46, 47, 48, 49, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                               62, 63, 64, 66, 67, 68, 69, 70, 71, 72, 73, 74, 76, 77};
    for (uint32_t id : needed)
        EXPECT_TRUE(skin->piece(id)) << id;
    EXPECT_EQ(skin->piece(kSkinTitleActive)->height, 22);
    EXPECT_EQ(skin->piece(kSkinBevelCornerLarge)->width, 16);
    EXPECT_EQ(skin->piece(kSkinBevelCornerSmall)->width, 8);
    EXPECT_EQ(skin->piece(kSkinButtonLeft)->height, skin->piece(kSkinButtonMiddle)->height);
    // An id with no piece returns null rather than a placeholder.
    EXPECT_FALSE(skin->piece(200));
}

TEST(TexturePack, TheGeneratedCursorsIconAndPictureAreComplete) {
    std::string error;
    auto cursors = loadTexturePack(std::string(KEL_PROGRAM_DIR) + "/res/cursors", error);
    ASSERT_TRUE(cursors) << error;
    for (uint32_t id : {101u, 102u, 106u, 107u, 3u, 4u, 8u}) {
        const TexturePiece* p = cursors->findPiece(id);
        ASSERT_TRUE(p) << id;
        EXPECT_EQ(p->width, 32);
        EXPECT_EQ(p->height, 32);
    }
    auto icon = loadTexturePack(std::string(KEL_PROGRAM_DIR) + "/res/icon", error);
    ASSERT_TRUE(icon) << error;
    ASSERT_TRUE(icon->findPiece(105));
    EXPECT_EQ(icon->findPiece(105)->width, 48);
    // ImageMagick reads the About picture as a 480 by 300 BMP.
    const std::string command =
        "identify -format '%m %w %h' '" + std::string(KEL_PROGRAM_DIR) + "/res/kel.bmp'";
    // Runs ImageMagick's identify; a nonzero status means the tool or the file is missing, and its
    // output is shown.
    const test::CommandResult identified = test::runCommand(command);
    ASSERT_EQ(identified.status, 0) << identified.output;
    char format[16] = {};
    int w = 0, h = 0;
    // %15s leaves room in the 16-byte buffer for the terminator.
    EXPECT_EQ(std::sscanf(identified.output.c_str(), "%15s %d %d", format, &w, &h), 3);
    EXPECT_EQ(std::string(format).substr(0, 3), "BMP"); // "BMP3": a 40-byte info header
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 300);
}

} // namespace
} // namespace kel
