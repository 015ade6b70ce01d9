// A small window for long work that runs on the program's one thread: it shows how many
// items are done of how many were found, a bar, the item being worked on, and "Cancel"
// where stopping halfway loses nothing.
// The work calls update between items; update runs the main loop's pump (at most once
// per frame interval), so the program keeps drawing and the Cancel button can be pressed.
// While the window is open it is modal: other windows take no input.
#pragma once

#include <cstddef>
#include <string>

#include "base/progress.h"
#include "ui/widget.h"

namespace kel {

class Button;

class ProgressWindow : public Widget {
  public:
    // Shown at once, centred, and made modal. Without cancellable there is no Cancel
    // button, and neither Escape nor the close button stops the work.
    explicit ProgressWindow(const char* title, bool cancellable = true);
    ~ProgressWindow() override;

    // Records the progress and lets the loop run; false once the user has cancelled
    // (the work should stop before its next item).
    bool update(size_t done, size_t total, const std::string& item);
    // Ends the modal state and closes the window. Called by the destructor if not before.
    void finish();

    bool cancelled() const { return cancelled_; }
    size_t done() const { return done_; }
    size_t total() const { return total_; }
    // "3 of 12", as shown.
    std::string countText() const;
    Button* cancelButton() const { return cancel_; } // null without one

    void draw() override;
    void resized() override;
    int keyEvent(const Event& event) override;
    // The close button is Cancel.
    int canClose(int reason) override;

  private:
    Rect barRect() const;
    Button* cancel_ = nullptr;
    size_t done_ = 0, total_ = 0;
    std::string item_;
    bool cancelled_ = false;
    bool modal_ = false;
    double lastPump_ = -1e9;
};

// Progress for commands that are usually quick but may be long: the window opens only
// once the work has run for half a second (by the toolkit's clock), so quick work shows
// nothing; it closes when this object goes.
class DelayedProgress : public ProgressDisplay {
  public:
    explicit DelayedProgress(std::string title, bool cancellable = true);
    ~DelayedProgress() override;
    bool update(size_t done, size_t total, const std::string& item) override;
    ProgressWindow* window() const { return window_; }

  private:
    std::string title_;
    bool cancellable_;
    double start_;
    ProgressWindow* window_ = nullptr;
};

constexpr int32_t kProgressWidth = 360;
constexpr int32_t kProgressHeight = 96;

} // namespace kel
