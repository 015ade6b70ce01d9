// Push and toggle buttons, and the small arrow button. A button tells its owner through
// the clicked signal, fired with the button's user value.
//
// States: 0 up (off), 1 on (toggle buttons only; a push button passes through it and
// stores 0), 2 pressed while on, 3 pressed while off.
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

#include <cstdint>

namespace kel {

enum ButtonState : int32_t {
    kButtonUp = 0,
    kButtonOn = 1,
    kButtonPressedOn = 2,
    kButtonPressedOff = 3,
};

class Button : public Widget {
  public:
    Button(uint32_t flags, Widget* parent, const char* title);

    // Operations appended after the widget's.
    // Stores the state (a push button given 1 stores 0) and fires clicked when the value
    // is 1, or 0 on a toggle, unless silent.
    virtual void setState(int32_t value, bool silent);
    // Sizes the button to its title (each kind of button has its own rule).
    virtual void fitToTitle();

    void setToggle(bool toggle) { toggle_ = toggle; }
    bool isToggle() const { return toggle_; }
    int32_t state() const { return state_; }
    // On, for toggles and check boxes (states 1 and 2).
    bool isOn() const { return state_ == kButtonOn || state_ == kButtonPressedOn; }

    // Fired with userData().
    Signal<intptr_t> clicked;

    void draw() override;
    int keyEvent(const Event& event) override;
    void mouseButton(const Event& event) override;
    void focusLost(Widget* newFocus, int reason) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    void setTitle(const char* text) override;

  protected:
    // Face pieces drawn in the pressed look.
    bool looksPressed() const { return state_ != kButtonUp; }

  private:
    bool toggle_ = false;
    int32_t state_ = kButtonUp;
    int32_t stateAtPress_ = kButtonUp;
    bool tracking_ = false;
};

// A 14 by 14 button showing an arrow, on (state not 0) or off.
class ArrowButton : public Button {
  public:
    ArrowButton(uint32_t flags, Widget* parent);
    void draw() override;
    void fitToTitle() override;
};

} // namespace kel
