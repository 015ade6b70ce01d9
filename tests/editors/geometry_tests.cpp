/*
 * Tests the geometry tag and its exports: a tag payload must read back to the same records, build
 * the expected viewer model and camera, and reject corrupted payloads with a named error. The same
 * geometry is also written as an LWO2 IFF file, which chunksOf splits so each chunk's bytes can be
 * checked. The GeometryFiles fixture gives every test a temporary folder with an "out" subfolder,
 * into which exportGeometry writes the object and any material bitmaps. Those tests check file
 * names, name clashes, that nothing lands outside "out", and, when the assimp tool is installed,
 * that it reads the export with the right counts and bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/bytereader.h"
#include "editors/geometry.h"

#include "collections/mediafile.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

GeometryTriangleRecord triangle(uint16_t material, uint16_t a, uint16_t b, uint16_t c) {
    GeometryTriangleRecord t = {};
    t.material = material;
    t.opacity = 65535;
    const uint16_t v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        t.corners[i] = {uint16_t(i * 20000), uint16_t(65535 - i * 30000), v[i], 0};
    return t;
}

// A square pyramid: five points, six triangles, two materials.
Geometry pyramid() {
    Geometry g;
    g.collectionReference = 0x70797261;
    g.materials = {{"stone", 0}, {"gold", 1}};
    // Four base points at height 0, 512 out on each side, and an apex at height 1024; these give
    // the 1.666667 and 3.333333 bounds in the assimp test after scaling by 1 / 307.2.
    g.vertices = {
        {{512, 0, -512}}, {{-512, 0, -512}}, {{-512, 0, 512}}, {{512, 0, 512}}, {{0, 1024, 0}}};
    g.triangles = {triangle(0, 0, 1, 2), triangle(0, 0, 2, 3), triangle(1, 0, 1, 4),
                   triangle(1, 1, 2, 4), triangle(1, 2, 3, 4), triangle(1, 3, 0, 4)};
    // The one translucent triangle, at half opacity; the model test expects it to get alpha 127
    // while the opaque ones get 255.
    g.triangles[5].flags = 1;
    g.triangles[5].opacity = 32768;
    return g;
}

// The chunks of an IFF file: id -> list of contents.
std::multimap<std::string, std::vector<uint8_t>> chunksOf(const std::vector<uint8_t>& file,
                                                          std::vector<std::string>* order) {
    std::multimap<std::string, std::vector<uint8_t>> chunks;
    // Starts past the 12-byte header (FORM, its length, LWO2) and stops once fewer than the 8
    // bytes of a chunk header remain.
    for (size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + at, file.begin() + at + 4);
        const uint32_t length = loadBe32(&file[at + 4]);
        EXPECT_LE(at + 8 + length, file.size()) << id;
        chunks.emplace(id,
                       std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length));
        if (order)
            order->push_back(id);
        // Chunk contents are padded to even length, so a 7-byte chunk advances by 16 and a 14-byte
        // one by 22.
        at += 8 + length + (length & 1);
    }
    return chunks;
}

// Reads a big-endian word and copies its bits into a float, the way LWO2 stores coordinates and
// texture values.
float floatAt(const uint8_t* p) {
    const uint32_t bits = loadBe32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(GeometryTag, RoundTripsAndBuildsTheModel) {
    const Geometry g = pyramid();
    const std::vector<uint8_t> payload = writeGeometry(g);
    Geometry read;
    std::string error;
    ASSERT_TRUE(readGeometry(payload.data(), payload.size(), read, error)) << error;
    EXPECT_EQ(read.collectionReference, g.collectionReference);
    ASSERT_EQ(read.materials.size(), 2u);
    EXPECT_EQ(read.materials[1].name, "gold");
    EXPECT_EQ(read.materials[1].sequence, 1);
    EXPECT_EQ(read.vertices, g.vertices);
    ASSERT_EQ(read.triangles.size(), 6u);
    EXPECT_EQ(std::memcmp(read.triangles.data(), g.triangles.data(), 6 * sizeof g.triangles[0]), 0);

    // The expected values fit a model box 2 units on each side, centred at height 0 and depth 1,
    // so the camera distance is 1.5 times its diagonal sqrt(12), about 5.196.
    const GeometryModel model = buildGeometryModel(read);
    // (512, 0, -512) becomes (-1, -1, 0).
    EXPECT_EQ(model.points[0], (std::array<float, 3>{-1, -1, 0}));
    EXPECT_EQ(model.triangles[5].alpha, 127); // translucent, opacity 32768
    EXPECT_EQ(model.triangles[0].alpha, 255);
    EXPECT_FLOAT_EQ(model.triangles[0].corners[1].v, 20000 / 65535.0f);
    EXPECT_EQ(formatGeometryCounts(model), "Triangles: 6\nVertices: 5\nMaterials: 2\n");
    GeometryCamera camera;
    resetGeometryCamera(model, camera);
    EXPECT_FLOAT_EQ(camera.target[1], 0);
    EXPECT_FLOAT_EQ(camera.target[2], 1);
    EXPECT_FLOAT_EQ(camera.distance, 1.5f * std::sqrt(4.0f + 4 + 4));
}

TEST(GeometryTag, MalformedPayloadsFailCleanly) {
    const std::vector<uint8_t> good = writeGeometry(pyramid());
    // The start of the triangle records: 128 plus the big-endian offset stored at byte 52; the
    // index cases below write relative to it.
    const size_t triangles = 128 + loadBe32(&good[52]);
    // Each case corrupts its own copy of the good payload, so the cases cannot affect one another.
    auto with = [&](auto change) {
        std::vector<uint8_t> p = good;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        const char* message;
    } cases[] = {
        {"empty", {}, "truncated"},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 127), "truncated"},
        {"last triangle cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated"},
        {"more vertices than stored", with([](auto& p) { storeBe16(&p[10], 0xFFFF); }),
         "truncated"},
        {"base offset wraps", with([](auto& p) { storeBe32(&p[76], 0xFFFFFF80); }), "truncated"},
        {"material offset past the end", with([](auto& p) { storeBe32(&p[28], 0x7FFFFFFF); }),
         "truncated"},
        {"material index", with([&](auto& p) { storeBe16(&p[triangles + 26], 2); }),
         "material 2 of 2"},
        {"vertex index", with([&](auto& p) { storeBe16(&p[triangles + 64 + 44 + 4], 5); }),
         "vertex 5 of 5"},
        {"no materials", with([](auto& p) { storeBe16(&p[8], 0); }), "material 0 of 0"},
    };
    // Every case must fail and its error must contain the given words; the index cases name the
    // bad index and the count it must stay below.
    for (const Case& c : cases) {
        Geometry g;
        std::string error;
        EXPECT_FALSE(readGeometry(c.payload.data(), c.payload.size(), g, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(LightWaveObject, ChunksFollowTheLayout) {
    Geometry g = pyramid();
    // With its zero byte, "golden" is 7 bytes and gets one pad byte; "stone" plus its zero is
    // already even.
    g.materials[1].name = "golden"; // even length: zero byte and a pad byte
    const std::vector<uint8_t> lwo = writeLightWaveObject(g, {"stone.bmp", "golden.bmp"});
    ASSERT_GE(lwo.size(), 12u);
    EXPECT_EQ(std::string(lwo.begin(), lwo.begin() + 4), "FORM");
    EXPECT_EQ(loadBe32(&lwo[4]), lwo.size() - 8);
    EXPECT_EQ(std::string(lwo.begin() + 8, lwo.begin() + 12), "LWO2");
    std::vector<std::string> order;
    const auto chunks = chunksOf(lwo, &order);
    EXPECT_EQ(order, (std::vector<std::string>{"TAGS", "LAYR", "PNTS", "POLS", "PTAG", "VMAD",
                                               "VMAD", "CLIP", "CLIP", "SURF", "SURF"}));
    const std::vector<uint8_t>& tags = chunks.find("TAGS")->second;
    EXPECT_EQ(tags, (std::vector<uint8_t>{'s', 't', 'o', 'n', 'e', 0, 'g', 'o', 'l', 'd', 'e', 'n',
                                          0, 0}));
    EXPECT_EQ(chunks.find("LAYR")->second, std::vector<uint8_t>(18, 0));
    const std::vector<uint8_t>& points = chunks.find("PNTS")->second;
    ASSERT_EQ(points.size(), 5u * 12);
    // Geometry units divide by 307.2, so 512 becomes about 1.6667; point 0 (512, 0, -512) is
    // written with its third coordinate second and its second third.
    const float k = float(1.0 / 307.2);
    EXPECT_EQ(floatAt(&points[0]), 512 * k);  // about 1.6667
    EXPECT_EQ(floatAt(&points[4]), -512 * k); // s2
    EXPECT_EQ(floatAt(&points[8]), 0.0f);     // s1
    const std::vector<uint8_t>& polygons = chunks.find("POLS")->second;
    // "FACE" and then, for each triangle, a 2-byte corner count and three 2-byte indexes.
    EXPECT_EQ(polygons.size(), 4u + 6 * 8);
    EXPECT_EQ(loadBe16(&polygons[4 + 8 * 2]), 3);
    EXPECT_EQ(loadBe16(&polygons[4 + 8 * 2 + 6]), 4); // third corner of triangle 2
    // After the 4-byte type, each polygon has a 2-byte index and a 2-byte tag; polygon 5 carries
    // material 1.
    const std::vector<uint8_t>& ptag = chunks.find("PTAG")->second;
    EXPECT_EQ(loadBe16(&ptag[4 + 4 * 5]), 5);
    EXPECT_EQ(loadBe16(&ptag[4 + 4 * 5 + 2]), 1);
    // The second VMAD: "golden" padded, then 4 triangles x 3 corners of 12 bytes.
    auto vmad = chunks.equal_range("VMAD");
    const std::vector<uint8_t>& gold = std::next(vmad.first)->second;
    // "TXUV" (4), the dimension (2), the padded name (8), then per corner a 2-byte vertex, a
    // 2-byte polygon and two 4-byte floats.
    EXPECT_EQ(gold.size(), 4u + 2 + 8 + 4 * 3 * 12);
    EXPECT_EQ(loadBe16(&gold[14]), 0); // vertex of triangle 2's first corner
    EXPECT_EQ(loadBe16(&gold[16]), 2); // polygon index
    // Triangle 2's first corner has fields (0, 65535): u is 65535 / 65535 and v is 1 minus 0 /
    // 65535, both 1.
    EXPECT_FLOAT_EQ(floatAt(&gold[18]), 65535 / 65535.0f);
    EXPECT_FLOAT_EQ(floatAt(&gold[22]), 1.0f); // 1 - t
    const std::vector<uint8_t>& clip = chunks.find("CLIP")->second;
    // Each clip has a 4-byte index starting at 1, then a STIL subchunk holding the file name.
    EXPECT_EQ(loadBe32(&clip[0]), 1u);
    EXPECT_EQ(std::string(clip.begin() + 4, clip.begin() + 8), "STIL");
    EXPECT_EQ(loadBe16(&clip[8]), 10); // "stone.bmp" and its zero
    // Surfaces: the first colour is the generator's first three values from seed 0.
    const std::vector<uint8_t>& surf = chunks.find("SURF")->second;
    // The surface name with its zero, an empty source name, then a COLR subchunk of three floats
    // and a 2-byte envelope, 14 bytes.
    EXPECT_EQ(std::string(surf.begin(), surf.begin() + 6), std::string("stone\0", 6));
    EXPECT_EQ(loadBe16(&surf[6]), 0); // empty source name
    EXPECT_EQ(std::string(surf.begin() + 8, surf.begin() + 12), "COLR");
    EXPECT_EQ(loadBe16(&surf[12]), 14);
    EXPECT_EQ(floatAt(&surf[14]), 38 / 32768.0f);
    EXPECT_EQ(floatAt(&surf[18]), 7719 / 32768.0f);
    EXPECT_EQ(floatAt(&surf[22]), 21238 / 32768.0f);
    // Reseeded for every export.
    EXPECT_EQ(writeLightWaveObject(g, {"stone.bmp", "golden.bmp"}), lwo);
}

// The expected bytes show index 0xFEFF kept in two bytes, while 0xFF00 and 0xFF04 take four bytes
// beginning with 0xFF.
TEST(LightWaveObject, LargeIndexesUseTheFourByteForm) {
    Geometry g;
    g.materials = {{"m", 0}};
    g.vertices.resize(0xFF05);
    g.triangles = {triangle(0, 0xFEFF, 0xFF00, 0xFF04)};
    const std::vector<uint8_t> lwo = writeLightWaveObject(g, {});
    const auto chunks = chunksOf(lwo, nullptr);
    const std::vector<uint8_t>& polygons = chunks.find("POLS")->second;
    EXPECT_EQ(polygons, (std::vector<uint8_t>{'F', 'A', 'C', 'E', 0, 3, 0xFE, 0xFF, 0xFF, 0, 0xFF,
                                              0x00, 0xFF, 0, 0xFF, 0x04}));
}

// Creates "out" before each test so that exports have a target and the test at 780 can check that
// nothing else appears in the temporary folder.
class GeometryFiles : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(folder / "out"); }
    test::TempFolder temp{"geometry"};
    fs::path folder = temp.path();
};

// A flat 3 by 3 grid of points, eight triangles of one material, texture coordinates a
// function of the point: assimp joins identical vertices back into exactly these points.
Geometry flatGrid() {
    Geometry g;
    g.materials = {{"ground", 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            g.vertices.push_back({{int16_t(x * 512), 0, int16_t(y * 512)}});
    // A corner's texture fields depend only on its grid position, so corners that share a point
    // carry identical values, which is what lets assimp merge them into nine points.
    auto corner = [](int x, int y) {
        return GeometryCorner{uint16_t(y * 30000), uint16_t(x * 30000), uint16_t(y * 3 + x), 0};
    };
    // Each cell gives two triangles that share the diagonal from (x, y) to (x + 1, y + 1); the
    // zeroed record leaves every triangle on material 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            GeometryTriangleRecord t = {};
            t.corners[0] = corner(x, y), t.corners[1] = corner(x, y + 1);
            t.corners[2] = corner(x + 1, y + 1);
            g.triangles.push_back(t);
            t.corners[1] = corner(x + 1, y + 1), t.corners[2] = corner(x + 1, y);
            g.triangles.push_back(t);
        }
    return g;
}

// Skipped when the assimp command cannot be found, since it is the independent reader here.
TEST_F(GeometryFiles, AssimpReadsTheExportWithItsCounts) {
    if (!test::haveCommand("assimp"))
        GTEST_SKIP() << "assimp is not installed";
    struct Case {
        const char* name;
        Geometry geometry;
        long points; // -1: assimp splits them by face normal
        long meshes;
        const char* minimum;
        const char* maximum;
    } cases[] = {
        {"pyramid", pyramid(), -1, 2, "(-1.666667 -1.666667 -3.333333)",
         "(1.666667 1.666667 0.000000)"},
        {"grid", flatGrid(), 9, 1, "(0.000000 0.000000 0.000000)", "(3.333333 3.333333 0.000000)"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> written =
            exportGeometry(c.geometry, c.name, (folder / "out").string(), nullptr);
        ASSERT_EQ(written.size(), 1u);
        const std::string info = test::runCommand("assimp info '" + written[0] + "'").output;
        // Finds a label at the start of a line of the info output and parses the number after it
        // (strtol skips the spaces); a missing label gives -1.
        auto count = [&](const std::string& label) {
            const size_t at = info.find("\n" + label);
            if (at == std::string::npos)
                return -1L;
            return std::strtol(info.c_str() + at + 1 + label.size(), nullptr, 10);
        };
        EXPECT_EQ(count("Faces:"), long(c.geometry.triangles.size())) << c.name << info;
        EXPECT_EQ(count("Materials:"), long(c.geometry.materials.size())) << c.name << info;
        EXPECT_EQ(count("Meshes:"), c.meshes) << c.name << info;
        // The pyramid's point count is not checked, because assimp splits its points by face
        // normal.
        if (c.points >= 0) {
            EXPECT_EQ(count("Vertices:"), c.points) << c.name << info;
        }
        EXPECT_NE(info.find(std::string("Minimum point      ") + c.minimum), std::string::npos)
            << c.name << info;
        EXPECT_NE(info.find(std::string("Maximum point      ") + c.maximum), std::string::npos)
            << c.name << info;
        EXPECT_NE(info.find("'" + c.geometry.materials[0].name + ".bmp'"), std::string::npos)
            << c.name << info; // the clip reached the surface as its texture
    }
}

// Material names and the model name contain path parts and a colon; every written name must have
// them replaced so the files stay in "out".
TEST_F(GeometryFiles, ExportNamesStayInsideTheFolder) {
    Geometry g = pyramid();
    g.materials[0].name = "../../stone";
    g.materials[1].name = "a:b";
    std::vector<std::optional<GeometryTexture>> textures(2);
    GeometryTexture t;
    t.width = 4;
    t.height = 2;
    t.indexes = {0, 1, 2, 3, 4, 5, 6, 7};
    t.alpha = {255, 0, 255, 0, 128, 128, 1, 2};
    // Palette entry i gets red value i, so entry 7 reads back as 7 in the check below.
    for (int i = 0; i < 256; ++i)
        t.palette[i * 3] = uint8_t(i);
    textures[1] = t;
    std::vector<std::string> failed;
    const std::vector<std::string> written =
        exportGeometry(g, "../model", (folder / "out").string(), &textures, &failed);
    EXPECT_TRUE(failed.empty());
    const std::string out = (folder / "out").string() + "/";
    // Only material 1 has a texture, so it alone gets a bitmap and a separate alpha bitmap;
    // "../model" becomes "___model".
    EXPECT_EQ(written, (std::vector<std::string>{out + "a_b.bmp", out + "a_b_alpha.bmp",
                                                 out + "___model.lwo"}));
    Image image;
    std::string error;
    ASSERT_TRUE(readImageFile(out + "a_b.bmp", image, error)) << error;
    EXPECT_EQ(image.format, PixelFormat::Paletted);
    EXPECT_EQ(image.pixels, t.indexes);
    EXPECT_EQ(image.palette[3 * 7], 7);
    ASSERT_TRUE(readImageFile(out + "a_b_alpha.bmp", image, error)) << error;
    EXPECT_EQ(image.pixels, t.alpha);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "out");
    std::ifstream in(out + "___model.lwo", std::ios::binary);
    const std::vector<uint8_t> lwo{std::istreambuf_iterator<char>(in), {}};
    const auto chunks = chunksOf(lwo, nullptr);
    auto clips = chunks.equal_range("CLIP");
    const std::vector<uint8_t>& first = clips.first->second;
    // Material 0 has no bitmap, yet its clip still names the file under its sanitised name; the 10
    // bytes skipped are the index, "STIL" and the name length.
    EXPECT_EQ(std::string(first.begin() + 10, first.end()), std::string("___.._stone.bmp\0", 16));
}

// "Stone" and "stone" clash as file names, so the second is exported as "stone 2" and each keeps
// its own pixels.
TEST_F(GeometryFiles, MaterialsOfOneNameKeepTheirOwnTextures) {
    Geometry g = pyramid();
    g.materials[0].name = "Stone";
    g.materials[1].name = "stone";
    std::vector<std::optional<GeometryTexture>> textures(2);
    for (int m = 0; m < 2; ++m) {
        GeometryTexture t;
        t.width = 2;
        t.height = 1;
        t.indexes = {uint8_t(10 + m), uint8_t(20 + m)};
        t.alpha = {255, 255};
        textures[size_t(m)] = t;
    }
    const std::vector<std::string> written =
        exportGeometry(g, "model", (folder / "out").string(), &textures, nullptr);
    const std::string out = (folder / "out").string() + "/";
    EXPECT_EQ(written, (std::vector<std::string>{out + "Stone.bmp", out + "Stone_alpha.bmp",
                                                 out + "stone 2.bmp", out + "stone 2_alpha.bmp",
                                                 out + "model.lwo"}));
    Image image;
    std::string error;
    ASSERT_TRUE(readImageFile(out + "stone 2.bmp", image, error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{11, 21}));
    ASSERT_TRUE(readImageFile(out + "Stone.bmp", image, error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 20}));
}

} // namespace
} // namespace kel
