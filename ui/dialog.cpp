/*
 * Implements the OK/Cancel dialog. Both buttons go through press, which consults the virtual
 * accept (for OK only) and mayDismiss hooks before it hides the dialog and ends its modal loop
 * with the result. run shows and centres the dialog and blocks in runModal, and keyEvent maps
 * Escape and Enter onto press.
 */
#include "ui/dialog.h"

#include "ui/button.h"
#include "ui/dispatch.h"
#include "ui/hooks.h"

namespace kel {

OkCancelDialog::OkCancelDialog(const char* title, int32_t clientWidth, int32_t clientHeight)
    : Widget(kTitleBar | kShadow | kThinBorder | kBackground, nullptr) {
    Widget::setTitle(title);
    ok_ = new Button(kVisible, this, "OK");
    cancel_ = new Button(kVisible, this, "Cancel");
    ok_->setUserData(1);
    cancel_->setUserData(0);
    ok_->clicked.connect([this](intptr_t) { press(1); }, this);
    cancel_->clicked.connect([this](intptr_t) { press(0); }, this);
    ok_->setClientWidth(kDialogButtonWidth);
    cancel_->setClientWidth(kDialogButtonWidth);
    // The requested height is for the content alone; the button row and one margin above and below
    // it are added to it.
    setClientSize(clientWidth, clientHeight + ok_->frame().height() + 2 * kDialogMargin);
    resized();
}

int OkCancelDialog::accept() {
    return 1;
}
int OkCancelDialog::mayDismiss(int) {
    return 1;
}

void OkCancelDialog::press(int result) {
    // A refused OK keeps the dialog open: the caller must not see 1 for data it refused.
    if (result == 1 && !accept()) {
        beep();
        return;
    }
    if (!mayDismiss(result)) {
        beep();
        return;
    }
    setVisible(false);
    // A dialog shown without run is only hidden, because there is no modal loop to end.
    if (isModal(this))
        endModal(result);
}

int OkCancelDialog::run() {
    setVisible(true);
    centre();
    // Flag 1 sends keys to the dialog when the focus is not inside it, and flag 4 redraws
    // everything as the loop starts and ends.
    return runModal(this, 1 | 4);
}

Rect OkCancelDialog::contentRect() const {
    const int32_t buttonsTop = client().height() - ok_->frame().height() - 2 * kDialogMargin;
    return {0, 0, client().width(), std::max(buttonsTop, 0)};
}

void OkCancelDialog::resized() {
    Widget::resized();
    // Guards calls made before the constructor has created both buttons.
    if (!ok_ || !cancel_)
        return;
    const int32_t h = ok_->frame().height();
    const int32_t y = client().height() - kDialogMargin - h;
    const int32_t w = cancel_->frame().width();
    cancel_->setFrame(rectXYWH(client().width() - kDialogMargin - w, y, w, h));
    // Cancel sits one margin from the right edge and OK one margin to its left; with a width of
    // 300, Cancel spans 228 to 292 and OK spans 156 to 220.
    ok_->setFrame(rectXYWH(client().width() - 2 * kDialogMargin - w - ok_->frame().width(), y,
                           ok_->frame().width(), h));
}

int OkCancelDialog::keyEvent(const Event& event) {
    // Escape cancels; Enter that no control took presses OK.
    if (!event.pressed())
        return 0;
    if (event.key() == kKeyEscape) {
        press(0);
        return 1;
    }
    if (event.key() == kKeyEnter) {
        press(1);
        return 1;
    }
    return 0;
}

OkCancelDialog* newOkCancelDialog(const char* title, int32_t clientWidth, int32_t clientHeight) {
    return new OkCancelDialog(title, clientWidth, clientHeight);
}

} // namespace kel
