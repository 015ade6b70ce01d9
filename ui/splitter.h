// The splitter: divides its client area between two panes with a bar between them,
// side by side (vertical bar) or stacked (horizontal bar). In mode 0 the user drags the
// bar and the pane sizes are minimums; in mode 1 (2) pane 0 (1) keeps its size.
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

namespace kel {

class Splitter : public Widget {
  public:
    Splitter(uint32_t flags, Widget* parent);

    void setLayout(bool stacked, int32_t mode);
    // Detaches the pane's previous widget (parent none) and returns it; the new one
    // becomes a child. size: its minimum (mode 0) or fixed size.
    Widget* setPane(int index, Widget* widget, int32_t size);
    void setPosition(int32_t value);
    int32_t position() const { return position_; }
    // The bar position the rules allow for a desired one.
    int32_t clampPosition(int32_t desired) const;
    Widget* pane(int index) const { return panes_[index & 1]; }
    bool stacked() const { return stacked_; }
    int32_t mode() const { return mode_; }
    // The bar's thickness (the skin's border width).
    int32_t barThickness() const;
    // The bar in screen coordinates.
    Rect barRect() const;

    // Fired with the new position after the user dragged the bar.
    Signal<int32_t> positionChanged;

    void resized() override;
    void draw() override;
    void mouseButton(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    void childRemoved(Widget* child) override;

  private:
    void layoutPanes();
    int32_t length() const { return stacked_ ? client().height() : client().width(); }

    bool stacked_ = false;
    int32_t mode_ = 0;
    Widget* panes_[2] = {nullptr, nullptr};
    int32_t paneSizes_[2] = {0, 0};
    int32_t position_ = 0;
    int32_t positionAtDrag_ = 0;
};

} // namespace kel
