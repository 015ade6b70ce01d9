// A colour swatch: a small button that shows a colour in a black frame. Clicking it (or
// Space or Enter while it has the keyboard) opens the platform colour chooser preset to
// its colour; a colour chosen there becomes the swatch's and fires changed. Cancelling
// the chooser, or choosing the colour it already has, changes nothing.
#pragma once

#include "ui/button.h"

#include <array>
#include <cstdint>

namespace kel {

class ColourSwatch : public Button {
  public:
    using Colour = std::array<uint8_t, 3>; // red, green, blue

    ColourSwatch(uint32_t flags, Widget* parent, const char* title, Colour colour);

    const Colour& colour() const { return colour_; }
    // Shows another colour; fires nothing.
    void setColour(const Colour& colour);
    // When off, a click only fires clicked and the owner chooses (it is on by default).
    void setChoosesOnClick(bool on) { choosesOnClick_ = on; }

    // Fired after the user chose a new colour.
    Signal<ColourSwatch*> changed;

    void draw() override;
    void fitToTitle() override {}

  private:
    void choose();

    Colour colour_;
    bool choosesOnClick_ = true;
};

} // namespace kel
