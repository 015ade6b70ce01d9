/*
 * Shows a geometry tag in a 3D view. readData decodes the payload into geometry_, builds the
 * drawable model_, loads its textures, bounds the orbit camera to the model and resets the view.
 * Drawing is lazy: the first draw uploads the textures (one atlas, or one texture per material
 * when the atlas does not fit), and the triangles are rebuilt as interleaved vertex arrays in
 * painter's order whenever the projection-times-view matrix differs from the one they were sorted
 * for. Mouse drags, the wheel, double-clicks, Home and the three drag buttons change camera_, then
 * call cameraChanged, which moves the far plane and redraws; remembered_ is the camera a button
 * drag is measured from.
 */
#include "editors/windows/geometryviewer.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "editors/geometryatlas.h"
#include "editors/geometrydepthorder.h"
#include "editors/geometrytextures.h"
#include "ui/dispatch.h"
#include "ui/dragbutton.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/view3dgl.h"

namespace kel {

namespace {

// Upper limit of the far plane, however far the camera goes.
constexpr double kFarthestPlane = 65535;
constexpr int32_t kDragButtonSide = 15;
constexpr double kPi = 3.14159265358979323846;
// Used for the projection, for the region's side margin and for panning by mouse drag.
constexpr double kFieldOfView = 45; // degrees, vertical

// Where the camera may go: the target within the model's box (or beside it by up to a
// fifth of the height the view shows at the target's depth), from a fiftieth of the
// model's diagonal to eight times it (where the model still covers about an eighth of the
// view).
CameraRegion geometryRegion(const GeometryModel& model) {
    CameraRegion region;
    region.box = {{model.boundsMin[0], model.boundsMin[1], model.boundsMin[2]},
                  {model.boundsMax[0], model.boundsMax[1], model.boundsMax[2]}};
    // A model of one point, or none, still gets room: one unit of the file's coordinates.
    const double diagonal = std::max(length(region.box.max - region.box.min), 1.0 / 512);
    // tan of half the vertical field is half the visible height per unit of distance, so 0.4 times
    // it is a fifth of that height: tan(22.5°) ≈ 0.414 gives a margin of about 0.166 per unit of
    // distance.
    region.marginPerDistance = 0.4 * std::tan(kFieldOfView * kPi / 360);
    // For example, a diagonal of 100 lets the camera stay between 2 and 800 from its target.
    region.minDistance = diagonal / 50;
    region.maxDistance = diagonal * 8;
    return region;
}

} // namespace

GeometryViewer::GeometryViewer(TagEntry* entry) : TagEditor(entry) {
    // Rows are pan, rotate and zoom; the row index i is also the button number dragged() switches
    // on and the slot panButton, rotateButton and zoomButton return.
    const uint32_t pieces[3][3] = {
        {kSkinDragPan, kSkinDragPanPressed, kSkinDragPanDisabled},
        {kSkinDragRotate, kSkinDragRotatePressed, kSkinDragRotateDisabled},
        {kSkinDragZoom, kSkinDragZoomPressed, kSkinDragZoomDisabled}};
    for (int i = 0; i < 3; ++i) {
        DragButton* button = new DragButton(this, pieces[i][0], pieces[i][1], pieces[i][2]);
        button->setVisible(true);
        button->pressed.connect([this](DragOffset) { startButtonDrag(); }, this);
        button->moved.connect([this, i](DragOffset o) { dragged(i, o.dx, o.dy); }, this);
        // The camera as it is now is where the next drag starts from.
        button->released.connect([this](DragOffset) { remembered_ = camera_; }, this);
        buttons_[i] = button;
    }
    // Places the buttons for the initial client size.
    resized();
}

GeometryViewer::~GeometryViewer() = default;

int GeometryViewer::readData(std::FILE* file, TagHeader& header) {
    std::vector<uint8_t> payload;
    // An unreadable payload returns 0 directly; a decoding failure is reported through loadFailed
    // with its reason.
    if (!readPayload(file, header, payload))
        return 0;
    std::string error;
    if (!readGeometry(payload.data(), payload.size(), geometry_, error))
        return loadFailed("Codex", error);
    model_ = buildGeometryModel(geometry_);
    // Textures that cannot be loaded do not fail the load: the model is shown untextured.
    if (!loadGeometryTextures(geometry_, textures_, error))
        logMessage(0, "Codex", "'%s': shown without textures: %s\n", header.nameString().c_str(),
                   error.c_str());
    // The textures and vertex arrays of a previous load are dropped; with texturesUploaded_ false,
    // the next draw uploads and orders everything again for the new model.
    glTextures_.clear();
    atlas_.reset();
    vertices_.clear();
    runs_.clear();
    texturesUploaded_ = false;
    // The region is set before resetView so that the reset camera is held to the new model's
    // bounds.
    camera_.setRegion(geometryRegion(model_));
    resetView();
    setClientSize(kGeometryViewSide, kGeometryViewSide);
    return 1;
}

void GeometryViewer::resized() {
    const int32_t width = client().width();
    for (int i = 0; i < 3; ++i)
        if (buttons_[i])
            buttons_[i]->setFrame(
                rectXYWH(width - 45 + 15 * i, 0, kDragButtonSide, kDragButtonSide));
    TagEditor::resized();
}

void GeometryViewer::resetView() {
    GeometryCamera reset;
    // Only the target and distance come from resetGeometryCamera; the angles always go back to
    // zero.
    resetGeometryCamera(model_, reset);
    camera_.setTarget({reset.target[0], reset.target[1], reset.target[2]});
    camera_.setAngles(0, 0);
    camera_.setDistance(reset.distance);
    cameraChanged();
}

void GeometryViewer::cameraChanged() {
    // Twice the distance reaches as far past the target as the eye is before it; a distance of 100
    // gives a far plane of 200, capped at 65535.
    farPlane_ = std::min(2 * camera_.distance(), kFarthestPlane);
    // The next button drag starts from the camera as it is now.
    remembered_ = camera_;
    invalidateClient();
}

void GeometryViewer::startButtonDrag() {
    remembered_ = camera_;
}

void GeometryViewer::dragged(int button, int32_t dx, int32_t dy) {
    // Each move starts again from the camera at the press, so dx and dy are the total offset since
    // the press, not since the last move.
    camera_ = remembered_;
    if (button == 0) {
        // The target follows the pointer along the camera's own axes.
        camera_.pan(dx / 128.0, dy / 128.0);
    } else if (button == 1) {
        // 256 pixels turn a full circle, so 64 pixels turn a quarter turn.
        camera_.setAngles(remembered_.yaw() + dx * 2 * kPi / 256,
                          remembered_.pitch() + dy * 2 * kPi / 256);
    } else {
        // Only dx counts: every 32 pixels to the right doubles the distance, and 64 to the left
        // divides it by four.
        camera_.setDistance(remembered_.distance() * std::exp2(dx / 32.0));
        // Set here rather than through cameraChanged, which would overwrite remembered_ in the
        // middle of the drag.
        farPlane_ = std::min(2 * camera_.distance(), kFarthestPlane);
    }
    invalidateClient();
}

Perspective GeometryViewer::perspective() const {
    // The near plane is fixed at 1; the far plane follows the camera's distance.
    return cameraPerspective(camera_, client().width(), client().height(), 1, farPlane_,
                             kFieldOfView);
}

std::optional<Ray> GeometryViewer::rayAt(int32_t x, int32_t y) const {
    const Rect view = client();
    // Coordinates are made relative to the client, and +0.5 aims the ray through the pixel's
    // centre.
    return viewRay(camera_.viewMatrix(), perspective().matrix(), view.width(), view.height(),
                   x - view.left + 0.5, y - view.top + 0.5);
}

std::optional<Vec3> GeometryViewer::pickAt(int32_t x, int32_t y) const {
    const std::optional<Ray> ray = rayAt(x, y);
    if (!ray)
        return std::nullopt;
    std::optional<double> nearest;
    // Every triangle is tested, and the smallest ray distance of a hit is kept.
    for (const GeometryModel::Triangle& t : model_.triangles) {
        Vec3 corners[3];
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            // A corner that names a point beyond the list leaves the whole triangle out.
            inside = t.corners[k].vertex < model_.points.size();
            if (inside) {
                const std::array<float, 3>& p = model_.points[t.corners[k].vertex];
                corners[k] = {p[0], p[1], p[2]};
            }
        }
        if (!inside)
            continue;
        const std::optional<double> at = rayTriangle(*ray, corners[0], corners[1], corners[2]);
        if (at && (!nearest || *at < *nearest))
            nearest = at;
    }
    if (!nearest)
        return std::nullopt;
    // The hit point is the ray's origin plus its direction scaled by the nearest distance.
    return ray->origin + ray->direction * *nearest;
}

void GeometryViewer::uploadTextures() {
    // Set before the work, so a draw does not try again, whatever the outcome, until readData
    // clears it.
    texturesUploaded_ = true;
    glTextures_.clear();
    atlas_.reset();
    places_.clear();
    vertices_.clear();
    // Every texture in one, plus a white place for the materials beyond the model's list.
    std::vector<std::optional<GeometryTexture>> textures(
        textures_.begin(), textures_.begin() + std::min(textures_.size(), model_.materialCount));
    textures.resize(model_.materialCount + 1);
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    GeometryAtlas atlas;
    // The atlas may be as large as the OpenGL limit, but never less than 64.
    if (buildGeometryAtlas(textures, textures.size(), uint32_t(std::max(64, maxSide)), atlas)) {
        atlas_ = std::make_unique<Texture>();
        atlas_->setImage(atlas.rgba.data(), Texture::kRgba, int32_t(atlas.width),
                         int32_t(atlas.height), false, false);
        places_ = std::move(atlas.places);
        return;
    }
    // Too large for one texture: one per material, bound in turn.
    glTextures_.resize(model_.materialCount);
    for (size_t m = 0; m < textures_.size() && m < glTextures_.size(); ++m) {
        if (!textures_[m] || textures_[m]->width == 0 || textures_[m]->height == 0)
            continue;
        const std::vector<uint8_t> rgba = geometryTextureRgba(*textures_[m]);
        auto texture = std::make_unique<Texture>();
        texture->setImage(rgba.data(), Texture::kRgba, int32_t(textures_[m]->width),
                          int32_t(textures_[m]->height), false, false);
        glTextures_[m] = std::move(texture);
    }
}

void GeometryViewer::buildVertices(const std::array<double, 16>& projectionTimesView) {
    vertices_.clear();
    runs_.clear();
    vertices_.reserve(model_.triangles.size() * 3);
    const std::vector<float> depths = geometryTriangleDepths(model_, projectionTimesView);
    for (uint32_t index : paintersOrder(depths)) {
        const GeometryModel::Triangle& t = model_.triangles[index];
        // A corner beyond the points leaves out its triangle, not just the corner.
        if (std::any_of(std::begin(t.corners), std::end(t.corners),
                        [&](const auto& c) { return c.vertex >= model_.points.size(); }))
            continue;
        const Texture* texture = nullptr;
        // The full 0 to 1 range, so with one texture per material the corners' u and v pass
        // through unchanged.
        GeometryAtlas::Place place{0, 0, 1, 1};
        if (atlas_) {
            texture = atlas_.get();
            // A material beyond the places takes the last place, the white one added in
            // uploadTextures.
            place = places_[std::min<size_t>(t.material, places_.size() - 1)];
        } else if (t.material < glTextures_.size()) {
            texture = glTextures_[t.material].get();
        }
        // Consecutive triangles that share a texture become one draw call; painter's order can
        // split one texture into many runs.
        if (runs_.empty() || runs_.back().texture != texture)
            runs_.push_back({texture, uint32_t(vertices_.size()), 0});
        for (const GeometryModel::Corner& c : t.corners) {
            const std::array<float, 3>& p = model_.points[c.vertex];
            // u and v are mapped into the material's place in the atlas: u0 = 0.5 and du = 0.25
            // turn u = 1 into 0.75. The colour is white, with the triangle's alpha.
            vertices_.push_back({place.u0 + c.u * place.du, place.v0 + c.v * place.dv, 255, 255,
                                 255, t.alpha, p[0], p[1], p[2]});
        }
        runs_.back().count += 3;
    }
    // Later draws with the same matrix reuse these arrays.
    orderedFor_ = projectionTimesView;
}

void GeometryViewer::drawBackground() {
    // The view covers the whole client (in the overview too): no panel to paint over.
}

void GeometryViewer::draw() {
    if (!beginDraw(true))
        return;
    if (!texturesUploaded_)
        uploadTextures();
    int32_t screenWidth = 0, screenHeight = 0;
    screenSize(screenWidth, screenHeight);
    const Perspective projection = perspective();
    const Mat4 view = camera_.viewMatrix();
    const float background[4] = {0.18f, 0.2f, 0.24f, 1};
    // Where the client shows now: smaller, elsewhere, in the window overview.
    beginView3d(overviewRectFor(this, client()), screenHeight, projection.matrix(), view,
                background);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Both sides of a triangle are drawn, and the painter's order with blending shows the
    // translucent ones over what lies behind them.
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // The painter's order changes with the view alone.
    const std::array<double, 16> projectionTimesView = multiply(projection.matrix(), view);
    // An empty array is rebuilt as well, which covers the first draw after readData.
    if (vertices_.empty() || projectionTimesView != orderedFor_)
        buildVertices(projectionTimesView);
    if (!vertices_.empty()) {
        // glInterleavedArrays enables the texture, colour and vertex arrays it uses, so they are
        // disabled after the runs.
        glInterleavedArrays(GL_T2F_C4UB_V3F, sizeof(Vertex), vertices_.data());
        for (const Run& run : runs_) {
            if (run.texture) {
                glEnable(GL_TEXTURE_2D);
                run.texture->bind();
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glDrawArrays(GL_TRIANGLES, GLint(run.first), GLsizei(run.count));
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glDisable(GL_TEXTURE_2D);
    endView3d();
    // The text is drawn in white, not in whatever colour was left current.
    glColor4ub(255, 255, 255, 255);
    // The text's box stops 50 pixels short of the right edge, leaving room for the drag buttons.
    drawText(formatGeometryCounts(model_).c_str(), 0, kTextShadow | kTextMultiLine,
             {4, 2, client().width() - 50, client().height()});
    endDraw();
}

int GeometryViewer::keyEvent(const Event& event) {
    // Home resets only when no modifier other than key repeat is held.
    if (event.pressed() && event.key() == kKeyHome && !(event.keyModifiers() & ~kModRepeat)) {
        resetView();
        return 1;
    }
    return TagEditor::keyEvent(event);
}

void GeometryViewer::mouseButton(const Event& event) {
    if (!event.pressed())
        return;
    if (event.button() == 1) {
        // The choice numbers follow the order of the items.
        const int choice = popupChoice(event.x(), event.y(), {{"Reset View"}, {"Export LWO..."}});
        if (choice == 0)
            resetView();
        else if (choice == 1)
            exportLightWave();
        return;
    }
    // The left button orbits, the middle one (or the left one with Shift) pans.
    const bool pan = event.button() == 2 || (event.mouseModifiers() & kModShift);
    drag_.begin(pan ? CameraGesture::Pan : CameraGesture::Orbit, camera_, event.x(), event.y());
    // Without a drag the gesture is ended at once, so trackMouse ignores the moves.
    if (!startDrag(nullptr))
        drag_.end();
}

void GeometryViewer::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (!drag_.active())
        return;
    if (phase == 2) {
        drag_.end();
        return;
    }
    // Until the pointer has gone a few pixels, a press is a click: the first click of a
    // double-click turns nothing.
    if (!drag_.follow(x, y))
        return;
    // The offset is measured from the press and applied to the camera at the press, so moves do
    // not add up.
    const double dx = x - startX, dy = y - startY;
    if (drag_.gesture == CameraGesture::Orbit)
        orbitByDrag(camera_, drag_.pressed, dx, dy);
    else
        panByDrag(camera_, drag_.pressed, dx, dy, kFieldOfView, client().height());
    cameraChanged();
}

void GeometryViewer::doubleClick(const Event& event) {
    // Only button 0 recentres.
    if (event.button() != 0)
        return;
    // The target goes to the point of the model double-clicked; beside the model nothing
    // happens.
    if (const std::optional<Vec3> point = pickAt(event.x(), event.y())) {
        camera_.setTarget(*point);
        cameraChanged();
    }
}

void GeometryViewer::mouseWheel(const Event& event) {
    if (event.mouseModifiers() & kModHorizontalWheel)
        return;
    // The difference between the new and previous wheel values; zero means nothing to do.
    const int32_t notches = event.wheelNew() - event.wheelPrevious();
    if (notches == 0)
        return;
    // Towards the point of the model under the pointer, or where no model is, towards the
    // point under it at the target's depth.
    std::optional<Vec3> point = pickAt(event.x(), event.y());
    if (!point)
        if (const std::optional<Ray> ray = rayAt(event.x(), event.y()))
            point = pointOnTargetPlane(camera_, *ray);
    // With neither a hit nor a ray, the zoom centres on the target.
    camera_.zoomAt(point.value_or(camera_.target()), wheelZoomFactor(notches));
    cameraChanged();
}

bool GeometryViewer::exportLightWave() {
    std::string folder;
    // Cancelling the folder dialog exports nothing and returns false.
    if (!chooseFolderDialog("Choose a destination folder", folder, nullptr, nullptr, kModelFiles))
        return false;
    return exportLightWaveTo(folder);
}

bool GeometryViewer::exportLightWaveTo(const std::string& folder) {
    const std::string name = header_.nameString();
    std::vector<std::optional<GeometryTexture>> textures;
    std::string error;
    // The textures are loaded again from geometry_: here a collection that cannot be loaded stops
    // the export, whereas the view only drew without it.
    if (!loadGeometryTextures(geometry_, textures, error)) {
        errorBox("'%s' was not exported: %s.", name.c_str(), error.c_str());
        return false;
    }
    std::vector<std::string> failed;
    exportGeometry(geometry_, name, folder, &textures, &failed);
    if (!failed.empty()) {
        std::string list;
        // Each file that could not be written goes on a line of its own in the message.
        for (const std::string& path : failed)
            list += "\n" + path;
        errorBox("These files of '%s' could not be written:%s", name.c_str(), list.c_str());
        return false;
    }
    return true;
}

TagEditor* makeGeometryViewer(TagEntry* entry) {
    TagEditor* editor = new GeometryViewer(entry);
    // The size is set here as well as in readData.
    editor->setClientSize(kGeometryViewSide, kGeometryViewSide);
    return editor;
}

} // namespace kel
