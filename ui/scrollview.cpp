/*
 * Holds a vertical and a horizontal scroll range, kept in ranges_ at the index of each axis, and
 * turns them into scroll bars, hit testing and scrolling. A bar is shown only when its total
 * exceeds its visible amount. After every change the offset is clamped to 0..total-visible, and
 * scrolled is called only when an offset really moved. A press on an arrow or page area steps once
 * and then repeats from tick while held. A press on a thumb is followed through trackMouse. Other
 * presses and tracking go to contentMouseButton and trackContent for subclasses.
 */
#include "ui/scrollview.h"

#include "ui/dispatch.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/skin.h"

#include <algorithm>

namespace kel {

namespace {

struct BarGeometry {
    int32_t track = 0;      // length between the arrows
    int32_t thumb = 0;      // 0: no thumb shown
    int32_t thumbStart = 0; // from the end of the first arrow
};

// The thumb's length is proportional to visible/total, at least kScrollBarSize, and it is placed
// by offset/(total-visible) within the room left over. For example, with track 100, total 1000,
// visible 250 and offset 375, the thumb is 25 (when kScrollBarSize is at most 25), room is 75 and
// thumbStart is 75*375/750 = 37. The products are taken in 64 bits so that large totals cannot
// overflow.
BarGeometry geometry(const ScrollRange& r, int32_t length) {
    BarGeometry g;
    g.track = length - 2 * kScrollBarSize;
    // No thumb when the track is under 15 units or all content fits; the division below then never
    // sees total - visible of 0.
    if (g.track < 15 || r.total <= r.visible)
        return g;
    g.thumb = std::max<int32_t>(kScrollBarSize, int32_t(int64_t(g.track) * r.visible / r.total));
    g.thumb = std::min(g.thumb, g.track);
    const int64_t room = g.track - g.thumb;
    g.thumbStart = int32_t(room * r.offset / (r.total - r.visible));
    return g;
}

} // namespace

ScrollView::ScrollView(uint32_t flags, Widget* parent) : Widget(flags, parent) {}

void ScrollView::scrolled(int) {}
void ScrollView::contentMouseButton(const Event&) {}
void ScrollView::trackContent(int32_t, int32_t, int32_t, int32_t, int) {}

void ScrollView::clampRange(int axis) {
    ScrollRange& r = ranges_[axis];
    r.total = std::max(r.total, 0);
    r.visible = std::max(r.visible, 0);
    // When visible exceeds total the upper bound goes negative, and the next line brings the
    // offset back to 0.
    r.offset = std::min(r.offset, r.total - r.visible);
    r.offset = std::max(r.offset, 0);
}

void ScrollView::setScrollRange(uint32_t mask, int32_t vTotal, int32_t vOffset, int32_t vVisible,
                                int32_t hTotal, int32_t hOffset, int32_t hVisible) {
    // The old offsets are kept so that a change made only by clamping, as when the total shrinks,
    // still calls scrolled.
    const int32_t oldV = ranges_[0].offset, oldH = ranges_[1].offset;
    const bool oldBars[2] = {barShown(0), barShown(1)};
    if (mask & kRangeVTotal)
        ranges_[0].total = vTotal;
    if (mask & kRangeVOffset)
        ranges_[0].offset = vOffset;
    if (mask & kRangeVVisible)
        ranges_[0].visible = vVisible;
    if (mask & kRangeHTotal)
        ranges_[1].total = hTotal;
    if (mask & kRangeHOffset)
        ranges_[1].offset = hOffset;
    if (mask & kRangeHVisible)
        ranges_[1].visible = hVisible;
    clampRange(0);
    clampRange(1);
    invalidateClient();
    if (barShown(0) != oldBars[0] || barShown(1) != oldBars[1])
        invalidateClient();
    if (ranges_[0].offset != oldV)
        scrolled(kScrollVertical);
    if (ranges_[1].offset != oldH)
        scrolled(kScrollHorizontal);
}

// Bars are decided in order: vertical if the content does not fit the full height, then horizontal
// if it does not fit the width left beside a vertical bar, then vertical again if a horizontal bar
// took the height it needed. shown converts pixels into the amount of content visible on an axis.
// The offset arguments are not in the mask, so the current offsets are kept and only clamped.
void ScrollView::fitScrollRanges(int32_t vTotal, int32_t hTotal,
                                 const std::function<int32_t(int, int32_t)>& shown) {
    const Rect all = client();
    auto fits = [&](int axis, int32_t pixels, int32_t total) {
        return shown(axis, std::max(pixels, 0)) >= total;
    };
    bool vertical = !fits(kScrollVertical, all.height(), vTotal);
    const bool horizontal =
        !fits(kScrollHorizontal, all.width() - (vertical ? kScrollBarSize : 0), hTotal);
    vertical =
        vertical || (horizontal && !fits(kScrollVertical, all.height() - kScrollBarSize, vTotal));
    const int32_t height = std::max(all.height() - (horizontal ? kScrollBarSize : 0), 0);
    const int32_t width = std::max(all.width() - (vertical ? kScrollBarSize : 0), 0);
    setScrollRange(kRangeVTotal | kRangeVVisible | kRangeHTotal | kRangeHVisible, vTotal, 0,
                   shown(kScrollVertical, height), hTotal, 0, shown(kScrollHorizontal, width));
}

void ScrollView::scrollTo(int axis, int32_t offset) {
    ScrollRange& r = ranges_[axis];
    const int32_t old = r.offset;
    r.offset = offset;
    clampRange(axis);
    if (r.offset != old) {
        invalidateClient();
        scrolled(axis);
    }
}

bool ScrollView::barShown(int axis) const {
    return ranges_[axis].total > ranges_[axis].visible;
}

// Each shown bar takes a kScrollBarSize strip off the right or bottom; std::max stops the
// rectangle turning inside out when the client is narrower than a bar.
Rect ScrollView::viewRect() const {
    Rect r = client();
    if (barShown(kScrollVertical))
        r.right = std::max(r.left, r.right - kScrollBarSize);
    if (barShown(kScrollHorizontal))
        r.bottom = std::max(r.top, r.bottom - kScrollBarSize);
    return r;
}

Rect ScrollView::barRect(int axis) const {
    if (!barShown(axis))
        return {};
    const Rect v = viewRect();
    // The vertical bar stops at the view's bottom and the horizontal one at the view's right, so
    // the corner square between them belongs to neither.
    if (axis == kScrollVertical)
        return {v.right, client().top, client().right, v.bottom};
    return {client().left, v.bottom, v.right, client().bottom};
}

Rect ScrollView::thumbRect(int axis) const {
    const Rect bar = barRect(axis);
    if (bar.empty())
        return {};
    const bool vertical = axis == kScrollVertical;
    const BarGeometry g = geometry(ranges_[axis], vertical ? bar.height() : bar.width());
    if (!g.thumb)
        return {};
    const int32_t start = kScrollBarSize + g.thumbStart;
    if (vertical)
        return {bar.left, bar.top + start, bar.right, bar.top + start + g.thumb};
    return {bar.left + start, bar.top, bar.left + start + g.thumb, bar.bottom};
}

int ScrollView::scrollPartAt(int32_t x, int32_t y, int* axisOut) const {
    // The corner is tested first because it lies outside both bar rectangles and would otherwise
    // fall through to kScrollNone alongside the content.
    if (barShown(0) && barShown(1)) {
        const Rect v = viewRect();
        if (Rect{v.right, v.bottom, client().right, client().bottom}.contains(x, y))
            return kScrollCorner;
    }
    for (int axis = 0; axis < 2; ++axis) {
        const Rect bar = barRect(axis);
        if (!bar.contains(x, y))
            continue;
        if (axisOut)
            *axisOut = axis;
        const bool vertical = axis == kScrollVertical;
        const int32_t along = vertical ? y - bar.top : x - bar.left;
        const int32_t length = vertical ? bar.height() : bar.width();
        if (along < kScrollBarSize)
            return kScrollArrowBack;
        if (along >= length - kScrollBarSize)
            return kScrollArrowForward;
        const Rect thumb = thumbRect(axis);
        // A track too short for a thumb leaves the space between the arrows inert.
        if (thumb.empty())
            return kScrollNone;
        if (thumb.contains(x, y))
            return kScrollThumb;
        const int32_t thumbStart = vertical ? thumb.top - bar.top : thumb.left - bar.left;
        return along < thumbStart ? kScrollPageBack : kScrollPageForward;
    }
    return kScrollNone;
}

void ScrollView::mouseButton(const Event& event) {
    int axis = 0;
    // A release always maps to kScrollNone, so contentMouseButton receives releases as well as
    // presses on the content.
    const int part = event.pressed() ? scrollPartAt(event.x(), event.y(), &axis) : kScrollNone;
    switch (part) {
    case kScrollArrowBack:
    case kScrollArrowForward:
    case kScrollPageBack:
    case kScrollPageForward:
        // One step now; held down, the part repeats (see tick) until the release.
        repeatPart_ = part;
        repeatAxis_ = axis;
        repeatNext_ = uiClock() + kRepeatDelay;
        stepPart(part, axis);
        // If no drag can be started no release will reach trackMouse, so the repeat is cancelled
        // straight away rather than left running.
        if (!startDrag(nullptr))
            repeatPart_ = kScrollNone;
        return;
    case kScrollThumb: {
        const Rect thumb = thumbRect(axis);
        // grabOffset_ records where on the thumb the press landed, so the thumb does not jump to
        // put its start under the pointer.
        grabOffset_ = axis == kScrollVertical ? event.y() - thumb.top : event.x() - thumb.left;
        dragAxis_ = axis;
        if (!startDrag(nullptr))
            dragAxis_ = -1;
        return;
    }
    case kScrollCorner:
        return;
    default:
        contentMouseButton(event);
    }
}

void ScrollView::mouseWheel(const Event& event) {
    const int32_t notches = event.wheelNew() - event.wheelPrevious();
    const int axis =
        (event.mouseModifiers() & kModHorizontalWheel) ? kScrollHorizontal : kScrollVertical;
    // The wheel moves up for positive notches: back towards the start.
    scrollBy(axis, -notches * 3 * ranges_[axis].step);
}

void ScrollView::stepPart(int part, int axis) {
    const ScrollRange& r = ranges_[axis];
    switch (part) {
    case kScrollArrowBack:
        scrollBy(axis, -r.step);
        break;
    case kScrollArrowForward:
        scrollBy(axis, r.step);
        break;
    case kScrollPageBack:
        scrollBy(axis, -std::max(1, r.visible));
        break;
    case kScrollPageForward:
        scrollBy(axis, std::max(1, r.visible));
        break;
    default:
        break;
    }
}

void ScrollView::tick() {
    Widget::tick();
    if (repeatPart_ == kScrollNone)
        return;
    const double now = uiClock();
    if (now >= repeatNext_) {
        repeatNext_ = now + kRepeatInterval;
        stepHeldPart();
    }
    // The press set the first repeat after kRepeatDelay and each step sets the next one
    // kRepeatInterval later; requestStepAt asks for a tick at that time.
    requestStepAt(repeatNext_);
}

void ScrollView::stepHeldPart() {
    // Paging stops once the thumb has reached the pointer.
    int32_t x = 0, y = 0;
    mousePosition(x, y);
    int axis = repeatAxis_;
    // The part under the pointer is looked up again each time, so paging stops when the thumb
    // reaches the pointer and an arrow stops when the pointer leaves it.
    const int under = scrollPartAt(x, y, &axis);
    if (under == repeatPart_ && axis == repeatAxis_)
        stepPart(repeatPart_, repeatAxis_);
}

void ScrollView::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (repeatPart_ != kScrollNone) {
        // Phase 2 ends the hold; earlier phases do nothing because tick does the stepping.
        if (phase == 2)
            repeatPart_ = kScrollNone;
        return;
    }
    if (dragAxis_ < 0) {
        trackContent(startX, startY, x, y, phase);
        return;
    }
    const int axis = dragAxis_;
    if (phase == 2)
        dragAxis_ = -1;
    const Rect bar = barRect(axis);
    const ScrollRange& r = ranges_[axis];
    const bool vertical = axis == kScrollVertical;
    const BarGeometry g = geometry(r, vertical ? bar.height() : bar.width());
    const int64_t room = g.track - g.thumb;
    if (!g.thumb || room <= 0)
        return;
    // along is where the thumb's start would lie within the track. The next line maps it linearly
    // to an offset, rounded to nearest: with room 75 and total - visible 750, along 37 gives
    // (27750 + 37) / 75 = 370. A negative along, or one past the end, is clamped by scrollTo.
    const int64_t along =
        (vertical ? y - bar.top : x - bar.left) - kScrollBarSize - int64_t(grabOffset_);
    scrollTo(axis, int32_t((along * (r.total - r.visible) + room / 2) / room));
}

void ScrollView::drawScrollBars() {
    glColor4ub(255, 255, 255, 255); // pieces take the current colour
    for (int axis = 0; axis < 2; ++axis) {
        const Rect barScreen = barRect(axis);
        if (barScreen.empty())
            continue;
        // barRect is in screen coordinates, while drawing here is relative to the client's top
        // left.
        const Rect bar = barScreen.translated(-client().left, -client().top);
        const bool vertical = axis == kScrollVertical;
        drawPieceTiled(vertical ? kSkinScrollTrackV : kSkinScrollTrackH, bar);
        const uint16_t turn = vertical ? 0 : uint16_t(kPieceRotate);
        Rect first = vertical ? Rect{bar.left, bar.top, bar.right, bar.top + kScrollBarSize}
                              : Rect{bar.left, bar.top, bar.left + kScrollBarSize, bar.bottom};
        Rect last = vertical ? Rect{bar.left, bar.bottom - kScrollBarSize, bar.right, bar.bottom}
                             : Rect{bar.right - kScrollBarSize, bar.top, bar.right, bar.bottom};
        // One arrow piece serves all four ends. It is rotated for the horizontal bar and mirrored
        // for the forward end, or for the back end of the horizontal bar.
        drawPieceStretched(kSkinScrollArrow, first,
                           uint16_t(kPieceStretch | (vertical ? 0 : kPieceRotate | kPieceMirrorY)));
        drawPieceStretched(kSkinScrollArrow, last,
                           uint16_t(kPieceStretch | (vertical ? uint16_t(kPieceMirrorY) : turn)));
        const Rect thumb = thumbRect(axis);
        if (!thumb.empty())
            drawPieceStretched(vertical ? kSkinScrollThumbV : kSkinScrollThumbH,
                               thumb.translated(-client().left, -client().top), kPieceStretch);
    }
    if (barShown(0) && barShown(1)) {
        const Rect v = viewRect();
        drawPanel(Rect{v.right, v.bottom, client().right, client().bottom}.translated(
            -client().left, -client().top));
    }
}

} // namespace kel
