// Editing detail maps as data: brushes, strokes with undo and redo, the fill on both grids,
// new maps, and export then import of vertex and triangle detail.
#include <gtest/gtest.h>

#include <set>

#include "editors/detailmapedit.h"
#include "tagstore/tagfile.h"

namespace kel {
namespace {

// Returns a map sized by reset; the tests below expect every vertex and triangle of it to start at
// 0, e.g. the zero checks on unpainted triangles and the blank fill that changes nothing.
DetailMap blankMap(uint32_t w, uint32_t h) {
    DetailMap map;
    map.reset(w, h);
    return map;
}

// Scans row-major, with index y * width + x, and collects (x, y) for each vertex equal to value. A
// set lets the expectations ignore order and compare coverage exactly.
std::set<std::pair<uint32_t, uint32_t>> paintedVertices(const DetailMap& map, uint8_t value) {
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t y = 0; y < map.height; ++y)
        for (uint32_t x = 0; x < map.width; ++x)
            if (map.vertex[y * map.width + x] == value)
                out.insert({x, y});
    return out;
}

// Each case is one dab. Round radius 1 at (5, 5) takes the four neighbours at distance exactly 1
// but not the diagonals at about 1.41. Square radius 1 takes the full 3 x 3. Square radius 1 at
// (5.5, 5.5) takes only the four vertices 0.5 away on each axis. A dab at (0, 0) drops the
// vertices that would lie at negative coordinates.
TEST(DetailMapEdit, BrushCoversTheVerticesOfItsShape) {
    using Set = std::set<std::pair<uint32_t, uint32_t>>;
    struct Case {
        BrushShape shape;
        double radius, x, y;
        Set expected;
    } cases[] = {
        {BrushShape::Round, 0.2, 5.0, 5.0, {{5, 5}}},
        {BrushShape::Square, 1, 5.5, 5.5, {{5, 5}, {6, 5}, {5, 6}, {6, 6}}},
        {BrushShape::Round, 1, 5.0, 5.0, {{5, 5}, {4, 5}, {6, 5}, {5, 4}, {5, 6}}},
        {BrushShape::Square,
         1,
         5.0,
         5.0,
         {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}},
        {BrushShape::Round, 1, 0.0, 0.0, {{0, 0}, {1, 0}, {0, 1}}}, // clipped at the edge
    };
    for (const Case& c : cases) {
        DetailMapEditing editing;
        editing.setMap(blankMap(32, 32));
        // Fields in order: shape, grid, radius, painted value; 9 is the value that paintedVertices
        // looks for.
        Brush brush{c.shape, DetailGrid::Vertex, c.radius, 9};
        // Start and end are the same point, so this paints a single dab rather than a segment;
        // false is the shift argument.
        editing.applyBrush(c.x, c.y, c.x, c.y, brush, false);
        EXPECT_EQ(paintedVertices(editing.map(), 9), c.expected) << c.radius << " " << c.x;
    }
}

// On a 96 x 64 map chunks are 32 quads wide, so there are three per row and chunk id = row * 3 +
// column.
TEST(DetailMapEdit, AFastStrokeLeavesNoGapsAndRebuildsOnlyTouchedChunks) {
    DetailMapEditing editing;
    editing.setMap(blankMap(96, 64));
    const Brush brush{BrushShape::Round, DetailGrid::Vertex, 0.2, 3};
    editing.beginStroke(1, 1, brush, false);
    // The stroke jumps straight from x = 1 to x = 40 with a 0.2 radius, so only stepping along the
    // segment can paint the 38 vertices in between.
    const DetailChange change = editing.strokeTo(40, 1, brush); // one sample 39 cells away
    editing.endStroke();
    for (uint32_t x = 1; x <= 40; ++x)
        EXPECT_EQ(editing.map().vertex[1 * 96 + x], 3) << x;
    // Exactly 40 painted vertices (x = 1..40, y = 1) shows the small radius never spreads off the
    // line.
    EXPECT_EQ(paintedVertices(editing.map(), 3).size(), 40u);
    // Quads 0..40 of rows 0 and 1: chunks 0 and 1 of the first row of three.
    EXPECT_EQ(change.chunks, (std::vector<uint32_t>{0, 1}));
    // A vertex on a chunk's first column also changes the quad to its left.
    const DetailChange edge = editing.applyBrush(32, 40, 32, 40, brush, false);
    EXPECT_EQ(edge.chunks, (std::vector<uint32_t>{3, 4}));
}

// Triangle t of quad (x, y) sits at index (y * width + x) * 2 + t.
TEST(DetailMapEdit, TrianglesArePaintedByTheirCentres) {
    DetailMapEditing editing;
    editing.setMap(blankMap(32, 32));
    // Quad (2, 2) has o = 0: triangle 0 centre (2.33, 2.67), triangle 1 (2.67, 2.33).
    editing.applyBrush(2.3, 2.7, 2.3, 2.7, {BrushShape::Round, DetailGrid::Triangle, 0.2, 4},
                       false);
    // The dab at (2.3, 2.7) lies about 0.04 from triangle 0's centre (2.33, 2.67) and about 0.52
    // from triangle 1's (2.67, 2.33). With radius 0.2 only triangle 0 is painted.
    EXPECT_EQ(editing.map().triangle[(2 * 32 + 2) * 2], 4);
    EXPECT_EQ(editing.map().triangle[(2 * 32 + 2) * 2 + 1], 0);
    EXPECT_EQ(std::count(editing.map().triangle.begin(), editing.map().triangle.end(), 4), 1);
    // Quads of the last row and column do not exist and are never painted.
    editing.applyBrush(31, 31, 31, 31, {BrushShape::Square, DetailGrid::Triangle, 3, 5}, false);
    for (uint32_t i = 0; i < 32; ++i) {
        // Row 31 is checked on t = 0 and column 31 on t = 1, so both triangles of the phantom edge
        // are covered between the two checks.
        EXPECT_EQ(editing.map().triangle[(31 * 32 + i) * 2], 0);
        EXPECT_EQ(editing.map().triangle[(i * 32 + 31) * 2 + 1], 0);
    }
}

// Entry 7 is protected and sits at (5, 5) inside the square stroke from (4, 5) to (6, 5). It keeps
// 7 unless shift was given to beginStroke; unprotected (4, 5) becomes 2 either way.
TEST(DetailMapEdit, ProtectedEntriesSurviveUnlessTheStrokeStartedWithShift) {
    struct Case {
        bool shift;
        uint8_t expected;
    } cases[] = {{false, 7}, {true, 2}};
    for (const Case& c : cases) {
        DetailMapEditing editing;
        DetailMap map = blankMap(32, 32);
        map.vertexAt(5, 5) = 7;
        map.palette[7].isProtected = true;
        editing.setMap(std::move(map));
        const Brush brush{BrushShape::Square, DetailGrid::Vertex, 2, 2};
        editing.beginStroke(4, 5, brush, c.shift);
        editing.strokeTo(6, 5, brush);
        editing.endStroke();
        EXPECT_EQ(editing.map().vertexAt(5, 5), c.expected) << c.shift;
        EXPECT_EQ(editing.map().vertexAt(4, 5), 2);
        // lastStrokeShift reports the shift value that beginStroke received.
        EXPECT_EQ(editing.lastStrokeShift(), c.shift);
    }
}

// Two strokes make exactly two steps, even though the first changes grid mid-stroke and so edits
// both arrays within one step.
TEST(DetailMapEdit, UndoAndRedoRestoreBothMapsStrokeByStroke) {
    DetailMapEditing editing;
    editing.setMap(blankMap(64, 64));
    const DetailMap original = editing.map();
    const Brush vertex{BrushShape::Round, DetailGrid::Vertex, 3, 5};
    const Brush triangle{BrushShape::Square, DetailGrid::Triangle, 2, 6};
    editing.beginStroke(10, 10, vertex, false);
    editing.strokeTo(20, 10, triangle); // the mode changes during the stroke
    editing.endStroke();
    const DetailMap afterFirst = editing.map();
    editing.beginStroke(12, 10, vertex, false);
    editing.strokeTo(12, 30, vertex);
    // Undo pressed during a stroke is ignored.
    EXPECT_FALSE(editing.undo().changed());
    editing.endStroke();
    const DetailMap afterSecond = editing.map();

    // The third undo and the last redo run past the ends of the history and must leave the map as
    // it is.
    struct Step {
        bool undo;
        const DetailMap* expected;
    } steps[] = {{true, &afterFirst},  {true, &original},     {true, &original},
                 {false, &afterFirst}, {false, &afterSecond}, {false, &afterSecond}};
    for (const Step& step : steps) {
        step.undo ? editing.undo() : editing.redo();
        EXPECT_EQ(editing.map().vertex, step.expected->vertex);
        EXPECT_EQ(editing.map().triangle, step.expected->triangle);
        // The shadow arrays must equal the restored live values after each undo and redo, not keep
        // stroke-time contents.
        EXPECT_EQ(editing.map().shadowVertex, step.expected->vertex);
        EXPECT_EQ(editing.map().shadowTriangle, step.expected->triangle);
        EXPECT_EQ(editing.map().layers, step.expected->layers);
    }
}

// A column of 1s at x = 16 splits the zero vertices, so the fill from (3, 3) covers only x < 16.
TEST(DetailMapEdit, FillStrokeUndoUndoGivesTheOriginalMap) {
    DetailMapEditing editing;
    DetailMap map = blankMap(32, 32);
    for (uint32_t y = 0; y < 32; ++y)
        map.vertexAt(16, y) = 1; // a wall
    editing.setMap(std::move(map));
    const DetailMap original = editing.map();
    editing.fill(3, 3, DetailGrid::Vertex, 9, false);
    EXPECT_EQ(editing.map().vertexAt(0, 0), 9);
    EXPECT_EQ(editing.map().vertexAt(20, 0), 0);
    const Brush brush{BrushShape::Square, DetailGrid::Vertex, 4, 2};
    // A stroke with no strokeTo still paints its first dab and makes a step: the square of radius
    // 4 at (14, 14) covers (12, 12).
    editing.beginStroke(14, 14, brush, false);
    editing.endStroke();
    const DetailChange undone = editing.undo();
    EXPECT_TRUE(undone.changed());
    // The stroke's undo restores the fill's values, not the values before the fill.
    EXPECT_EQ(editing.map().vertexAt(12, 12), 9);
    // The second undo removes the fill, bringing back the wall-only map in both the live and
    // shadow vertex arrays.
    editing.undo();
    EXPECT_EQ(editing.map().vertex, original.vertex);
    EXPECT_EQ(editing.map().shadowVertex, original.vertex);
}

// For the vertex grid the start is (0, 0) = 1. It reaches (1, 0) and (1, 1); (2, 2) and (3, 3) are
// 1 too but touch (1, 1) only diagonally, so they stay.
TEST(DetailMapEdit, FillFollowsTheVertexGridAndTheTriangleParity) {
    // Vertex grid: four-connected; a diagonal does not connect.
    {
        DetailMapEditing editing;
        DetailMap map = blankMap(4, 4);
        const uint8_t cells[16] = {1, 1, 0, 0, //
                                   0, 1, 0, 2, //
                                   0, 0, 1, 0, //
                                   3, 0, 0, 1};
        std::copy(cells, cells + 16, map.vertex.begin());
        editing.setMap(std::move(map));
        editing.fill(0, 0, DetailGrid::Vertex, 5, false);
        const uint8_t expected[16] = {5, 5, 0, 0, 0, 5, 0, 2, 0, 0, 1, 0, 3, 0, 0, 1};
        EXPECT_TRUE(std::equal(expected, expected + 16, editing.map().vertex.begin()));
    }
    // Triangle grid on a blank map: every existing triangle is reached (the parity rule
    // connects each row to the next), the phantom last row and column are not.
    {
        // A 6 x 5 map has 5 x 4 quads, so 40 triangles should become 8. The start (0.2, 0.7) lies
        // near triangle 0's centre (0.33, 0.67) in quad (0, 0).
        DetailMapEditing editing;
        editing.setMap(blankMap(6, 5));
        const DetailChange change = editing.fill(0.2, 0.7, DetailGrid::Triangle, 8, false);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                for (int t = 0; t < 2; ++t)
                    EXPECT_EQ(editing.map().triangle[(y * 6 + x) * 2 + t], (x < 5 && y < 4) ? 8 : 0)
                        << x << "," << y << "," << t;
        EXPECT_TRUE(change.changed());
    }
    // Triangle grid: a row of walls that blocks the left-right path; the fill crosses
    // to the next row only through the quads' top or bottom edges.
    struct Case {
        uint32_t qx, qy;
        int t;
        bool up; // the neighbour above (true) or below reached from this triangle
    } cases[] = {{0, 1, 0, true}, {0, 1, 1, false}, {1, 1, 0, false}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        DetailMapEditing editing;
        DetailMap map = blankMap(4, 4);
        // Everything 1 except the start triangle and its two vertical neighbours of the
        // same t (0): the fill reaches exactly the one its edge allows.
        std::fill(map.triangle.begin(), map.triangle.end(), 1);
        map.triangleAt(c.qx, c.qy, c.t) = 0;
        // Rows qy - 1 = 0 and qy + 1 = 2 both exist in the 3 x 3 quads of a 4 x 4 map, so both
        // neighbours are real triangles.
        map.triangleAt(c.qx, c.qy - 1, c.t) = 0;
        map.triangleAt(c.qx, c.qy + 1, c.t) = 0;
        editing.setMap(std::move(map));
        float cx, cy;
        // triangleCentre writes the centre through out-parameters, so the fill starts inside the
        // intended triangle.
        triangleCentre(c.qx, c.qy, c.t, cx, cy);
        editing.fill(cx, cy, DetailGrid::Triangle, 9, false);
        EXPECT_EQ(editing.map().triangleAt(c.qx, c.qy, c.t), 9);
        EXPECT_EQ(editing.map().triangleAt(c.qx, c.qy - 1, c.t), c.up ? 9 : 0)
            << c.qx << " " << c.t;
        EXPECT_EQ(editing.map().triangleAt(c.qx, c.qy + 1, c.t), c.up ? 0 : 9)
            << c.qx << " " << c.t;
    }
}

// The whole blank map holds protected entry 0. Without shift nothing changes; with shift every
// vertex becomes 4; repeating the fill over 4s changes nothing. Only the middle call adds a step.
TEST(DetailMapEdit, FillOfAProtectedRegionNeedsShiftAndAFillOfTheSameValueDoesNothing) {
    DetailMapEditing editing;
    DetailMap map = blankMap(8, 8);
    map.palette[0].isProtected = true;
    editing.setMap(std::move(map));
    EXPECT_FALSE(editing.fill(1, 1, DetailGrid::Vertex, 4, false).changed());
    EXPECT_TRUE(editing.fill(1, 1, DetailGrid::Vertex, 4, true).changed());
    EXPECT_FALSE(editing.fill(1, 1, DetailGrid::Vertex, 4, true).changed());
    EXPECT_EQ(editing.history().size(), 1u);
}

TEST(DetailMapEdit, NewMapsBlankAndFromTerrain) {
    Mesh mesh;
    mesh.width = mesh.height = 32;
    mesh.cells.resize(32 * 32);
    for (uint32_t i = 0; i < mesh.cells.size(); ++i)
        mesh.cells[i].flags = uint16_t((i % 16) << 4 | 0x800);
    DetailMapEditing editing;
    DetailMap map = blankMap(32, 32);
    map.palette[3].isProtected = true;
    map.palette[3].textureId = 77;
    map.vertexAt(1, 1) = 3;
    editing.setMap(std::move(map));
    editing.beginStroke(5, 5, {BrushShape::Round, DetailGrid::Vertex, 2, 6}, false);
    editing.endStroke();

    HighlightTable highlight = defaultHighlightTable();
    editing.newBlank(32, 32, highlight);
    // newBlank resets every vertex to 0 and clears the protect flag, while texture ids of the
    // palette survive.
    EXPECT_EQ(std::count(editing.map().vertex.begin(), editing.map().vertex.end(), 0), 1024);
    EXPECT_FALSE(editing.map().palette[3].isProtected);
    EXPECT_EQ(editing.map().palette[3].textureId, 77u);
    // The stroke and the new map: two steps.
    EXPECT_EQ(editing.history().size(), 2u);

    const DetailChange change = editing.newFromTerrain(mesh, defaultTerrainRows(), highlight);
    for (uint32_t i = 0; i < mesh.cells.size(); ++i)
        ASSERT_EQ(editing.map().vertex[i], i % 16 + 1);
    EXPECT_EQ(editing.map().palette[1].description, "dwarf depth media");
    EXPECT_EQ(editing.map().palette[7].textureId, makeTagCode("gras"));
    EXPECT_EQ(editing.highlight()[6], (Rgb{255, 48, 48}));
    EXPECT_EQ(editing.map().shadowVertex, editing.map().vertex);
    // A 32 x 32 mesh has a single chunk, so the terrain map reports chunk 0 and a palette change.
    EXPECT_EQ(change.chunks, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(change.palette);
}

TEST(DetailMapEdit, PaletteEditsAreStepsAndTheCleanStateFollowsUndoAndRedo) {
    DetailMapEditing editing;
    editing.setMap(blankMap(32, 32));
    EXPECT_TRUE(editing.isClean());
    // Byte snapshot of the freshly set map, compared after undoing both palette steps.
    const std::vector<uint8_t> loaded = writeDetailMap(editing.map(), editing.highlight());
    // Accepted scales in these tests are 64 and 2; 0 and 257 are refused below without a step.
    EXPECT_TRUE(editing.setScale(1, 64).palette);
    EXPECT_TRUE(editing.setEntry(2, 77, "two", Rgb{1, 2, 3}, 9).palette);
    // Nothing that changes nothing, and no scale out of range, makes a step.
    EXPECT_FALSE(editing.setScale(1, 64).changed());
    EXPECT_FALSE(editing.setScale(1, 0).changed());
    EXPECT_FALSE(editing.setScale(1, 257).changed());
    EXPECT_FALSE(editing.setEntry(3, 5, "", Rgb{}, 300).changed());
    EXPECT_EQ(editing.history().size(), 2u);
    EXPECT_FALSE(editing.isClean());
    const std::vector<uint8_t> edited = writeDetailMap(editing.map(), editing.highlight());

    // Flags are the painter's: undo leaves them as they are.
    editing.map().palette[2].isProtected = true;
    editing.undo();
    editing.undo();
    EXPECT_TRUE(editing.isClean());
    EXPECT_EQ(writeDetailMap(editing.map(), editing.highlight()), loaded);
    EXPECT_TRUE(editing.map().palette[2].isProtected);
    editing.redo();
    editing.redo();
    EXPECT_EQ(writeDetailMap(editing.map(), editing.highlight()), edited);
    EXPECT_EQ(editing.map().palette[2].description, "two");
    EXPECT_EQ(editing.highlight()[2], (Rgb{1, 2, 3}));

    // Saved here; a new step after undoing past it cuts it off for good.
    editing.markClean();
    editing.undo();
    EXPECT_FALSE(editing.isClean());
    editing.redo();
    EXPECT_TRUE(editing.isClean());
    editing.undo();
    // After the undo the table is already the default and entry 1 has no texture, so neither call
    // changes the palette.
    EXPECT_TRUE(editing.setHighlightTable(defaultHighlightTable()).palette == false);
    EXPECT_TRUE(editing.clearEntry(1).palette == false); // entry 1 has no texture
    // A real step after undoing past the clean mark drops the redo branch, so undoing it stays
    // dirty.
    EXPECT_TRUE(editing.setScale(4, 2).changed());
    EXPECT_FALSE(editing.isClean());
    editing.undo();
    EXPECT_FALSE(editing.isClean());
}

TEST(DetailMapEdit, NewMapsAndImportsAreStepsAndTheOldestGoPastTheByteLimit) {
    DetailMapEditing editing;
    DetailMap none = blankMap(64, 64);
    // The third argument false leaves the editor without a map.
    editing.setMap(std::move(none), defaultHighlightTable(), false);
    EXPECT_FALSE(editing.hasMap());
    HighlightTable colours = defaultHighlightTable();
    colours[0] = Rgb{9, 9, 9};
    const DetailChange made = editing.newBlank(64, 64, colours);
    EXPECT_TRUE(made.existence);
    EXPECT_TRUE(editing.hasMap());
    EXPECT_EQ(editing.highlight()[0], (Rgb{9, 9, 9}));
    // Undoing newBlank removes the map again and restores the default table; that initial state
    // counts as clean.
    const DetailChange gone = editing.undo();
    EXPECT_TRUE(gone.existence);
    EXPECT_FALSE(editing.hasMap());
    EXPECT_EQ(editing.highlight(), defaultHighlightTable());
    EXPECT_TRUE(editing.isClean());
    editing.redo();
    EXPECT_TRUE(editing.hasMap());

    // Each import of a whole map keeps only the cells it changed; with a limit below two
    // such steps, the oldest goes and the saved state with it.
    editing.markClean();
    // The limit is 64 * 64 * 3 * 2 + 4096 = 28672 bytes. After the second import only one step
    // remains in history.
    editing.setByteLimit(64 * 64 * 3 * 2 + 4096);
    for (uint8_t value : {1, 2}) {
        // Eight pixels per cell: a 64 x 64 map needs a 512 x 512 image.
        Image image = Image::make(64 * 8, 64 * 8, PixelFormat::Greyscale);
        std::fill(image.pixels.begin(), image.pixels.end(), value);
        DetailChange change;
        bool partial = true;
        std::string error;
        ASSERT_TRUE(editing.importImage(image, DetailGrid::Vertex, change, partial, error))
            << error;
        EXPECT_FALSE(partial);
    }
    EXPECT_EQ(editing.history().size(), 1u);
    EXPECT_LE(editing.bytes(), 64u * 64 * 3 * 2 + 4096);
    editing.undo();
    // The remaining step is the second import, so undo goes back to the first import's 1s. The
    // clean mark was set before the dropped step and can no longer be reached.
    EXPECT_EQ(editing.map().vertexAt(5, 5), 1);
    EXPECT_FALSE(editing.isClean());
}

TEST(DetailMapEdit, ExportThenImportIsLosslessOnBothGrids) {
    DetailMap map = blankMap(64, 32);
    for (size_t i = 0; i < map.vertex.size(); ++i)
        map.vertex[i] = uint8_t((i * 7 + i / 64) % 128);
    for (size_t i = 0; i < map.triangle.size(); ++i)
        map.triangle[i] = uint8_t((i * 13 + i / 128) % 128);
    HighlightTable highlight = defaultHighlightTable();
    highlight[3] = Rgb{1, 2, 3};
    for (DetailGrid grid : {DetailGrid::Vertex, DetailGrid::Triangle}) {
        Image image;
        std::string error;
        ASSERT_TRUE(exportDetailImage(map, grid, highlight, image, error)) << error;
        EXPECT_EQ(image.width, 512u);
        EXPECT_EQ(image.height, 256u);
        DetailMapEditing editing;
        editing.setMap(blankMap(64, 32));
        DetailChange change;
        bool partial = true;
        ASSERT_TRUE(editing.importImage(image, grid, change, partial, error)) << error;
        EXPECT_FALSE(partial);
        // The highlight table travels with the exported image: the changed entry 3 comes back on
        // import.
        EXPECT_EQ(editing.highlight(), highlight);
        if (grid == DetailGrid::Vertex)
            EXPECT_EQ(editing.map().vertex, map.vertex);
        else
            EXPECT_EQ(editing.map().triangle, map.triangle);
    }
}

TEST(DetailMapEdit, ImportTakesTheMostFrequentValueAndRefusesWrongImages) {
    DetailMapEditing editing;
    editing.setMap(blankMap(32, 32));
    // 256 x 256 pixels for a 32 x 32 map, 8 per cell; columns are mirrored, so vertex x starts at
    // pixel column 255 - 8x and runs leftward.
    Image image = Image::make(256, 256, PixelFormat::Greyscale);
    // The block of vertex (0, 0) (mirrored: the right end of the first rows): 40 pixels of
    // 5 and 24 of 4; the block of vertex (1, 0): 32 of 6 and 32 of 3 (a tie: 3).
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 8; ++i) {
            // Rows 0..4 give 40 pixels of 5 and rows 5..7 give 24 of 4, so the block's most
            // frequent value is 5.
            image.pixels[r * 256 + 255 - i] = r < 5 ? 5 : 4;
            // Rows 0..3 give 32 pixels of 6 and rows 4..7 give 32 of 3; the tie resolves to 3.
            image.pixels[r * 256 + 255 - 8 - i] = r < 4 ? 6 : 3;
        }
    image.pixels[10 * 256 + 255] = 200; // vertex (0, 1): one pixel above 127
    DetailChange change;
    bool partial = false;
    std::string error;
    ASSERT_TRUE(editing.importImage(image, DetailGrid::Vertex, change, partial, error));
    // partial comes back true for this image, yet the import still succeeds and writes the most
    // frequent values.
    EXPECT_TRUE(partial);
    EXPECT_EQ(editing.map().vertexAt(0, 0), 5);
    EXPECT_EQ(editing.map().vertexAt(1, 0), 3);
    // The block of vertex (0, 1) holds 63 zeros and one 200, so it stays 0.
    EXPECT_EQ(editing.map().vertexAt(0, 1), 0);
    EXPECT_EQ(editing.highlight(), defaultHighlightTable()); // greyscale keeps the table

    struct Bad {
        uint32_t w, h;
        PixelFormat format;
        DetailGrid grid;
        const char* message;
    } bad[] = {
        {255, 256, PixelFormat::Paletted, DetailGrid::Vertex,
         "The image must be 256 x 256 pixels (8 pixels for each of the mesh's 32 x 32 cells); "
         "this one is 255 x 256."},
        {256, 8, PixelFormat::Paletted, DetailGrid::Triangle,
         "The image must be 256 x 256 pixels (8 pixels for each of the mesh's 32 x 32 cells: "
         "its 31 x 31 quads of two triangles each, and a last row and column left empty); "
         "this one is 256 x 8."},
        {256, 256, PixelFormat::Rgb, DetailGrid::Vertex,
         "Image must be 8-bit paletted or greyscale."},
    };
    // Each refusal leaves error set to the exact message and the vertex values untouched.
    for (const Bad& b : bad) {
        const DetailMap before = editing.map();
        ASSERT_FALSE(
            editing.importImage(Image::make(b.w, b.h, b.format), b.grid, change, partial, error));
        EXPECT_EQ(error, b.message);
        EXPECT_EQ(editing.map().vertex, before.vertex);
    }
}

TEST(DetailMapEdit, ExportsTooLargeForAnImageFileAreRefusedBeforeAllocating) {
    struct Case {
        uint32_t w, h;
        bool fits;
    } cases[] = {{1024, 1024, true}, {4064, 64, true}, {4096, 32, false}, {1056, 1024, false}};
    for (const Case& c : cases)
        EXPECT_EQ(detailImageSizeProblem(c.w, c.h).empty(), c.fits) << c.w << " x " << c.h;
    // A map that only claims a huge size: refused without touching its (absent) values.
    DetailMap huge;
    // The size is set without reset, so no values exist. Export must fail on the size check before
    // reading any vertex.
    huge.width = 32 * 2000;
    huge.height = 32 * 2000;
    Image image;
    std::string error;
    EXPECT_FALSE(
        exportDetailImage(huge, DetailGrid::Vertex, defaultHighlightTable(), image, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

} // namespace
} // namespace kel
