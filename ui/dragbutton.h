// A small button that is dragged rather than clicked: the 3D views' pan, rotate and zoom
// buttons. Pressing it captures the mouse; while the button is held, moved tells the
// owner the pointer's offset in pixels since the press, and released tells it once the
// button goes up. Drawn with three skin pieces: normal, pressed and disabled.
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

#include <cstdint>

namespace kel {

struct DragOffset {
    int32_t dx = 0, dy = 0; // pixels since the press
};

class DragButton : public Widget {
  public:
    DragButton(Widget* parent, uint32_t normalPiece, uint32_t pressedPiece, uint32_t disabledPiece);

    bool isPressed() const { return pressed_; }
    Signal<DragOffset> pressed;
    Signal<DragOffset> moved;
    Signal<DragOffset> released;

    void draw() override;
    void mouseButton(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;

  private:
    uint32_t pieces_[3];
    bool pressed_ = false;
};

} // namespace kel
