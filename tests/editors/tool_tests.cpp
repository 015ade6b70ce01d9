// kel-tool's editor commands on the sample game folder, checked with ImageMagick where
// images are involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/fileutil.h"
#include "base/image.h"
#include "editors/detailmap.h"
#include "editors/detailmapedit.h"
#include "editors/detailtexture.h"
#include "editors/mesh.h"
#include "editors/sound.h"
#include "tagstore/tagfile.h"
#include "tagstore/taggroups.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// The fixture finds kel-tool and the sample game's local folder in KEL_PROGRAM_DIR and skips every
// test when either is missing; each test gets its own temporary folder for the files it makes.
class EditorsTool : public ::testing::Test {
  protected:
    void SetUp() override {
        program = fs::path(KEL_PROGRAM_DIR);
        if (!fs::exists(program / "kel-tool") || !fs::exists(program / "local"))
            GTEST_SKIP() << "kel-tool or the sample game folder is not built";
    }
    // The exit status; out gets what the command printed.
    static int run(const std::string& command, std::string* out = nullptr) {
        test::CommandResult result = test::runCommand(command);
        if (out)
            *out = std::move(result.output);
        return result.status;
    }
    // tool and sample return paths already in single quotes for the shell; temp returns a bare
    // path, so callers quote it themselves.
    std::string tool() const { return "'" + (program / "kel-tool").string() + "'"; }
    std::string sample(const char* path) const {
        return "'" + (program / "local" / path).string() + "'";
    }
    std::string temp(const char* name) const { return (folder / name).string(); }
    static bool haveImageMagick() { return test::haveCommand("convert"); }
    fs::path program;
    test::TempFolder scratch{"tool"};
    fs::path folder = scratch.path();
};

TEST_F(EditorsTool, DetailTexturesRoundTripThroughImageFiles) {
    std::string out;
    // Decoding the sample grass texture to PNG and encoding that PNG again must give back the
    // original payload byte for byte.
    ASSERT_EQ(run(tool() + " dtex-decode " + sample("detail textures/grass detail") + " '" +
                      temp("grass.png") + "'",
                  &out),
              0)
        << out;
    ASSERT_EQ(
        run(tool() + " dtex-encode '" + temp("grass.png") + "' '" + temp("grass") + "'", &out), 0)
        << out;
    TagHeader original, encoded;
    std::vector<uint8_t> originalPayload, encodedPayload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes((program / "local/detail textures/grass detail").string(),
                                 original, originalPayload, error));
    ASSERT_TRUE(readTagFileBytes(temp("grass"), encoded, encodedPayload, error)) << error;
    // The encoded tag gets the detail texture group.
    EXPECT_EQ(encoded.group, makeTagCode("dtex"));
    EXPECT_EQ(encodedPayload, originalPayload);

    // GTEST_SKIP ends the test here, so without ImageMagick the refusal checks below do not run
    // either.
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick reads what we decoded with the same pixels.
    DetailTextureData texture;
    ASSERT_TRUE(
        readDetailTexturePayload(originalPayload.data(), originalPayload.size(), texture, error));
    // convert writes the PNG's pixels as raw 8-bit RGB, which must equal the pixels decoded from
    // the tag.
    ASSERT_EQ(run("convert '" + temp("grass.png") + "' -depth 8 rgb:'" + temp("grass.rgb") + "'"),
              0);
    EXPECT_EQ(test::readFileBytes(temp("grass.rgb")), texture.image.pixels);
    // And we encode what ImageMagick drew, losslessly.
    ASSERT_EQ(run("convert -size 64x32 plasma:fractal -seed 4 -type TrueColor -depth 8 'png24:" +
                  temp("plasma.png") + "'"),
              0);
    ASSERT_EQ(run("convert '" + temp("plasma.png") + "' -depth 8 rgb:'" + temp("plasma.rgb") + "'"),
              0);
    ASSERT_EQ(
        run(tool() + " dtex-encode '" + temp("plasma.png") + "' '" + temp("plasma") + "'", &out), 0)
        << out;
    ASSERT_TRUE(readTagFileBytes(temp("plasma"), encoded, encodedPayload, error)) << error;
    ASSERT_TRUE(
        readDetailTexturePayload(encodedPayload.data(), encodedPayload.size(), texture, error))
        << error;
    // 64 x 32 has power-of-two sides, so the encode is accepted and keeps every pixel.
    EXPECT_EQ(texture.image.width, 64u);
    EXPECT_EQ(texture.image.pixels, test::readFileBytes(temp("plasma.rgb")));

    // Refusals: sides that are not powers of two, and paletted images.
    ASSERT_EQ(run("convert -size 100x100 xc:red -type TrueColor 'png24:" + temp("odd.png") + "'"),
              0);
    // An image whose sides are not powers of two gets exit status 1 and a message saying so.
    EXPECT_EQ(run(tool() + " dtex-encode '" + temp("odd.png") + "' '" + temp("odd") + "'", &out),
              1);
    EXPECT_NE(out.find("powers of two"), std::string::npos) << out;
    ASSERT_EQ(run("convert -size 16x16 xc:red -type Palette 'png8:" + temp("paletted.png") + "'"),
              0);
    // A paletted PNG is refused with status 1 as well, the message asking for 24-bit RGB.
    EXPECT_EQ(run(tool() + " dtex-encode '" + temp("paletted.png") + "' '" + temp("p") + "'", &out),
              1);
    EXPECT_NE(out.find("24-bit RGB"), std::string::npos) << out;
    // The refused encode leaves no tag file behind.
    EXPECT_FALSE(fs::exists(temp("odd")));
}

TEST_F(EditorsTool, SoundsGeometriesAndDetailMaps) {
    std::string out;
    // export-sound writes one WAV for each permutation of the sample sound, named after the
    // permutation.
    ASSERT_EQ(run(tool() + " export-sound " + sample("sounds/sample chimes") + " '" +
                      folder.string() + "'",
                  &out),
              0)
        << out;
    EXPECT_TRUE(fs::exists(temp("low chime.wav")));
    EXPECT_TRUE(fs::exists(temp("wide chime.wav")));

    fs::create_directories(folder / "plain");
    // Without --game only the geometry file is written, as the count of one file below checks.
    ASSERT_EQ(run(tool() + " export-geometry " + sample("geometries/sample pyramid") + " '" +
                      temp("plain") + "'",
                  &out),
              0)
        << out;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "plain"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(folder / "plain" / "sample pyramid.lwo"));

    // With --game the export also writes the textures the geometry uses, each with an _alpha
    // companion.
    ASSERT_EQ(run(tool() + " export-geometry " + sample("geometries/sample pyramid") + " '" +
                      folder.string() + "' --game '" + program.string() + "'",
                  &out),
              0)
        << out;
    for (const char* name : {"sample pyramid.lwo", "pyramid base.bmp", "pyramid base_alpha.bmp",
                             "pyramid sides.bmp", "pyramid sides_alpha.bmp"})
        EXPECT_TRUE(fs::exists(folder / name)) << name << "\n" << out;
    if (haveImageMagick()) {
        // identify prints width, height and the number of colours; the sides must be 32 x 32.
        ASSERT_EQ(run("identify -format '%w %h %k\\n' '" + temp("pyramid sides.bmp") + "'", &out),
                  0);
        EXPECT_EQ(out.substr(0, 6), "32 32 ") << out;
    }

    ASSERT_EQ(run(tool() + " dmap-info " + sample("detail maps/sample hills"), &out), 0) << out;
    // dmap-info's text gives the map size and the palette's rock entry.
    EXPECT_NE(out.find("size: 64 x 64"), std::string::npos) << out;
    EXPECT_NE(out.find(" rock"), std::string::npos) << out;
    // The JSON form, read by jq: the same size and the rock entry.
    if (test::haveCommand("jq")) {
        const std::string json = temp("dmap.json");
        ASSERT_EQ(run(tool() + " dmap-info --json " + sample("detail maps/sample hills") + " > '" +
                      json + "'"),
                  0);
        // jq prints the width, the height and the number of palette entries whose description
        // contains "rock", tab-separated.
        ASSERT_EQ(run("jq -r '[.width, .height, ([.palette[] | select(.description | "
                      "test(\"rock\"))] | length)] | @tsv' '" +
                          json + "'",
                      &out),
                  0)
            << out;
        EXPECT_EQ(out, "64\t64\t1\n");
    }
    // A mesh tag is refused with status 1, the message naming the group it belongs to.
    EXPECT_EQ(run(tool() + " dmap-info " + sample("meshes/sample hills"), &out), 1);
    EXPECT_NE(out.find("not a Detail Maps tag (a 'mesh' tag)"), std::string::npos) << out;
}

// Permutation names are in the game's character set (Mac OS Roman); the WAV files and the
// names printed are UTF-8, as every name kel-tool prints: "caf\x8e" is "café".
TEST_F(EditorsTool, ExportSoundNamesItsFilesInUtf8) {
    Sound sound;
    sound.permutations.resize(2);
    sound.permutations[0].name = "caf\x8e";
    sound.permutations[1].name = "na\xefve"; // 0xEF is a capital O with circumflex
    TagHeader header;
    prepareTagFileHeader(header, kGroupSound, makeTagCode("cafe"));
    std::string error;
    const std::string tag = temp("cafe.tag");
    ASSERT_TRUE(writeTagFileBytes(tag, header, writeSound(sound), error)) << error;
    const test::CommandResult result = test::runCommand(
        tool() + " export-sound '" + tag + "' '" + temp("wavs") + "'", test::Streams::Separate);
    ASSERT_EQ(result.status, 0) << result.errors;
    // "\xc3\xa9" is é in UTF-8, and "\xc3\x94" below is Ô.
    const std::string cafe = temp("wavs") + "/caf\xc3\xa9.wav";
    const std::string naive = temp("wavs") + "/na\xc3\x94ve.wav";
    EXPECT_EQ(result.output, cafe + "\n" + naive + "\n");
    EXPECT_TRUE(fs::exists(cafe));
    EXPECT_TRUE(fs::exists(naive));
    // Exactly the two WAV files are written, nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp("wavs")), fs::directory_iterator()), 2);
}

TEST_F(EditorsTool, MeshInfoGivesEveryVertexsTerrainType) {
    // The expected output is built from the mesh itself: one hex digit per vertex's terrain type,
    // row by row, and a count of vertices for each of the 16 types.
    const std::string path = (program / "local/meshes/sample hills").string();
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    Mesh mesh;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    ASSERT_TRUE(readMesh(payload.data(), payload.size(), header.version, mesh, error)) << error;
    std::string rows, counts;
    size_t count[16] = {};
    for (uint32_t y = 0; y < mesh.height; ++y) {
        for (uint32_t x = 0; x < mesh.width; ++x) {
            // The digit string has 16 characters, as count has 16 slots, so every terrain type
            // must be below 16.
            rows += "0123456789abcdef"[mesh.terrainType(x, y)];
            ++count[mesh.terrainType(x, y)];
        }
        rows += "\n";
    }
    for (int t = 0; t < 16; ++t)
        counts += std::to_string(t) + "\t" + std::to_string(count[t]) + "\n";

    std::string out;
    ASSERT_EQ(run(tool() + " mesh-info '" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("size: 64 x 64\nlandscape: hill\nmedia: none\n"), std::string::npos) << out;
    // The text table's row for type 1 gives its vertex count and its name.
    EXPECT_NE(out.find("   1     " + std::to_string(count[1]) + " human depth media\n"),
              std::string::npos)
        << out;
    if (!test::haveCommand("jq"))
        GTEST_SKIP() << "jq is not installed";
    const std::string json = temp("mesh.json");
    ASSERT_EQ(run(tool() + " mesh-info --json '" + path + "' > '" + json + "'"), 0);
    // jq prints each entry of terrainRows on its own line, which must equal the rows built above;
    // the next query gives each type with its vertex count.
    ASSERT_EQ(run("jq -r '.terrainRows[]' '" + json + "'", &out), 0) << out;
    EXPECT_EQ(out, rows);
    ASSERT_EQ(run("jq -r '.terrain[] | \"\\(.type)\\t\\(.vertices)\"' '" + json + "'", &out), 0)
        << out;
    EXPECT_EQ(out, counts);
    // A tag of another group is refused with its group named.
    EXPECT_EQ(run(tool() + " mesh-info " + sample("detail maps/sample hills"), &out), 1);
    EXPECT_NE(out.find("(a 'dmap' tag)"), std::string::npos) << out;
}

TEST_F(EditorsTool, DetailMapExportReadByImageMagickAndImportedBackByteForByte) {
    // A copy of the sample game, so that the import writes into it.
    fs::create_directories(folder / "game/local");
    // The whole local folder is copied recursively, so imports write into the copy and never into
    // the built sample.
    fs::copy(program / "local", folder / "game/local", fs::copy_options::recursive);
    const std::string mesh = "'" + temp("game/local/meshes/sample hills") + "'";
    const std::string dmap = temp("game/local/detail maps/sample hills");
    std::string original, out;
    ASSERT_TRUE(readWholeFile(dmap, original));
    struct Case {
        const char* flag;
        const char* target; // the mesh or the dmap itself
    } cases[] = {{"--vertex", "mesh"}, {"--triangle", "dmap"}};
    for (const Case& c : cases) {
        const std::string target = std::string(c.target) == "mesh" ? mesh : "'" + dmap + "'";
        const std::string image = temp("detail.png");
        ASSERT_EQ(run(tool() + " dmap-export " + target + " '" + image + "' " + c.flag, &out), 0)
            << out;
        if (haveImageMagick()) {
            // 8 x 8 pixels a cell of the 64 x 64 sample mesh.
            ASSERT_EQ(run("identify -format '%w %h' '" + image + "'", &out), 0);
            // 64 x 64 cells of 8 x 8 pixels give 512 x 512.
            EXPECT_EQ(out, "512 512");
        }
        // Importing the unchanged image must leave the dmap byte for byte as it was.
        ASSERT_EQ(run(tool() + " dmap-import " + target + " '" + image + "' " + c.flag, &out), 0)
            << out;
        EXPECT_EQ(out.find("perfect"), std::string::npos) << out;
        std::string after;
        ASSERT_TRUE(readWholeFile(dmap, after));
        EXPECT_TRUE(after == original) << c.flag;
    }
    // An image of another size is refused and changes nothing.
    if (haveImageMagick()) {
        // An 8 x 8 image is refused with status 1 and a message stating both sizes, and the dmap
        // is not changed.
        ASSERT_EQ(run("convert -size 8x8 xc:black -type Palette '" + temp("small.png") + "'"), 0);
        EXPECT_EQ(
            run(tool() + " dmap-import " + mesh + " '" + temp("small.png") + "' --vertex 2>&1",
                &out),
            1);
        EXPECT_NE(out.find("The image must be 512 x 512 pixels (8 pixels for each of the mesh's "
                           "64 x 64 cells); this one is 8 x 8."),
                  std::string::npos)
            << out;
        std::string after;
        ASSERT_TRUE(readWholeFile(dmap, after));
        EXPECT_TRUE(after == original);
    }
}

TEST_F(EditorsTool, DetailMapEntriesAndNewMapsAsTheEditorMakesThem) {
    fs::create_directories(folder / "game/local");
    fs::copy(program / "local", folder / "game/local", fs::copy_options::recursive);
    const std::string mesh = "'" + temp("game/local/meshes/sample hills") + "'";
    const std::string dmap = temp("game/local/detail maps/sample hills");
    // readMap parses the copied dmap's tag, with the colours starting from the default highlight
    // table; an ASSERT failure inside the lambda returns from the lambda only.
    auto readMap = [&](DetailMap& map, HighlightTable& colours) {
        TagHeader header;
        std::vector<uint8_t> payload;
        std::string error;
        ASSERT_TRUE(readTagFileBytes(dmap, header, payload, error)) << error;
        colours = defaultHighlightTable();
        ASSERT_TRUE(
            readDetailMap(payload.data(), payload.size(), header.version, map, colours, error))
            << error;
    };
    std::string out;
    // The entry dialog's fields, then the "=" and "-" keys' steps.
    ASSERT_EQ(run(tool() + " dmap-entry '" + dmap +
                      "' 5 --texture gras --description 'grass, five' --colour '#102030' "
                      "--scale 64 2>&1",
                  &out),
              0)
        << out;
    // Without --quiet the command prints the tag it wrote.
    EXPECT_EQ(out, dmap + "\n");
    ASSERT_EQ(run(tool() + " dmap-entry '" + dmap + "' 5 --scale +1 --quiet", &out), 0) << out;
    ASSERT_EQ(run(tool() + " dmap-entry " + mesh + " 5 --scale -3 --quiet", &out), 0) << out;
    DetailMap map;
    HighlightTable colours{};
    readMap(map, colours);
    EXPECT_EQ(map.palette[5].textureId, makeTagCode("gras"));
    EXPECT_EQ(map.palette[5].description, "grass, five");
    EXPECT_EQ(map.palette[5].scale, 62);
    EXPECT_EQ(colours[5], (Rgb{0x10, 0x20, 0x30}));
    // Delete in the palette: no texture, the rest stays.
    ASSERT_EQ(run(tool() + " dmap-entry '" + dmap + "' 5 --texture none --quiet", &out), 0);
    readMap(map, colours);
    EXPECT_EQ(map.palette[5].textureId, kNoDetailTexture);
    EXPECT_EQ(map.palette[5].scale, 62);

    // Refusals change nothing: wrong command lines (2) and a scale stepped out of range (1).
    std::string before;
    ASSERT_TRUE(readWholeFile(dmap, before));
    const struct {
        const char* arguments;
        int status;
        const char* says;
    } refusals[] = {
        {"0 --texture gras", 2, "entry 0 is reserved"},
        {"128 --scale 2", 2, "from 0 to 127"},
        {"5", 2, "give --texture"},
        {"5 --texture grass", 2, "four-character id"},
        {"5 --colour 102030", 2, "#rrggbb"},
        {"5 --description 'a description of thirty-two chars'", 2, "at most 31 characters"},
        {"5 --scale 257", 1, "outside 1 to 256"},
        {"5 --scale -62", 1, "the scale 0 is outside 1 to 256"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(run(tool() + " dmap-entry '" + dmap + "' " + r.arguments + " 2>&1", &out),
                  r.status)
            << r.arguments;
        EXPECT_NE(out.find(r.says), std::string::npos) << r.arguments << ": " << out;
        std::string after;
        ASSERT_TRUE(readWholeFile(dmap, after));
        EXPECT_TRUE(after == before) << r.arguments;
    }

    // "New Detail Map (From Terrain)": every vertex its terrain type + 1, entry t + 1
    // described by the type's name.
    ASSERT_EQ(run(tool() + " dmap-new " + mesh + " --from-terrain 2>&1", &out), 0) << out;
    EXPECT_EQ(out, dmap + "\n");
    TagHeader meshHeader;
    std::vector<uint8_t> meshPayload;
    std::string error;
    ASSERT_TRUE(
        readTagFileBytes(temp("game/local/meshes/sample hills"), meshHeader, meshPayload, error));
    Mesh terrain;
    ASSERT_TRUE(
        readMesh(meshPayload.data(), meshPayload.size(), meshHeader.version, terrain, error));
    readMap(map, colours);
    ASSERT_EQ(map.width, terrain.width);
    ASSERT_EQ(map.height, terrain.height);
    for (uint32_t y = 0; y < map.height; ++y)
        for (uint32_t x = 0; x < map.width; ++x)
            ASSERT_EQ(map.vertex[size_t(y) * map.width + x], terrain.terrainType(x, y) + 1)
                << x << "," << y;
    EXPECT_EQ(map.palette[1].description, kTerrainTypeNames[0]);
    // A dmap cannot be made from terrain; "New Detail Map (Blank)" clears every value.
    EXPECT_EQ(run(tool() + " dmap-new '" + dmap + "' --from-terrain 2>&1", &out), 2);
    // A blank map clears every vertex and triangle value, while palette entry 1 keeps its
    // description.
    ASSERT_EQ(run(tool() + " dmap-new '" + dmap + "' --quiet", &out), 0) << out;
    readMap(map, colours);
    EXPECT_TRUE(std::all_of(map.vertex.begin(), map.vertex.end(), [](uint8_t v) { return !v; }));
    EXPECT_TRUE(
        std::all_of(map.triangle.begin(), map.triangle.end(), [](uint8_t v) { return !v; }));
    EXPECT_EQ(map.palette[1].description, kTerrainTypeNames[0]);
}

TEST_F(EditorsTool, ASoundExportThatCannotWriteAFileSaysWhich) {
    // A folder where one WAV file should go: that file cannot be written, the others are.
    fs::create_directories(folder / "high chime.wav");
    std::string out;
    // The command fails with status 1 and names the file it could not write, yet the other WAV
    // files are still written and the folder is left in place.
    EXPECT_EQ(run(tool() + " export-sound " + sample("sounds/sample chimes") + " '" +
                      folder.string() + "'",
                  &out),
              1);
    EXPECT_NE(out.find("'" + temp("high chime.wav") + "' could not be written"), std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(temp("low chime.wav")));
    EXPECT_TRUE(fs::is_directory(temp("high chime.wav")));
}

TEST_F(EditorsTool, ADisagreeingPayloadHeaderDecodesAtTheImageSize) {
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes((program / "local/detail textures/grass detail").string(), header,
                                 payload, error));
    DetailTextureData texture;
    ASSERT_TRUE(readDetailTexturePayload(payload.data(), payload.size(), texture, error));
    payload[2] ^= 0x10; // the header's width no longer matches the image
    ASSERT_TRUE(writeTagFileBytes(temp("odd"), header, payload, error)) << error;
    std::string out;
    // The decode still succeeds, and the PNG is expected at the size and pixels of the untouched
    // payload, not at the altered header's width.
    ASSERT_EQ(run(tool() + " dtex-decode '" + temp("odd") + "' '" + temp("odd.png") + "'", &out), 0)
        << out;
    Image image;
    ASSERT_TRUE(readImageFile(temp("odd.png"), image, error)) << error;
    EXPECT_EQ(image.width, texture.image.width);
    EXPECT_EQ(image.pixels, texture.image.pixels);
}

TEST_F(EditorsTool, SidesAbove2048AreRefusedOnEncode) {
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // 4096 is a power of two, so only the 2048 limit refuses this image; no tag file is written.
    ASSERT_EQ(run("convert -size 4096x2 xc:red -type TrueColor 'png24:" + temp("wide.png") + "'"),
              0);
    std::string out;
    EXPECT_EQ(run(tool() + " dtex-encode '" + temp("wide.png") + "' '" + temp("wide") + "'", &out),
              1);
    EXPECT_NE(out.find("at most 2048"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(temp("wide")));
}

TEST_F(EditorsTool, DtexListAndAddonOfTheSampleGame) {
    // A copy of the sample game, so that the add-on goes into a plugins folder of our own.
    const fs::path game = folder / "game";
    // Copying tags, plugins and local, each only where the sample has it, keeps the add-on out of
    // the built program folder.
    for (const char* sub : {"tags", "plugins", "local"}) {
        fs::create_directories(game / sub);
        if (fs::exists(program / sub))
            fs::copy(program / sub, game / sub, fs::copy_options::recursive);
    }
    std::string out;
    ASSERT_EQ(run(tool() + " dtex-list '" + game.string() + "'", &out), 0) << out;
    // One line per texture: its four-character id, a tab, then its name.
    EXPECT_EQ(out, "gras\tgrass detail\nrock\trock detail\n");

    // 1, 32768, a word and an empty value are all refused as wrong command lines (status 2), the
    // message naming the version field, and no add-on is written.
    for (const char* priority : {"1", "32768", "abc", "''"}) {
        EXPECT_EQ(
            run(tool() + " build-dtex-addon '" + game.string() + "' Mine --priority " + priority,
                &out),
            2) // a wrong command line
            << priority;
        EXPECT_NE(out.find("The following fields are invalid:  version"), std::string::npos)
            << priority << ": " << out;
    }
    EXPECT_FALSE(fs::exists(game / "plugins" / "Mine"));
    // 32767 is accepted along with a URL, and the add-on is written under plugins/Mine.
    ASSERT_EQ(run(tool() + " build-dtex-addon '" + game.string() +
                      "' Mine --url http://example.org --priority 32767",
                  &out),
              0)
        << out;
    EXPECT_EQ(out, "The addon has been written to the plugins folder as 'Mine'\n");
    // info on the add-on shows both texture ids and the priority.
    ASSERT_EQ(run(tool() + " info '" + (game / "plugins" / "Mine").string() + "'", &out), 0);
    EXPECT_NE(out.find("gras"), std::string::npos) << out;
    EXPECT_NE(out.find("rock"), std::string::npos) << out;
    EXPECT_NE(out.find("32767"), std::string::npos) << out;
    // Every tag of the archive is one of the two textures.
    size_t tags = 0;
    // Each search starts 4 bytes past the previous hit, so every "dtex" is counted once.
    for (size_t at = out.find("dtex"); at != std::string::npos; at = out.find("dtex", at + 4))
        ++tags;
    EXPECT_EQ(tags, 2u) << out;

    // Without local detail maps, dtex-list fails with status 1.
    fs::remove_all(game / "local" / "detail maps");
    EXPECT_EQ(run(tool() + " dtex-list '" + game.string() + "'", &out), 1);
    EXPECT_NE(out.find("No dmaps detected in the local folder - nothing to do!"), std::string::npos)
        << out;
}

TEST_F(EditorsTool, ConvertImagesKeepsEveryExistingFile) {
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    fs::create_directories(folder / "sub");
    ASSERT_EQ(run("convert -size 4x4 xc:red -depth 8 'PNG24:" + temp("a.png") + "'"), 0);
    ASSERT_EQ(run("convert -size 2x2 xc:green -depth 8 'BMP3:" + temp("a.bmp") + "'"), 0);
    ASSERT_EQ(run("convert -size 3x5 gradient:blue-white -type TrueColor -depth 8 'TIFF:" +
                  temp("sub/b.tiff") + "'"),
              0);
    // ImageMagick's default TIFF: 16 bits per sample, read to the nearest 8-bit values
    // (what its PNG writer gives when asked for 8 bits).
    ASSERT_EQ(run("convert -seed 3 -size 5x7 plasma: '" + temp("sub/deep.tiff") + "'"), 0);
    ASSERT_EQ(run("convert '" + temp("sub/deep.tiff") + "' -define png:bit-depth=8 '" +
                  temp("eight.png") + "'"),
              0);
    const std::vector<uint8_t> userFile = test::readFileBytes(temp("a.bmp"));
    std::string out;
    // Only sub is converted first; its 16-bit TIFF must match ImageMagick's own 8-bit reading
    // pixel for pixel, an AE count of 0.
    ASSERT_EQ(run(tool() + " convert-images '" + (folder / "sub").string() + "' --to bmp", &out), 0)
        << out;
    ASSERT_EQ(
        run("compare -metric AE '" + temp("eight.png") + "' '" + temp("sub/deep.bmp") + "' null:",
            &out),
        0)
        << out;
    EXPECT_EQ(out, "0");
    // These two files are removed so that the next run over the whole folder does not meet them.
    fs::remove(temp("sub/deep.bmp"));
    fs::remove(temp("eight.png"));
    ASSERT_EQ(run(tool() + " convert-images '" + folder.string() + "' --to bmp", &out), 0) << out;
    EXPECT_NE(out.find("3 files processed"), std::string::npos) << out;
    // The name a.bmp is taken, so the converted file is written as "a 2.bmp" and the existing
    // a.bmp keeps its bytes.
    EXPECT_NE(out.find(temp("a.bmp") + " -> " + temp("a 2.bmp")), std::string::npos) << out;
    EXPECT_EQ(test::readFileBytes(temp("a.bmp")), userFile);
    ASSERT_EQ(
        run("compare -metric AE '" + temp("sub/b.tiff") + "' '" + temp("sub/b.bmp") + "' null:",
            &out),
        0)
        << out;
    EXPECT_EQ(out, "0");
    // gif is not an accepted target: status 2 and the list of formats.
    EXPECT_EQ(run(tool() + " convert-images '" + folder.string() + "' --to gif", &out), 2);
    EXPECT_NE(out.find("--to png, bmp, tiff or tif"), std::string::npos) << out;
    // --quiet: the files are written, and nothing is said about them.
    ASSERT_EQ(run(tool() + " convert-images '" + folder.string() + "' --to png --quiet", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::exists(temp("sub/b.png")));
}

// Every command that writes a tag reads it back before it replaces the old file: a writer
// fault planted for tests (KEL_TEST_CORRUPT_SAVE, honoured while KEL_TEST_TRACE is set)
// inverts one payload byte after the write, and the command must fail naming the tag and
// what differed, with the old file byte for byte as it was (cmp) and no temporary file.
TEST_F(EditorsTool, WritingCommandsReadBackBeforeReplacingATag) {
    // The files the commands write over: copies of sample tags.
    const fs::path work = folder / "work";
    fs::create_directories(work);
    fs::copy_file(program / "local/collections/sample swarm", work / "swarm");
    fs::copy_file(program / "local/detail textures/grass detail", work / "grass");
    fs::copy_file(program / "local/detail maps/sample hills", work / "hills");
    std::string out;
    // Decoding and exporting first give the images that dtex-encode and dmap-import read in the
    // cases below.
    ASSERT_EQ(run(tool() + " dtex-decode " + test::shellQuote((work / "grass").string()) + " " +
                      test::shellQuote(temp("grass.png")),
                  &out),
              0)
        << out;
    ASSERT_EQ(run(tool() + " dmap-export " + test::shellQuote((work / "hills").string()) + " " +
                      test::shellQuote(temp("hills.png")) + " --vertex",
                  &out),
              0)
        << out;
    // A 4 x 4 paletted sprite and a 3 x 2 RGBA picture feed the two import-bitmaps cases.
    Image sprite = Image::make(4, 4, PixelFormat::Paletted);
    sprite.paletteCount = 3;
    sprite.palette[3] = 200;
    sprite.palette[8] = 90;
    sprite.pixels = {0, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 0, 0, 2, 2, 0};
    std::string error;
    ASSERT_TRUE(writeImageFile(temp("sprite.png"), sprite, error)) << error;
    Image picture = Image::make(3, 2, PixelFormat::Rgba);
    // i * 37 + 100 wraps at 256 in the uint8_t cast.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = uint8_t(i * 37 + 100);
    ASSERT_TRUE(writeImageFile(temp("picture.png"), picture, error)) << error;

    // A game folder for the add-on, and the add-on's tags unpacked once.
    const fs::path game = folder / "game";
    for (const char* sub : {"tags", "plugins", "local"}) {
        fs::create_directories(game / sub);
        fs::copy(program / sub, game / sub, fs::copy_options::recursive);
    }
    // build-plugin and unpack run once without the fault, so the files their cases write over
    // already exist.
    const std::string buildPlugin =
        "build-plugin " + test::shellQuote(game.string()) + " 'My Mod' text/cred";
    const std::string unpack =
        "unpack " + test::shellQuote((program / "plugins/bigger armies").string()) + " " +
        test::shellQuote((folder / "unpacked").string()) + " --overwrite";
    for (const std::string& line : {buildPlugin, unpack})
        ASSERT_EQ(run(tool() + " " + line + " 2>&1", &out), 0) << out;

    struct Case {
        const char* command;
        std::string line;    // kel-tool's arguments
        fs::path target;     // a file it writes
        size_t faultyByte;   // the payload byte the fault inverts
        const char* tagName; // the tag (or add-on) the refusal names
    } cases[] = {
        {"import-bitmaps",
         "import-bitmaps " + test::shellQuote((work / "swarm").string()) + " " +
             test::shellQuote(temp("sprite.png")) + " --replace-palette",
         "swarm", 352, "sample swarm"},
        {"import-bitmaps --convert",
         "import-bitmaps " + test::shellQuote((work / "swarm").string()) + " " +
             test::shellQuote(temp("picture.png")) + " --convert --dither",
         "swarm", 352, "sample swarm"},
        {"optimize", "optimize " + test::shellQuote((work / "swarm").string()) + " --merge",
         "swarm", 352, "sample swarm"},
        {"dtex-encode",
         "dtex-encode " + test::shellQuote(temp("grass.png")) + " " +
             test::shellQuote((work / "grass").string()),
         "grass", 20, "grass detail"},
        {"dmap-import",
         "dmap-import " + test::shellQuote((work / "hills").string()) + " " +
             test::shellQuote(temp("hills.png")) + " --vertex",
         "hills", 256 + 128 * 64, "sample hills"},
        {"extract",
         "extract " + test::shellQuote(program.string()) + " text/cred " +
             test::shellQuote((work / "grass").string()),
         "grass", 0, "credits"},
        {"build-plugin", buildPlugin, game / "plugins/My Mod", 0, "My Mod"},
        {"unpack", unpack, folder / "unpacked/text/introduction", 0, "introduction"},
    };
    // Each case copies its target, runs the command with the fault planted and expects status 1, a
    // refusal naming the tag, the target unchanged and no temporary file; then the same command
    // runs without the fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Relative targets lie inside work.
        const std::string target =
            c.target.is_absolute() ? c.target.string() : (work / c.target).string();
        ASSERT_TRUE(fs::exists(target)) << target;
        ASSERT_EQ(run("cp " + test::shellQuote(target) + " " + test::shellQuote(temp("before"))),
                  0);
        // The variables prefix only this one command line, so the run at the end of the loop has
        // no fault.
        const std::string planted = "KEL_TEST_TRACE=" + test::shellQuote(temp("trace")) +
                                    " KEL_TEST_CORRUPT_SAVE=" + std::to_string(c.faultyByte) + " ";
        EXPECT_EQ(run(planted + tool() + " " + c.line + " 2>&1", &out), 1) << out;
        EXPECT_NE(out.find("'" + std::string(c.tagName) +
                           "': it would not read back as it was written ("),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("); its file was left as it was"), std::string::npos) << out;
        EXPECT_EQ(
            run("cmp " + test::shellQuote(target) + " " + test::shellQuote(temp("before")), &out),
            0)
            << out;
        // rfind from position 0 only matches at the start, so this looks for names beginning with
        // ".kel-tmp".
        for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
            EXPECT_NE(entry.path().filename().string().rfind(".kel-tmp", 0), 0u)
                << "a temporary file is left: " << entry.path();
        // The same command without the fault writes the tag.
        EXPECT_EQ(run(tool() + " " + c.line + " 2>&1", &out), 0) << out;
    }
}

TEST_F(EditorsTool, ImportingAnImageBeyondTheBitmapLimitIsRefusedNamingIt) {
    const std::string swarm = temp("swarm");
    fs::copy_file(program / "local/collections/sample swarm", swarm);
    std::string error;
    // A 5000 x 5000 paletted image is over the limit on both sides.
    ASSERT_TRUE(
        writeImageFile(temp("huge.png"), Image::make(5000, 5000, PixelFormat::Paletted), error))
        << error;
    std::string out;
    EXPECT_EQ(run(tool() + " import-bitmaps " + test::shellQuote(swarm) + " " +
                      test::shellQuote(temp("huge.png")) + " 2>&1",
                  &out),
              1);
    // The refusal names the file and both sizes, and cmp shows the tag is still the sample's copy.
    EXPECT_NE(out.find("'huge.png': The image is 5000 x 5000 pixels; a bitmap may be at most "
                       "4096 x 4096 pixels."),
              std::string::npos)
        << out;
    EXPECT_EQ(run("cmp " + test::shellQuote(swarm) + " " +
                  test::shellQuote((program / "local/collections/sample swarm").string())),
              0);
    // A true-colour one too, with --convert, before it is converted; cropped, its opaque
    // part is within the limit and is taken.
    Image wide = Image::make(4097, 2, PixelFormat::Rgba);
    for (size_t x = 0; x < 8; ++x)
        wide.pixels[x * 4 + 3] = 255;
    ASSERT_TRUE(writeImageFile(temp("wide.png"), wide, error)) << error;
    // Without --crop the RGBA image is refused before conversion, with the same kind of message.
    EXPECT_EQ(run(tool() + " import-bitmaps " + test::shellQuote(swarm) + " " +
                      test::shellQuote(temp("wide.png")) + " --convert 2>&1",
                  &out),
              1);
    EXPECT_NE(out.find("'wide.png': The image is 4097 x 2 pixels; a bitmap may be at most "
                       "4096 x 4096 pixels."),
              std::string::npos)
        << out;
    EXPECT_EQ(run("cmp " + test::shellQuote(swarm) + " " +
                  test::shellQuote((program / "local/collections/sample swarm").string())),
              0);
    // With --crop the opaque part fits, so the import succeeds, reports the bitmap named "wide",
    // and check accepts the result.
    EXPECT_EQ(run(tool() + " import-bitmaps " + test::shellQuote(swarm) + " " +
                      test::shellQuote(temp("wide.png")) + " --convert --crop 2>&1",
                  &out),
              0)
        << out;
    EXPECT_NE(out.find(" wide\n"), std::string::npos) << out;
    EXPECT_EQ(run(tool() + " check " + test::shellQuote(swarm) + " 2>&1", &out), 0) << out;
}

} // namespace
} // namespace kel
