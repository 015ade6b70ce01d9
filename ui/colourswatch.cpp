/*
 * Implements a button that paints its colour in a black frame and, on click, presets the platform
 * chooser through chooseColour, storing a new choice with setColour before firing changed.
 */
#include "ui/colourswatch.h"

#include "ui/filedialogs.h"
#include "ui/skin.h"

namespace kel {

ColourSwatch::ColourSwatch(uint32_t flags, Widget* parent, const char* title, Colour colour)
    : Button(flags, parent, title), colour_(colour) {
    clicked.connect(
        [this](intptr_t) {
            if (choosesOnClick_)
                choose();
        },
        this);
}

void ColourSwatch::setColour(const Colour& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidateClient();
}

void ColourSwatch::choose() {
    uint8_t rgb[3] = {colour_[0], colour_[1], colour_[2]};
    // A false return leaves the colour untouched and fires nothing.
    if (!chooseColour(rgb))
        return;
    const Colour chosen{rgb[0], rgb[1], rgb[2]};
    if (chosen == colour_)
        return;
    setColour(chosen);
    changed.fire(this);
}

void ColourSwatch::draw() {
    if (!beginDraw(true))
        return;
    const Rect area{0, 0, client().width(), client().height()};
    // Pressed, the colour sinks by a pixel inside a wider frame.
    const int32_t inset = looksPressed() ? 2 : 1;
    fillRect(area, 0, 0, 0, 255);
    // When disabled, each channel is averaged with 128, so (255,0,0) is drawn as (191,64,64).
    if (isEnabled())
        fillRect(area.inset(inset), colour_[0], colour_[1], colour_[2], 255);
    else
        fillRect(area.inset(inset), uint8_t((colour_[0] + 128) / 2),
                 uint8_t((colour_[1] + 128) / 2), uint8_t((colour_[2] + 128) / 2), 255);
    endDraw();
}

} // namespace kel
