/*
 * Draws and sizes a toggle Button as a skin box piece, switched by isOn, with its title text to
 * the right, highlighted while focused.
 */
#include "ui/checkbox.h"

#include "ui/font.h"
#include "ui/gl.h"
#include "ui/skin.h"

#include <algorithm>

namespace kel {

CheckBox::CheckBox(uint32_t flags, Widget* parent, const char* title)
    : Button(flags, parent, title) {
    setToggle(true);
    fitToTitle();
}

void CheckBox::fitToTitle() {
    int32_t bw, bh;
    pieceSize(kSkinCheckBox, bw, bh);
    const char* t = title();
    // Width is the box, a large gap and the title's text width; height is the taller of the box
    // and a text line.
    setClientSize(bw + kSkinLargeGap + (t ? textWidth(t) : 0), std::max(bh, lineHeight()));
}

void CheckBox::draw() {
    if (!beginDraw(true))
        return;
    int32_t bw, bh;
    pieceSize(kSkinCheckBox, bw, bh);
    const int32_t h = client().height();
    if (!isEnabled())
        glColor4ub(128, 128, 128, 255);
    else
        glColor4ub(255, 255, 255, 255);
    // Centres the box vertically, e.g. a client 20 high and a box 14 high give top 3.
    const int32_t top = (h - bh) / 2;
    drawPieceStretched(isOn() ? kSkinCheckBoxOn : kSkinCheckBox, {0, top, bw, top + bh},
                       kPieceStretch);
    if (const char* t = title()) {
        const Rect label{bw + kSkinLargeGap, 0, client().width(), h};
        if (isFocused()) {
            setSelectionColour(true, true);
            fillRect(label, 0, 64, 192, 192);
        }
        if (isEnabled())
            setTextColour(isFocused()); // white on the selection colour, else black
        else
            glColor4ub(128, 128, 128, 255);
        drawText(t, 0, kTextCentreVertically, label);
    }
    endDraw();
}

} // namespace kel
