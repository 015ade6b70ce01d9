/*
 * Runs the modal progress window and its delayed form. Cancel, Escape and the close button only
 * set cancelled_. The work learns of this through update's return value, and the pump runs inside
 * update, so input is seen only while the work keeps calling it. DelayedProgress creates the
 * window on the first update after openingDelay and finishes it when it is destroyed.
 */
#include "ui/progresswindow.h"

#include <algorithm>
#include <cstdlib>

#include "ui/button.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/skin.h"
#include "ui/testtrace.h"

namespace kel {

namespace {
constexpr int32_t kMargin = 8;
constexpr int32_t kBarHeight = 14;
// Long work pumps once per frame, not once per item: a folder of small files would
// otherwise spend more time drawing than converting.
constexpr double kPumpInterval = 1.0 / 60.0;

// Half a second; end-to-end tests set KEL_TEST_PROGRESS_DELAY (seconds) so that a reload
// shows its window however fast the machine reads.
double openingDelay() {
    // Read once and kept. Unset, unparsable or negative text falls back to 0.5: "2" waits two
    // seconds, while "abc" or "-1" waits half a second.
    static const double delay = [] {
        const char* text = std::getenv("KEL_TEST_PROGRESS_DELAY");
        char* end = nullptr;
        const double value = text ? std::strtod(text, &end) : 0.5;
        return text && end != text && value >= 0 ? value : 0.5;
    }();
    return delay;
}
} // namespace

ProgressWindow::ProgressWindow(const char* title, bool cancellable)
    : Widget(kTitleBar | kShadow | kThinBorder | kBackground |
                 (cancellable ? uint32_t(kCloseButton) : 0u),
             nullptr) {
    setTitle(title);
    if (cancellable) {
        cancel_ = new Button(kVisible, this, "Cancel");
        cancel_->setClientWidth(64);
        cancel_->clicked.connect([this](intptr_t) { cancelled_ = true; }, this);
    }
    setClientSize(kProgressWidth, kProgressHeight);
    resized();
    setVisible(true);
    centre();
    // Flag 4 is the bit render looks for when it picks the modal widget that dims everything drawn
    // beneath it.
    beginModal(this, 1 | 2 | 4);
    modal_ = true;
}

ProgressWindow::~ProgressWindow() {
    if (modal_ && isModal(this))
        endModal(0);
}

void ProgressWindow::finish() {
    if (modal_ && isModal(this))
        endModal(cancelled_ ? 0 : 1);
    // Cleared before close, so that canClose stops refusing and the window can actually close; the
    // modal result is 0 after a cancel and 1 otherwise.
    modal_ = false;
    if (windowState() != kStateClosed)
        close(0);
}

std::string ProgressWindow::countText() const {
    return std::to_string(done_) + " of " + std::to_string(total_);
}

bool ProgressWindow::update(size_t done, size_t total, const std::string& item) {
    done_ = done;
    total_ = total;
    item_ = item;
    invalidateClient();
    const double now = uiClock();
    // lastPump_ starts far in the past, so the first update pumps at once. After a cancel every
    // call pumps, without waiting out the interval.
    if (now - lastPump_ >= kPumpInterval || cancelled_) {
        lastPump_ = now;
        if (uiHooks().pump)
            uiHooks().pump();
    }
    return !cancelled_;
}

Rect ProgressWindow::barRect() const {
    const int32_t top = kMargin + lineHeight() + kMargin;
    return rectXYWH(kMargin, top, client().width() - 2 * kMargin, kBarHeight);
}

void ProgressWindow::resized() {
    Widget::resized();
    if (!cancel_)
        return;
    const int32_t h = cancel_->frame().height(), w = cancel_->frame().width();
    cancel_->setFrame(
        rectXYWH(client().width() - kMargin - w, client().height() - kMargin - h, w, h));
}

void ProgressWindow::draw() {
    if (!beginDraw(true))
        return;
    const int32_t w = client().width();
    setTextColour(false);
    drawText(countText().c_str(), 0, 0, rectXYWH(kMargin, kMargin, w - 2 * kMargin, lineHeight()));
    const Rect bar = barRect();
    kel::drawFrame(bar, 3);
    if (total_ > 0) {
        // The fill is width times done over total: 344 wide and 3 of 12 gives 86. A done above
        // total is clamped to the full bar, and a zero total draws no fill.
        const int32_t filled = int32_t(double(bar.width()) * double(done_) / double(total_));
        fillRect(rectXYWH(bar.left, bar.top, std::min(filled, bar.width()), bar.height()), 64, 128,
                 224, 255);
    }
    setTextColour(false);
    const int32_t buttonWidth = cancel_ ? cancel_->frame().width() + kMargin : 0;
    // The item is a name from outside (a file, a tag): longer than the room, it ends in
    // an ellipsis rather than running under the button.
    const int32_t itemWidth = w - 2 * kMargin - buttonWidth;
    drawText(elideText(font(), item_, 0, itemWidth).c_str(), 0, 0,
             rectXYWH(kMargin, bar.bottom + kMargin, itemWidth, lineHeight()));
    endDraw();
    traceProgress(title(), done_, total_);
}

int ProgressWindow::keyEvent(const Event& event) {
    if (event.type() == kEventKey && event.pressed() && event.key() == kKeyEscape) {
        // Escape is consumed even without a Cancel button, where it stops nothing.
        cancelled_ = cancel_ != nullptr;
        return 1;
    }
    return Widget::keyEvent(event);
}

int ProgressWindow::canClose(int reason) {
    // Closing the window by hand is Cancel; the work closes it with finish.
    if (modal_) {
        // While modal, closing is always refused. The request counts as a cancel only when a
        // Cancel button exists.
        cancelled_ = cancel_ != nullptr;
        return 0;
    }
    return Widget::canClose(reason);
}

DelayedProgress::DelayedProgress(std::string title, bool cancellable)
    : title_(std::move(title)), cancellable_(cancellable), start_(uiClock()) {}

DelayedProgress::~DelayedProgress() {
    if (window_)
        window_->finish();
}

bool DelayedProgress::update(size_t done, size_t total, const std::string& item) {
    if (!window_) {
        // Before the delay no window exists and no pump runs, so quick work is not slowed and
        // cannot be cancelled.
        if (uiClock() - start_ < openingDelay())
            return true;
        window_ = new ProgressWindow(title_.c_str(), cancellable_);
    }
    return window_->update(done, total, item);
}

} // namespace kel
