/*
 * Implements the detail map editor window. readData loads the terrain mesh, its landscape
 * collection, its media waves and any detail map whose size fits, then builds per-chunk boxes and
 * texels. mapChanged is the one path by which edits from editing_ reach the view: it resolves
 * changed palette textures again, drops affected display lists and shaded textures, and updates
 * the modified mark. draw uploads dirty textures, chooses a full or coarse level per chunk by
 * distance, and records display lists when first needed. tick steps the camera at a fixed rate and
 * repaints only the water for waves. The ViewToggle table drives keys, menu items and flags alike.
 */
#include "editors/windows/detailmapeditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "base/wording.h"
#include "collections/collection.h"
#include "collections/collectionfile.h"
#include "editors/detailtexture.h"
#include "editors/windows/detailattributes.h"
#include "tagstore/taggroups.h"
#include "ui/dialog.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/listview.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/rowmodel.h"
#include "ui/rowview.h"
#include "ui/skin.h"
#include "ui/textfield.h"
#include "ui/view3dgl.h"

namespace kel {

namespace {

constexpr TagGroupCode kGroupMediaType = makeTagCode("medi");
// The camera and the media waves advance in fixed steps of one sixtieth of a second.
constexpr double kCameraStep = 1.0 / 60;
// Converts mesh height units to world units. Worked: a drawn height of 1024 becomes 2.0.
constexpr double kHeightUnit = 1.0 / 512;
constexpr double kFieldOfView = 60; // degrees, vertical
constexpr double kPi = 3.14159265358979323846;
// Where a cell is narrower than this on the screen (in pixels), the detail textures have
// blurred so far towards their means that the layers are baked into the chunk's texture
// instead of drawn, and the chunk is drawn with every second vertex; twice as far, with
// every fourth. Tints of highlighted entries are drawn at every distance.
constexpr double kDetailCellPixels = 8;

// Reads a whole tag's payload through the Codex.
bool readPayloadOf(TagEntry* entry, TagHeader& header, std::vector<uint8_t>& payload) {
    // The Codex opens the file and fills header. It is closed again whether or not the payload
    // reads.
    std::FILE* file = codexOpenForReading(entry, &header);
    if (!file)
        return false;
    const bool read = readTagPayload(file, header, payload);
    codexCloseReading(entry);
    return read;
}

} // namespace

// Gives null for no texture or for a tag that is not found. A texture it returns is handed back
// through releasePaletteTexture.
DetailTexture* acquirePaletteTexture(uint32_t textureId) {
    if (textureId == kNoDetailTexture)
        return nullptr;
    TagEntry* entry = codexFindTag(kGroupDetailTexture, textureId);
    return entry ? getDetailTexture(entry) : nullptr;
}

// A null texture is ignored, so entries without a texture can be released like any other.
void releasePaletteTexture(DetailTexture* texture) {
    if (texture)
        detailTextureCache().release(texture);
}

// One chunk of 32 x 32 vertices: its box for the frustum test, its terrain texture and
// the display lists of its terrain and its detail layers.
struct DetailMapEditor::Chunk {
    // x1 and y1 are clamped to the last vertex index, so a chunk at the far edge of the mesh can
    // have fewer quads than a full one.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // quads x0..x1-1, y0..y1-1
    Box3 box;
    bool hasMedia = false;
    // 8 texels per cell across 32 cells gives the 256-texel side.
    std::vector<uint8_t> texels; // own 256 x 256 RGB
    Texture texture;
    // Far away the layers are baked into the texels instead of drawn: the texels shaded by
    // them (made when first needed) and that texture.
    std::vector<uint8_t> shaded;
    Texture shadedTexture;
    // Both lists are recorded the first time they are drawn. layers is cleared whenever the
    // palette, the flags or this chunk's cells change, and terrain is kept.
    DisplayList terrain, layers;
    // Every second and every fourth vertex, with skirts: for chunks farther away.
    std::array<DisplayList, 2> coarse;
    bool near = true;  // this frame: drawn in full with its layers
    uint32_t step = 1; // this frame: the vertex step, 1 when near
    // Worked: a full chunk has 32 * 32 = 1024 quads. These are counted into renderedQuads_ for
    // every chunk in the view.
    uint64_t quads() const { return uint64_t(x1 - x0) * (y1 - y0); }
};

// The palette list's rows: one per entry, id = index + 1.
class PaletteRows : public IndexedRows {
  public:
    // There is one row per palette entry. The row text and look are read from the editor at paint
    // time, so the editor only has to call rowsChanged or invalidateClient.
    explicit PaletteRows(DetailMapEditor* editor)
        : IndexedRows(kDetailPaletteSize), editor_(editor) {}
    std::string label(RowId row) const override { return editor_->paletteRowText(indexOf(row)); }
    std::string cellText(RowId row, int32_t) const override { return label(row); }
    RowLook look(RowId row) const override {
        RowLook look;
        const int index = indexOf(row);
        const DetailPaletteEntry& entry = editor_->detailMap().palette[size_t(index)];
        if (entry.highlighted) {
            // The row shows the highlight colour; its text stands out against it, however
            // dark the colour is.
            const Rgb& c = editor_->highlightTable()[size_t(index)];
            look.fill[0] = c.r;
            look.fill[1] = c.g;
            look.fill[2] = c.b;
            // Alpha 255 makes the row fill opaque.
            look.fill[3] = 255;
        }
        // The icon, painted by paintIcon, marks protected entries.
        look.hasIcon = entry.isProtected;
        return look;
    }

  private:
    DetailMapEditor* editor_;
};

// The palette list starts hidden. readData's layoutPalette shows it once toolActive_ is known.
// Registering as a Codex listener routes tag changes to codexChanged.
DetailMapEditor::DetailMapEditor(TagEntry* entry) : TagEditor(entry) {
    rows_ = std::make_unique<PaletteRows>(this);
    paletteList_ = new RowView(kListIconIndent | kListDarkGround, kEnabled, this, rows_.get());
    paletteList_->setTitle("Brush List");
    paletteList_->setSortable(false);
    // Five filled rectangles around the icon cell's centre, all in one gold colour.
    paletteList_->paintIcon = [](RowId, const Rect& rect) {
        // The protected mark: a small padlock-like block.
        const int32_t cx = rect.left + rect.width() / 2, cy = rect.top + rect.height() / 2;
        fillRect({cx - 4, cy - 1, cx + 4, cy + 5}, 230, 190, 60, 255);
        fillRect({cx - 3, cy - 5, cx - 1, cy - 1}, 230, 190, 60, 255);
        fillRect({cx + 1, cy - 5, cx + 3, cy - 1}, 230, 190, 60, 255);
        fillRect({cx - 1, cy - 6, cx + 1, cy - 4}, 230, 190, 60, 255);
    };
    paletteList_->selectionChanged.connect(
        [this](RowView* view) {
            std::vector<RowId> selected;
            rows_->selectedRows(selected);
            // An empty selection leaves currentEntry_ on the entry it had.
            if (!selected.empty())
                currentEntry_ = PaletteRows::indexOf(selected.front());
            (void)view;
            invalidateClient();
        },
        this);
    paletteList_->rowActivated.connect([this](RowId row) { editEntry(PaletteRows::indexOf(row)); },
                                       this);
    paletteList_->deleteRequested.connect(
        [this](RowView*) {
            // Delete clears the current entry, but entry 0 is never cleared this way.
            if (currentEntry_ > 0)
                clearEntry(currentEntry_);
        },
        this);
    paletteList_->setVisible(false);
    addFlags(kFocusable);
    codexAddListener(this);
}

// The listener is dropped first, so no Codex change arrives while teardown is under way. The list
// is told to drop its model, which rows_ owns, before rows_ is destroyed.
DetailMapEditor::~DetailMapEditor() {
    codexDropListener(this);
    releaseTextures();
    if (paletteList_)
        paletteList_->setModel(nullptr);
}

// Textures are released when the window closes. releaseTextures nulls each pointer, so the
// destructor's second call releases nothing twice.
void DetailMapEditor::closed() {
    releaseTextures();
    TagEditor::closed();
}

void DetailMapEditor::releaseTextures() {
    for (DetailTexture*& texture : textures_) {
        releasePaletteTexture(texture);
        texture = nullptr;
    }
}

// Returns 1 on success, or 0 or loadFailed's result on failure. The steps run in order: mesh,
// collection, waves, detail map, palette, heights, chunks, then view. Each later step reads what
// the earlier ones set.
int DetailMapEditor::readData(std::FILE* file, TagHeader& header) {
    const std::string name = header.nameString();
    std::vector<uint8_t> payload;
    if (!readPayload(file, header, payload))
        return 0;
    std::string error;
    if (!readMesh(payload.data(), payload.size(), header.version, mesh_, error))
        return loadFailed("Codex", error);
    // Worked: with a chunk side of 32, a mesh 256 vertices wide gives 8 blocks across; integer
    // division drops any remainder.
    widthBlocks_ = mesh_.width / kTerrainChunkSide;
    heightBlocks_ = mesh_.height / kTerrainChunkSide;

    // The landscape collection textures the terrain; the mesh cannot be shown without it.
    TagEntry* landscape = codexFindTag(kGroupCollection, mesh_.landscapeCollection);
    if (!landscape)
        return loadFailed("Codex", "its landscape collection '" +
                                       tagCodeString(mesh_.landscapeCollection) +
                                       "' was not found");
    TagHeader collectionHeader;
    std::FILE* collectionFile = codexOpenForReading(landscape, &collectionHeader);
    Collection collection;
    // The collection is read only if the file opened, and closed only in that case.
    const bool collectionRead =
        collectionFile && readCollection(collectionFile, collectionHeader, collection, true, error);
    if (collectionFile)
        codexCloseReading(landscape);
    if (!collectionRead)
        return loadFailed("Codex", "its landscape collection could not be read: " +
                                       (collectionFile ? error : codexReadError()));
    collectionName_ = collectionHeader.nameString();
    collectionId_ = mesh_.landscapeCollection;

    // The waves are reset, so a mesh whose media type is not found, or does not read, animates
    // with default waves.
    waves_ = MediaWaves{};
    if (TagEntry* media = codexFindTag(kGroupMediaType, mesh_.mediaType)) {
        TagHeader mediaHeader;
        std::vector<uint8_t> mediaPayload;
        if (readPayloadOf(media, mediaHeader, mediaPayload))
            readMediaWaves(mediaPayload.data(), mediaPayload.size(), waves_);
    }

    HighlightTable highlight{};
    loadHighlightTable(highlightTableLoadPath(), highlight);
    mapOfOtherSize_ = false;
    bool loaded = false;
    // The detail map tag is looked up under the same id as the landscape collection. A read
    // failure or a size mismatch is only logged, and loading goes on with a blank map.
    if (TagEntry* dmap = codexFindTag(kGroupDetailMap, mesh_.landscapeCollection)) {
        TagHeader mapHeader;
        std::vector<uint8_t> mapPayload;
        DetailMap map;
        // The map's own colours, if it has any, overwrite this copy of the program's table.
        HighlightTable table = highlight;
        if (!readPayloadOf(dmap, mapHeader, mapPayload) ||
            !readDetailMap(mapPayload.data(), mapPayload.size(), mapHeader.version, map, table,
                           error)) {
            logMessage(0, "Codex", "'%s': its detail map was not read: %s\n", name.c_str(),
                       error.c_str());
        } else if (!detailMapFitsMesh(map, mesh_)) {
            // Remembered so that save asks before replacing the existing tag.
            mapOfOtherSize_ = true;
            logMessage(0, "Codex", "'%s': its detail map is %u x %u, the mesh %u x %u: ignored\n",
                       name.c_str(), map.width, map.height, mesh_.width, mesh_.height);
        } else {
            editing_.setMap(std::move(map), table);
            loaded = true;
        }
    }
    // Without a usable map, a blank map of the mesh's size is set. This gives editing_.map() a
    // palette and layers of the mesh's size to read.
    if (!loaded) {
        DetailMap blank;
        blank.reset(mesh_.width, mesh_.height);
        editing_.setMap(std::move(blank), highlight, false);
    }
    // The tool and the detail textures start on only when a real map was loaded.
    toolActive_ = loaded;
    detailTextures_ = loaded;
    highlighting_ = false;
    paletteShown_ = true;
    resolvePalette();
    rows_->rowsChanged();

    // Heights are stored row by row. Worked: on a mesh 257 wide, vertex (3, 2) is at index 2*257 +
    // 3 = 517.
    gridHeights_.resize(size_t(mesh_.width) * mesh_.height);
    for (uint32_t y = 0; y < mesh_.height; ++y)
        for (uint32_t x = 0; x < mesh_.width; ++x)
            gridHeights_[size_t(y) * mesh_.width + x] =
                float(mesh_.drawnHeight(x, y) * kHeightUnit);
    // buildChunks reads gridHeights_ for its boxes, so the heights must be filled first.
    buildChunks(collection);
    if (blackChunks_ > 0)
        logMessage(0, "Codex", "'%s': %s drawn black\n", name.c_str(),
                   countText(uint64_t(blackChunks_), "chunk is", "chunks are").c_str());

    // The region bounds the camera. resetView keeps the camera inside it, and layoutPalette shows
    // or hides the list now that toolActive_ is set.
    region_ = terrainRegion(ground(), kFieldOfView);
    resetView();
    layoutPalette();
    return 1;
}

// Puts back the default camera, moved into the region and above the ground, and repaints.
void DetailMapEditor::resetView() {
    camera_ = TerrainCamera{};
    const HeightGrid grid = ground();
    camera_.keepInside(region_, &grid);
    invalidateClient();
}

HeightGrid DetailMapEditor::ground() const {
    return {mesh_.width, mesh_.height, gridHeights_};
}

// Chunks are stored row by row, numbered cy * widthBlocks_ + cx. layersChangedIn, uploadChunk and
// the chunk log use this numbering to find a chunk and its neighbours.
void DetailMapEditor::buildChunks(const Collection& collection) {
    chunks_.clear();
    blackChunks_ = 0;
    std::string problem;
    for (uint32_t cy = 0; cy < heightBlocks_; ++cy)
        for (uint32_t cx = 0; cx < widthBlocks_; ++cx) {
            auto chunk = std::make_unique<Chunk>();
            chunk->x0 = cx * kTerrainChunkSide;
            chunk->y0 = cy * kTerrainChunkSide;
            chunk->x1 = std::min(chunk->x0 + kTerrainChunkSide, mesh_.width - 1);
            chunk->y1 = std::min(chunk->y0 + kTerrainChunkSide, mesh_.height - 1);
            // Low and high run over the chunk's vertices, both ends included.
            float low = 1e9f, high = -1e9f;
            for (uint32_t y = chunk->y0; y <= chunk->y1; ++y)
                for (uint32_t x = chunk->x0; x <= chunk->x1; ++x) {
                    const float h = gridHeights_[size_t(y) * mesh_.width + x];
                    low = std::min(low, h);
                    high = std::max(high, h);
                    chunk->hasMedia = chunk->hasMedia || isMediaCell(mesh_.cell(x, y));
                }
            if (chunk->hasMedia) {
                // Room for the waves.
                const float wave = std::fabs(waves_.heightAmplitude) * float(kHeightUnit) + 1;
                low -= wave;
                high += wave;
            }
            // World x is the negated grid x, so the box runs from -x1 to -x0, with a margin of 1
            // on x and z.
            chunk->box = {{-double(chunk->x1) - 1, low, double(chunk->y0) - 1},
                          {-double(chunk->x0) + 1, high, double(chunk->y1) + 1}};
            const uint32_t number = cy * widthBlocks_ + cx;
            // A chunk whose texels cannot be made is still added, counted in blackChunks_ and
            // logged.
            if (!chunkTexels(collection, number, chunk->texels, problem)) {
                ++blackChunks_;
                logMessage(0, "Codex", "'%s': chunk %u is drawn black: %s\n",
                           collectionName_.c_str(), number, problem.c_str());
            }
            chunks_.push_back(std::move(chunk));
        }
    // Needs waves_ and gridHeights_, which readData sets before calling buildChunks.
    findMediaBoxes();
}

// Builds one box per kMediaBlock square that holds at least one media cell. mediaScreenRect
// projects these boxes to find the part of the screen the waves can change.
void DetailMapEditor::findMediaBoxes() {
    mediaBoxes_.clear();
    // Does nothing until the heights have been built for the whole mesh.
    if (gridHeights_.size() < size_t(mesh_.width) * mesh_.height)
        return;
    // As far as the waves may carry a vertex.
    const Vec3 reach{std::fabs(waves_.xAmplitude), std::fabs(waves_.heightAmplitude) * kHeightUnit,
                     std::fabs(waves_.zAmplitude)};
    // Small blocks: their boxes follow the ground closely, so the part of the view they
    // cover is little more than the water.
    for (uint32_t by = 0; by < mesh_.height; by += kMediaBlock)
        for (uint32_t bx = 0; bx < mesh_.width; bx += kMediaBlock) {
            // The box starts inverted, so the first point sets both corners.
            Box3 box{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
            bool any = false;
            for (uint32_t y = by; y < std::min(by + kMediaBlock, mesh_.height); ++y)
                for (uint32_t x = bx; x < std::min(bx + kMediaBlock, mesh_.width); ++x) {
                    if (!isMediaCell(mesh_.cell(x, y)))
                        continue;
                    any = true;
                    // The vertex and its neighbours: every triangle it is a corner of.
                    for (uint32_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, mesh_.height - 1);
                         ++ny)
                        for (uint32_t nx = x > 0 ? x - 1 : 0;
                             nx <= std::min(x + 1, mesh_.width - 1); ++nx) {
                            // Unanimated positions; the reach added below covers the wave motion.
                            const Vec3 p = vertexPosition(nx, ny, false);
                            box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y),
                                       std::min(box.min.z, p.z)};
                            box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y),
                                       std::max(box.max.z, p.z)};
                        }
                }
            if (any)
                mediaBoxes_.push_back({box.min - reach, box.max + reach});
        }
}

// Gives the screen rectangle that holds every media box in the view, an empty rectangle when none
// is in view, or the whole view when a corner is at or behind the eye.
Rect DetailMapEditor::mediaScreenRect() const {
    if (mediaBoxes_.empty())
        return {};
    const Rect view = viewRect();
    const Mat4 m = multiply(perspective().matrix(), camera_.viewMatrix());
    const Frustum frustum = frustumFromMatrix(m);
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const Box3& box : mediaBoxes_) {
        if (classifyBox(frustum, box) == Visibility::Outside)
            continue;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                         corner & 4 ? box.max.z : box.min.z};
            double clip[4];
            // The matrix is stored column by column: clip[row] is row `row` of m multiplied by the
            // point (x, y, z, 1).
            for (int row = 0; row < 4; ++row)
                clip[row] = m[size_t(row)] * p.x + m[size_t(4 + row)] * p.y +
                            m[size_t(8 + row)] * p.z + m[size_t(12 + row)];
            // A corner at or behind the eye: the box may show anywhere in the view.
            if (!(clip[3] > 1e-6))
                return view;
            // Worked: clip x/w of -1 gives view.left and +1 gives view.right. Clip y/w of +1 gives
            // view.top, because screen y runs down.
            const double x = view.left + (clip[0] / clip[3] + 1) / 2 * view.width();
            const double y = view.top + (1 - clip[1] / clip[3]) / 2 * view.height();
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // left stays above right only when no corner was projected.
    if (left > right)
        return {}; // no water in view
    // Whole pixels that hold every covered one, and one more for the rasteriser's rounding.
    const auto edge = [&](double v, int32_t low, int32_t high) {
        return int32_t(std::clamp(v, double(low), double(high)));
    };
    // Worked: a left edge at 10.3 becomes floor(10.3) - 1 = 9, clamped into the view.
    const Rect r{edge(std::floor(left) - 1, view.left, view.right),
                 edge(std::floor(top) - 1, view.top, view.bottom),
                 edge(std::ceil(right) + 1, view.left, view.right),
                 edge(std::ceil(bottom) + 1, view.top, view.bottom)};
    return r.intersected(view);
}

// Clears the name and texture first, so a tag that is no longer found leaves the entry with no
// texture and no name.
void DetailMapEditor::resolveEntry(int index) {
    const size_t i = size_t(index);
    // The new reference first: a texture resolved again stays in the cache, unread.
    DetailTexture* previous = textures_[i];
    textures_[i] = nullptr;
    textureNames_[i].clear();
    const uint32_t id = editing_.map().palette[i].textureId;
    // resolvedIds_ lets mapChanged find the entries whose texture id has changed. textureDirty_
    // makes the next draw upload the texture.
    resolvedIds_[i] = id;
    if (id != kNoDetailTexture) {
        if (TagEntry* entry = codexFindTag(kGroupDetailTexture, id))
            textureNames_[i] = codexGetHeader(entry).nameString();
        textures_[i] = acquirePaletteTexture(id);
    }
    releasePaletteTexture(previous);
    textureDirty_[i] = true;
}

// Resolves every entry, whether or not its id changed, then drops every chunk's layer list.
void DetailMapEditor::resolvePalette() {
    for (int i = 0; i < kDetailPaletteSize; ++i)
        resolveEntry(i);
    layersChanged();
}

// Applies a DetailChange in a fixed order: existence, then palette, then chunks, then the modified
// mark. Every edit of editing_ is passed through here.
void DetailMapEditor::mapChanged(const DetailChange& change) {
    if (change.existence) {
        // A map that comes (a new one, or one redone) is painted with the tool and shown
        // with its detail textures, as a loaded one; without one there is nothing to paint.
        endStroke();
        // Both follow whether a map now exists.
        toolActive_ = detailTextures_ = editing_.hasMap();
        layoutPalette();
    }
    if (change.palette) {
        // Only entries whose texture id differs from the resolved one are resolved again. Text and
        // flag changes still refresh the rows.
        for (int i = 0; i < kDetailPaletteSize; ++i)
            if (editing_.map().palette[size_t(i)].textureId != resolvedIds_[size_t(i)])
                resolveEntry(i);
        rows_->rowsChanged();
        paletteList_->invalidateClient();
        layersChanged();
    }
    layersChangedIn(change.chunks);
    followHistory();
    invalidateClient();
}

// The window is marked modified if an edit is unrecorded, the history is not at its clean point,
// or the file on disk is newer.
void DetailMapEditor::followHistory() {
    // Another program's newer file keeps the mark: this window's version is not on disk.
    setModified(editing_.unrecorded() || !editing_.isClean() || diskIsNewer());
}

// Drops every chunk's layer display list. Shaded textures are kept, because the flags that call
// this do not change the detail means.
void DetailMapEditor::layersChanged() {
    for (auto& chunk : chunks_)
        chunk->layers.clear();
    invalidateClient();
}

void DetailMapEditor::layersChangedIn(const std::vector<uint32_t>& numbers) {
    for (uint32_t number : numbers) {
        // Chunk numbers past the end are skipped.
        if (number >= chunks_.size())
            continue;
        chunks_[number]->layers.clear();
        chunks_[number]->shaded.clear();
        // The shaded textures that border on this chunk's texels: its own, and those of the
        // chunks to its right and below.
        const uint32_t cx = number % widthBlocks_, cy = number / widthBlocks_;
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx)
                if (cx + dx < widthBlocks_ && cy + dy < heightBlocks_)
                    chunks_[size_t(cy + dy) * widthBlocks_ + cx + dx]->shadedTexture.release();
    }
    invalidateClient();
}

// Only entries whose texture came from this tag react. Content and tag changes mark the texture
// for upload on the next draw; other kinds of change only repaint.
void DetailMapEditor::codexChanged(CodexChange change, TagEntry* entry) {
    if (!entry)
        return;
    for (int i = 0; i < kDetailPaletteSize; ++i)
        if (textures_[size_t(i)] && textures_[size_t(i)]->entry == entry) {
            // A detail texture edited elsewhere shows here at once.
            if (change == CodexChange::ContentChanged || change == CodexChange::TagChanged)
                textureDirty_[size_t(i)] = true;
            invalidateClient();
        }
}

// Out of range gives an empty string. In range, the row shows the entry with its resolved tag
// name.
std::string DetailMapEditor::paletteRowText(int index) const {
    if (index < 0 || index >= kDetailPaletteSize)
        return {};
    return detailPaletteRowText(index, editing_.map().palette[size_t(index)],
                                textureNames_[size_t(index)]);
}

// Selects the row, whose id is index + 1, without extending the selection, and makes it current.
void DetailMapEditor::selectEntry(int index) {
    if (index < 0 || index >= kDetailPaletteSize)
        return;
    paletteList_->selectRow(PaletteRows::idOf(index), false);
    paletteList_->setCurrentRow(PaletteRows::idOf(index));
    currentEntry_ = index;
    invalidateClient();
}

// Flips the flag in the palette directly and repaints only the list. emitLayers does not read
// protection, so the view needs no change.
void DetailMapEditor::toggleProtected(int index) {
    if (index < 0 || index >= kDetailPaletteSize)
        return;
    editing_.map().palette[size_t(index)].isProtected =
        !editing_.map().palette[size_t(index)].isProtected;
    paletteList_->invalidateClient();
}

// The highlighted flag chooses the tint in emitLayers, so every layer list is dropped.
void DetailMapEditor::toggleHighlighted(int index) {
    if (index < 0 || index >= kDetailPaletteSize)
        return;
    editing_.map().palette[size_t(index)].highlighted =
        !editing_.map().palette[size_t(index)].highlighted;
    paletteList_->invalidateClient();
    layersChanged();
}

void DetailMapEditor::clearEntry(int index) {
    mapChanged(editing_.clearEntry(index));
}

// Entry 0 allows only its highlight colour to change; every other field is passed back unchanged.
// Other entries go through the attributes dialog, which shows a scale field for them.
void DetailMapEditor::editEntry(int index) {
    if (index < 0 || index >= kDetailPaletteSize)
        return;
    const DetailPaletteEntry& entry = editing_.map().palette[size_t(index)];
    const Rgb colour = editing_.highlight()[size_t(index)];
    if (index == 0) {
        messageBox("Message", "Index 0 is reserved, but you can edit the highlight color.", {"OK"});
        uint8_t rgb[3] = {colour.r, colour.g, colour.b};
        if (chooseColour(rgb))
            mapChanged(editing_.setEntry(0, entry.textureId, entry.description,
                                         Rgb{rgb[0], rgb[1], rgb[2]}, entry.scale));
        return;
    }
    DetailAttributes attributes{entry.textureId, colour, entry.description, entry.scale};
    if (!editDetailAttributes(attributes))
        return;
    // Worked: if the dialog returns no scale, entry.scale is kept.
    mapChanged(editing_.setEntry(index, attributes.textureId, attributes.description,
                                 attributes.colour, attributes.scale.value_or(entry.scale)));
}

void DetailMapEditor::setPaletteShown(bool shown) {
    paletteShown_ = shown;
    layoutPalette();
    invalidateClient();
}

// The list always takes kBrushListWidth at the right edge, at full height. It is visible only when
// the tool is active and the palette is shown.
void DetailMapEditor::layoutPalette() {
    const bool visible = toolActive_ && paletteShown_;
    paletteList_->setFrame(
        rectXYWH(client().width() - kBrushListWidth, 0, kBrushListWidth, client().height()));
    paletteList_->setVisible(visible);
}

void DetailMapEditor::resized() {
    // resized can arrive before the constructor has made the list.
    if (paletteList_)
        layoutPalette();
    TagEditor::resized();
}

Rect DetailMapEditor::viewRect() const {
    return client();
}

// The near plane is at 0.5. The far plane is at least 4096, or twice the region's greatest
// distance if that is larger.
Perspective DetailMapEditor::perspective() const {
    // The far plane reaches past the whole map from the camera's farthest place.
    return cameraPerspective(OrbitCamera(OrbitCamera::terrainLimits()), viewRect().width(),
                             viewRect().height(), 0.5, std::max(4096.0, 2 * region_.maxDistance),
                             kFieldOfView);
}

std::optional<Ray> DetailMapEditor::rayAt(int32_t x, int32_t y) const {
    const Rect view = viewRect();
    // The ray passes through the pixel's centre, relative to the view's corner.
    return viewRay(camera_.viewMatrix(), perspective().matrix(), view.width(), view.height(),
                   x - view.left + 0.5, y - view.top + 0.5);
}

// A hit on the ground is mirrored back into world x. A ray that reaches the sky falls back to the
// camera's target plane, or to nullopt if there is no ray.
std::optional<Vec3> DetailMapEditor::pointAt(int32_t x, int32_t y) const {
    if (const std::optional<GridPick> pick = pickAt(x, y))
        return Vec3{-pick->point.x, pick->point.y, pick->point.z};
    if (const std::optional<Ray> ray = rayAt(x, y))
        return pointOnTargetPlane(camera_.orbit(), *ray);
    return std::nullopt;
}

// Empty until readData has built the heights.
std::optional<GridPick> DetailMapEditor::pickAt(int32_t x, int32_t y) const {
    std::optional<Ray> ray = rayAt(x, y);
    if (!ray || gridHeights_.empty())
        return std::nullopt;
    // The terrain's x runs the other way in the world: mirror the ray into grid space.
    ray->origin.x = -ray->origin.x;
    ray->direction.x = -ray->direction.x;
    const HeightGrid grid{mesh_.width, mesh_.height, gridHeights_};
    return pickGridVertex(grid, *ray);
}

// brushX_ and brushY_ are grid x and grid row; pick->point.z holds the row. A pointer over the sky
// keeps the last position but sets brushOnMesh_ false.
void DetailMapEditor::updateBrushPosition(int32_t x, int32_t y) {
    const std::optional<GridPick> pick = pickAt(x, y);
    const bool wasOnMesh = brushOnMesh_;
    brushOnMesh_ = pick.has_value();
    if (pick) {
        brushX_ = pick->point.x;
        brushY_ = pick->point.z;
    }
    // The outline and the information text follow the pointer.
    if (toolActive_ && (brushOnMesh_ || wasOnMesh))
        invalidateClient();
}

// The chunk and quad counts are those of the last draw.
std::string DetailMapEditor::infoText() const {
    DetailViewInfo info;
    info.widthBlocks = widthBlocks_;
    info.heightBlocks = heightBlocks_;
    info.invisibleChunks = invisible_;
    info.partialChunks = partial_;
    info.fullChunks = full_;
    info.renderedQuads = renderedQuads_;
    info.wireframe = wireframe_;
    info.mediaAnimation = mediaAnimation_;
    info.toolActive = toolActive_;
    info.detailTextures = editing_.hasMap() && detailTextures_;
    info.highlighting = highlighting_;
    info.roundBrush = roundBrush_;
    info.vertexMode = vertexMode_;
    info.brushRadius = brushRadius_;
    // currentEntry_ is clamped nowhere here, so it must stay in 0..kDetailPaletteSize-1, as
    // selectEntry and the selection handler keep it.
    const DetailPaletteEntry& entry = editing_.map().palette[size_t(currentEntry_)];
    info.brushMaterial =
        entry.textureId == kNoDetailTexture || textureNames_[size_t(currentEntry_)].empty()
            ? "<none>"
            : textureNames_[size_t(currentEntry_)];
    info.brushScale = entry.scale;
    info.brushX = brushX_;
    info.brushY = brushY_;
    return detailInfoText(info);
}

// ---- Drawing ----

Vec3 DetailMapEditor::vertexPosition(uint32_t x, uint32_t y, bool animate) const {
    // World x is the negated grid x, the same mirror that pickAt and the brush outline undo. Only
    // media cells move, and only when animate is set.
    Vec3 p{-double(x), gridHeights_[size_t(y) * mesh_.width + x], double(y)};
    if (animate && isMediaCell(mesh_.cell(x, y))) {
        const MediaDisplacement d =
            mediaDisplacement(waves_, mediaTicks_, float(x), float(p.y / kHeightUnit), float(y));
        p.x -= d.across;
        p.y += d.height * kHeightUnit;
        p.z += d.along;
    }
    return p;
}

// Walks the chunk's quads in 4 x 4 blocks. While only part of the view is redrawn, animated blocks
// whose box, widened by the wave reach, lies outside that part are skipped.
template <typename Emit>
void DetailMapEditor::forEachQuad(const Chunk& chunk, bool animate, Emit emit) const {
    // The animated chunks are sent anew every frame: blocks outside the part being redrawn
    // are left out. Their boxes reach as far as the waves may carry a vertex.
    constexpr uint32_t kBlock = 4;
    const double reach =
        std::max({double(std::fabs(waves_.xAmplitude)), double(std::fabs(waves_.zAmplitude)),
                  std::fabs(waves_.heightAmplitude) * kHeightUnit});
    for (uint32_t by = chunk.y0; by < chunk.y1; by += kBlock)
        for (uint32_t bx = chunk.x0; bx < chunk.x1; bx += kBlock) {
            const uint32_t ex = std::min(bx + kBlock, chunk.x1);
            const uint32_t ey = std::min(by + kBlock, chunk.y1);
            if (animate && redrawnPart_) {
                double low = 1e300, high = -1e300;
                // Vertices of the block, both ends included, so the box covers every corner of its
                // quads.
                for (uint32_t y = by; y <= ey; ++y)
                    for (uint32_t x = bx; x <= ex; ++x) {
                        const double h = gridHeights_[size_t(y) * mesh_.width + x];
                        low = std::min(low, h);
                        high = std::max(high, h);
                    }
                // As in buildChunks, x is negated, so the box runs from -ex to -bx.
                const Box3 box{{-double(ex) - reach, low - reach, double(by) - reach},
                               {-double(bx) + reach, high + reach, double(ey) + reach}};
                if (classifyBox(*redrawnPart_, box) == Visibility::Outside)
                    continue;
            }
            for (uint32_t y = by; y < ey; ++y)
                for (uint32_t x = bx; x < ex; ++x)
                    emit(x, y);
        }
}

void DetailMapEditor::emitTerrain(const Chunk& chunk, bool animate) const {
    // Texture coordinates: 8 texels per cell; with the bordered texture the chunk's own
    // texels start one texel in.
    const double side = nonPowerOfTwo_ ? 257.0 : 256.0;
    const double offset = nonPowerOfTwo_ ? 1.0 : 0.0;
    glBegin(GL_TRIANGLES);
    forEachQuad(chunk, animate, [&](uint32_t x, uint32_t y) {
        // Two triangles per quad, each with three corner offsets.
        const QuadTriangles quad = quadTriangles(x, y);
        for (const auto& triangle : quad.corner)
            for (const QuadCorner& c : triangle) {
                const uint32_t vx = x + c.dx, vy = y + c.dy;
                glTexCoord2d((offset + 8.0 * (vx - chunk.x0)) / side,
                             (offset + 8.0 * (vy - chunk.y0)) / side);
                const Vec3 p = vertexPosition(vx, vy, animate);
                glVertex3d(p.x, p.y, p.z);
            }
    });
    glEnd();
}

void DetailMapEditor::emitCoarseTerrain(const Chunk& chunk, uint32_t step) const {
    // Every step-th vertex in each direction (the chunk's far edge always included), and a
    // skirt hanging from each edge so that no sky shows through where a finer chunk meets it.
    constexpr double skirt = 3;
    const double side = nonPowerOfTwo_ ? 257.0 : 256.0;
    const double offset = nonPowerOfTwo_ ? 1.0 : 0.0;
    std::vector<uint32_t> xs, ys;
    // Worked: step 4 over 0..32 gives 0, 4, ..., 28, then 32. Over 0..31 it gives 0, 4, ..., 28,
    // then 31.
    for (uint32_t x = chunk.x0; x < chunk.x1; x += step)
        xs.push_back(x);
    xs.push_back(chunk.x1);
    for (uint32_t y = chunk.y0; y < chunk.y1; y += step)
        ys.push_back(y);
    ys.push_back(chunk.y1);
    auto vertex = [&](uint32_t x, uint32_t y, double drop) {
        glTexCoord2d((offset + 8.0 * (x - chunk.x0)) / side,
                     (offset + 8.0 * (y - chunk.y0)) / side);
        const Vec3 p = vertexPosition(x, y, false);
        glVertex3d(p.x, p.y - drop, p.z);
    };
    glBegin(GL_TRIANGLES);
    for (size_t j = 0; j + 1 < ys.size(); ++j)
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const uint32_t x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
            // Two triangles per coarse cell, in the same winding for both.
            vertex(x0, y0, 0), vertex(x0, y1, 0), vertex(x1, y1, 0);
            vertex(x0, y0, 0), vertex(x1, y1, 0), vertex(x1, y0, 0);
        }
    // Each edge gets quads reaching down 3 units from the surface.
    auto skirtAlong = [&](bool alongX, uint32_t fixed, const std::vector<uint32_t>& at) {
        for (size_t i = 0; i + 1 < at.size(); ++i) {
            const uint32_t a = at[i], b = at[i + 1];
            auto v = [&](uint32_t t, double drop) {
                alongX ? vertex(t, fixed, drop) : vertex(fixed, t, drop);
            };
            v(a, 0), v(b, 0), v(b, skirt);
            v(a, 0), v(b, skirt), v(a, skirt);
        }
    };
    skirtAlong(true, chunk.y0, xs);
    skirtAlong(true, chunk.y1, xs);
    skirtAlong(false, chunk.x0, ys);
    skirtAlong(false, chunk.x1, ys);
    glEnd();
}

// Each quad holds two words, one per triangle. Each word has up to three layers: a 3-bit corner
// mask in bits 3k..3k+2 and a 7-bit palette value in bits 9+7k..15+7k. Worked: mask 5 and value 12
// at k=0 add the triangle to pass 12, with corners 0 and 2 opaque.
void DetailMapEditor::emitLayers(const Chunk& chunk, bool animate) const {
    // One pass per palette entry: every triangle layer of that entry, opaque at the
    // vertices of its mask and transparent at the others.
    struct Corner {
        uint32_t x, y;
        // opaque is the mask bit for this corner of the triangle.
        bool opaque;
    };
    std::array<std::vector<Corner>, kDetailPaletteSize> passes;
    forEachQuad(chunk, animate, [&](uint32_t x, uint32_t y) {
        const QuadTriangles quad = quadTriangles(x, y);
        for (int t = 0; t < 2; ++t) {
            const uint32_t word = editing_.map().layers[(size_t(y) * mesh_.width + x) * 2 + t];
            for (int k = 0; k < 3; ++k) {
                const uint32_t mask = (word >> (3 * k)) & 7;
                const uint32_t value = (word >> (9 + 7 * k)) & 127;
                // A layer with no corners set, or with value 0, draws nothing.
                if (!mask || !value)
                    continue;
                for (int corner = 0; corner < 3; ++corner) {
                    const QuadCorner& c = quad.corner[t][corner];
                    passes[value].push_back({x + c.dx, y + c.dy, ((mask >> corner) & 1) != 0});
                }
            }
        }
    });
    for (int value = 1; value < kDetailPaletteSize; ++value) {
        const std::vector<Corner>& corners = passes[size_t(value)];
        if (corners.empty())
            continue;
        const DetailPaletteEntry& entry = editing_.map().palette[size_t(value)];
        const bool tint = highlighting_ && entry.highlighted;
        const Texture* texture = glTextures_[size_t(value)].get();
        // With highlighting off, a pass needs detail textures switched on and a texture uploaded
        // for its entry.
        if (!tint && (!detailTextures_ || !texture))
            continue;
        double du = 0, dv = 0;
        if (tint) {
            glDisable(GL_TEXTURE_2D);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glEnable(GL_TEXTURE_2D);
            texture->bind();
            // The detail texture darkens or lightens the terrain under it.
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            // Worked: a scale of 8 on a 256-texel texture repeats the texture every 32 cells.
            du = double(entry.scale) / std::max(1, texture->width);
            dv = double(entry.scale) / std::max(1, texture->height);
        }
        const Rgb& colour = editing_.highlight()[size_t(value)];
        glBegin(GL_TRIANGLES);
        for (const Corner& c : corners) {
            const float a = c.opaque ? 1.f : 0.f;
            if (tint)
                glColor4f(colour.r / 255.f, colour.g / 255.f, colour.b / 255.f, a * 0.6f);
            else
                glColor4f(a, a, a, a);
            glTexCoord2d(c.x * du, c.y * dv);
            const Vec3 p = vertexPosition(c.x, c.y, animate);
            glVertex3d(p.x, p.y, p.z);
        }
        glEnd();
    }
    // Leaves texturing off for the wireframe and outline passes that follow.
    glDisable(GL_TEXTURE_2D);
}

void DetailMapEditor::emitBrushOutline() const {
    // The brush's edge laid on the terrain, over everything so that hills never hide it.
    auto heightAt = [&](double gx, double gy) {
        // Points beyond the mesh take the height of the nearest edge.
        gx = std::clamp(gx, 0.0, double(mesh_.width - 1));
        gy = std::clamp(gy, 0.0, double(mesh_.height - 1));
        const uint32_t x0 = std::min(uint32_t(gx), mesh_.width - 1);
        const uint32_t y0 = std::min(uint32_t(gy), mesh_.height - 1);
        const uint32_t x1 = std::min(x0 + 1, mesh_.width - 1);
        const uint32_t y1 = std::min(y0 + 1, mesh_.height - 1);
        const double fx = gx - x0, fy = gy - y0;
        auto h = [&](uint32_t x, uint32_t y) { return gridHeights_[size_t(y) * mesh_.width + x]; };
        // Bilinear mix. Worked: at fx = 0.25, fy = 0, the height is 0.75*h(x0, y0) + 0.25*h(x1,
        // y0).
        return (h(x0, y0) * (1 - fx) + h(x1, y0) * fx) * (1 - fy) +
               (h(x0, y1) * (1 - fx) + h(x1, y1) * fx) * fy;
    };
    const double r = brushRadius_;
    std::vector<std::pair<double, double>> points;
    if (roundBrush_) {
        // The round brush is a circle of 64 points.
        constexpr int segments = 64;
        for (int i = 0; i < segments; ++i) {
            const double angle = 2 * M_PI * i / segments;
            points.emplace_back(brushX_ + r * std::cos(angle), brushY_ + r * std::sin(angle));
        }
    } else {
        constexpr int steps = 16; // per side, so that the edge follows the ground
        // The first corner is repeated, so side 3 can read corner 4.
        const double corners[5][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}, {-r, -r}};
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < steps; ++i) {
                const double t = double(i) / steps;
                points.emplace_back(
                    brushX_ + corners[side][0] + (corners[side + 1][0] - corners[side][0]) * t,
                    brushY_ + corners[side][1] + (corners[side + 1][1] - corners[side][1]) * t);
            }
    }
    // With the depth test off, hills never hide the outline; it is switched back on for later
    // passes.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 230, 90, 255);
    glBegin(GL_LINE_LOOP);
    for (const auto& [gx, gy] : points)
        glVertex3d(-gx, heightAt(gx, gy) + 0.05, gy);
    glEnd();
    glEnable(GL_DEPTH_TEST);
}

// Made only when first needed, from the current detail means. Clearing chunk.shaded forces it to
// be made again.
const std::vector<uint8_t>& DetailMapEditor::shadedTexels(Chunk& chunk) {
    if (chunk.shaded.empty())
        chunk.shaded = shadeChunkTexels(chunk.texels, editing_.map(), chunk.x0, chunk.y0, chunk.x1,
                                        chunk.y1, detailMeans_);
    return chunk.shaded;
}

void DetailMapEditor::uploadChunk(Chunk& chunk, bool shaded) {
    // The chunk's number is found by a linear search of chunks_. uploadChunk needs it to find the
    // neighbours.
    const uint32_t number =
        uint32_t(std::find_if(chunks_.begin(), chunks_.end(),
                              [&](const auto& c) { return c.get() == &chunk; }) -
                 chunks_.begin());
    auto texelsOf = [&](Chunk& c) -> const std::vector<uint8_t>* {
        return shaded ? &shadedTexels(c) : &c.texels;
    };
    Texture& texture = shaded ? chunk.shadedTexture : chunk.texture;
    if (nonPowerOfTwo_) {
        const uint32_t cx = number % widthBlocks_, cy = number / widthBlocks_;
        auto at = [&](uint32_t x, uint32_t y) {
            return texelsOf(*chunks_[size_t(y) * widthBlocks_ + x]);
        };
        // The 257-texel texture adds a border taken from the chunks above, to the left and
        // diagonally above-left. In shaded mode, those neighbours' shaded texels are made as
        // needed.
        const std::vector<uint8_t> rgb = borderedChunkTexture(
            *texelsOf(chunk), cy > 0 ? at(cx, cy - 1) : nullptr, cx > 0 ? at(cx - 1, cy) : nullptr,
            cx > 0 && cy > 0 ? at(cx - 1, cy - 1) : nullptr);
        texture.setImage(rgb.data(), Texture::kRgb, 257, 257, true, false);
    } else {
        texture.setImage(texelsOf(chunk)->data(), Texture::kRgb, 256, 256, true, false);
    }
    // Clamping stops edge texels from blending with the opposite side of the chunk.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads the entry's texture. It also updates the mean used for far shading, and drops every
// shaded chunk texture when that mean changes.
void DetailMapEditor::uploadDetailTexture(int index) {
    const size_t i = size_t(index);
    textureDirty_[i] = false;
    const DetailTexture* shared = textures_[i];
    // The layers' display lists hold the texture's name; a new name needs new lists.
    for (auto& chunk : chunks_)
        chunk->layers.clear();
    const bool usable =
        shared && shared->data.image.width > 0 && !shared->data.image.pixels.empty();
    // Far away its layers shade the terrain by its mean, baked into the chunks' texels.
    const std::optional<DetailMean> mean =
        usable ? std::optional(detailTextureMean(shared->data.image)) : std::nullopt;
    // Any chunk may bake this entry into its texels, so a changed mean clears them all.
    if (mean != detailMeans_[i]) {
        detailMeans_[i] = mean;
        for (auto& chunk : chunks_) {
            chunk->shaded.clear();
            chunk->shadedTexture.release();
        }
    }
    if (!usable) {
        // With no usable image, the GL texture is dropped. emitLayers then skips the entry unless
        // it is tinted.
        glTextures_[i].reset();
        return;
    }
    if (!glTextures_[i])
        glTextures_[i] = std::make_unique<Texture>();
    const RgbImage& image = shared->data.image;
    glTextures_[i]->setImage(image.pixels.data(), Texture::kRgb, int32_t(image.width),
                             int32_t(image.height), true, true);
}

// Overrides the panel fill with nothing.
void DetailMapEditor::drawBackground() {
    // The view covers the whole client (in the overview too): no panel to paint over.
}

void DetailMapEditor::draw() {
    if (!beginDraw(true))
        return;
    int32_t screenWidth = 0, screenHeight = 0;
    screenSize(screenWidth, screenHeight);
    // Checked each frame, before any chunk texture of the frame is uploaded.
    nonPowerOfTwo_ = hasNonPowerOfTwo();
    for (int i = 0; i < kDetailPaletteSize; ++i)
        if (textureDirty_[size_t(i)])
            uploadDetailTexture(i);

    const Perspective projection = perspective();
    const Mat4 view = camera_.viewMatrix();
    const Frustum frustum = frustumFromMatrix(multiply(projection.matrix(), view));
    const float sky[4] = {0.32f, 0.42f, 0.55f, 1};
    // Where the view shows now: smaller, elsewhere, in the window overview. The palette
    // list covers the right of it: nothing is drawn under it.
    const Rect onScreen = overviewRectFor(this, viewRect());
    Rect visible = onScreen;
    if (paletteList_ && paletteList_->isVisible())
        visible.right =
            std::min(visible.right, overviewRectFor(paletteList_, paletteList_->frame()).left);
    // visible clips the 3-D drawing so that nothing is drawn under the palette list.
    beginView3d(onScreen, screenHeight, projection.matrix(), view, sky, &visible);
    // Only the part being redrawn shows anything new (a step of the media waves redraws
    // little of the view): chunks outside it are counted but not drawn.
    const Rect redrawn = currentClip().intersected(visible).intersected(onScreen);
    Frustum redrawnFrustum = frustum;
    // When only part of the view is redrawn, a second frustum is narrowed to that part so that
    // chunks outside it can be skipped.
    if (redrawn != onScreen && !redrawn.empty())
        redrawnFrustum = frustumFromMatrix(
            multiply(partOfViewMatrix(onScreen.width(), onScreen.height(),
                                      redrawn.left - onScreen.left, redrawn.top - onScreen.top,
                                      redrawn.right - onScreen.left, redrawn.bottom - onScreen.top),
                     multiply(projection.matrix(), view)));
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The filled passes sit a little behind the wireframe's lines.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    // These counters describe this frame and feed infoText.
    invisible_ = partial_ = full_ = 0;
    renderedQuads_ = 0;
    // Layers are drawn only with a map, and only when textures or highlighting show.
    const bool drawLayers = editing_.hasMap() && (detailTextures_ || highlighting_);
    std::vector<Chunk*> shown;
    const Vec3 eye = camera_.eye();
    // Pixels per vertex spacing at distance 1.
    const double focal = viewRect().height() / (2 * std::tan(projection.fovY * M_PI / 360));
    // Worked: a 600-pixel view with a 60° field gives focal = 600/(2 tan 30°) ≈ 519.6 and
    // detailDistance ≈ 65.
    const double detailDistance = focal / kDetailCellPixels;
    for (auto& owned : chunks_) {
        Chunk& chunk = *owned;
        // Near chunks are drawn in full with their detail layers; far ones coarse, unless
        // highlighting (seen at every distance) or their media waves need every vertex.
        const Vec3 centre = (chunk.box.min + chunk.box.max) * 0.5;
        // The distance is to the chunk's bounding sphere, and is 0 when the eye is inside it.
        const double distance =
            std::max(0.0, length(centre - eye) - length(chunk.box.max - chunk.box.min) / 2);
        chunk.near =
            highlighting_ || (mediaAnimation_ && chunk.hasMedia) || distance <= detailDistance;
        // Worked: with detailDistance 65, a chunk 100 away is drawn at step 2, and one 200 away at
        // step 4.
        chunk.step = chunk.near ? 1 : distance <= 2 * detailDistance ? 2 : 4;
        const Visibility visibility = classifyBox(frustum, chunk.box);
        if (visibility == Visibility::Outside) {
            ++invisible_;
            continue;
        }
        // Chunks in the view are counted even when they lie outside the redrawn part.
        ++(visibility == Visibility::Inside ? full_ : partial_);
        renderedQuads_ += chunk.quads();
        if (!redrawn.empty() && classifyBox(redrawnFrustum, chunk.box) != Visibility::Outside)
            shown.push_back(&chunk);
    }
    // Set only during draw, for forEachQuad's culling of animated blocks; null when the whole view
    // is redrawn.
    redrawnPart_ = redrawn != onScreen ? &redrawnFrustum : nullptr;
    // Terrain.
    glEnable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    for (Chunk* chunk : shown) {
        const bool animate = mediaAnimation_ && chunk->hasMedia;
        // Far chunks with their layers baked in, when the layers show.
        const bool shaded = !chunk->near && drawLayers && detailTextures_;
        Texture& texture = shaded ? chunk->shadedTexture : chunk->texture;
        // Name 0 means the texture has not been uploaded, or was released by layersChangedIn or
        // uploadDetailTexture.
        if (!texture.name)
            uploadChunk(*chunk, shaded);
        texture.bind();
        // Animated chunks are emitted afresh each frame and never recorded.
        if (animate) {
            emitTerrain(*chunk, true);
            continue;
        }
        if (!chunk->near) {
            DisplayList& list = chunk->coarse[chunk->step == 2 ? 0 : 1];
            if (!list.recorded()) {
                list.beginRecording();
                emitCoarseTerrain(*chunk, chunk->step);
                list.endRecording();
            }
            list.draw();
            continue;
        }
        if (!chunk->terrain.recorded()) {
            chunk->terrain.beginRecording();
            emitTerrain(*chunk, false);
            chunk->terrain.endRecording();
        }
        chunk->terrain.draw();
    }
    glDisable(GL_TEXTURE_2D);
    // Detail layers over it, the same triangles at the same depth.
    if (drawLayers) {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        for (Chunk* chunk : shown) {
            // Far chunks already have their layers baked into the shaded texture.
            if (!chunk->near)
                continue;
            const bool animate = mediaAnimation_ && chunk->hasMedia;
            if (animate) {
                emitLayers(*chunk, true);
                continue;
            }
            if (!chunk->layers.recorded()) {
                chunk->layers.beginRecording();
                emitLayers(*chunk, false);
                chunk->layers.endRecording();
            }
            chunk->layers.draw();
        }
        glDepthMask(GL_TRUE);
        // Restores the usual blend function; emitLayers may have left another one set.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (wireframe_) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor4ub(20, 20, 20, 255);
        for (Chunk* chunk : shown) {
            // Animated chunks are emitted live here too, so the lines follow the waves.
            if (mediaAnimation_ && chunk->hasMedia) {
                emitTerrain(*chunk, true);
            } else {
                // The wireframe shows every cell, near or far.
                if (!chunk->terrain.recorded()) {
                    chunk->terrain.beginRecording();
                    emitTerrain(*chunk, false);
                    chunk->terrain.endRecording();
                }
                chunk->terrain.draw();
            }
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    // The outline is drawn only with the tool active and the pointer over the ground.
    if (toolActive_ && brushOnMesh_)
        emitBrushOutline();
    redrawnPart_ = nullptr;
    endView3d();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (showInfo_) {
        glColor4ub(255, 255, 255, 255);
        // The text is kept to the left of the brush list's width.
        drawText(infoText().c_str(), 0, kTextShadow | kTextMultiLine,
                 {6, 4, client().width() - kBrushListWidth, client().height()});
    }
    endDraw();
}

// ---- Input ----

bool DetailMapEditor::heldCameraKeys(TerrainKeys& keys) const {
    // Fills keys and gives true if any camera key is held. The focus test means only the window
    // that has the keyboard focus, or one of its children, moves its camera.
    keys = {};
    // Only the window with the keyboard moves its camera, and not while Control or the
    // command key is held (those keys are commands).
    Widget* focus = focusWidget();
    if (!focus || !isAncestorOf(focus) || isKeyDown(kKeyControl) || isKeyDown(kKeySuper))
        return false;
    keys.right = isKeyDown('X');
    keys.left = isKeyDown('Z');
    keys.forward = isKeyDown('W');
    keys.back = isKeyDown('S');
    keys.turnLeft = isKeyDown('A');
    keys.turnRight = isKeyDown('D');
    keys.orbitLeft = isKeyDown('Q');
    keys.orbitRight = isKeyDown('E');
    keys.closer = isKeyDown('C');
    keys.farther = isKeyDown('V');
    keys.pitchUp = isKeyDown('O');
    keys.pitchDown = isKeyDown('P');
    return keys.any();
}

// True only when a key is held and the camera actually moved.
bool DetailMapEditor::stepCamera() {
    TerrainKeys keys;
    if (!heldCameraKeys(keys) || !camera_.step(keys))
        return false;
    // However long the keys are held, the terrain stays in view.
    const HeightGrid grid = ground();
    camera_.keepInside(region_, &grid);
    return true;
}

void DetailMapEditor::tick() {
    // At most 8 steps per tick. Worked: 0.1 s since the last step gives 6 steps; after a pause of
    // more than 0.25 s, the clock restarts and no step is taken.
    const double now = uiClock();
    if (cameraClock_ < 0 || now - cameraClock_ > 0.25)
        cameraClock_ = now; // after a pause, no burst of catching-up steps
    bool moved = false;
    int steps = 0;
    const uint64_t phase = mediaTicks_ / 2; // the waves change every second tick
    while (now - cameraClock_ >= kCameraStep && steps < 8) {
        cameraClock_ += kCameraStep;
        ++steps;
        moved = stepCamera() || moved;
        // The wave ticks advance with the camera steps, so they run at the same fixed rate.
        if (mediaAnimation_)
            ++mediaTicks_;
    }
    const bool waving = mediaAnimation_ && !mediaBoxes_.empty() && isShown();
    // A camera move repaints the whole client. Waves alone repaint only the water's rectangle, and
    // only when the wave phase has changed.
    if (moved)
        invalidateClient();
    else if (waving && mediaTicks_ / 2 != phase)
        invalidate(mediaScreenRect());
    // The loop rests until the next camera step while a camera key is held, else until the
    // waves next change; otherwise until input comes.
    TerrainKeys keys;
    if (heldCameraKeys(keys))
        requestStepAt(cameraClock_ + kCameraStep);
    else if (waving && !mediaScreenRect().empty())
        requestStepAt(cameraClock_ + kCameraStep * double(mediaTicks_ % 2 ? 1 : 2));
    TagEditor::tick();
}

// One row per flag. The same row supplies the menu label, the key, when the toggle is enabled, and
// what flipping it redraws.
struct DetailMapEditor::ViewToggle {
    enum class When { Always, WithMap, WithTool };
    DetailMapCommand command;
    const char* label;
    int32_t key;       // the key that flips it
    bool keyNeedsTool; // the key works only with the detail map tool active
    When enabled;      // when its menu item (and key) is enabled
    // A pointer to the bool member that flip negates.
    bool DetailMapEditor::*flag;
    bool layers; // flipping it changes what the detail layers draw
};

std::span<const DetailMapEditor::ViewToggle> DetailMapEditor::viewToggles() {
    using When = ViewToggle::When;
    // The F2, F3, F5 and F6 keys are written as offsets from F1.
    static const ViewToggle toggles[] = {
        {DetailMapCommand::ToggleInfo, "Toggle Info (~)", '`', false, When::Always,
         &DetailMapEditor::showInfo_, false},
        {DetailMapCommand::TogglePalette, "Toggle Palette (tab)", kKeyTab, true, When::WithTool,
         &DetailMapEditor::paletteShown_, false},
        {DetailMapCommand::ToggleWireframe, "Toggle Wireframe (f1)", kKeyF1, false, When::Always,
         &DetailMapEditor::wireframe_, false},
        {DetailMapCommand::ToggleDetailTextures, "Toggle Detail Textures (f2)", kKeyF1 + 1, false,
         When::WithMap, &DetailMapEditor::detailTextures_, true},
        {DetailMapCommand::ToggleHighlighting, "Toggle Texture Highlighting (f3)", kKeyF1 + 2, true,
         When::WithMap, &DetailMapEditor::highlighting_, true},
        {DetailMapCommand::ToggleBrushShape, "Toggle Brush Shape (f4)", kKeyF4, true,
         When::WithTool, &DetailMapEditor::roundBrush_, false},
        {DetailMapCommand::ToggleBrushMode, "Toggle Triangle Mode (f5)", kKeyF1 + 4, true,
         When::WithTool, &DetailMapEditor::vertexMode_, false},
        {DetailMapCommand::ToggleMediaAnimation, "Toggle Media Animation (f6)", kKeyF1 + 5, false,
         When::Always, &DetailMapEditor::mediaAnimation_, false},
    };
    return toggles;
}

// A linear search of the table; it gives null for commands that are not toggles.
const DetailMapEditor::ViewToggle* DetailMapEditor::toggleOf(DetailMapCommand command) {
    for (const ViewToggle& toggle : viewToggles())
        if (toggle.command == command)
            return &toggle;
    return nullptr;
}

bool DetailMapEditor::toggleEnabled(const ViewToggle& toggle) const {
    switch (toggle.enabled) {
    case ViewToggle::When::Always:
        return true;
    case ViewToggle::When::WithMap:
        return editing_.hasMap();
    case ViewToggle::When::WithTool:
        return toolActive_;
    }
    return false;
}

// The palette toggle also moves the list, and the layer toggles drop the layer lists.
void DetailMapEditor::flip(const ViewToggle& toggle) {
    this->*toggle.flag = !(this->*toggle.flag);
    if (toggle.command == DetailMapCommand::TogglePalette)
        layoutPalette();
    if (toggle.layers)
        layersChanged();
    invalidateClient();
}

// Disabled commands are ignored, toggles are flipped, and the remaining commands are run. Every
// path that returns after work repaints the client.
void DetailMapEditor::runCommand(DetailMapCommand command) {
    if (!commandEnabled(command))
        return;
    if (const ViewToggle* toggle = toggleOf(command)) {
        flip(*toggle);
        return;
    }
    switch (command) {
    case DetailMapCommand::NoTool:
        endStroke();
        toolActive_ = false;
        layoutPalette();
        break;
    case DetailMapCommand::DetailMapTool:
        toolActive_ = true;
        layoutPalette();
        break;
    case DetailMapCommand::NewBlank:
        newBlankMap();
        break;
    case DetailMapCommand::NewFromTerrain:
        newFromTerrain();
        break;
    case DetailMapCommand::ImportVertex:
        importDetail(DetailGrid::Vertex);
        break;
    case DetailMapCommand::ExportVertex:
        exportDetail(DetailGrid::Vertex);
        break;
    case DetailMapCommand::ImportTriangle:
        importDetail(DetailGrid::Triangle);
        break;
    case DetailMapCommand::ExportTriangle:
        exportDetail(DetailGrid::Triangle);
        break;
    case DetailMapCommand::ImportHighlightClut:
        importHighlightClut();
        break;
    case DetailMapCommand::ResetView:
        resetView();
        break;
    default:
        break;
    }
    invalidateClient();
}

// Toggles follow their When rule. Map-wide commands are always on, commands that work on the map
// need one, and unknown commands are off.
bool DetailMapEditor::commandEnabled(DetailMapCommand command) const {
    if (const ViewToggle* toggle = toggleOf(command))
        return toggleEnabled(*toggle);
    switch (command) {
    case DetailMapCommand::NoTool:
    case DetailMapCommand::NewBlank:
    case DetailMapCommand::NewFromTerrain:
    case DetailMapCommand::ResetView:
        return true;
    case DetailMapCommand::DetailMapTool:
    case DetailMapCommand::ImportVertex:
    case DetailMapCommand::ExportVertex:
    case DetailMapCommand::ImportTriangle:
    case DetailMapCommand::ExportTriangle:
    case DetailMapCommand::ImportHighlightClut:
        return editing_.hasMap();
    default:
        return false;
    }
}

// Returns 1 for keys it handles. Key releases, and Control keys other than the undo keys, go to
// TagEditor.
int DetailMapEditor::keyEvent(const Event& event) {
    if (!event.pressed())
        return TagEditor::keyEvent(event);
    const int32_t key = event.key();
    const bool control = event.keyModifiers() & (kModControl | kModCommand);
    const bool shift = event.keyModifiers() & kModShift;
    if (control) {
        // Control+Z undoes; Control+Y and Control+Shift+Z redo.
        if (key == 'Z' || key == 'Y') {
            // Worked: Control+Z undoes; Control+Shift+Z and Control+Y redo.
            undoOrRedo(key == 'Y' || shift);
            return 1;
        }
        return TagEditor::keyEvent(event);
    }
    if (key == kKeyHome) {
        resetView();
        return 1;
    }
    int handled = 0;
    for (const ViewToggle& toggle : viewToggles()) {
        // A key that needs the tool is passed over while the tool is off.
        if (toggle.key != key || (toggle.keyNeedsTool && !toolActive_))
            continue;
        handled = 1;
        // A disabled toggle still counts as handled, so its key is swallowed.
        if (!toggleEnabled(toggle))
            break;
        flip(toggle);
        // Shift+F3 sets every entry's highlighted flag to the new state.
        if (toggle.command == DetailMapCommand::ToggleHighlighting && shift) {
            // This sets the flag directly on every entry, without a DetailChange.
            for (DetailPaletteEntry& entry : editing_.map().palette)
                entry.highlighted = highlighting_;
            paletteList_->invalidateClient();
            layersChanged();
        }
        break;
    }
    if (!handled && toolActive_ && (key == '-' || key == '=')) {
        handled = 1;
        // Steps the current entry's scale by one.
        const int scale =
            editing_.map().palette[size_t(currentEntry_)].scale + (key == '=' ? 1 : -1);
        // At the end of the range the key does nothing, audibly.
        if (scale < kDetailScaleMin || scale > kDetailScaleMax)
            beep();
        else
            mapChanged(editing_.setScale(currentEntry_, scale));
    } else if (!handled && toolActive_ && (key == '[' || key == ']')) {
        handled = 1;
        brushRadius_ += key == ']' ? 0.2 : -0.2;
    }
    // Clamped after every key, whether or not it was a bracket.
    brushRadius_ = std::clamp(brushRadius_, kBrushRadiusMin, kBrushRadiusMax);
    if (handled) {
        invalidateClient();
        return 1;
    }
    // The camera keys are polled each frame; as key events they do nothing more.
    if (key >= 'A' && key <= 'Z')
        return 1;
    return TagEditor::keyEvent(event);
}

// Only a left press with Shift or Command on a row is intercepted. A press between rows, where
// rowAtPoint gives 0, passes on.
bool DetailMapEditor::handleEvent(Widget* target, const Event& event) {
    // Shift-click and Command-click on a palette row toggle its flags and leave the
    // selection as it is.
    if (paletteList_ && target && paletteList_->isAncestorOf(target) &&
        event.type() == kEventMouseButton && event.pressed() && event.button() == 0) {
        const int32_t modifiers = event.mouseModifiers();
        if (modifiers & (kModShift | kModCommand)) {
            if (RowId row = paletteList_->rowAtPoint(event.x(), event.y())) {
                if (modifiers & kModShift)
                    toggleProtected(PaletteRows::indexOf(row));
                else
                    toggleHighlighted(PaletteRows::indexOf(row));
                return true;
            }
        }
    }
    return TagEditor::handleEvent(target, event);
}

void DetailMapEditor::mouseButton(const Event& event) {
    if (!event.pressed())
        return;
    // Taking the focus lets the camera keys work, because heldCameraKeys needs it.
    setFocus(kFocusClick);
    const int32_t modifiers = event.mouseModifiers();
    const CameraGesture orbitOrPan =
        modifiers & kModShift ? CameraGesture::Pan : CameraGesture::Orbit;
    if (event.button() == 1) {
        // A drag orbits (or pans with Shift); a click opens the context menu.
        pressCamera(event, orbitOrPan);
    } else if (event.button() == 2) {
        pressCamera(event, CameraGesture::Pan);
    } else if (event.button() == 0) {
        // The left button paints with the tool; with Alt, or with nothing to paint, it
        // moves the camera as the right one does (an Alt-click fills).
        if ((modifiers & kModAlt) || !toolActive_ || !editing_.hasMap())
            pressCamera(event, orbitOrPan);
        else
            pressOnView(event);
    }
}

// Each item's id is its command. The "Switch Tool" parent has id 0, which, like no choice, runs
// nothing.
void DetailMapEditor::openContextMenu(int32_t x, int32_t y) {
    Menu* menu = newMenu(false);
    auto item = [&](const char* label, DetailMapCommand command, MenuItem* parent = nullptr) {
        return addMenuItem(menu, label, parent, int32_t(command), commandEnabled(command));
    };
    MenuItem* tool = addMenuItem(menu, "Switch Tool", nullptr, 0, true);
    // The active tool is ticked.
    item("No Tool", DetailMapCommand::NoTool, tool)->checked = !toolActive_;
    item("Detail Map Tool", DetailMapCommand::DetailMapTool, tool)->checked = toolActive_;
    addMenuSeparator(menu, nullptr);
    item("New Detail Map (From Terrain)", DetailMapCommand::NewFromTerrain);
    item("New Detail Map (Blank)", DetailMapCommand::NewBlank);
    item("Import Vertex Detail", DetailMapCommand::ImportVertex);
    item("Export Vertex Detail", DetailMapCommand::ExportVertex);
    item("Import Triangle Detail", DetailMapCommand::ImportTriangle);
    item("Export Triangle Detail", DetailMapCommand::ExportTriangle);
    item("Import Highlight CLUT", DetailMapCommand::ImportHighlightClut);
    addMenuSeparator(menu, nullptr);
    for (const ViewToggle& toggle : viewToggles())
        item(toggle.label, toggle.command);
    addMenuSeparator(menu, nullptr);
    item("Reset View", DetailMapCommand::ResetView);
    const int32_t chosen = popUpMenu(menu, x, y);
    menu->close(0);
    if (chosen > 0)
        runCommand(DetailMapCommand(chosen));
}

// ---- The camera by the mouse ----

void DetailMapEditor::pressCamera(const Event& event, CameraGesture gesture) {
    // Every drag starts from a copy of the orbit camera, bounded by region_. If startDrag fails,
    // the drag is ended at once.
    OrbitCamera camera = camera_.orbit();
    camera.setRegion(region_);
    cameraDrag_.begin(gesture, camera, event.x(), event.y());
    cameraButton_ = event.button();
    cameraModifiers_ = event.mouseModifiers();
    // A pan holds the ground under the pointer (or the level of the target where the sky
    // is) under it.
    if (gesture == CameraGesture::Pan)
        cameraDrag_.grabbed = pointAt(event.x(), event.y());
    if (!startDrag(nullptr))
        cameraDrag_.end();
}

void DetailMapEditor::dragCamera(int32_t x, int32_t y) {
    // Each move is worked out from the camera as it was at the press and the total pointer offset,
    // so no error builds up during the drag.
    if (!cameraDrag_.follow(x, y))
        return;
    const OrbitCamera& pressed = cameraDrag_.pressed;
    const double dx = x - cameraDrag_.startX, dy = y - cameraDrag_.startY;
    OrbitCamera camera = pressed;
    if (cameraDrag_.gesture == CameraGesture::Orbit) {
        orbitByDrag(camera, pressed, dx, dy);
    } else if (cameraDrag_.grabbed) {
        // The pointer's ray in the view as it was at the press.
        const Rect view = viewRect();
        const std::optional<Ray> ray =
            viewRay(pressed.viewMatrix(), perspective().matrix(), view.width(), view.height(),
                    x - view.left + 0.5, y - view.top + 0.5);
        // panOnLevel fails when the ray does not meet the grabbed level.
        if (!ray || !panOnLevel(camera, pressed, *cameraDrag_.grabbed, *ray))
            return; // above the horizon: the ground stays where it was
    } else {
        panByDrag(camera, pressed, dx, dy, kFieldOfView, viewRect().height());
    }
    cameraMoved(camera);
}

// The only path from a drag, wheel or double-click to the camera; it keeps the camera inside the
// region.
void DetailMapEditor::cameraMoved(const OrbitCamera& camera) {
    camera_.setOrbit(camera);
    const HeightGrid grid = ground();
    camera_.keepInside(region_, &grid);
    invalidateClient();
}

void DetailMapEditor::clickWithoutDrag() {
    // Uses the press position, because the release may be a few pixels away.
    const int32_t x = cameraDrag_.startX, y = cameraDrag_.startY;
    clickStep_ = nullptr;
    if (cameraButton_ == 1) {
        openContextMenu(x, y);
    } else if (cameraButton_ == 0 && (cameraModifiers_ & kModAlt) && toolActive_ &&
               editing_.hasMap()) {
        // A fill, once per click, from the cell under the brush; Shift fills over protected
        // entries.
        updateBrushPosition(x, y);
        if (!brushOnMesh_)
            return;
        const UndoAction* before = editing_.history().current();
        mapChanged(editing_.fill(brushX_, brushY_, brush().mode, brush().value,
                                 cameraModifiers_ & kModShift));
        // Records the fill's step only if the history moved, so that a double-click can take it
        // back.
        if (editing_.history().current() != before)
            clickStep_ = editing_.history().current();
    }
}

void DetailMapEditor::doubleClick(const Event& event) {
    if (event.button() != 0)
        return;
    // The first click of the double-click painted or filled: a double-click moves the
    // camera only, so that is taken back.
    if (clickStep_ && clickStep_ == editing_.history().current() && !editing_.strokeActive())
        mapChanged(editing_.undo());
    clickStep_ = nullptr;
    const std::optional<GridPick> pick = pickAt(event.x(), event.y());
    if (!pick)
        return; // the sky: nothing to centre on
    OrbitCamera camera = camera_.orbit();
    camera.setRegion(region_);
    // Grid x is mirrored back into world x for the new target.
    camera.setTarget({-pick->point.x, pick->point.y, pick->point.z});
    cameraMoved(camera);
}

// ---- Painting ----

Brush DetailMapEditor::brush() const {
    // Built fresh from the current flags each time, so a toggle mid-stroke affects the next
    // segment.
    Brush brush;
    brush.shape = roundBrush_ ? BrushShape::Round : BrushShape::Square;
    brush.mode = vertexMode_ ? DetailGrid::Vertex : DetailGrid::Triangle;
    brush.radius = brushRadius_;
    // The clamp keeps the value within the palette, so the uint8_t cast cannot wrap.
    brush.value = uint8_t(std::clamp(currentEntry_, 0, kDetailPaletteSize - 1));
    return brush;
}

void DetailMapEditor::pressOnView(const Event& event) {
    // painting_ stops a second press from starting another stroke.
    if (!toolActive_ || !editing_.hasMap() || painting_)
        return;
    const bool shift = event.mouseModifiers() & kModShift;
    updateBrushPosition(event.x(), event.y());
    painting_ = true;
    strokeShift_ = shift;
    strokeStill_ = true;
    // Over the sky no stroke begins yet; trackMouse begins it at the first point on the mesh.
    if (brushOnMesh_)
        mapChanged(editing_.beginStroke(brushX_, brushY_, brush(), shift));
    // The rest of the stroke comes through trackMouse, until the button is let go.
    if (!startDrag(nullptr))
        endStroke();
}

// Phase 1 is a move and phase 2 the release. A camera drag, if one is active, takes the events
// instead of painting.
void DetailMapEditor::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (cameraDrag_.active()) {
        if (phase == 1) {
            dragCamera(x, y);
        } else if (phase == 2) {
            const bool click = !cameraDrag_.follow(x, y);
            cameraDrag_.end();
            if (click)
                clickWithoutDrag();
        }
        return;
    }
    if (!painting_)
        return;
    if (phase == 1) {
        // A movement beyond the threshold in either axis means this is no longer a still click.
        if (std::abs(x - startX) > kDragThreshold || std::abs(y - startY) > kDragThreshold)
            strokeStill_ = false;
        updateBrushPosition(x, y);
        if (!brushOnMesh_)
            return;
        // A stroke pressed over the sky begins where the pointer first meets the mesh.
        mapChanged(editing_.strokeActive()
                       ? editing_.strokeTo(brushX_, brushY_, brush())
                       : editing_.beginStroke(brushX_, brushY_, brush(), strokeShift_));
    } else if (phase == 2) {
        // A click that painted may be the first of a double-click, which takes it back.
        const UndoAction* before = editing_.history().current();
        const bool still = strokeStill_;
        endStroke();
        clickStep_ = nullptr;
        // Only a still click that changed the history is remembered for a double-click.
        if (still && editing_.history().current() != before)
            clickStep_ = editing_.history().current();
    }
}

void DetailMapEditor::endStroke() {
    // painting_ is cleared even if no stroke began, as happens when the press was over the sky.
    painting_ = false;
    if (!editing_.strokeActive())
        return;
    editing_.endStroke();
    followHistory();
}

void DetailMapEditor::focusLost(Widget* newFocus, int reason) {
    // A stroke ends with the keyboard focus: what it painted stays one undoable action.
    endStroke();
    TagEditor::focusLost(newFocus, reason);
}

// Undo and redo are refused while a stroke is under way.
void DetailMapEditor::undoOrRedo(bool redo) {
    if (editing_.strokeActive())
        return;
    mapChanged(redo ? editing_.redo() : editing_.undo());
}

// The blank map starts from the program's highlight table; showNewMap then activates the tool.
void DetailMapEditor::newBlankMap() {
    endStroke();
    HighlightTable highlight{};
    loadHighlightTable(highlightTableLoadPath(), highlight);
    showNewMap(editing_.newBlank(mesh_.width, mesh_.height, highlight));
}

// mapChanged runs first. Then the tool is switched on and every entry is resolved again, even if
// its id is unchanged.
void DetailMapEditor::showNewMap(const DetailChange& change) {
    mapChanged(change);
    toolActive_ = true;
    layoutPalette();
    // Every entry is resolved again: a texture made since shows now.
    paletteChanged();
}

void DetailMapEditor::mouseMove(const Event& event) {
    // Without the tool the brush position is not followed, and no outline is drawn.
    if (toolActive_)
        updateBrushPosition(event.x(), event.y());
}

void DetailMapEditor::mouseLeft() {
    // No outline where the pointer is not.
    if (brushOnMesh_ && !painting_) {
        brushOnMesh_ = false;
        invalidateClient();
    }
    TagEditor::mouseLeft();
}

void DetailMapEditor::mouseWheel(const Event& event) {
    // Horizontal wheel events are ignored.
    if (event.mouseModifiers() & kModHorizontalWheel)
        return;
    const int32_t notches = event.wheelNew() - event.wheelPrevious();
    if (event.mouseModifiers() & (kModControl | kModCommand)) {
        // With Control the wheel sizes the brush: 0.2 a notch, smaller away from the user.
        brushRadius_ = std::clamp(brushRadius_ - 0.2 * notches, kBrushRadiusMin, kBrushRadiusMax);
        invalidateClient();
        return;
    }
    if (notches == 0)
        return;
    OrbitCamera camera = camera_.orbit();
    camera.setRegion(region_);
    const std::optional<Vec3> point = pointAt(event.x(), event.y());
    // Zooms about the ground under the pointer, or about the target if nothing is found there.
    camera.zoomAt(point.value_or(camera.target()), wheelZoomFactor(notches));
    cameraMoved(camera);
    // The brush outline stays on the ground under the pointer.
    if (toolActive_)
        updateBrushPosition(event.x(), event.y());
}

// ---- Saving ----

int DetailMapEditor::save() {
    // A stroke under way is a step before the save, not part of it.
    endStroke();
    // Nothing is saved without a map; 0 is returned.
    if (!editing_.hasMap())
        return 0;
    TagEntry* dmap = codexFindTag(kGroupDetailMap, collectionId_);
    // The question is asked only when the mismatched tag still exists.
    if (dmap && mapOfOtherSize_) {
        // The tag there was made for a mesh of another size: replacing it loses it.
        const std::string question = "The detail map '" + codexGetHeader(dmap).nameString() +
                                     "' does not match the size of this mesh. Replace it?";
        // Button 0 is "Replace"; any other answer cancels the save.
        if (messageBox("Replace?", question.c_str(), {"Replace", "Cancel"}) != 0)
            return kSaveCancelled;
    }
    std::string error;
    if (!saveDetailMapTag(editing_.map(), editing_.highlight(), collectionId_, collectionName_,
                          error))
        return saveFailed("Codex", error);
    // Cleared so that the next save does not ask again.
    mapOfOtherSize_ = false;
    editing_.markClean();
    return 1;
}

// Gives the header the save would use: the existing tag's, or a new one named after the
// collection. The group and subgroup are always set to this map's.
bool DetailMapEditor::recoveryHeader(TagHeader& header) const {
    if (!editing_.hasMap())
        return false;
    if (TagEntry* dmap = codexFindTag(kGroupDetailMap, collectionId_)) {
        header = codexGetHeader(dmap);
    } else {
        // As the save makes the tag when there is none (codexCreateTag).
        header = TagHeader{};
        header.version = 1;
        header.ownerIndex = -1;
        header.signature = kTagSignature;
        sanitizeTagName(collectionName_, header);
    }
    header.group = kGroupDetailMap;
    header.subgroupId = collectionId_;
    return true;
}

int DetailMapEditor::writeRecoveryData(std::FILE* file, TagHeader& header) {
    // Writes the current map and highlight table at the current version. Returns 1 only if every
    // byte is written.
    const std::vector<uint8_t> payload = writeDetailMap(editing_.map(), editing_.highlight());
    header.version = kDetailMapVersion;
    return std::fwrite(payload.data(), 1, payload.size(), file) == payload.size() ? 1 : 0;
}

// Unlike readData, a map that does not read, or does not fit the mesh, refuses the recovery
// instead of falling back to a blank map.
int DetailMapEditor::readRecoveredData(std::FILE* file, TagHeader& header) {
    const std::string name = header.nameString();
    std::vector<uint8_t> payload;
    if (!readPayload(file, header, payload))
        return 0;
    DetailMap map;
    HighlightTable table = editing_.highlight();
    std::string error;
    if (!readDetailMap(payload.data(), payload.size(), header.version, map, table, error))
        return loadFailed("Codex",
                          "the recovered detail map '" + name + "' was not read: " + error);
    if (!detailMapFitsMesh(map, mesh_))
        return loadFailed(
            "Codex", "the recovered detail map '" + name + "' is " + std::to_string(map.width) +
                         " x " + std::to_string(map.height) + ", the mesh " +
                         std::to_string(mesh_.width) + " x " + std::to_string(mesh_.height));
    endStroke();
    editing_.setMap(std::move(map), table);
    editing_.forgetClean();
    mapOfOtherSize_ = false;
    // Everything may differ from what was loaded: every entry, chunk and row follows.
    DetailChange change;
    change.existence = true;
    change.palette = true;
    // Including both corners makes the cell range cover the whole mesh, so every chunk is listed.
    change.cells.include(0, 0);
    change.cells.include(mesh_.width - 1, mesh_.height - 1);
    change.chunks = detailChunksOf(editing_.map(), change.cells);
    // Resolves every entry, including those whose id matches resolvedIds_, which mapChanged's
    // palette step would skip.
    resolvePalette();
    mapChanged(change);
    return 1;
}

TagEditor* makeDetailMapEditor(TagEntry* entry) {
    TagEditor* editor = new DetailMapEditor(entry);
    // The window from (64, 64) to (736, 536).
    editor->setFrame(rectXYWH(64, 64, 672, 472));
    return editor;
}

} // namespace kel
