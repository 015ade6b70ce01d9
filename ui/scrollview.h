// A widget that shows part of a larger content, with a vertical and a horizontal scroll
// range (total, offset, visible, in the same units: rows for lists, pixels for text) and
// scroll bars that appear when the total exceeds the visible size. Offsets are always
// kept within 0 and total minus visible.
#pragma once

#include "ui/widget.h"

#include <cstdint>
#include <functional>

namespace kel {

enum ScrollAxis : int { kScrollVertical = 0, kScrollHorizontal = 1 };

// setScrollRange mask bits: which values are given.
enum : uint32_t {
    kRangeVTotal = 1,
    kRangeVOffset = 2,
    kRangeVVisible = 4,
    kRangeHTotal = 8,
    kRangeHOffset = 16,
    kRangeHVisible = 32,
};

// Parts of a scroll bar.
enum ScrollPart : int {
    kScrollNone = 0,
    kScrollArrowBack = 1,
    kScrollArrowForward = 2,
    kScrollPageBack = 3,
    kScrollPageForward = 4,
    kScrollThumb = 5,
    kScrollCorner = 6,
};

struct ScrollRange {
    int32_t total = 0, offset = 0, visible = 0;
    int32_t step = 1; // what an arrow scrolls
};

constexpr int32_t kScrollBarSize = 14; // thickness, and the length of each arrow

class ScrollView : public Widget {
  public:
    ScrollView(uint32_t flags, Widget* parent);

    // Operations appended after the widget's.
    // The offset of an axis changed (by the user or the program).
    virtual void scrolled(int axis);
    // Mouse presses and drags in the content (not on a scroll bar).
    virtual void contentMouseButton(const Event& event);
    virtual void trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase);

    void setScrollRange(uint32_t mask, int32_t vTotal, int32_t vOffset, int32_t vVisible,
                        int32_t hTotal = 0, int32_t hOffset = 0, int32_t hVisible = 0);
    // Sets both totals and how much of each shows, the bars decided from the whole client
    // and not from the bars shown now, so that a bar shown while the content was larger
    // goes once it fits (a bar on one axis takes room from the other). shown(axis, pixels)
    // says how much of that axis's total the given pixels show (rows for a list, pixels
    // for an image). Offsets stay as far as the new ranges allow.
    void fitScrollRanges(int32_t vTotal, int32_t hTotal,
                         const std::function<int32_t(int axis, int32_t pixels)>& shown);
    void scrollTo(int axis, int32_t offset);
    void scrollBy(int axis, int32_t delta) { scrollTo(axis, range(axis).offset + delta); }
    void setLineStep(int axis, int32_t step) { ranges_[axis].step = step > 0 ? step : 1; }
    const ScrollRange& range(int axis) const { return ranges_[axis]; }
    int32_t verticalOffset() const { return ranges_[0].offset; }
    int32_t horizontalOffset() const { return ranges_[1].offset; }
    int32_t visibleRows() const { return ranges_[0].visible; }

    bool barShown(int axis) const;
    // The client area less the scroll bars shown (screen coordinates).
    Rect viewRect() const;
    // Bar and thumb rectangles in screen coordinates (empty when not shown).
    Rect barRect(int axis) const;
    Rect thumbRect(int axis) const;
    // The bar part under (x, y), and its axis.
    int scrollPartAt(int32_t x, int32_t y, int* axis = nullptr) const;
    bool thumbDragActive() const { return dragAxis_ >= 0; }

    void mouseButton(const Event& event) override;
    void mouseWheel(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    void tick() override;

  protected:
    // Draws the bars in the current client set-up (call between beginDraw and endDraw).
    void drawScrollBars();

  private:
    void clampRange(int axis);
    void stepPart(int part, int axis);
    // One repeat of the part held down, unless the thumb has reached the pointer.
    void stepHeldPart();
    static constexpr double kRepeatDelay = 0.4;     // seconds before a held part repeats
    static constexpr double kRepeatInterval = 0.05; // seconds between repeats
    int repeatPart_ = kScrollNone, repeatAxis_ = 0;
    double repeatNext_ = 0;
    ScrollRange ranges_[2];
    int dragAxis_ = -1;
    int32_t grabOffset_ = 0;
};

} // namespace kel
