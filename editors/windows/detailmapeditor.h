// The detail map editor's window: a mesh tag ("mesh") shown in three dimensions, its
// terrain textured chunk by chunk from the landscape collection, the detail map's layers
// blended over it, a wireframe, highlight tints and animated media, the "Brush List"
// palette list docked at the right, the information text, painting with the detail map
// tool (strokes with the left button, a fill with an Alt-click, undo and redo with
// Control+Z and Control+Y, a new blank map) and the save of the detail map tag ("dmap",
// version 2). The mesh tag itself is never written.
//
// The camera: held keys move it; a right-button (or Alt and left-button) drag orbits its
// target, a middle-button drag (or either with Shift) pans over the ground, the wheel
// zooms towards the point under the pointer (with Control it sizes the brush), a
// double-click centres the target there and Home (or "Reset View") brings the first view
// back. It never leaves the terrain (see keepInside). A right click without a drag opens
// the context menu.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editors/detailmap.h"
#include "editors/detailmapedit.h"
#include "editors/detailmapview.h"
#include "editors/mesh.h"
#include "editors/windows/tageditor.h"
#include "editors/windows/terraincamera.h"
#include "ui/cameragestures.h"
#include "ui/view3d.h"

namespace kel {

class DetailTexture;
class DisplayList;
class RowView;
class Texture;
class PaletteRows;

constexpr int32_t kBrushListWidth = 192;

// The context menu's commands.
enum class DetailMapCommand : int32_t {
    NoTool = 1,
    DetailMapTool,
    NewFromTerrain,
    NewBlank,
    ImportVertex,
    ExportVertex,
    ImportTriangle,
    ExportTriangle,
    ImportHighlightClut,
    ToggleInfo,
    TogglePalette,
    ToggleWireframe,
    ToggleDetailTextures,
    ToggleHighlighting,
    ToggleBrushShape,
    ToggleBrushMode,
    ToggleMediaAnimation,
    ResetView,
};

class DetailMapEditor : public TagEditor, private CodexListener {
  public:
    explicit DetailMapEditor(TagEntry* entry);
    ~DetailMapEditor() override;

    int readData(std::FILE* file, TagHeader& header) override;
    // Writes the detail map tag of the mesh's landscape collection (made in the local
    // folder when there is none). 0 without a detail map; a detail map tag of another size
    // than the mesh is replaced only when the user agrees.
    int save() override;
    bool canSave() const override { return editing_.hasMap(); }
    // Recovery copies are of the detail map tag the save writes, made by the save's writer.
    bool recoveryHeader(TagHeader& header) const override;
    int writeRecoveryData(std::FILE* file, TagHeader& header) override;
    // A recovered detail map (of this mesh's size) in place of the loaded one.
    int readRecoveredData(std::FILE* file, TagHeader& header) override;
    bool gestureActive() const override { return painting_ || editing_.strokeActive(); }
    std::string editorKind() const override { return "Detail Map Editor"; }
    void closed() override;

    void resized() override;
    void drawBackground() override;
    bool opaqueClient() const override { return true; }
    void draw() override;
    void tick() override;
    int keyEvent(const Event& event) override;
    bool handleEvent(Widget* target, const Event& event) override;
    void mouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void mouseMove(const Event& event) override;
    void mouseWheel(const Event& event) override;
    void mouseLeft() override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    void focusLost(Widget* newFocus, int reason) override;

    // The context menu's command, as the menu runs it.
    void runCommand(DetailMapCommand command);
    // Whether a command's menu item is enabled now.
    bool commandEnabled(DetailMapCommand command) const;

    // What the view shows.
    const Mesh& mesh() const { return mesh_; }
    const DetailMap& detailMap() const { return editing_.map(); }
    // The map with its undo history and the stroke in progress.
    DetailMapEditing& editing() { return editing_; }
    // After an edit through editing() (or its undo or redo): follows what it changed (the
    // tool when the map came or went, the palette rows and the textures of entries whose
    // texture id changed, the layers of the chunks it touched, never the terrain
    // textures), and shows the modified mark unless the map is back in its saved state.
    void mapChanged(const DetailChange& change);
    const HighlightTable& highlightTable() const { return editing_.highlight(); }
    bool hasMap() const { return editing_.hasMap(); }
    bool toolActive() const { return toolActive_; }
    bool showInfo() const { return showInfo_; }
    bool wireframe() const { return wireframe_; }
    bool detailTextures() const { return detailTextures_; }
    bool highlighting() const { return highlighting_; }
    bool mediaAnimation() const { return mediaAnimation_; }
    bool roundBrush() const { return roundBrush_; }
    bool vertexMode() const { return vertexMode_; }
    double brushRadius() const { return brushRadius_; }
    // The brush that paints now: shape, mode, radius and the current entry.
    Brush brush() const;
    // Where the brush is on the mesh (vertex units), when the pointer is over it.
    bool brushOnMesh() const { return brushOnMesh_; }
    double brushX() const { return brushX_; }
    double brushY() const { return brushY_; }
    int currentEntry() const { return currentEntry_; }
    // The part of the window that a step of the media animation changes (screen
    // coordinates, within the view); empty when no media shows.
    Rect mediaScreenRect() const;
    const TerrainCamera& camera() const { return camera_; }
    TerrainCamera& camera() { return camera_; }
    // Where the camera may go: over the terrain, at distances that keep it in view.
    const CameraRegion& cameraRegion() const { return region_; }
    // The first view again.
    void resetView();
    const std::string& collectionName() const { return collectionName_; }
    RowView* paletteList() const { return paletteList_; }
    // The information text as the view shows it.
    std::string infoText() const;
    // The chunks whose landscape bitmaps were missing or unusable (drawn black).
    int blackChunks() const { return blackChunks_; }

    // The projection of the terrain view at its current size.
    Perspective perspective() const;
    // The mesh vertex under a point of the view (screen coordinates).
    std::optional<GridPick> pickAt(int32_t x, int32_t y) const;
    // The point of the terrain (world coordinates) under a point of the view, or where
    // none is, the point at the target's depth; nothing when even that is not in front.
    std::optional<Vec3> pointAt(int32_t x, int32_t y) const;
    // The palette list's text of an entry's row.
    std::string paletteRowText(int index) const;
    void selectEntry(int index);
    void toggleProtected(int index);
    void toggleHighlighted(int index);
    void clearEntry(int index);
    void setPaletteShown(bool shown);
    // Opens the entry's editing (entry 0: its highlight colour only).
    void editEntry(int index);

  private:
    struct Chunk;
    struct ViewToggle;
    std::optional<Ray> rayAt(int32_t x, int32_t y) const;
    HeightGrid ground() const;
    // After a camera change by the mouse: kept over the terrain, and redrawn.
    void cameraMoved(const OrbitCamera& camera);
    // The camera drags: orbit and pan from the right, middle or Alt and left button; a
    // click without a drag opens the menu (right) or fills (Alt and left).
    void pressCamera(const Event& event, CameraGesture gesture);
    void dragCamera(int32_t x, int32_t y);
    void clickWithoutDrag();
    void openContextMenu(int32_t x, int32_t y);
    // The view switches, in the context menu's order: their menu item, key and enabling rule.
    static std::span<const ViewToggle> viewToggles();
    static const ViewToggle* toggleOf(DetailMapCommand command);
    bool toggleEnabled(const ViewToggle& toggle) const;
    void flip(const ViewToggle& toggle);
    // Painting: a stroke from a press of the left button with the tool, a fill with Alt.
    void pressOnView(const Event& event);
    void endStroke();
    void undoOrRedo(bool redo);
    // The modified mark from the history: set while the state is not the saved one.
    void followHistory();
    void newBlankMap();
    // After a new map (blank or from terrain): the tool, the palette and every chunk
    // follow it, and the editor is modified.
    void showNewMap(const DetailChange& change);
    void codexChanged(CodexChange change, TagEntry* entry) override;
    Rect viewRect() const;
    void buildChunks(const class Collection& collection);
    void resolveEntry(int index);
    void resolvePalette();
    void releaseTextures();
    void layersChanged();
    // The map commands (detailmapcommands.cpp): automatic texturing with its dialog,
    // export and import of detail images, and the highlight colour table.
    void newFromTerrain();
    void exportDetail(DetailGrid grid);
    void importDetail(DetailGrid grid);
    void importHighlightClut();
    // Writes the first 128 highlight colours to the program's table; false after saying
    // why in a message.
    bool writeHighlightFile();
    // After the highlight table or the palette changed as a whole.
    void paletteChanged();
    // Rebuilds the layers of these chunks (their display lists and their far shading), for
    // instance after a paint that touched them.
    void layersChangedIn(const std::vector<uint32_t>& numbers);
    // Uploads the chunk's texture: its texels, or shaded by its layers as seen far away.
    void uploadChunk(Chunk& chunk, bool shaded);
    const std::vector<uint8_t>& shadedTexels(Chunk& chunk);
    void uploadDetailTexture(int index);
    void emitTerrain(const Chunk& chunk, bool animate) const;
    void emitCoarseTerrain(const Chunk& chunk, uint32_t step) const;
    void emitLayers(const Chunk& chunk, bool animate) const;
    Vec3 vertexPosition(uint32_t x, uint32_t y, bool animate) const;
    // Calls emit(x, y) for the quads of the chunk, in blocks; with animate, during a redraw
    // of part of the view, only for the blocks that may show in that part.
    template <typename Emit> void forEachQuad(const Chunk& chunk, bool animate, Emit emit) const;
    // The camera keys held down, when this window has the keyboard (and neither Control
    // nor the command key is held); false when none is.
    bool heldCameraKeys(TerrainKeys& keys) const;
    bool stepCamera();
    // The boxes that hold every triangle the media waves move, in their every position:
    // one per block of kMediaBlock x kMediaBlock vertices with media (none without).
    void findMediaBoxes();
    static constexpr uint32_t kMediaBlock = 2;
    void updateBrushPosition(int32_t x, int32_t y);
    void emitBrushOutline() const;
    void layoutPalette();

    Mesh mesh_;
    uint32_t widthBlocks_ = 0, heightBlocks_ = 0;
    MediaWaves waves_;
    DetailMapEditing editing_;
    // A detail map tag of the landscape's id exists but has another size than the mesh.
    bool mapOfOtherSize_ = false;
    std::string collectionName_;
    SubgroupId collectionId_ = 0;

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<float> gridHeights_; // drawn heights in vertex spacings, for picking
    int blackChunks_ = 0;
    bool nonPowerOfTwo_ = true;

    // Detail textures of the palette, from the shared cache, and their OpenGL copies.
    std::array<DetailTexture*, kDetailPaletteSize> textures_{};
    std::array<std::string, kDetailPaletteSize> textureNames_{};
    std::array<uint32_t, kDetailPaletteSize> resolvedIds_{}; // the texture ids they are of
    std::array<std::unique_ptr<Texture>, kDetailPaletteSize> glTextures_{};
    std::array<bool, kDetailPaletteSize> textureDirty_{};
    // Their means, for the layers of far chunks; none for entries whose layers are not drawn.
    std::array<std::optional<DetailMean>, kDetailPaletteSize> detailMeans_{};

    TerrainCamera camera_;
    double cameraClock_ = -1; // uiClock() of the last camera step
    double animationStart_ = 0;
    uint64_t mediaTicks_ = 0;
    std::vector<Box3> mediaBoxes_;
    // While draw runs a redraw of part of the view: the frustum of that part.
    const Frustum* redrawnPart_ = nullptr;

    bool toolActive_ = false;
    bool showInfo_ = true;
    bool wireframe_ = false;
    bool detailTextures_ = false;
    bool highlighting_ = false;
    bool mediaAnimation_ = false;
    bool roundBrush_ = true;
    bool vertexMode_ = true;
    bool paletteShown_ = true;
    double brushRadius_ = 1;
    int currentEntry_ = 0;
    double brushX_ = 0, brushY_ = 0;
    bool brushOnMesh_ = false;
    // A left-button drag of the tool is under way (the stroke itself begins at its first
    // point over the mesh); Shift at its press overrides the protection.
    bool painting_ = false;
    bool strokeShift_ = false;
    // The stroke under way has not moved from its press yet.
    bool strokeStill_ = false;
    // The step that the last click on the view (a stroke that never moved, or a fill)
    // added to the history, so that a double-click can take it back; null when it added
    // none.
    const UndoAction* clickStep_ = nullptr;

    CameraRegion region_;
    CameraDrag cameraDrag_;
    int cameraButton_ = 0;        // the button of the camera drag
    int32_t cameraModifiers_ = 0; // the modifiers at its press

    // Last frame's chunk counts, for the information text.
    int invisible_ = 0, partial_ = 0, full_ = 0;
    uint64_t renderedQuads_ = 0;

    std::unique_ptr<PaletteRows> rows_;
    RowView* paletteList_ = nullptr;
};

// The factory for "mesh" tags.
TagEditor* makeDetailMapEditor(TagEntry* entry);

// The detail texture of a palette entry from the program's shared cache (one reference
// taken; give it back with releasePaletteTexture), or none when the tag does not exist or
// cannot be read. The one place the detail map editor gets its detail textures from.
DetailTexture* acquirePaletteTexture(uint32_t textureId);
void releasePaletteTexture(DetailTexture* texture);

} // namespace kel
