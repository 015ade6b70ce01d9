// The picture window: "res/kel.bmp" shown as the start-up splash (held 1.5 seconds, then
// faded out over one second, deaf to clicks) and as the About box (with the credits
// beside the picture and a close button, held two minutes, closed by a click, Escape,
// Enter or Control+W). One window, created on first use and kept for the rest of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/widget.h"

namespace kel {

class Texture;

class PictureWindow : public Widget {
  public:
    enum Mode { kSplash = 0, kAbout = 1 };

    PictureWindow();
    ~PictureWindow() override;

    // Sets the mode with its times and flags, restarts the clock, and runs the window
    // modally until it ends itself (or a click ends the About box). Returns when hidden.
    void run(Mode mode);

    Mode mode() const { return mode_; }
    bool fading() const { return fading_; }
    int32_t imageWidth() const { return imageWidth_; }
    int32_t imageHeight() const { return imageHeight_; }
    // The picture's opacity now, 0 to 255.
    int opacity() const;

    void tick() override;
    void draw() override;
    void mouseButton(const Event& event) override;
    void frameMouseButton(const Event& event) override;
    int keyEvent(const Event& event) override;
    // Closing the About box hides it: the window is kept for the next time.
    int canClose(int reason) override;

  private:
    void finish();

    std::unique_ptr<Texture> texture_;
    std::vector<uint8_t> pixels_; // RGB, uploaded when first drawn
    bool uploaded_ = false;
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    Mode mode_ = kSplash;
    double hold_ = 1.5, fade_ = 1.0, start_ = 0;
    bool fading_ = false;
    bool running_ = false;
};

// The one picture window (created on first use).
PictureWindow* pictureWindow();
// The start-up splash.
void showSplash();

// Opacity of a fade at t (0 to 1, clamped): (1 - (3 - 2t) t^2) * 255.
int fadeOpacity(double t);

} // namespace kel
