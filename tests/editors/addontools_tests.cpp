// The add-on tools' data code: which detail textures the local detail maps use, the add-on
// archive built from them, the dialog's field checks, and the recursive image conversion
// (its sources and results checked with ImageMagick).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/image.h"
#include "editors/addontools.h"
#include "editors/detailmap.h"
#include "editors/detailtexture.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder under the system temp folder, named from the kind, the
// process id and the running test's name, so two processes or two tests do not share one. Anything
// left there by an earlier run is removed before the folder is made again.
fs::path freshFolder(const char* what) {
    const fs::path folder = fs::temp_directory_path() /
                            (std::string("kel-") + what + "-" + std::to_string(getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Fixture for the detail-texture tools: a game folder with tags, plugins and the two local
// folders, holding five 2 by 2 detail textures named grass, rock, sand, snow and mud. Maps can
// then name textures that exist and, by other names, ones that do not.
class DtexTools : public ::testing::Test {
  protected:
    void SetUp() override {
        game = freshFolder("dtextools");
        for (const char* sub : {"tags", "plugins", "local/detail maps", "local/detail textures"})
            fs::create_directories(game / sub);
        for (const char* name : {"grass", "rock", "sand", "snow", "mud"})
            writeTexture(name);
    }
    // Everything loaded is unloaded before the game folder goes, so no test starts with tags
    // loaded by another.
    void TearDown() override {
        codexUnloadAll();
        fs::remove_all(game);
    }
    // Pads the name with spaces to four characters and parses it as a tag code, so "a" becomes "a
    // " and "hill" stays as it is. A name that does not parse is recorded as a test failure.
    static uint32_t idOf(const char* name) {
        std::string code(name);
        code.resize(4, ' ');
        uint32_t id = 0;
        EXPECT_TRUE(parseTagCode(code, id));
        return id;
    }
    // Writes one tag file to local/<folder>/<name>: the header takes its name, group and id from
    // the two header helpers and then its version. ASSERT_TRUE here leaves only this helper on
    // failure, so callers that must stop check HasFatalFailure.
    void writeTag(const char* folder, TagGroupCode group, uint32_t id, const std::string& name,
                  int16_t version, const std::vector<uint8_t>& payload) {
        TagHeader header;
        sanitizeTagName(name, header);
        prepareTagFileHeader(header, group, id);
        header.version = version;
        std::string error;
        ASSERT_TRUE(
            writeTagFileBytes((game / "local" / folder / name).string(), header, payload, error))
            << error;
    }
    // Each texture is a 2 by 2 RGB image, twelve bytes all 50, written at version 1. Only the
    // tag's name and id matter to the tests, not its pixels.
    void writeTexture(const char* name) {
        std::vector<uint8_t> payload;
        std::string error;
        ASSERT_TRUE(writeDetailTexturePayload(
            DetailTextureData{RgbImage{2, 2, std::vector<uint8_t>(12, 50)}, 0}, payload, error));
        writeTag("detail textures", kGroupDetailTexture, idOf(name), name, 1, payload);
    }
    // A 4 by 3 map, all values 0, palette entries naming textures.
    static DetailMap blankMap() {
        DetailMap map;
        map.reset(4, 3);
        return map;
    }
    // Maps are written at the current version with the default highlight colours, the form
    // collectDtexIds reads back.
    void writeMap(const char* name, uint32_t id, const DetailMap& map) {
        writeTag("detail maps", kGroupDetailMap, id, name, kDetailMapVersion,
                 writeDetailMap(map, defaultHighlightTable()));
    }
    // Reloads the codex from the game folder, given with a trailing slash; each test calls it
    // after writing so collectDtexIds works on the tags just written.
    void load() { codexReloadFolder(game.string() + "/"); }
    // A loaded game whose one detail map uses "snow" and "grass"; ids receives them.
    void loadMapUsingSnowAndGrass(std::vector<uint32_t>& ids, ToolMessage& message) {
        DetailMap map = blankMap();
        map.palette[1].textureId = idOf("snow");
        map.palette[2].textureId = idOf("grass");
        map.vertexAt(0, 0) = 1;
        map.vertexAt(1, 0) = 2;
        writeMap("hills", idOf("hill"), map);
        load();
        ASSERT_TRUE(collectDtexIds(ids, message));
    }
    fs::path game;
};

// Only textures that a used value names reach the list. Vertex (1, 1) names rock; vertex (0, 0)
// names entry 8, which holds no texture; the sand triangles sit on the last column and last row,
// where no quad is drawn; triangle 1 of quad (2, 1) names grass. The second map names rock again,
// yet it appears once.
TEST_F(DtexTools, OnlyEntriesNamedByVerticesOrQuadTrianglesCount) {
    DetailMap map = blankMap();
    map.palette[0].textureId = idOf("mud"); // value 0 means no texture, whatever entry 0 says
    map.palette[5].textureId = idOf("rock");
    map.palette[6].textureId = idOf("snow"); // never named
    map.palette[7].textureId = idOf("sand"); // named only by a triangle of no quad
    map.palette[8].textureId = kNoDetailTexture;
    map.palette[9].textureId = idOf("grass");
    map.vertexAt(1, 1) = 5;
    map.vertexAt(0, 0) = 8;
    map.triangleAt(3, 1, 0) = 7; // last column: no quad there
    map.triangleAt(1, 2, 1) = 7; // last row
    map.triangleAt(2, 1, 1) = 9;
    writeMap("hills", idOf("hill"), map);
    DetailMap other = blankMap();
    other.palette[1].textureId = idOf("rock"); // the same texture once in the set
    other.vertexAt(3, 2) = 1;
    writeMap("dunes", idOf("dune"), other);
    load();
    std::vector<uint32_t> ids;
    ToolMessage failure;
    std::vector<std::pair<size_t, size_t>> steps;
    // The progress callback is called once before each of the two maps and once at the end, giving
    // (0, 2), (1, 2) and (2, 2).
    ASSERT_TRUE(collectDtexIds(ids, failure, [&](size_t done, size_t total, const std::string&) {
        steps.emplace_back(done, total);
        return true;
    })) << failure.text;
    EXPECT_EQ(ids, (std::vector<uint32_t>{idOf("grass"), idOf("rock")})); // ascending ids
    EXPECT_EQ(steps, (std::vector<std::pair<size_t, size_t>>{{0, 2}, {1, 2}, {2, 2}}));
    // The list text puts each texture name on its own line, and the title counts the entries.
    EXPECT_EQ(dtexListText(ids), "grass\nrock\n");
    EXPECT_EQ(dtexListTitle(ids), "Dtex Dump (2 items)");
}

// Three failures, each with the box to show: no detail maps at all gives a plain message; a map
// naming a texture that is not loaded gives an error naming the map, its id and the texture; a
// payload three bytes short gives the read error. The texts are matched exactly, quoting included.
TEST_F(DtexTools, FailuresGiveTheBoxToShow) {
    load();
    std::vector<uint32_t> ids;
    ToolMessage failure;
    EXPECT_FALSE(collectDtexIds(ids, failure));
    EXPECT_EQ(failure.title, "Message");
    EXPECT_EQ(failure.text, "No dmaps detected in the local folder - nothing to do!");

    DetailMap map = blankMap();
    map.palette[3].textureId = idOf("gone");
    map.vertexAt(2, 2) = 3;
    writeMap("hills", idOf("hill"), map);
    load();
    EXPECT_FALSE(collectDtexIds(ids, failure));
    EXPECT_EQ(failure.title, "Error");
    EXPECT_EQ(failure.text, "The detail map 'hills' (hill) referenced a detail texture ('gone') "
                            "which could not be found. Aborting.");

    // The payload is cut by three bytes and written over the same name and id, so the reload holds
    // only this broken map.
    std::vector<uint8_t> cut = writeDetailMap(blankMap(), defaultHighlightTable());
    cut.resize(cut.size() - 3);
    writeTag("detail maps", kGroupDetailMap, idOf("hill"), "hills", kDetailMapVersion, cut);
    load();
    EXPECT_FALSE(collectDtexIds(ids, failure));
    EXPECT_EQ(failure.text, "The detail map 'hills' ('hill') could not be read. Aborting.");
}

// The callback returns done < 1: true for the first call (0 done), false for the second (1 done),
// so collection stops before the second map after exactly two calls. The message starts as "x"/"y"
// to show that a cancel clears it rather than leaving a box to show.
TEST_F(DtexTools, CancellingStopsBeforeTheNextMap) {
    writeMap("a", idOf("a"), blankMap());
    writeMap("b", idOf("b"), blankMap());
    load();
    std::vector<uint32_t> ids;
    ToolMessage failure{"x", "y"};
    size_t calls = 0;
    EXPECT_FALSE(collectDtexIds(ids, failure, [&](size_t done, size_t, const std::string&) {
        ++calls;
        return done < 1;
    }));
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(failure.text.empty()); // nothing to show
}

// The add-on built from snow and grass holds just those two detail textures, with the given
// priority and url in the archive header. The set of stored ids and the count of two together rule
// out both repeated and extra tags.
TEST_F(DtexTools, TheAddonHoldsExactlyTheUsedTextures) {
    std::vector<uint32_t> ids;
    ToolMessage message;
    loadMapUsingSnowAndGrass(ids, message);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(buildDtexAddon(ids, "My Textures", "http://example.org", 300, message));
    EXPECT_EQ(message.title, "Success");
    EXPECT_EQ(message.text, "The addon has been written to the plugins folder as 'My Textures'");
    // The archive is read with nothing loaded, straight from the plugins file named after the
    // add-on.
    codexUnloadAll();
    std::string error;
    std::unique_ptr<Archive> archive =
        readArchive((game / "plugins" / "My Textures").string(), &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(archive->header.type, 6);
    EXPECT_EQ(archive->header.priority, 300);
    EXPECT_STREQ(archive->header.url, "http://example.org");
    std::set<uint32_t> stored;
    for (const TagInstance& instance : archive->instances) {
        EXPECT_EQ(instance.header.group, kGroupDetailTexture);
        stored.insert(instance.header.subgroupId);
    }
    EXPECT_EQ(stored, (std::set<uint32_t>{idOf("snow"), idOf("grass")}));
    EXPECT_EQ(archive->instances.size(), 2u);
}

// A callback that returns false once one texture is done stops the build after two calls. The
// message says the build was stopped, and no file of the add-on's name appears in plugins.
TEST_F(DtexTools, AStoppedBuildWritesNothingAndSaysSo) {
    std::vector<uint32_t> ids;
    ToolMessage message;
    loadMapUsingSnowAndGrass(ids, message);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<size_t> told;
    EXPECT_FALSE(buildDtexAddon(ids, "My Textures", "", 100, message,
                                [&](size_t done, size_t total, const std::string&) {
                                    EXPECT_EQ(total, 2u);
                                    told.push_back(done);
                                    return done < 1;
                                }));
    EXPECT_EQ(told, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(message.title, "Build Dtex Add-on");
    EXPECT_EQ(message.text, "The build was stopped: no add-on was written, and an earlier "
                            "add-on of that name is as it was.");
    EXPECT_FALSE(std::filesystem::exists(game / "plugins" / "My Textures"));
}

// Priorities from 2 to 32767 are accepted and returned; 1, 32768, text, empty, negative and too
// large for any integer are all rejected as version. Names with a slash, "..", 32 characters or
// none at all are rejected, as is an empty url. Invalid fields follow two spaces, in the order
// name, url, version.
TEST(AddonFields, InvalidFieldsAreListedInOrder) {
    struct Case {
        const char* name;
        const char* url;
        const char* priority;
        const char* message; // "" when accepted
        int value;
    } cases[] = {
        {"Mine", "u", "100", "", 100},
        {"Mine", "u", "2", "", 2},
        {"Mine", "u", "32767", "", 32767},
        {"Mine", "u", "1", "The following fields are invalid:  version", 0},
        {"Mine", "u", "32768", "The following fields are invalid:  version", 0},
        {"Mine", "u", "abc", "The following fields are invalid:  version", 0},
        {"Mine", "u", "", "The following fields are invalid:  version", 0},
        {"Mine", "u", "-5", "The following fields are invalid:  version", 0},
        {"Mine", "u", "99999999999999999999", "The following fields are invalid:  version", 0},
        {"", "", "100", "The following fields are invalid:  name url", 0},
        {"", "", "0", "The following fields are invalid:  name url version", 0},
        {"a/b", "u", "100", "The following fields are invalid:  name", 0},
        {"..", "u", "100", "The following fields are invalid:  name", 0},
        {"0123456789012345678901234567890x", "u", "100", "The following fields are invalid:  name",
         0},
    };
    for (const Case& c : cases) {
        int priority = 0;
        EXPECT_EQ(validateAddonFields({c.name, c.url, c.priority}, priority), c.message)
            << c.name << " / " << c.priority;
        // The parsed priority is compared only for accepted cases, the ones with an empty message.
        if (!*c.message) {
            EXPECT_EQ(priority, c.value);
        }
    }
}

// Fixture for the recursive image conversion, whose images are made and compared with
// ImageMagick's convert and compare commands. Without convert on the path every test is skipped;
// folder is set only after that check, so TearDown removes nothing for a skipped test.
class ImageConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v convert >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ImageMagick is not installed";
        folder = freshFolder("convert");
    }
    void TearDown() override {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    // Makes an image with ImageMagick: convert ARGS -depth 8 KIND:PATH (KIND picks the
    // file's pixel layout, e.g. PNG24, PNG32, PNG8, BMP3, TIFF).
    void magick(const std::string& args, const std::string& kind, const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(
            std::system(
                ("convert " + args + " -depth 8 '" + kind + ":" + path.string() + "'").c_str()),
            0);
    }
    // ImageMagick's count of differing pixels between two images.
    static std::string differingPixels(const fs::path& a, const fs::path& b) {
        const std::string command =
            "compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[128] = {};
        const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        pclose(pipe);
        return std::string(buffer, n);
    }
    static std::vector<uint8_t> bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder;
};

// Five files are found, the text file among them. a.png would become a.bmp, which is taken, so it
// is written as "a 2.bmp" and reported as renamed; sub/b.tiff becomes sub/b.bmp; c.bmp is already
// BMP and is skipped; notes.txt is neither written nor failed. The user's a.bmp keeps its bytes,
// and both outputs match their sources pixel for pixel.
TEST_F(ImageConversion, NeverReplacesAFileAndCountsWhatItWrote) {
    magick("-size 8x4 gradient:red-blue", "PNG24", folder / "a.png");
    magick("-size 3x3 xc:green", "BMP3", folder / "a.bmp"); // the user's own file
    magick("-seed 3 -size 5x7 plasma:fractal -type TrueColor", "TIFF", folder / "sub" / "b.tiff");
    magick("-size 2x2 xc:white", "BMP3", folder / "c.bmp"); // already BMP: skipped
    std::ofstream(folder / "notes.txt") << "not an image";
    const std::vector<uint8_t> userFile = bytes(folder / "a.bmp");

    std::vector<std::string> seen;
    const ImageConversionResult result = convertImagesRecursive(
        folder.string(), MediaFormat::Bmp, ImageConversionMode::Full,
        [&](size_t done, size_t total, const std::string& path) {
            seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " +
                           fs::path(path).filename().string());
            return true;
        });
    EXPECT_EQ(result.found, 5u);
    EXPECT_FALSE(result.cancelled);
    ASSERT_EQ(result.written.size(), 2u);
    EXPECT_EQ(result.written[0], (folder / "a 2.bmp").string());
    EXPECT_EQ(result.written[1], (folder / "sub" / "b.bmp").string());
    ASSERT_EQ(result.renamed.size(), 1u);
    EXPECT_EQ(result.renamed[0],
              (folder / "a.bmp").string() + " -> " + (folder / "a 2.bmp").string());
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(bytes(folder / "a.bmp"), userFile);
    EXPECT_EQ(differingPixels(folder / "a.png", folder / "a 2.bmp"), "0");
    EXPECT_EQ(differingPixels(folder / "sub" / "b.tiff", folder / "sub" / "b.bmp"), "0");
    // The first progress call names a.bmp at 0 of 5, and the last reports 5 of 5 with an empty
    // path.
    EXPECT_EQ(seen.front(), "0/5 a.bmp");
    EXPECT_EQ(seen.back(), "5/5 ");
    // The summary starts with the count of written files and names the renamed output.
    EXPECT_EQ(imageConversionSummary(result).substr(0, 17), "2 files processed");
    EXPECT_NE(imageConversionSummary(result).find("a 2.bmp"), std::string::npos);

    // Again: every name is taken now, so the next free ones are used and nothing is lost.
    const ImageConversionResult again =
        convertImagesRecursive(folder.string(), MediaFormat::Bmp, ImageConversionMode::Full);
    ASSERT_EQ(again.written.size(), 2u);
    EXPECT_EQ(again.written[0], (folder / "a 3.bmp").string());
    EXPECT_EQ(again.written[1], (folder / "sub" / "b 2.bmp").string());
}

// In alpha-only mode only the RGBA source is written, as rgba.alpha.png: a greyscale image of 6 by
// 4 = 24 pixels whose pixel i equals the source's alpha byte at i * 4 + 3. The RGB and paletted
// sources are read and skipped.
TEST_F(ImageConversion, AlphaOnlyTakesTheAlphaOfRgbaSourcesAndSkipsTheRest) {
    magick("-size 6x4 gradient:'rgba(255,0,0,0.1)-rgba(0,0,255,0.9)'", "PNG32",
           folder / "rgba.png");
    magick("-size 6x4 xc:red", "PNG24", folder / "rgb.png");
    magick("-size 6x4 xc:red", "PNG8", folder / "pal.png");
    const ImageConversionResult result =
        convertImagesRecursive(folder.string(), MediaFormat::Png, ImageConversionMode::AlphaOnly);
    ASSERT_EQ(result.written, std::vector<std::string>{(folder / "rgba.alpha.png").string()});
    Image written, source;
    std::string error;
    ASSERT_TRUE(readImageFile(result.written[0], written, error)) << error;
    ASSERT_TRUE(readImageFile((folder / "rgba.png").string(), source, error)) << error;
    ASSERT_EQ(source.format, PixelFormat::Rgba);
    // The skipped sources are ones we read: they are skipped for having no alpha.
    Image other;
    ASSERT_TRUE(readImageFile((folder / "rgb.png").string(), other, error)) << error;
    EXPECT_EQ(other.format, PixelFormat::Rgb);
    ASSERT_TRUE(readImageFile((folder / "pal.png").string(), other, error)) << error;
    EXPECT_EQ(other.format, PixelFormat::Paletted);
    EXPECT_EQ(written.format, PixelFormat::Greyscale);
    ASSERT_EQ(written.pixels.size(), 24u);
    for (size_t i = 0; i < written.pixels.size(); ++i)
        EXPECT_EQ(written.pixels[i], source.pixels[i * 4 + 3]) << i;
    // Its own output is alpha-only already: a second run makes nothing new.
    EXPECT_EQ(
        convertImagesRecursive(folder.string(), MediaFormat::Png, ImageConversionMode::AlphaOnly)
            .written.size(),
        1u); // rgba.png again, under a free name; rgba.alpha.png is skipped
}

// ImageMagick's TIFFs have 16 bits per sample unless told otherwise: converted like any
// other. An image file of a layout no reader takes (four colours packed two bits to a
// pixel) is named in the summary with the reason.
TEST_F(ImageConversion, SixteenBitSourcesConvertAndUnreadableOnesAreNamed) {
    ASSERT_EQ(
        std::system(("convert -seed 3 -size 5x7 plasma: '" + (folder / "deep.tiff").string() + "'")
                        .c_str()),
        0);
    ASSERT_EQ(std::system(("convert -size 5x7 plasma: -colors 4 -type Palette '" +
                           (folder / "few.tiff").string() + "'")
                              .c_str()),
              0);
    const ImageConversionResult result =
        convertImagesRecursive(folder.string(), MediaFormat::Png, ImageConversionMode::Full);
    EXPECT_EQ(result.written, std::vector<std::string>{(folder / "deep.png").string()});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0], (folder / "few.tiff").string() +
                                    ": The TIFF file does not have 8 or 16 bits per sample.");
    EXPECT_NE(imageConversionSummary(result).find("Not written:\n" + result.failed[0]),
              std::string::npos);
}

TEST_F(ImageConversion, CancelStopsAfterTheCurrentFile) {
    for (const char* name : {"a.png", "b.png", "c.png"})
        magick("-size 2x2 xc:blue", "PNG24", folder / name);
    const ImageConversionResult result =
        convertImagesRecursive(folder.string(), MediaFormat::Tiff, ImageConversionMode::Full,
                               [](size_t done, size_t, const std::string&) { return done < 1; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.written, std::vector<std::string>{(folder / "a.tiff").string()});
    EXPECT_FALSE(fs::exists(folder / "b.tiff"));
}

} // namespace
} // namespace kel
