// The detail map editor's commands that make or replace a map as a whole: "New Detail Map
// (From Terrain)" with its "Automatic Detail Texturing" dialog, the export and import of
// vertex and triangle detail as images, and "Import Highlight CLUT". The map work itself
// is editors/detailmapedit's; this file asks the user, reports and refreshes the window.
#include "editors/windows/detailmapeditor.h"

#include <array>
#include <string>
#include <vector>

#include "base/fileutil.h"
#include "editors/windows/detailattributes.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"
#include "ui/dialog.h"
#include "ui/filedialogs.h"
#include "ui/messagebox.h"
#include "ui/rowmodel.h"
#include "ui/rowview.h"

namespace kel {

namespace {

constexpr int kTerrainTypes = 16;

void errorBox(const std::string& text) {
    messageBox("Error", text.c_str(), {"OK"});
}

// The name a detail texture id is shown by: its tag's name, or "<no tag>" for none or a
// tag that does not exist.
std::string textureLabel(uint32_t id) {
    if (id != kNoDetailTexture)
        if (TagEntry* entry = codexFindTag(kGroupDetailTexture, id))
            return codexGetHeader(entry).nameString();
    return "<no tag>";
}

// The dialog's rows: terrain type and the detail texture it will get.
class TerrainRows : public IndexedRows {
  public:
    explicit TerrainRows(const std::array<DetailAttributes, kTerrainTypes>& rows)
        : IndexedRows(kTerrainTypes), rows_(rows) {}
    std::string label(RowId row) const override { return kTerrainTypeNames[indexOf(row)]; }
    bool hasCells(RowId) const override { return true; }
    std::string cellText(RowId row, int32_t column) const override {
        return column == 0 ? label(row) : textureLabel(rows_[size_t(indexOf(row))].textureId);
    }

  private:
    const std::array<DetailAttributes, kTerrainTypes>& rows_;
};

// "Automatic Detail Texturing": one row per terrain type with the detail texture it will
// get, from the default table. Activating a row edits it with the attributes dialog.
class AutomaticTexturingDialog : public OkCancelDialog {
  public:
    AutomaticTexturingDialog() : OkCancelDialog("Automatic Detail Texturing", 448, 320) {
        // Rows whose default texture is not in the game folder start with none: the
        // dialog shows what the map will refer to.
        const std::array<DetailMapEditing::TerrainRow, 16> defaults =
            withFoundTextures(defaultTerrainRows());
        for (int t = 0; t < kTerrainTypes; ++t)
            rows[size_t(t)] = {defaults[size_t(t)].textureId, defaults[size_t(t)].colour,
                               defaults[size_t(t)].description};
        view_ = new RowView(kListTable | kListHeader, kEnabled | kVisible, this, &model_);
        view_->setTitle("Terrain Types");
        view_->setSortable(false);
        const Rect content = contentRect();
        view_->setFrame(content);
        view_->addViewColumn("Terrain Type", 220, 0, false);
        view_->addViewColumn("Detail Texture", content.width() - 220, 0, false);
        view_->rowActivated.connect([this](RowId row) { editRow(TerrainRows::indexOf(row)); },
                                    this);
        view_->relayout();
    }
    ~AutomaticTexturingDialog() override { view_->setModel(nullptr); }

    // Opens the attributes dialog for a row; OK there changes the row.
    void editRow(int t) {
        if (t < 0 || t >= kTerrainTypes)
            return;
        if (editDetailAttributes(rows[size_t(t)]))
            view_->invalidateClient();
    }

    std::array<DetailAttributes, kTerrainTypes> rows;

  private:
    TerrainRows model_{rows};
    RowView* view_ = nullptr;
};

// The name proposed for a detail image: the landscape collection's, made safe as a file
// name (a tag name may hold '/').
std::string detailImageName(const std::string& collectionName, DetailGrid grid) {
    return safeExportName(
        collectionName + (grid == DetailGrid::Vertex ? " vertex detail" : " triangle detail"), 255);
}

} // namespace

void DetailMapEditor::paletteChanged() {
    resolvePalette();
    // The rows stay the same 128; their text and tint change.
    paletteList_->rowsChanged();
    paletteList_->invalidateClient();
    invalidateClient();
}

bool DetailMapEditor::writeHighlightFile() {
    std::string error;
    if (saveHighlightTable(editing_.highlight(), error))
        return true;
    errorBox("The highlight colours were not kept for new detail maps: " + error + ".");
    return false;
}

void DetailMapEditor::newFromTerrain() {
    auto* dialog = new AutomaticTexturingDialog;
    const int result = dialog->run();
    const std::array<DetailAttributes, kTerrainTypes> chosen = dialog->rows;
    dialog->close(0);
    if (result != 1)
        return;
    std::array<DetailMapEditing::TerrainRow, 16> rows;
    for (int t = 0; t < kTerrainTypes; ++t)
        rows[size_t(t)] = {chosen[size_t(t)].textureId, chosen[size_t(t)].colour,
                           chosen[size_t(t)].description};
    // A new map starts from the program's highlight table; the rows then colour their
    // entries. What the dialog showed is what is written: a texture gone while it was
    // open is no reference either.
    HighlightTable highlight{};
    loadHighlightTable(highlightTableLoadPath(), highlight);
    endStroke();
    showNewMap(editing_.newFromTerrain(mesh_, withFoundTextures(rows), highlight));
}

void DetailMapEditor::exportDetail(DetailGrid grid) {
    const DetailMap& map = editing_.map();
    // Refused before the dialog: no name is asked for an image that cannot be written.
    if (const std::string problem = detailImageSizeProblem(map.width, map.height);
        !problem.empty()) {
        errorBox(problem);
        return;
    }
    std::string path = detailImageName(collectionName_, grid);
    if (!saveFileDialog(grid == DetailGrid::Vertex ? "Export Per-Vertex Details"
                                                   : "Export Per-Triangle Details",
                        path, kImageFiles))
        return;
    Image image;
    std::string error;
    if (!exportDetailImage(map, grid, editing_.highlight(), image, error) ||
        !writeImageFile(path, image, error))
        errorBox("Unable to write the image: " + error);
}

void DetailMapEditor::importDetail(DetailGrid grid) {
    std::string path = detailImageName(collectionName_, grid);
    if (!openFileDialog(grid == DetailGrid::Vertex ? "Import Per-Vertex Details"
                                                   : "Import Per-Triangle Details",
                        path, kImageFiles))
        return;
    Image image;
    std::string error;
    if (!readImageFile(path, image, error)) {
        errorBox("Unable to read the file " + error);
        return;
    }
    DetailChange change;
    bool partial = false;
    const bool paletted = image.format == PixelFormat::Paletted;
    endStroke();
    if (!editing_.importImage(image, grid, change, partial, error)) {
        errorBox(error);
        return;
    }
    mapChanged(change);
    // A greyscale image brings no colours: the highlight table stays as it was.
    if (paletted)
        writeHighlightFile();
    if (partial)
        messageBox("Partial Success",
                   "The map wasn't 100% perfect, so please carefully check "
                   "the results.",
                   {"OK"});
}

void DetailMapEditor::importHighlightClut() {
    std::string path = "colors";
    if (!openFileDialog(nullptr, path, kColorTableFiles))
        return;
    HighlightTable table;
    int count = 0;
    std::string error;
    if (!readColorTableFile(path, table, count, error)) {
        errorBox(error + ".");
        return;
    }
    mapChanged(editing_.setHighlightTable(table));
    writeHighlightFile();
}

} // namespace kel
