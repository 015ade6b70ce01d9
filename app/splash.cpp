/*
 * Shows one picture window, used both as the start-up splash and as the About box. run sets the
 * mode's times and flags and then blocks in a modal loop. tick moves the window from holding to
 * fading and calls finish when the fade ends. draw uploads the picture to a texture on first use
 * and paints it at the current opacity, with the credits beside it in About mode. In About mode,
 * clicks, Escape, Enter and close requests call finish early; gPicture holds the window that
 * pictureWindow creates.
 */
#include "app/splash.h"

#include <algorithm>
#include <string>

#include "app/aboutbox.h"
#include "base/image.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/skin.h"

namespace kel {

namespace {

// Created by pictureWindow; the destructor clears it, so a deleted window is never handed out
// again.
PictureWindow* gPicture = nullptr;

// Seconds: the splash hold, the About hold, and the fade that follows either one.
constexpr double kSplashHold = 1.5;
constexpr double kAboutHold = 120.0;
constexpr double kFadeTime = 1.0;
// Width in pixels of the credits column, added to the right of the picture in About mode.
constexpr int32_t kCreditsWidth = 384;
// Text flags of the credits: multi-line, centred, drop shadow, caller's colour state.
constexpr uint32_t kCreditsTextFlags = 0x116;

// The picture as RGB rows, or nothing when it is missing or unreadable.
bool loadPicture(const std::string& path, std::vector<uint8_t>& rgb, int32_t& width,
                 int32_t& height) {
    Image image;
    std::string error;
    if (!readImageFile(path, image, error) || !image.consistent())
        return false;
    const size_t count = size_t(image.width) * image.height;
    rgb.resize(count * 3);
    const int bpp = bytesPerPixel(image.format);
    // Converts every pixel to three bytes. A paletted index looks up its colour at index * 3, a
    // grey value is repeated, and other formats keep their first three bytes, so any alpha is
    // dropped.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels.data() + i * size_t(bpp);
        uint8_t* out = rgb.data() + i * 3;
        switch (image.format) {
        case PixelFormat::Paletted:
            std::copy_n(image.palette.data() + size_t(p[0]) * 3, 3, out);
            break;
        case PixelFormat::Greyscale:
            out[0] = out[1] = out[2] = p[0];
            break;
        default:
            std::copy_n(p, 3, out);
            break;
        }
    }
    width = int32_t(image.width);
    height = int32_t(image.height);
    return true;
}

} // namespace

// Subtracts a smoothstep curve from one. Worked values: t = 0 gives 255, t = 0.25 gives 215, t =
// 0.5 gives 128, and t = 1 gives 0.
int fadeOpacity(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return int((1.0 - (3.0 - 2.0 * t) * t * t) * 255.0 + 0.5);
}

PictureWindow::PictureWindow() : Widget(kLayer1, nullptr), texture_(std::make_unique<Texture>()) {
    setTitle("Kel");
    // A missing or unreadable picture leaves a 0 by 0 window.
    if (!loadPicture("res/kel.bmp", pixels_, imageWidth_, imageHeight_))
        imageWidth_ = imageHeight_ = 0;
    setClientSize(imageWidth_, imageHeight_);
}

PictureWindow::~PictureWindow() {
    if (gPicture == this)
        gPicture = nullptr;
}

void PictureWindow::run(Mode mode) {
    // The fade state is reset on every run, so a window reused for About after the splash starts
    // fully opaque.
    mode_ = mode;
    fade_ = kFadeTime;
    fading_ = false;
    start_ = uiClock();
    if (mode == kSplash) {
        hold_ = kSplashHold;
        setFlags(kCentreOnResize);
        setClientSize(imageWidth_, imageHeight_);
    } else {
        hold_ = kAboutHold;
        setFlags(kEnabled | kTitleBar | kShadow | kThickBorder | kDarkBackground | kCloseButton |
                 kFocusable);
        setTitle("About Kel");
        setClientSize(imageWidth_ + kCreditsWidth, imageHeight_);
    }
    centre();
    setVisible(true);
    raise();
    running_ = true;
    // Blocks until finish calls endModal; running_ is true only inside this loop, so the input
    // handlers act only then.
    runModal(this, 1 | 4);
    running_ = false;
}

int PictureWindow::opacity() const {
    if (!fading_)
        return 255;
    return fadeOpacity((uiClock() - start_) / fade_);
}

void PictureWindow::finish() {
    setVisible(false);
    if (isModal(this))
        endModal(0);
}

// With the splash started at time 0, fading begins at 1.5 with start_ reset to 1.5, opacity
// reaches 0 at 2.5, and finish runs.
void PictureWindow::tick() {
    if (!running_ || !isModal(this))
        return;
    const double now = uiClock();
    if (!fading_ && now - start_ >= hold_) {
        fading_ = true;
        start_ = now;
    }
    if (fading_) {
        invalidateFrame();
        if (now - start_ >= fade_)
            finish();
    } else {
        // While holding, schedules one step at the end of the hold instead of redrawing every
        // frame.
        requestStepAt(start_ + hold_);
    }
}

void PictureWindow::draw() {
    if (!beginDraw(true))
        return;
    const int alpha = opacity();
    const int32_t w = client().width(), h = client().height();
    // In About mode the picture is squeezed into whatever width is left after the credits, clamped
    // at 0; the splash stretches it over the whole client area.
    const int32_t pictureWidth = mode_ == kAbout ? std::max(0, w - kCreditsWidth) : w;
    if (!pixels_.empty() && !uploaded_) {
        texture_->setImage(pixels_.data(), Texture::kRgb, imageWidth_, imageHeight_, false, false);
        uploaded_ = true;
    }
    if (uploaded_) {
        // The picture and the credits share one alpha, so they fade together.
        glColor4ub(255, 255, 255, uint8_t(alpha));
        texture_->drawTexture({0, 0, pictureWidth, h}, {0, 0, imageWidth_, imageHeight_});
    }
    if (mode_ == kAbout) {
        glColor4ub(255, 255, 255, uint8_t(alpha));
        kel::drawText(font(), aboutCredits().c_str(), 0, kCreditsTextFlags,
                      {pictureWidth, 0, w, h});
    }
    endDraw();
}

// Only the About box reacts to clicks, and frameMouseButton routes clicks on the frame here too.
void PictureWindow::mouseButton(const Event& event) {
    if (mode_ == kAbout && event.pressed() && running_)
        finish();
}

void PictureWindow::frameMouseButton(const Event& event) {
    mouseButton(event);
}

int PictureWindow::keyEvent(const Event& event) {
    if (mode_ == kAbout && running_ && event.pressed() &&
        (event.key() == kKeyEscape || event.key() == kKeyEnter)) {
        finish();
        return 1;
    }
    return Widget::keyEvent(event);
}

// Refuses the close and hides the window instead, so the same window is kept for reuse.
int PictureWindow::canClose(int reason) {
    if (mode_ == kAbout && running_) {
        finish();
        return 0;
    }
    return Widget::canClose(reason);
}

PictureWindow* pictureWindow() {
    if (!gPicture)
        gPicture = new PictureWindow();
    return gPicture;
}

void showSplash() {
    pictureWindow()->run(PictureWindow::kSplash);
}

} // namespace kel
