// The detail map editor's map commands driven by a scripted user over a copy of the sample
// game folder: "New Detail Map (From Terrain)" with its dialog (defaults, a row edited
// through the attributes dialog and its colour swatch, Cancel), the export and import of
// vertex and triangle detail (ImageMagick reads what we write; refusals change nothing;
// "Partial Success"), and "Import Highlight CLUT" with the program's "res/dtex.act",
// including files that cannot be read or written.
#include "editors/windows/detailmapeditor.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/image.h"
#include "collections/colortable.h"
#include "editors/detailmap.h"
#include "tagstore/tagfile.h"
#include "tagstore/taggroups.h"
#include "tests/editorwindows/detailmapview_helpers.h"
#include "tests/editorwindows/windows_fixture.h"
#include "tests/support/command.h"
#include "ui/colourswatch.h"
#include "ui/dialog.h"
#include "ui/dispatch.h"
#include "ui/listview.h"
#include "ui/root.h"
#include "ui/rowview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr SubgroupId kHills = makeTagCode("hill");

template <class T> T* childOf(Widget* parent, const char* title = nullptr) {
    for (Widget* w = parent ? parent->firstChild() : nullptr; w; w = w->nextSibling())
        if (T* found = dynamic_cast<T*>(w))
            if (!title || (w->title() && std::string(w->title()) == title))
                return found;
    return nullptr;
}

// The program's files are relative to the current folder: each test runs in a folder of
// its own with a "res" folder, as the program does in its program folder.
class DetailMapCommands : public test::WindowsFixture {
  protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        previous_ = fs::current_path();
        fs::create_directories(work_.path() + "res");
        fs::current_path(work_.path());
    }
    void TearDown() override {
        WindowsFixture::TearDown();
        fs::current_path(previous_);
    }
    DetailMapEditor* openHills() {
        return dynamic_cast<DetailMapEditor*>(open(kGroupMesh, kHills));
    }
    Rgb colour(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }
    // The colours of a colour table file and their count.
    std::pair<std::array<uint8_t, 768>, int> tableOf(const std::string& path) {
        std::array<uint8_t, 768> colours{};
        int count = 0;
        EXPECT_TRUE(loadColorTable(path, colours, count)) << path;
        return {colours, count};
    }

    test::TempFolder work_{"dmapcommands"};
    fs::path previous_;
};

TEST_F(DetailMapCommands, FromTerrainShowsTheDefaultsEditsARowAndMakesTheMap) {
    // The program's highlight table: entries past the terrain types keep its colours.
    std::vector<Rgb> program(256, Rgb{9, 8, 7});
    std::string error;
    ASSERT_TRUE(writeColorTableFile(kHighlightTableFile, program.data(), 128, error)) << error;
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    const DetailMap before = editor->detailMap();

    // Cancel changes nothing.
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->title(), "Automatic Detail Texturing");
        EXPECT_EQ(dialog->client().width(), 448);
        dialog->press(0);
    });
    editor->runCommand(DetailMapCommand::NewFromTerrain);
    EXPECT_EQ(editor->detailMap().vertex, before.vertex);
    EXPECT_EQ(editor->detailMap().palette, before.palette);
    EXPECT_FALSE(editor->isModified());

    // OK, after row 7 ("desert") was given the rock texture, a colour from the swatch and
    // a description through the attributes dialog.
    std::vector<std::pair<std::string, std::string>> shown, edited;
    std::vector<std::string> headers;
    auto cells = [](RowView* view) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int32_t i = 0; i < view->rowCount(); ++i)
            rows.push_back({view->cellText(view->rowAt(i), 0), view->cellText(view->rowAt(i), 1)});
        return rows;
    };
    RowView* view = nullptr;
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        view = childOf<RowView>(dialog);
        ASSERT_NE(view, nullptr);
        view->relayout();
        shown = cells(view);
        headers = {view->headerText(0), view->headerText(1)};
        const Rect row = view->rowRect(7);
        ASSERT_FALSE(row.empty());
        ui_->doubleClickAt(row.left + 20, row.top + 2);
    });
    dialogs_.answerColour(10, 200, 30);
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->title(), "Edit Detail Texture Attributes");
        auto* list = childOf<ListView>(dialog);
        auto* field = childOf<TextField>(dialog);
        auto* swatch = childOf<ColourSwatch>(dialog);
        ASSERT_TRUE(list && field && swatch);
        // The row's default: no "sand" texture in the sample, so "<no tag>" is selected.
        ASSERT_FALSE(list->selection().empty());
        EXPECT_EQ(list->selection().front()->label, "<no tag>");
        EXPECT_EQ(field->text(), "desert");
        EXPECT_EQ(swatch->colour(), (ColourSwatch::Colour{255, 255, 128}));
        for (ListItem* item = list->firstItem(); item; item = item->next)
            if (item->label == "rock detail")
                list->selectItem(item, false);
        field->setText("dunes");
        ui_->click(swatch);
        EXPECT_EQ(swatch->colour(), (ColourSwatch::Colour{10, 200, 30}));
        dialog->press(1);
    });
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->title(), "Automatic Detail Texturing");
        edited = cells(view);
        dialog->press(1);
    });
    editor->runCommand(DetailMapCommand::NewFromTerrain);
    ASSERT_EQ(dialogs_.colourRequests.size(), 1u);
    EXPECT_EQ(dialogs_.colourRequests[0], (std::array<uint8_t, 3>{255, 255, 128}));

    EXPECT_EQ(headers, (std::vector<std::string>{"Terrain Type", "Detail Texture"}));
    ASSERT_EQ(shown.size(), 16u);
    const std::pair<std::string, std::string> expected[16] = {
        {"dwarf depth media", "<no tag>"},
        {"human depth media", "<no tag>"},
        {"giant depth media", "<no tag>"},
        {"deeper than giant depth media", "<no tag>"},
        {"sloped", "<no tag>"},
        {"steep", "<no tag>"},
        {"grass", "grass detail"},
        {"desert", "<no tag>"},
        {"rocky", "<no tag>"},
        {"marsh", "grass detail"},
        {"snow", "<no tag>"},
        {"forest", "grass detail"},
        {"loathing special", "<no tag>"},
        {"unused", "<no tag>"},
        {"walking impassible", "<no tag>"},
        {"flying impassible", "<no tag>"}};
    for (size_t t = 0; t < 16; ++t)
        EXPECT_EQ(shown[t], expected[t]) << t;
    ASSERT_EQ(edited.size(), 16u);
    EXPECT_EQ(edited[7].second, "rock detail");

    // The map: every vertex its terrain type + 1; entries 1..16 from the rows.
    const DetailMap& map = editor->detailMap();
    const Mesh& mesh = editor->mesh();
    for (uint32_t y = 0; y < mesh.height; ++y)
        for (uint32_t x = 0; x < mesh.width; ++x)
            ASSERT_EQ(map.vertex[size_t(y) * map.width + x], mesh.terrainType(x, y) + 1)
                << x << "," << y;
    const std::array<DetailMapEditing::TerrainRow, 16> defaults = defaultTerrainRows();
    for (int t = 0; t < 16; ++t) {
        const DetailPaletteEntry& entry = map.palette[size_t(t) + 1];
        // What the dialog showed is what the entry refers to: a texture of that name, or
        // none for "<no tag>".
        const std::string& shownTexture = edited[size_t(t)].second;
        if (shownTexture == "<no tag>") {
            EXPECT_EQ(entry.textureId, kNoDetailTexture) << t;
        } else {
            TagEntry* texture = codexFindTag(kGroupDetailTexture, entry.textureId);
            ASSERT_NE(texture, nullptr) << t;
            EXPECT_EQ(codexGetHeader(texture).nameString(), shownTexture) << t;
        }
        if (t == 7) {
            EXPECT_EQ(entry.textureId, makeTagCode("rock"));
            EXPECT_EQ(entry.description, "dunes");
            EXPECT_EQ(editor->highlightTable()[8], colour(10, 200, 30));
            continue;
        }
        EXPECT_EQ(entry.description, kTerrainTypeNames[t]) << t;
        EXPECT_EQ(editor->highlightTable()[size_t(t) + 1], defaults[size_t(t)].colour) << t;
    }
    EXPECT_EQ(editor->highlightTable()[0], colour(9, 8, 7));
    EXPECT_EQ(editor->highlightTable()[17], colour(9, 8, 7));
    EXPECT_EQ(editor->paletteRowText(8), " 008 ~ |idunes|p (rock detail)");
    // No palette row points at a texture that is not there.
    for (int i = 0; i < kDetailPaletteSize; ++i)
        EXPECT_EQ(editor->paletteRowText(i).find("<not found>"), std::string::npos) << i;
    EXPECT_TRUE(editor->toolActive());
    EXPECT_TRUE(editor->isModified());
    // The new map is one step: undone, the loaded map is back and nothing is modified.
    ui_->key('Z', kModControl);
    EXPECT_EQ(editor->detailMap().vertex, before.vertex);
    EXPECT_EQ(editor->detailMap().palette, before.palette);
    EXPECT_FALSE(editor->isModified());
}

TEST_F(DetailMapCommands, FromTerrainWritesOnlyTexturesThatExistAndThoseChosen) {
    // The saved tag, read back: no entry names a texture the game folder lacks, except
    // what the user chose in the dialog (all of the choices exist).
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    ui_->script([&] { dynamic_cast<OkCancelDialog*>(topModal())->press(1); });
    editor->runCommand(DetailMapCommand::NewFromTerrain);
    ASSERT_TRUE(editor->isModified());
    ASSERT_EQ(editor->saveCommand(), 1);
    const std::string path = game_ + "local/detail maps/sample hills";
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    DetailMap saved;
    HighlightTable colours{};
    ASSERT_TRUE(
        readDetailMap(payload.data(), payload.size(), header.version, saved, colours, error))
        << error;
    int references = 0;
    for (int i = 0; i < kDetailPaletteSize; ++i) {
        const uint32_t id = saved.palette[size_t(i)].textureId;
        if (id == kNoDetailTexture)
            continue;
        ++references;
        EXPECT_NE(codexFindTag(kGroupDetailTexture, id), nullptr)
            << i << ": '" << tagCodeString(id) << "'";
    }
    // "grass" and the entries the loaded map already had beyond the terrain types.
    EXPECT_GT(references, 0);
    EXPECT_EQ(saved.palette[7].textureId, makeTagCode("gras"));
    for (int t : {0, 1, 2, 3, 4, 5, 7, 8, 10})
        EXPECT_EQ(saved.palette[size_t(t) + 1].textureId, kNoDetailTexture) << t;
}

TEST_F(DetailMapCommands, WithoutAMapOnlyFromTerrainIsOfferedAndItMakesOne) {
    // The mesh's detail map tag made for a mesh of another size: it is not used.
    const std::string path = game_ + "local/detail maps/sample hills";
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    DetailMap other;
    other.reset(32, 32);
    ASSERT_TRUE(
        writeTagFileBytes(path, header, writeDetailMap(other, defaultHighlightTable()), error))
        << error;
    codexReloadFolder(game_);
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->hasMap());
    for (DetailMapCommand command :
         {DetailMapCommand::ImportVertex, DetailMapCommand::ExportVertex,
          DetailMapCommand::ImportTriangle, DetailMapCommand::ExportTriangle,
          DetailMapCommand::ImportHighlightClut})
        EXPECT_FALSE(editor->commandEnabled(command)) << int(command);
    EXPECT_TRUE(editor->commandEnabled(DetailMapCommand::NewFromTerrain));
    ui_->script([] { dynamic_cast<OkCancelDialog*>(topModal())->press(1); });
    editor->runCommand(DetailMapCommand::NewFromTerrain);
    EXPECT_TRUE(editor->hasMap());
    EXPECT_TRUE(editor->toolActive());
    EXPECT_TRUE(editor->detailTextures());
    EXPECT_TRUE(editor->commandEnabled(DetailMapCommand::ExportVertex));
    EXPECT_EQ(editor->detailMap().vertex[0], editor->mesh().terrainType(0, 0) + 1);
    EXPECT_TRUE(editor->isModified());
    // The first map is one step too: undone, there is no map and nothing to save.
    editor->setFocus(kFocusProgram);
    ui_->key('Z', kModControl);
    EXPECT_FALSE(editor->hasMap());
    EXPECT_FALSE(editor->toolActive());
    EXPECT_FALSE(editor->commandEnabled(DetailMapCommand::ExportVertex));
    EXPECT_FALSE(editor->isModified());
    ui_->key('Y', kModControl);
    EXPECT_TRUE(editor->hasMap());
    EXPECT_TRUE(editor->toolActive());
    EXPECT_EQ(editor->detailMap().vertex[0], editor->mesh().terrainType(0, 0) + 1);
    EXPECT_TRUE(editor->isModified());
}

TEST_F(DetailMapCommands, ExportedVertexAndTriangleDetailReadByImageMagickAndImportedBack) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    const DetailMap original = editor->detailMap();
    for (const auto& [command, grid, title, name] :
         {std::tuple{DetailMapCommand::ExportVertex, "vertex", "Export Per-Vertex Details",
                     "hills landscape vertex detail"},
          std::tuple{DetailMapCommand::ExportTriangle, "triangle", "Export Per-Triangle Details",
                     "hills landscape triangle detail"}}) {
        dialogs_.answerPath(work_ / (std::string(grid) + ".png"), 1); // "PNG Image"
        editor->runCommand(command);
        ASSERT_FALSE(dialogs_.requests.empty());
        EXPECT_EQ(dialogs_.requests.back().title, title);
        EXPECT_EQ(dialogs_.requests.back().fileName, name);
        ASSERT_TRUE(fs::exists(work_ / (std::string(grid) + ".png"))) << grid;
        if (test::haveCommand("identify")) {
            const test::CommandResult identified = test::runCommand(
                "identify -format '%w %h %[type]' " + test::shellQuote(work_ / grid) + ".png");
            EXPECT_EQ(identified.output.substr(0, 8), "512 512 ") << identified.output;
        }
    }
    EXPECT_FALSE(editor->isModified());

    // Paint over some of both maps, then import both images: the map comes back, and no
    // "Partial Success" is shown (any box would fail the test).
    editor->editing().fill(10, 10, DetailGrid::Vertex, 5, true);
    editor->editing().fill(10.2, 31.5, DetailGrid::Triangle, 6, true);
    ASSERT_NE(editor->detailMap().vertex, original.vertex);
    for (const auto& [command, grid, title] :
         {std::tuple{DetailMapCommand::ImportVertex, "vertex", "Import Per-Vertex Details"},
          std::tuple{DetailMapCommand::ImportTriangle, "triangle",
                     "Import Per-Triangle Details"}}) {
        dialogs_.answerPath(work_ / (std::string(grid) + ".png"));
        editor->runCommand(command);
        EXPECT_EQ(dialogs_.requests.back().title, title);
    }
    EXPECT_EQ(editor->detailMap().vertex, original.vertex);
    EXPECT_EQ(editor->detailMap().triangle, original.triangle);
    EXPECT_EQ(editor->detailMap().layers, original.layers);
    EXPECT_TRUE(editor->isModified());
    // Each import is one step: undoing both gives back the filled map.
    EXPECT_EQ(editor->editing().history().size(), 4u);
    // The image's palette (the highlight colours) is kept for new maps: 128 of them.
    const auto [kept, count] = tableOf(kHighlightTableFile);
    EXPECT_EQ(count, 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(colour(kept[3 * i], kept[3 * i + 1], kept[3 * i + 2]),
                  editor->highlightTable()[size_t(i)])
            << i;
}

TEST_F(DetailMapCommands, AnImportLeavesProtectedValuesUnlessTheLastStrokeStartedWithShift) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    // An image of value 1 everywhere, over a map of values 1 and 2 with entry 2 protected.
    DetailMap ones = editor->detailMap();
    std::fill(ones.vertex.begin(), ones.vertex.end(), 1);
    Image image;
    std::string error;
    ASSERT_TRUE(
        exportDetailImage(ones, DetailGrid::Vertex, editor->highlightTable(), image, error));
    ASSERT_TRUE(writeImageFile(work_ / "ones.png", image, error)) << error;
    const std::vector<uint8_t> original = editor->detailMap().vertex;
    const auto two = std::find(original.begin(), original.end(), 2);
    ASSERT_NE(two, original.end());
    const size_t at = size_t(two - original.begin());
    const double x = double(at % editor->detailMap().width),
                 y = double(at / editor->detailMap().width);
    editor->editing().map().palette[2].isProtected = true;
    // A stroke of value 2 over a 2 changes nothing but the Shift state it started with.
    Brush brush;
    brush.radius = 0.2;
    brush.value = 2;
    const struct {
        const char* stroke; // none, or started with or without Shift
        bool overwritten;
    } cases[] = {{"none", false}, {"without Shift", false}, {"with Shift", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stroke);
        if (std::string(c.stroke) != "none") {
            editor->editing().beginStroke(x, y, brush, std::string(c.stroke) == "with Shift");
            editor->editing().endStroke();
        }
        dialogs_.answerPath(work_ / "ones.png");
        editor->runCommand(DetailMapCommand::ImportVertex);
        const std::vector<uint8_t>& now = editor->detailMap().vertex;
        EXPECT_EQ(now[at], c.overwritten ? 1 : 2);
        EXPECT_EQ(std::count(now.begin(), now.end(), 2),
                  c.overwritten ? 0 : std::count(original.begin(), original.end(), 2));
    }
}

TEST_F(DetailMapCommands, ImportsThatCannotBeTakenSayWhyAndChangeNothing) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    const DetailMap original = editor->detailMap();
    std::string error;
    auto image = [&](const char* name, uint32_t w, uint32_t h, PixelFormat format) {
        Image made = Image::make(w, h, format);
        if (format == PixelFormat::Paletted)
            made.paletteCount = 256;
        EXPECT_TRUE(writeImageFile(work_ / name, made, error)) << error;
        return work_ / name;
    };
    work_.write("garbage.png", std::string("not an image at all"));
    const struct {
        DetailMapCommand command;
        std::string path, message;
    } cases[] = {
        {DetailMapCommand::ImportVertex, image("small.png", 100, 60, PixelFormat::Paletted),
         "The image must be 512 x 512 pixels (8 pixels for each of the mesh's 64 x 64 cells); "
         "this one is 100 x 60."},
        {DetailMapCommand::ImportTriangle, image("small.png", 100, 60, PixelFormat::Paletted),
         "The image must be 512 x 512 pixels (8 pixels for each of the mesh's 64 x 64 cells: "
         "its 63 x 63 quads of two triangles each, and a last row and column left empty); "
         "this one is 100 x 60."},
        {DetailMapCommand::ImportVertex, image("rgb.png", 512, 512, PixelFormat::Rgb),
         "Image must be 8-bit paletted or greyscale."},
        {DetailMapCommand::ImportVertex, work_ / "garbage.png", "Unable to read the file '"},
        {DetailMapCommand::ImportVertex, work_ / "missing.png", "Unable to read the file '"},
    };
    for (const auto& c : cases) {
        dialogs_.answerPath(c.path);
        ui_->answer("OK");
        ui_->boxes.clear();
        editor->runCommand(c.command);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.path;
        EXPECT_EQ(ui_->boxes[0].title, "Error");
        EXPECT_EQ(ui_->boxes[0].text.rfind(c.message, 0), 0u) << ui_->boxes[0].text;
        EXPECT_EQ(editor->detailMap().vertex, original.vertex);
        EXPECT_FALSE(editor->isModified());
    }

    // A block that is not one value: the most frequent wins and the user is told.
    Image mixed;
    ASSERT_TRUE(
        exportDetailImage(original, DetailGrid::Vertex, editor->highlightTable(), mixed, error));
    mixed.pixels[0] = 3; // one pixel of the top-right vertex's block
    ASSERT_TRUE(writeImageFile(work_ / "mixed.png", mixed, error)) << error;
    dialogs_.answerPath(work_ / "mixed.png");
    ui_->answer("OK");
    ui_->boxes.clear();
    editor->runCommand(DetailMapCommand::ImportVertex);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Partial Success");
    EXPECT_EQ(ui_->boxes[0].text,
              "The map wasn't 100% perfect, so please carefully check the results.");
    EXPECT_EQ(editor->detailMap().vertex, original.vertex);

    // An export that cannot be written says so.
    dialogs_.answerPath(work_ / "no such folder/x.png");
    ui_->answer("OK");
    ui_->boxes.clear();
    editor->runCommand(DetailMapCommand::ExportVertex);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_EQ(ui_->boxes[0].text.rfind("Unable to write the image", 0), 0u) << ui_->boxes[0].text;
}

TEST_F(DetailMapCommands, ImportHighlightClutKeeps128ColoursAndSaysWhenAFileFails) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    // Sixteen colours: entry i is (10i, 255 - 10i, 3i); the rest become black.
    std::vector<uint8_t> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.insert(sixteen.end(), {uint8_t(10 * i), uint8_t(255 - 10 * i), uint8_t(3 * i)});
    ASSERT_TRUE(saveColorTable(work_ / "sixteen.act", sixteen.data(), 16));
    dialogs_.answerPath(work_ / "sixteen.act");
    editor->runCommand(DetailMapCommand::ImportHighlightClut);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].fileName, "colors");
    ASSERT_EQ(dialogs_.requests[0].filters.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].filters[0].name, "Adobe Color Table");
    EXPECT_EQ(dialogs_.requests[0].filters[0].pattern, "*.act");
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(editor->highlightTable()[size_t(i)],
                  i < 16 ? colour(uint8_t(10 * i), uint8_t(255 - 10 * i), uint8_t(3 * i))
                         : colour(0, 0, 0))
            << i;
    EXPECT_TRUE(editor->isModified());
    const auto [kept, count] = tableOf(kHighlightTableFile);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + 48), sixteen);
    EXPECT_EQ(fs::file_size(kHighlightTableFile), 772u);

    // A file that is no colour table: named in the message; nothing changes.
    editor->setModified(false);
    work_.write("broken.act", std::string(100, '\0'));
    dialogs_.answerPath(work_ / "broken.act");
    ui_->answer("OK");
    editor->runCommand(DetailMapCommand::ImportHighlightClut);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_NE(ui_->boxes[0].text.find("broken.act"), std::string::npos) << ui_->boxes[0].text;
    EXPECT_EQ(editor->highlightTable()[1], colour(10, 245, 3));
    EXPECT_FALSE(editor->isModified());

    // The table can be written neither beside the program ("res" is a file here) nor in
    // the user's configuration folder (a file too): the colours are taken all the same
    // and the user is told which file was not written.
    fs::remove_all("res");
    work_.write("res", std::string("a file"));
    work_.write("config", std::string("a file"));
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keepConfig = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", (work_ / "config").c_str(), 1);
    dialogs_.answerPath(work_ / "sixteen.act");
    ui_->answer("OK");
    ui_->boxes.clear();
    editor->runCommand(DetailMapCommand::ImportHighlightClut);
    oldConfig ? setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_NE(ui_->boxes[0].text.find("dtex.act'"), std::string::npos) << ui_->boxes[0].text;
    EXPECT_TRUE(editor->isModified());
}

// The palette list row of an entry, double-clicked as the user does.
void doubleClickEntry(test::UiHarness& ui, DetailMapEditor* editor, int index) {
    RowView* list = editor->paletteList();
    list->relayout();
    const Rect row = list->rowRect(index);
    ASSERT_FALSE(row.empty()) << index;
    ui.doubleClickAt(row.left + 20, row.top + 2);
}

// Every change the user can make in the detail map editor's windows (the view, its context
// menu, the "Brush List", the attributes dialog, the automatic texturing dialog and the
// file dialogs of the imports) is one step of its one history. Undone one by one (by
// Control+Z, in the view and in the list in turn) each gives back the state before it;
// all undone, the save writes the very bytes the tag held; redone (Control+Y and
// Control+Shift+Z), the save writes what the edited save wrote. The "*" follows the saved
// state both ways.
TEST_F(DetailMapCommands, EveryChangeFromEveryWindowIsOneStepOfOneHistory) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    test::aimAtMeshMiddle(editor);
    editor->selectEntry(3);
    editor->setFocus(kFocusProgram);
    const std::string path = game_ + "local/detail maps/sample hills";
    const std::vector<uint8_t> original = test::readFileBytes(path);
    ASSERT_FALSE(original.empty());
    auto state = [&] { return writeDetailMap(editor->detailMap(), editor->highlightTable()); };

    // Images to import: a pattern unlike any map below, with colours of their own.
    DetailMap pattern;
    pattern.reset(editor->detailMap().width, editor->detailMap().height);
    for (size_t i = 0; i < pattern.vertex.size(); ++i)
        pattern.vertex[i] = uint8_t(i * 7 % 20);
    for (size_t i = 0; i < pattern.triangle.size(); ++i)
        pattern.triangle[i] = uint8_t(i * 5 % 30);
    HighlightTable colours = defaultHighlightTable();
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    std::string error;
    for (const auto& [grid, name] : {std::pair{DetailGrid::Vertex, "vertex.png"},
                                     std::pair{DetailGrid::Triangle, "triangle.png"}}) {
        Image image;
        ASSERT_TRUE(exportDetailImage(pattern, grid, colours, image, error)) << error;
        ASSERT_TRUE(writeImageFile(work_ / name, image, error)) << error;
    }
    std::vector<uint8_t> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.insert(sixteen.end(), {uint8_t(10 * i), uint8_t(3 * i), uint8_t(255 - 10 * i)});
    ASSERT_TRUE(saveColorTable(work_ / "sixteen.act", sixteen.data(), 16));

    const std::function<void()> inView = [&] { editor->setFocus(kFocusProgram); };
    const std::function<void()> inList = [&] { editor->paletteList()->setFocus(kFocusProgram); };
    auto menu = [&](const char* item) {
        ui_->choose(item);
        ui_->clickAt(editor->client().left + 100, editor->client().top + 200, 1);
    };
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a stroke in the view", [&] { test::strokeOnView(*ui_, editor, 20, 20, 40, 20); }},
        {"a stroke of triangles",
         [&] {
             ui_->key(kKeyF1 + 4);
             test::strokeOnView(*ui_, editor, 20, 30, 40, 30);
             ui_->key(kKeyF1 + 4);
         }},
        {"a fill with Alt",
         [&] {
             const auto [x, y] = test::screenOfVertex(editor, 32, 45);
             ui_->keyDown(kKeyAlt);
             ui_->clickAt(x, y);
             ui_->keyUp(kKeyAlt);
         }},
        {"'=' in the view",
         [&] {
             inView();
             ui_->key('=');
         }},
        {"'-' in the brush list",
         [&] {
             editor->selectEntry(1);
             inList();
             ui_->key('-');
         }},
        {"Delete in the brush list clears the entry",
         [&] {
             inList();
             ui_->key(kKeyDelete);
         }},
        {"the attributes dialog of entry 5",
         [&] {
             ui_->script([&] {
                 auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
                 ASSERT_NE(dialog, nullptr);
                 auto* list = childOf<ListView>(dialog);
                 auto* scale = childOf<TextField>(dialog, "Scale");
                 auto* field = childOf<TextField>(dialog, "Description");
                 ASSERT_TRUE(list && scale && field);
                 for (ListItem* item = list->firstItem(); item; item = item->next)
                     if (item->label == "rock detail")
                         list->selectItem(item, false);
                 // Both fields take typing, as the user types.
                 field->setFocus(kFocusProgram);
                 field->selectAll();
                 ui_->type("cliffs");
                 EXPECT_EQ(field->text(), "cliffs");
                 scale->setFocus(kFocusProgram);
                 scale->selectAll();
                 ui_->type("64");
                 EXPECT_EQ(scale->text(), "64");
                 ui_->click(childOf<ColourSwatch>(dialog));
                 dialog->press(1);
             });
             dialogs_.answerColour(7, 77, 177);
             doubleClickEntry(*ui_, editor, 5);
         }},
        {"the highlight colour of entry 0",
         [&] {
             ui_->answer("OK");
             dialogs_.answerColour(1, 2, 3);
             doubleClickEntry(*ui_, editor, 0);
         }},
        {"New Detail Map (Blank)", [&] { menu("New Detail Map (Blank)"); }},
        {"New Detail Map (From Terrain)",
         [&] {
             // The menu is modal first: OK once the dialog is.
             bool pressed = false;
             ui_->beforePump = [&] {
                 if (auto* dialog = dynamic_cast<OkCancelDialog*>(topModal()); dialog && !pressed) {
                     pressed = true;
                     dialog->press(1);
                 }
             };
             menu("New Detail Map (From Terrain)");
             ui_->beforePump = nullptr;
             EXPECT_TRUE(pressed);
         }},
        {"Import Vertex Detail",
         [&] {
             dialogs_.answerPath(work_ / "vertex.png");
             menu("Import Vertex Detail");
         }},
        {"Import Triangle Detail",
         [&] {
             dialogs_.answerPath(work_ / "triangle.png");
             menu("Import Triangle Detail");
         }},
        {"Import Highlight CLUT",
         [&] {
             dialogs_.answerPath(work_ / "sixteen.act");
             menu("Import Highlight CLUT");
         }},
    };
    const size_t count = std::size(changes);
    std::vector<std::vector<uint8_t>> states{state()};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const size_t steps = editor->editing().history().size();
        change.make();
        EXPECT_EQ(editor->editing().history().size(), steps + 1);
        EXPECT_NE(state(), states.back());
        EXPECT_TRUE(editor->isModified());
        // The step alone: undone and redone in place.
        const std::vector<uint8_t> made = state();
        ui_->key('Z', kModControl);
        EXPECT_EQ(state(), states.back());
        ui_->key('Y', kModControl);
        EXPECT_EQ(state(), made);
        states.push_back(made);
    }
    ASSERT_EQ(editor->saveCommand(), 1);
    EXPECT_FALSE(editor->isModified());
    const std::vector<uint8_t> edited = test::readFileBytes(path);
    EXPECT_NE(edited, original);

    // All undone, in the view and in the list in turn: the loaded state.
    for (size_t i = count; i > 0; --i) {
        SCOPED_TRACE(changes[i - 1].what);
        (i % 2 ? inView : inList)();
        ui_->key('Z', kModControl);
        EXPECT_EQ(state(), states[i - 1]);
        EXPECT_TRUE(editor->isModified());
    }
    ASSERT_EQ(editor->saveCommand(), 1);
    EXPECT_EQ(test::readFileBytes(path), original);

    // All redone, with both redo keys: the edited state.
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(changes[i].what);
        (i % 2 ? inView : inList)();
        ui_->key(i % 2 ? 'Y' : 'Z', i % 2 ? kModControl : kModControl | kModShift);
        EXPECT_EQ(state(), states[i + 1]);
        EXPECT_TRUE(editor->isModified());
    }
    ASSERT_EQ(editor->saveCommand(), 1);
    EXPECT_EQ(test::readFileBytes(path), edited);
    // Back and forth to the saved state: the "*" comes and goes with it.
    ui_->key('Z', kModControl);
    EXPECT_TRUE(editor->isModified());
    EXPECT_NE(std::string(editor->title()).find('*'), std::string::npos);
    ui_->key('Y', kModControl);
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(std::string(editor->title()).find('*'), std::string::npos);
}

TEST_F(DetailMapCommands, TheScaleOfTheAttributesDialogRefusesValuesOutOfRange) {
    DetailMapEditor* editor = openHills();
    ASSERT_NE(editor, nullptr);
    const int start = editor->detailMap().palette[5].scale;
    for (const char* typed : {"0", "257", "999", ""}) {
        SCOPED_TRACE(std::string("'") + typed + "'");
        ui_->script([&] {
            auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
            ASSERT_NE(dialog, nullptr);
            auto* scale = childOf<TextField>(dialog, "Scale");
            ASSERT_NE(scale, nullptr);
            scale->setText(typed);
            ui_->boxes.clear();
            ui_->answer("OK");
            dialog->press(1);
            ASSERT_EQ(ui_->boxes.size(), 1u);
            EXPECT_EQ(ui_->boxes[0].title, "Error");
            EXPECT_EQ(ui_->boxes[0].text, "\"Scale:\" must be a number from 1 to 256.");
            // Still open, the field back to the entry's scale.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(scale->text(), std::to_string(start));
            dialog->press(0);
        });
        doubleClickEntry(*ui_, editor, 5);
        EXPECT_EQ(editor->detailMap().palette[5].scale, start);
        EXPECT_FALSE(editor->isModified());
    }
    // Typed and entered: the field itself refuses, in the same words.
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        auto* scale = childOf<TextField>(dialog, "Scale");
        ASSERT_NE(scale, nullptr);
        scale->setFocus(kFocusProgram);
        scale->selectAll();
        ui_->type("300");
        ui_->boxes.clear();
        ui_->answer("OK");
        ui_->key(kKeyEnter);
        ASSERT_EQ(ui_->boxes.size(), 1u);
        EXPECT_EQ(ui_->boxes[0].text, "\"Scale:\" must be a number from 1 to 256.");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(scale->text(), std::to_string(start));
        dialog->press(0);
    });
    doubleClickEntry(*ui_, editor, 5);
    EXPECT_EQ(editor->detailMap().palette[5].scale, start);
    // In range, it is the entry's scale.
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        childOf<TextField>(dialog, "Scale")->setText("256");
        dialog->press(1);
    });
    doubleClickEntry(*ui_, editor, 5);
    EXPECT_EQ(editor->detailMap().palette[5].scale, 256);
    EXPECT_TRUE(editor->isModified());
    // "=" at the top of the range beeps and changes nothing.
    editor->selectEntry(5);
    editor->setFocus(kFocusProgram);
    const size_t steps = editor->editing().history().size();
    ui_->key('=');
    EXPECT_EQ(editor->detailMap().palette[5].scale, 256);
    EXPECT_EQ(editor->editing().history().size(), steps);
}

} // namespace
} // namespace kel
