/*
 * Lays out two child widgets in the client area with a bar between them, and lets the user drag
 * that bar. setPane adopts widgets as children, while setLayout and setPosition change the rules.
 * Every such change, each resize and each drag step ends in layoutPanes, which clamps the position
 * through clampPosition and gives each pane its frame. Drags begin in mouseButton and are followed
 * in trackMouse, which fires positionChanged when the drag ends.
 */
#include "ui/splitter.h"

#include "ui/gl.h"
#include "ui/skin.h"

#include <algorithm>

namespace kel {

Splitter::Splitter(uint32_t flags, Widget* parent) : Widget(flags, parent) {
    setLayout(false, 0);
}

int32_t Splitter::barThickness() const {
    // The result is at least 1, even when the skin gives a border width of 0.
    return std::max(borderWidth(), 1);
}

void Splitter::setLayout(bool stacked, int32_t mode) {
    stacked_ = stacked;
    mode_ = mode;
    setCursorShape(mode != 0 ? CursorShape::Arrow
                   : stacked ? CursorShape::ResizeVertical
                             : CursorShape::ResizeHorizontal);
    layoutPanes();
}

Widget* Splitter::setPane(int index, Widget* widget, int32_t size) {
    // Any index maps to pane 0 or 1 by its lowest bit.
    index &= 1;
    Widget* previous = panes_[index];
    panes_[index] = nullptr; // so that childRemoved does not clear the new one
    if (previous && previous != widget)
        previous->setParent(nullptr);
    panes_[index] = widget;
    paneSizes_[index] = size;
    if (widget && widget->parent() != this)
        widget->setParent(this);
    layoutPanes();
    // Setting the same widget again returns null, so the caller is never handed its own pane as if
    // it had been detached.
    return previous == widget ? nullptr : previous;
}

void Splitter::childRemoved(Widget* child) {
    for (Widget*& p : panes_)
        if (p == child)
            p = nullptr;
    Widget::childRemoved(child);
}

int32_t Splitter::clampPosition(int32_t desired) const {
    const int32_t L = length();
    const int32_t s0 = paneSizes_[0], s1 = paneSizes_[1];
    const int32_t m = std::min(s0, s1);
    const int32_t hi = L - s1;
    int32_t p;
    // Worked cases with L = 300 and sizes 50 and 80: mode 0 keeps desired within 50..220, mode 1
    // gives 50 and mode 2 gives 220. When both sizes cannot fit (L = 90, m = 50), the bar goes to
    // the middle, 45. The last clamp keeps the result within 0..L, and gives 0 when L is negative.
    if (L - 2 * m < 0)
        p = L / 2;
    else if (mode_ == 1)
        p = s0 <= hi ? s0 : L - m;
    else if (mode_ == 2)
        p = s0 <= hi ? hi : L - m;
    else
        p = s0 > hi ? desired : std::clamp(desired, s0, hi);
    return std::clamp(p, 0, std::max(L, 0));
}

void Splitter::setPosition(int32_t value) {
    position_ = value;
    layoutPanes();
}

Rect Splitter::barRect() const {
    if (!panes_[0] || !panes_[1])
        return {};
    const int32_t t = barThickness();
    if (stacked_)
        return {client().left, client().top + position_, client().right,
                client().top + position_ + t};
    return {client().left + position_, client().top, client().left + position_ + t,
            client().bottom};
}

void Splitter::layoutPanes() {
    // The position is clamped again on every layout, so a resize re-applies the mode's rules.
    position_ = clampPosition(position_);
    const int32_t w = client().width(), h = client().height();
    if (panes_[0] && panes_[1]) {
        const int32_t t = barThickness();
        if (stacked_) {
            // Pane frames are in client coordinates; pane 1 starts after the bar but never beyond
            // the end of the client.
            panes_[0]->setFrame({0, 0, w, position_});
            panes_[1]->setFrame({0, std::min(position_ + t, h), w, h});
        } else {
            panes_[0]->setFrame({0, 0, position_, h});
            panes_[1]->setFrame({std::min(position_ + t, w), 0, w, h});
        }
    } else if (Widget* only = panes_[0] ? panes_[0] : panes_[1]) {
        only->setFrame({0, 0, w, h});
    }
    invalidateClient();
}

void Splitter::resized() {
    Widget::resized();
    layoutPanes();
}

void Splitter::mouseButton(const Event& event) {
    // Only a press of button 0 on the bar in mode 0 starts a drag; the fixed modes ignore the
    // mouse.
    if (mode_ != 0 || !event.pressed() || event.button() != 0)
        return;
    if (barRect().contains(event.x(), event.y()))
        startDrag(nullptr);
}

void Splitter::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    // Phase 0 records where the bar was; later phases measure the pointer's movement from there,
    // and phase 2 reports the final position once.
    if (phase == 0) {
        positionAtDrag_ = position_;
        return;
    }
    const int32_t desired = positionAtDrag_ + (stacked_ ? y - startY : x - startX);
    const int32_t p = clampPosition(desired);
    if (p != position_) {
        position_ = p;
        layoutPanes();
        invalidateClient();
    }
    if (phase == 2)
        positionChanged.fire(position_);
}

void Splitter::draw() {
    const Rect bar = barRect();
    if (bar.empty() || !beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    // barRect is in screen coordinates, so it is shifted into client coordinates for drawing;
    // style 2 is the bar between stacked panes.
    kel::drawFrame(bar.translated(-client().left, -client().top), stacked_ ? 2 : 1);
    endDraw();
}

} // namespace kel
