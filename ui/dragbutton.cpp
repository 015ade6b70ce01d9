/*
 * Draws the button from one of three skin pieces and turns a left press into a drag, whose phases
 * switch the pressed look and fire pressed, moved or released with the pointer's offset from the
 * press.
 */
#include "ui/dragbutton.h"

#include "ui/gl.h"
#include "ui/skin.h"
#include "ui/texturepack.h"

namespace kel {

DragButton::DragButton(Widget* parent, uint32_t normalPiece, uint32_t pressedPiece,
                       uint32_t disabledPiece)
    : Widget(kEnabled, parent), pieces_{normalPiece, pressedPiece, disabledPiece} {}

void DragButton::draw() {
    if (!beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    const uint32_t piece = !isEnabled() ? pieces_[2] : pressed_ ? pieces_[1] : pieces_[0];
    drawPieceStretched(piece, {0, 0, client().width(), client().height()}, kPieceStretch);
    endDraw();
}

void DragButton::mouseButton(const Event& event) {
    // Only a left press on an enabled button starts a drag, and pressed_ keeps a second press from
    // starting another while one runs.
    if (!isEnabled() || !event.pressed() || event.button() != 0 || pressed_)
        return;
    startDrag(nullptr);
}

void DragButton::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    // A press at (10, 20) with the pointer now at (15, 18) gives dx 5, dy -2.
    const DragOffset offset{x - startX, y - startY};
    if (phase == 0) {
        pressed_ = true;
        invalidateClient();
        pressed.fire(offset);
    } else if (phase == 1) {
        moved.fire(offset);
    } else {
        pressed_ = false;
        invalidateClient();
        released.fire(offset);
    }
}

} // namespace kel
