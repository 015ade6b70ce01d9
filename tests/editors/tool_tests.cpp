// kel-tool's editor commands on the sample game folder, checked with ImageMagick where
// images are involved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editors/detailtexture.h"
#include "tagstore/tagfile.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(encoded.group, makeTagCode("dtex"));
    EXPECT_EQ(encodedPayload, originalPayload);

    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick reads what we decoded with the same pixels.
    DetailTextureData texture;
    ASSERT_TRUE(
        readDetailTexturePayload(originalPayload.data(), originalPayload.size(), texture, error));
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
    EXPECT_EQ(texture.image.width, 64u);
    EXPECT_EQ(texture.image.pixels, test::readFileBytes(temp("plasma.rgb")));

    // Refusals: sides that are not powers of two, and paletted images.
    ASSERT_EQ(run("convert -size 100x100 xc:red -type TrueColor 'png24:" + temp("odd.png") + "'"),
              0);
    EXPECT_EQ(run(tool() + " dtex-encode '" + temp("odd.png") + "' '" + temp("odd") + "'", &out),
              1);
    EXPECT_NE(out.find("powers of two"), std::string::npos) << out;
    ASSERT_EQ(run("convert -size 16x16 xc:red -type Palette 'png8:" + temp("paletted.png") + "'"),
              0);
    EXPECT_EQ(run(tool() + " dtex-encode '" + temp("paletted.png") + "' '" + temp("p") + "'", &out),
              1);
    EXPECT_NE(out.find("24-bit RGB"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(temp("odd")));
}

TEST_F(EditorsTool, SoundsGeometriesAndDetailMaps) {
    std::string out;
    ASSERT_EQ(run(tool() + " export-sound " + sample("sounds/sample chimes") + " '" +
                      folder.string() + "'",
                  &out),
              0)
        << out;
    EXPECT_TRUE(fs::exists(temp("low chime.wav")));
    EXPECT_TRUE(fs::exists(temp("wide chime.wav")));

    fs::create_directories(folder / "plain");
    ASSERT_EQ(run(tool() + " export-geometry " + sample("geometries/sample pyramid") + " '" +
                      temp("plain") + "'",
                  &out),
              0)
        << out;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "plain"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(folder / "plain" / "sample pyramid.lwo"));

    ASSERT_EQ(run(tool() + " export-geometry " + sample("geometries/sample pyramid") + " '" +
                      folder.string() + "' --game '" + program.string() + "'",
                  &out),
              0)
        << out;
    for (const char* name : {"sample pyramid.lwo", "pyramid base.bmp", "pyramid base_alpha.bmp",
                             "pyramid sides.bmp", "pyramid sides_alpha.bmp"})
        EXPECT_TRUE(fs::exists(folder / name)) << name << "\n" << out;
    if (haveImageMagick()) {
        ASSERT_EQ(run("identify -format '%w %h %k\\n' '" + temp("pyramid sides.bmp") + "'", &out),
                  0);
        EXPECT_EQ(out.substr(0, 6), "32 32 ") << out;
    }

    ASSERT_EQ(run(tool() + " dmap-info " + sample("detail maps/sample hills"), &out), 0) << out;
    EXPECT_NE(out.find("size: 64 x 64"), std::string::npos) << out;
    EXPECT_NE(out.find(" rock"), std::string::npos) << out;
    EXPECT_EQ(run(tool() + " dmap-info " + sample("meshes/sample hills"), &out), 1);
    EXPECT_NE(out.find("not 'dmap'"), std::string::npos) << out;
}

} // namespace
} // namespace kel
