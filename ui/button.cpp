/*
 * Implements a push or toggle button whose state moves among up, pressed-off, on and pressed-on.
 * Keys (space and enter), mouse tracking and focus loss all change it through setState, which also
 * decides whether `clicked` fires. Push buttons never stay on: a completed click stores up again.
 * `draw` paints the skin's left cap, tiled middle and right cap, picking pressed pieces from
 * `looksPressed`, then the title and the focus outline. ArrowButton keeps Button's state handling
 * but has a fixed 14 by 14 size and draws a single arrow piece.
 */
#include "ui/button.h"

#include "ui/font.h"
#include "ui/gl.h"
#include "ui/skin.h"

#include <algorithm>

namespace kel {

Button::Button(uint32_t flags, Widget* parent, const char* title)
    : Widget(flags | kFocusable, parent) {
    Widget::setTitle(title);
    fitToTitle();
}

void Button::setTitle(const char* text) {
    Widget::setTitle(text);
    invalidateClient();
}

void Button::setState(int32_t value, bool silent) {
    // A value of on always fires; for a toggle, going back to up fires too.
    const bool fires = value == kButtonOn || (toggle_ && value == kButtonUp);
    // Push buttons never store on: e.g. setState(kButtonOn, false) on a push button stores up and
    // still fires once.
    const int32_t stored = (!toggle_ && value == kButtonOn) ? kButtonUp : value;
    // Redraws only on a real change, while firing does not depend on the stored state changing.
    if (stored != state_) {
        state_ = stored;
        invalidateFrame();
    }
    if (fires && !silent)
        clicked.fire(userData());
}

void Button::fitToTitle() {
    int32_t lw, lh, rw, rh;
    pieceSize(kSkinButtonLeft, lw, lh);
    pieceSize(kSkinButtonRight, rw, rh);
    const char* t = title();
    // Title width plus both caps; a null title counts as zero width.
    int32_t width = (t ? textWidth(t) : 0) + lw + rw;
    // Tall enough for either cap and one line of text.
    int32_t height = std::max({lh, rh, lineHeight()});
    setClientSize(width, height);
}

int Button::keyEvent(const Event& event) {
    // Returning 0 passes the key on; 1 means the button used it.
    if (!isEnabled())
        return 0;
    const int32_t key = event.key();
    if (key != ' ' && key != kKeyEnter) {
        // Any other key leaves a pressed push button and goes on to the owner.
        if (!toggle_ && state_ == kButtonPressedOff)
            setState(kButtonUp, true);
        return 0;
    }
    // Pressing only shows a pressed look; the release completes the click.
    if (event.pressed()) {
        if (state_ == kButtonUp)
            setState(kButtonPressedOff, false);
        else if (toggle_ && state_ == kButtonOn)
            setState(kButtonPressedOn, false);
    } else {
        // The release fires through setState: pressed-off becomes on (which a push button stores
        // as up), pressed-on becomes up for a toggle.
        if (state_ == kButtonPressedOff)
            setState(kButtonOn, false);
        else if (toggle_ && state_ == kButtonPressedOn)
            setState(kButtonUp, false);
    }
    return 1;
}

void Button::mouseButton(const Event& event) {
    // tracking_ stops a second press from starting another drag while one is running.
    if (!isEnabled() || !event.pressed() || tracking_)
        return;
    // A push button always starts its drag from up; a toggle records whether it was on.
    stateAtPress_ = toggle_ ? (isOn() ? kButtonOn : kButtonUp) : kButtonUp;
    if (startDrag(nullptr))
        tracking_ = true;
}

void Button::trackMouse(int32_t, int32_t, int32_t x, int32_t y, int phase) {
    const bool over = hitTest(x, y) == kPartClient;
    // Only the release over the button is a click; the states shown while the pointer
    // moves (and a press abandoned off the button) tell nobody.
    if (phase == 0) {
        // Phase 0 starts the drag, 1 is a move, anything else ends it.
        setState(stateAtPress_ == kButtonOn ? kButtonPressedOn : kButtonPressedOff, true);
    } else if (phase == 1) {
        if (over)
            setState(stateAtPress_ ? kButtonPressedOn : kButtonPressedOff, true);
        else
            setState(stateAtPress_, true);
    } else {
        // Cleared before setState so a handler of clicked may start a new press.
        tracking_ = false;
        if (over)
            setState(stateAtPress_ == kButtonOn ? kButtonUp : kButtonOn, false);
        else
            setState(stateAtPress_, true);
    }
}

void Button::focusLost(Widget* newFocus, int reason) {
    // Drops a pressed look silently so the button is not left stuck pressed without firing.
    if (state_ == kButtonPressedOn)
        setState(kButtonOn, true);
    else if (state_ == kButtonPressedOff)
        setState(kButtonUp, true);
    Widget::focusLost(newFocus, reason);
}

void Button::draw() {
    if (!beginDraw(true))
        return;
    const int32_t w = client().width(), h = client().height();
    int32_t lw, lh, rw, rh;
    pieceSize(kSkinButtonLeft, lw, lh);
    pieceSize(kSkinButtonRight, rw, rh);
    const bool down = looksPressed();
    // A disabled face is faded into the panel behind it (a grey tint would make a dark
    // block of it), its title greyed.
    if (!isEnabled())
        glColor4ub(255, 255, 255, 110);
    else
        glColor4ub(255, 255, 255, 255);
    drawPieceStretched(down ? kSkinButtonLeftPressed : kSkinButtonLeft, {0, 0, lw, h},
                       kPieceStretch);
    // The middle is tiled between the caps, so any client width works.
    drawPieceTiled(down ? kSkinButtonMiddlePressed : kSkinButtonMiddle, {lw, 0, w - rw, h});
    drawPieceStretched(down ? kSkinButtonRightPressed : kSkinButtonRight, {w - rw, 0, w, h},
                       kPieceStretch);
    if (const char* t = title()) {
        if (isEnabled())
            setTextColour(false); // the button faces are light
        else
            glColor4ub(120, 120, 120, 255);
        // The title moves 1 pixel down and right while the face looks pressed.
        const int32_t shift = down ? 1 : 0;
        drawText(t, 0, kTextCentre | kTextCentreVertically | kTextShadow,
                 {shift, shift, w + shift, h + shift});
    }
    if (isFocused())
        drawOutline({2, 2, w - 2, h - 2}, 5);
    endDraw();
}

ArrowButton::ArrowButton(uint32_t flags, Widget* parent) : Button(flags, parent, nullptr) {
    fitToTitle();
}

void ArrowButton::fitToTitle() {
    setClientSize(14, 14);
}

void ArrowButton::draw() {
    if (!beginDraw(true))
        return;
    // Any state but up shows the on arrow.
    uint32_t id = state() != kButtonUp ? kSkinArrowOn : kSkinArrowOff;
    // Moves to the disabled pair, laid out by skingen as off, on, disabled off, disabled on.
    if (!isEnabled())
        id += 2;
    glColor4ub(255, 255, 255, 255);
    drawPieceStretched(id, {0, 0, client().width(), client().height()}, kPieceStretch);
    endDraw();
}

} // namespace kel
