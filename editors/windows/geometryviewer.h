// The geometry viewer: a geometry tag ("geom") in a 400 by 400 3D view, with the model's
// counts at the top left and a context menu to reset the view or export the model as a
// LightWave object with its textures. The camera orbits its target with a left-button
// drag, pans with a middle-button (or Shift and left-button) drag, zooms towards the point
// under the pointer with the wheel, centres on the point double-clicked and goes back to
// its first view with Home; three drag buttons pan, rotate and zoom as well. It never
// leaves the model: see OrbitCamera's region. The window moves by its title bar only. A
// viewer: it never writes the tag.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "editors/geometry.h"
#include "editors/geometryatlas.h"
#include "tagstore/windows/tageditor.h"
#include "ui/cameragestures.h"
#include "ui/view3d.h"

namespace kel {

class DragButton;
class Texture;

constexpr int32_t kGeometryViewSide = 400;

class GeometryViewer : public TagEditor {
  public:
    explicit GeometryViewer(TagEntry* entry);
    ~GeometryViewer() override;

    // Reads the model and its textures (a collection that cannot be loaded only leaves the
    // materials untextured) and resets the view. Does not show the window: openEditor does.
    int readData(std::FILE* file, TagHeader& header) override;

    void resized() override;
    void drawBackground() override;
    bool opaqueClient() const override { return true; }
    void draw() override;
    int keyEvent(const Event& event) override;
    void mouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void mouseWheel(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;

    // The commands of the context menu.
    void resetView();
    // Asks for a folder and exports; a missing collection or a file that could not be
    // written is reported in an "Error" box. Returns true when everything was written.
    bool exportLightWave();
    // The export into a chosen folder, without asking.
    bool exportLightWaveTo(const std::string& folder);

    const GeometryModel& model() const { return model_; }
    const OrbitCamera& camera() const { return camera_; }
    double farPlane() const { return farPlane_; }
    DragButton* panButton() const { return buttons_[0]; }
    DragButton* rotateButton() const { return buttons_[1]; }
    DragButton* zoomButton() const { return buttons_[2]; }
    // The projection of the view at its current size.
    Perspective perspective() const;
    // The point of the model under a point of the screen, nearest the eye; nothing where
    // the model is not.
    std::optional<Vec3> pickAt(int32_t x, int32_t y) const;

  private:
    std::optional<Ray> rayAt(int32_t x, int32_t y) const;
    // After the camera changed: the far plane follows its distance and the view is redrawn.
    void cameraChanged();
    void startButtonDrag();
    void dragged(int button, int32_t dx, int32_t dy);
    void uploadTextures();
    // The triangles in painter's order for this view, as vertex arrays.
    void buildVertices(const std::array<double, 16>& projectionTimesView);

    Geometry geometry_;
    GeometryModel model_;
    std::vector<std::optional<GeometryTexture>> textures_;
    // The textures, made when first drawn: all in one atlas (places_ per material, then a
    // white one), or one per material when the atlas would be too large.
    std::unique_ptr<Texture> atlas_;
    std::vector<GeometryAtlas::Place> places_;
    std::vector<std::unique_ptr<Texture>> glTextures_;
    bool texturesUploaded_ = false;
    // The vertices in drawing order (GL_T2F_C4UB_V3F) for the view orderedFor_, and the
    // runs of them that share a texture.
    struct Vertex {
        float u, v;
        uint8_t r, g, b, a;
        float x, y, z;
    };
    static_assert(sizeof(Vertex) == 24, "the layout GL_T2F_C4UB_V3F reads");
    struct Run {
        const Texture* texture;
        uint32_t first, count;
    };
    std::vector<Vertex> vertices_;
    std::vector<Run> runs_;
    std::array<double, 16> orderedFor_{};
    OrbitCamera camera_;
    OrbitCamera remembered_; // the camera at the press of a drag button
    double farPlane_ = 256;
    DragButton* buttons_[3] = {};
    CameraDrag drag_; // an orbit or a pan with the mouse on the view
};

// The factory for "geom" tags.
TagEditor* makeGeometryViewer(TagEntry* entry);

} // namespace kel
