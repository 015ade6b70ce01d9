/*
 * Keeps widgets in a tree of doubly linked sibling lists, where a parent's firstChild_ is the
 * frontmost child (raise relinks there) and lastChild_ the backmost, and turns events into calls
 * to virtual hooks that subclasses override. Geometry is stored in screen coordinates: frame_ is
 * the whole widget, client_ the part inside the border and title bar, while setFrame and
 * localFrame speak in coordinates relative to the parent's client origin. Window state (normal,
 * maximised, minimised, closed) together with normalFrame_ lets frames be restored. Keyboard focus
 * lives in the shared toolkit() state, and each parent's focusChild_ remembers the path to it.
 * Moving, resizing and title-button presses run through WindowTracker's drag callbacks, and every
 * visible change ends in invalidate, which feeds the repaint queue.
 */
#include "ui/widget.h"

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/testtrace.h"
#include "ui/toolkitstate.h"

#include <algorithm>
#include <cassert>

namespace kel {

namespace {

// The title bar's text: the title, then its detail.
std::string barText(const char* title, const std::string& detail) {
    // A null title counts as empty, and the separator is added only when both parts are present:
    // title "Map" with detail "a.txt" gives "Map - a.txt", and a null title with detail "a.txt"
    // gives just "a.txt".
    std::string text = title ? title : "";
    if (!detail.empty())
        text += (text.empty() ? "" : " - ") + detail;
    return text;
}

// The shadow reaches this many pixels past the frame's right and bottom edges, both when it is
// drawn and when it is repainted; a minimised window's frame is kMinimisedHeight high.
constexpr int32_t kShadowSize = 16;
constexpr int32_t kMinimisedHeight = 30;

// Only part codes strictly between 2 and 1024 that carry at least one edge bit count as a border
// edge; the range keeps other part codes that happen to share those bits out.
bool isEdgePart(int32_t part) {
    return part > 2 && part < 1024 && (part & (kPartLeft | kPartTop | kPartRight | kPartBottom));
}

// Grows the rectangle by the shadow on the right and bottom only, and only for widgets with
// kShadow, so that repaints also cover the shadow.
Rect withShadow(const Widget& w, const Rect& r) {
    if (w.flags() & kShadow)
        return {r.left, r.top, r.right + kShadowSize, r.bottom + kShadowSize};
    return r;
}

} // namespace

// Virtual calls made during construction (flagsChanged through setFlags, constrainFrame and the
// hooks reached through setFrame) reach Widget's own versions, because the derived parts do not
// exist yet. kEnabled is always added, whatever the initial flags.
Widget::Widget(uint32_t initialFlags, Widget* parentWidget) {
    setFlags(initialFlags);
    flags_ |= kEnabled;
    if (parentWidget)
        font_ = parentWidget->font_;
    // Container widgets are never linked into a parent. Any other widget without a parent goes
    // under root 1 when it has kLayer1, else under root 0, if that root exists.
    if (!(flags_ & kContainer)) {
        Widget* p = parentWidget;
        if (!p)
            p = rootOf((flags_ & kLayer1) ? 1 : 0);
        if (p) {
            parent_ = p;
            // New children are appended at the tail, which is the back of the stacking order.
            previous_ = p->lastChild_;
            if (p->lastChild_)
                p->lastChild_->next_ = this;
            else
                p->firstChild_ = this;
            p->lastChild_ = this;
            ++p->childCount_;
            // The first control that can take the focus is where a window's focus goes
            // until another one has had it.
            if ((flags_ & kFocusable) && !p->focusChild_)
                p->focusChild_ = this;
            // The parent hears of the child only after it is fully linked and counted.
            p->childAdded(this);
        }
    }
    // An empty rectangle still passes through constrainFrame, so a widget with a border or title
    // bar starts at least as large as its decoration.
    setFrame({});
}

// Each child's destructor unlinks it from this widget, so firstChild_ moves on to the next child
// until the list is empty.
Widget::~Widget() {
    while (firstChild_)
        delete firstChild_;
    // The tab chain is spliced around this widget only where the neighbours still point back at
    // it.
    if (tabPrevious_ && tabPrevious_->tabNext_ == this)
        tabPrevious_->tabNext_ = tabNext_;
    if (tabNext_ && tabNext_->tabPrevious_ == this)
        tabNext_->tabPrevious_ = tabPrevious_;
    if (parent_) {
        Widget* p = parent_;
        // Unlinking comes before childRemoved, so the parent already sees its list without this
        // widget.
        unlink();
        p->childRemoved(this);
    }
    forgetWidget(this);
}

// Keeps the head, tail and count of the parent's list right, and clears the parent's focusChild_
// and focusProxy_ when they point here, so that a parent never holds a pointer to a detached
// child. Without a parent it does nothing.
void Widget::unlink() {
    if (!parent_)
        return;
    if (previous_)
        previous_->next_ = next_;
    else
        parent_->firstChild_ = next_;
    if (next_)
        next_->previous_ = previous_;
    else
        parent_->lastChild_ = previous_;
    --parent_->childCount_;
    if (parent_->focusChild_ == this)
        parent_->focusChild_ = nullptr;
    if (parent_->focusProxy_ == this)
        parent_->focusProxy_ = nullptr;
    previous_ = next_ = nullptr;
    parent_ = nullptr;
}

// ---- virtual operations ----

bool Widget::handleEvent(Widget* target, const Event& e) {
    const int32_t code = e.type();
    // This shortcut is tested before the target check, so it fires whether or not this widget is
    // the event's target: a press of Control+W, or F4 with the command modifier, closes a widget
    // that has kCloseButton, with reason 1.
    if (code == kEventKey && (flags_ & kCloseButton) && e.pressed() &&
        ((e.key() == 'W' && (e.keyModifiers() & kModControl)) ||
         (e.key() == kKeyF4 && (e.keyModifiers() & kModCommand)))) {
        Widget* modal = topModal();
        // While a modal widget other than this one is open somewhere inside this widget, the
        // shortcut is ignored, so the modal has to end first.
        if (!(modal && modal != this && isAncestorOf(modal)))
            close(1);
    }
    if (target != this)
        return false;
    switch (code) {
    case kEventKey:
        // Tab moves focus only for widgets that are in a tab chain. The release is consumed too,
        // without moving anything.
        if (e.key() == kKeyTab && (tabNext_ || tabPrevious_)) {
            if (e.pressed()) {
                const bool back = e.keyModifiers() & kModShift;
                // Walk one lap at most: a chain whose widgets are all hidden or disabled
                // must not loop for ever.
                Widget* w = this;
                // Each step takes the neighbour in the chosen direction. At the end of the chain
                // it wraps around by walking the opposite way to the far end, stopping early if it
                // comes back to w. Example: chain A->B->C with the focus on C going forward: C has
                // no tabNext_, so the inner walk goes C->B->A, and A takes the focus if it is
                // shown and enabled; otherwise the lap goes on until it returns to this widget.
                for (int steps = 0; steps < 4096; ++steps) {
                    Widget* n = back ? w->tabPrevious_ : w->tabNext_;
                    if (!n) {
                        n = w;
                        for (int guard = 0; guard < 4096; ++guard) {
                            Widget* m = back ? n->tabNext_ : n->tabPrevious_;
                            if (!m || m == w)
                                break;
                            n = m;
                        }
                    }
                    w = n;
                    if (w == this)
                        break;
                    if (w->isShown() && w->isEnabled()) {
                        w->setFocus(kFocusTab);
                        break;
                    }
                }
            }
            return true;
        }
        // Other keys bubble up through the ancestors until one keyEvent returns nonzero. The event
        // counts as handled either way.
        for (Widget* w = this; w; w = w->parent_)
            if (w->keyEvent(e))
                break;
        return true;
    case kEventChar:
        charEvent(e);
        return true;
    case kEventMouseButton: {
        bool swallow = false;
        // A press brings the widget's window to the front and, if needed, focuses the widget. The
        // focus reply's swallowClick keeps the focusing click from reaching mouseButton, but
        // presses on the frame still go to frameMouseButton.
        if (e.pressed()) {
            if (Widget* win = window())
                win->raise();
            if (!isFocused())
                swallow = setFocus(kFocusClick).swallowClick;
        }
        if (e.part() != kPartClient)
            frameMouseButton(e);
        else if (!swallow)
            mouseButton(e);
        return true;
    }
    case kEventDoubleClick:
        if (e.part() == kPartClient)
            doubleClick(e);
        else
            frameDoubleClick(e);
        return true;
    case kEventMouseMove:
        if (e.part() == kPartClient)
            mouseMove(e);
        else
            frameMouseMove(e);
        return true;
    case kEventWheel:
        if (e.part() == kPartClient)
            mouseWheel(e);
        else
            frameMouseWheel(e);
        return true;
    default:
        // Any other event type is left unhandled.
        return false;
    }
}

void Widget::screenSizeChanged() {}

// Minimised frames pass through unchanged, so their fixed height may be below the minimum.
// Otherwise the minimum is the decoration size, and an edge that stayed put is kept: old frame
// 100..300 with its left edge dragged to 295 and a minimum width of 40 keeps right at 300 and sets
// left to 260. When neither or both edges moved, the right edge grows.
void Widget::constrainFrame(const Rect& oldFrame, const Rect& proposed, Rect& out) {
    out = proposed;
    if (windowState_ == kStateMinimised)
        return;
    int32_t minWidth = 0, minHeight = 0;
    frameSizeFor(minWidth, minHeight, 0, 0);
    if (out.width() < minWidth) {
        if (out.left == oldFrame.left && out.right != oldFrame.right)
            out.right = out.left + minWidth;
        else if (out.right == oldFrame.right && out.left != oldFrame.left)
            out.left = out.right - minWidth;
        else
            out.right = out.left + minWidth;
    }
    if (out.height() < minHeight) {
        if (out.top == oldFrame.top && out.bottom != oldFrame.bottom)
            out.bottom = out.top + minHeight;
        else if (out.bottom == oldFrame.bottom && out.top != oldFrame.top)
            out.top = out.bottom - minHeight;
        else
            out.bottom = out.top + minHeight;
    }
}

void Widget::frameToClient(const Rect& f, Rect& out) {
    const bool thick = flags_ & kThickBorder;
    // The border is the thick border's width, else the thin border's, else 0, and it is removed
    // only on the sides listed in edges_.
    const int32_t b = thick ? borderWidth() : (flags_ & kThinBorder) ? thinBorderWidth() : 0;
    out = f;
    if (edges_ & kEdgeLeft)
        out.left += b;
    if (edges_ & kEdgeRight)
        out.right -= b;
    if (edges_ & kEdgeBottom)
        out.bottom -= b;
    // With a title bar the top edge flag is ignored. The client starts below the bar, plus the
    // border only for a thick border: b=4, bar 20 and frame {0,0,200,100} with every edge give
    // client {4,24,196,96}.
    if (flags_ & kTitleBar)
        out.top = f.top + titleBarHeight() + (thick ? b : 0);
    else if (edges_ & kEdgeTop)
        out.top += b;
    // The client never gets a negative size, even when the frame is smaller than its decoration.
    out.right = std::max(out.right, out.left);
    out.bottom = std::max(out.bottom, out.top);
}

// Measures the decoration by converting a 4096-pixel square, which is large enough to avoid
// frameToClient's clamping, and adds it to the content size. In the example above the result is
// content + 8 wide and content + 28 high.
void Widget::frameSizeFor(int32_t& width, int32_t& height, int32_t contentWidth,
                          int32_t contentHeight) {
    const Rect big{0, 0, 4096, 4096};
    Rect inner;
    frameToClient(big, inner);
    width = contentWidth + big.width() - inner.width();
    height = contentHeight + big.height() - inner.height();
}

// Ends the modal loop with result 0 if this widget is modal, and always allows the close. An
// override that returns 0 makes close() do nothing.
int Widget::canClose(int reason) {
    if (isModal(this))
        endModal(0);
    return 1;
}

void Widget::closed() {}
void Widget::tick() {}

bool Widget::filesDropped(const std::vector<std::string>&) {
    return false;
}
void Widget::moved(int32_t, int32_t, int32_t, int32_t) {}
void Widget::resized() {}
void Widget::draw() {}

void Widget::drawFrame() {
    ToolkitState& tk = toolkit();
    // The shadow is drawn in its own pass over the enlarged area before the frame, so the frame is
    // painted over it. In the overview the area is mapped to its smaller on-screen rectangle,
    // while drawing still uses the full size.
    if (flags_ & kShadow) {
        const Rect shadowArea{frame_.left, frame_.top, frame_.right + kShadowSize,
                              frame_.bottom + kShadowSize};
        const Rect shown = overviewActive() ? overviewRectFor(this, shadowArea) : shadowArea;
        if (beginDrawRect(shown, false, shadowArea.width(), shadowArea.height())) {
            drawShadow(frame_.width(), frame_.height(), kShadowSize);
            endDraw();
        }
    }
    if (!beginDraw(false))
        return;
    const int32_t w = frame_.width(), h = frame_.height();
    const bool thick = flags_ & kThickBorder;
    const int32_t b = thick ? borderWidth() : (flags_ & kThinBorder) ? thinBorderWidth() : 0;
    if (thick)
        kel::drawFrame(Rect{0, 0, w, h}, 4);
    if (flags_ & kTitleBar) {
        const Rect bar =
            thick ? Rect{b, b, w - b, b + titleBarHeight()} : Rect{0, 0, w, titleBarHeight()};
        // Only the window that has the keyboard looks active: Control+W and every other
        // key of a window go where the active title bar says.
        const bool active = isAncestorOf(tk.focus) || keyboardWindow() == this;
        const std::string text = barText(title(), titleDetail_);
        // The bar gets no text pointer only when there is neither a title nor a detail. A title
        // that is set but empty still passes "".
        drawTitleBar(bar, active, title() || !text.empty() ? text.c_str() : nullptr, font(),
                     titleTextRight());
        for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise}) {
            // titleButton works in screen coordinates, and drawing here is relative to the frame's
            // top left corner.
            Rect r = titleButton(part).translated(-frame_.left, -frame_.top);
            if (r.empty())
                continue;
            const bool pressed = pressedTitleButton_ == part;
            drawPieceStretched(pressed ? kSkinTitleButtonPressed : kSkinTitleButton, r,
                               kPieceStretch);
            // The maximise button shows the restore mark while the window is maximised.
            uint32_t mark = part == kPartClose                ? kSkinMarkClose
                            : part == kPartMinimise           ? kSkinMarkMinimise
                            : windowState_ == kStateMaximised ? kSkinMarkRestore
                                                              : kSkinMarkMaximise;
            int32_t mw = 0, mh = 0;
            pieceSize(mark, mw, mh);
            // A pressed button's mark moves one pixel right and down. Centring uses integer
            // halving: a 16-wide button with a 9-wide mark puts the mark 3 pixels in.
            const int32_t off = pressed ? 1 : 0;
            drawPieceAt(mark, r.left + (r.width() - mw) / 2 + off,
                        r.top + (r.height() - mh) / 2 + off);
        }
    }
    if ((flags_ & kThinBorder) && !thick)
        kel::drawFrame(Rect{0, 0, w, h}, 0);
    // The grip is drawn last, over the border and title pieces.
    const Rect grip = resizeGripRect();
    if (!grip.empty())
        drawPieceAt(kSkinResizeGrip, grip.left - frame_.left, grip.top - frame_.top);
    endDraw();
}

// Only normal-state windows with a thick border that can be resized have a grip. It sits just
// inside the border at the bottom right, sized by its skin piece, in screen coordinates.
Rect Widget::resizeGripRect() const {
    if (!(flags_ & kThickBorder) || !(flags_ & kResizable) || windowState_ != kStateNormal)
        return {};
    int32_t gw = 0, gh = 0;
    pieceSize(kSkinResizeGrip, gw, gh);
    const int32_t b = borderWidth();
    return {frame_.right - b - gw, frame_.bottom - b - gh, frame_.right - b, frame_.bottom - b};
}

void Widget::drawBackground() {
    // When both background flags are set, kBackground wins.
    if (!(flags_ & (kBackground | kDarkBackground)))
        return;
    if (!beginDraw(true))
        return;
    const Rect r{0, 0, client_.width(), client_.height()};
    if (flags_ & kBackground)
        drawPanel(r);
    else
        drawDarkPanel(r);
    endDraw();
}

int Widget::keyEvent(const Event&) {
    return 0;
}
int Widget::charEvent(const Event&) {
    return 0;
}
void Widget::mouseButton(const Event&) {}

// Moving and resizing follow the pointer through a drag; the limits keep the title bar
// inside the parent and the pointer on the screen.
class WindowTracker {
  public:
    // start is the local frame, because setFrame takes coordinates relative to the parent's
    // client. In the callback, sx,sy is where the drag began and x,y is the pointer now.
    static void startMoveResize(Widget* w, int32_t part, int32_t pointerX, int32_t pointerY) {
        Rect start = w->localFrame();
        const Rect startScreen = w->frame_;
        int32_t sw = 0, sh = 0;
        screenSize(sw, sh);
        const bool moving = part == kPartTitle;
        const int32_t parentTop = w->parent_ ? w->parent_->client_.top : 0;
        // minY is the highest the pointer may go. For a move (or a left or top edge) it is the
        // parent's client top plus the grab offset within the frame, so the frame's top stays at
        // or below the parent's client top: parent top 0, frame top 100 and a grab at y 110 give
        // minY 10. A bottom edge without top is held at the frame's top.
        int32_t minY = startScreen.top;
        if (moving || (part & (kPartLeft | kPartTop)))
            minY = parentTop + (pointerY - startScreen.top);
        if (!moving && !(part & kPartTop) && (part & kPartBottom))
            minY = startScreen.top;
        startDrag(w, nullptr,
                  [w, start, part, moving, minY, sw, sh](int32_t sx, int32_t sy, int32_t x,
                                                         int32_t y, int phase) {
                      // Phase 0 changes nothing; each later phase sets the frame.
                      if (phase == 0)
                          return;
                      // The min/max pair keeps std::clamp's low bound at or below its high bound
                      // even when minY lies below the screen height.
                      const int32_t px = std::clamp(x, 0, std::max(0, sw));
                      const int32_t py = std::clamp(y, std::min(minY, sh), std::max(minY, sh));
                      // Deltas are applied to the starting frame on every call rather than added
                      // up, so the frame follows the pointer without drift. setFrame still applies
                      // constrainFrame's minimum size.
                      const int32_t dx = px - sx, dy = py - sy;
                      Rect r = start;
                      if (moving) {
                          r = r.translated(dx, dy);
                      } else {
                          if (part & kPartLeft)
                              r.left += dx;
                          if (part & kPartRight)
                              r.right += dx;
                          if (part & kPartTop)
                              r.top += dy;
                          if (part & kPartBottom)
                              r.bottom += dy;
                      }
                      w->setFrame(r);
                  });
    }

    // While dragging, the button looks pressed only when the pointer is over it, and it is
    // repainted only when that changes. On release (phase 2) the action runs only if the pointer
    // is still over the button; minimise gets -1 and so toggles.
    static void startTitleButton(Widget* w, int32_t part) {
        w->pressedTitleButton_ = part;
        w->invalidateFrame();
        startDrag(w, nullptr, [w, part](int32_t, int32_t, int32_t x, int32_t y, int phase) {
            const bool on = w->titleButton(part).contains(x, y);
            if (phase == 1) {
                const int32_t now = on ? part : 0;
                if (now != w->pressedTitleButton_) {
                    w->pressedTitleButton_ = now;
                    w->invalidateFrame();
                }
            } else if (phase == 2) {
                w->pressedTitleButton_ = 0;
                w->invalidateFrame();
                if (!on)
                    return;
                if (part == kPartClose)
                    w->close(1);
                else if (part == kPartMaximise)
                    w->maximiseToggle();
                else if (part == kPartMinimise)
                    w->minimise(-1);
            }
        });
    }
};

void Widget::frameMouseButton(const Event& e) {
    // Presses of button number 1, and every release, are ignored here.
    if (e.button() == 1 || !e.pressed())
        return;
    const int32_t part = e.part();
    // Edges resize only normal windows that have both a thick border and kResizable. Title drags
    // move any window with a title bar unless it is maximised, so minimised windows can still be
    // moved.
    if (windowState_ == kStateNormal &&
        (flags_ & (kThickBorder | kResizable)) == (kThickBorder | kResizable) && isEdgePart(part))
        WindowTracker::startMoveResize(this, part, e.x(), e.y());
    else if (part == kPartTitle && windowState_ != kStateMaximised && (flags_ & kTitleBar))
        WindowTracker::startMoveResize(this, part, e.x(), e.y());
    else if (part == kPartClose || part == kPartMaximise || part == kPartMinimise)
        WindowTracker::startTitleButton(this, part);
}

void Widget::doubleClick(const Event&) {}

// Double-clicking the title restores a minimised window, and otherwise toggles maximise for a
// resizable window with a thick border.
void Widget::frameDoubleClick(const Event& e) {
    if (e.part() != kPartTitle)
        return;
    if (windowState_ == kStateMinimised)
        minimise(0);
    else if ((flags_ & (kThickBorder | kResizable)) == (kThickBorder | kResizable))
        maximiseToggle();
}

void Widget::mouseMove(const Event&) {}
void Widget::frameMouseMove(const Event&) {}
void Widget::mouseWheel(const Event&) {}
void Widget::frameMouseWheel(const Event&) {}
void Widget::mouseLeft() {}
void Widget::frameMouseLeft() {}
void Widget::childAdded(Widget*) {}
void Widget::childRemoved(Widget*) {}
void Widget::focusLost(Widget*, int) {}
FocusReply Widget::focusGained(Widget*, int) {
    return {};
}
void Widget::parentChanging(Widget*, Widget*) {}

// mask holds only the bits that changed.
void Widget::flagsChanged(uint32_t mask) {
    ToolkitState& tk = toolkit();
    if (mask & kVisible) {
        if (isVisible()) {
            if (testTraceOn())
                traceWindowShown(this);
            invalidateFrame();
        } else {
            // Forced, because after hiding isShown is false and a plain invalidate would skip the
            // area.
            invalidateFrame(true);
            // Focus is moved away only when it lies inside this hidden subtree, and never when it
            // is already parked on layer 0's root.
            if (tk.focus && isAncestorOf(tk.focus) && tk.focus != tk.layer0) {
                // Give the focus back to the window of layer 0 that had it last (the one a
                // message box or menu was opened over), else to the front window that is
                // still shown, else nowhere.
                Widget* old = tk.focus;
                Widget* other = nullptr;
                // A candidate must exist, lie outside this subtree, be visible and not be closed.
                auto takes = [this](Widget* c) {
                    return c && c != this && c->isVisible() && !isAncestorOf(c) &&
                           c->windowState_ != kStateClosed;
                };
                if (tk.layer0 && takes(tk.layer0->focusChild_))
                    other = tk.layer0->focusChild_;
                // Layer 0's children are scanned from firstChild_, which is the front, so the
                // frontmost candidate wins.
                for (Widget* c = tk.layer0 ? tk.layer0->firstChild_ : nullptr; c && !other;
                     c = c->next_)
                    if (takes(c))
                        other = c;
                // The listener list is copied, so a listener can remove itself while being
                // notified.
                for (FocusLostListener* l :
                     std::vector<FocusLostListener*>(old->focusLostListeners_))
                    l->focusLostNotify(old, other, kFocusProgram);
                old->focusLost(other, kFocusProgram);
                // Focus is parked on layer 0's root first, so that when no window qualifies it no
                // longer points into the hidden subtree.
                tk.focus = tk.layer0;
                if (other)
                    other->setFocus(kFocusProgram);
            }
        }
        // Showing or hiding can change what lies under the pointer. This is skipped until a root
        // exists.
        if (tk.root)
            updateHover();
    }
    // Whether the shadow is turned on or off, the shadow-extended area is repainted.
    if (mask & kShadow) {
        const Rect r{frame_.left, frame_.top, frame_.right + kShadowSize,
                     frame_.bottom + kShadowSize};
        invalidate(r);
    }
    if (mask & (kVisible | kEnabled | kTitleBar | kThinBorder | kThickBorder))
        recomputeClient();
    // A widget that stops being focusable is dropped as its parent's remembered focus child.
    if ((mask & kFocusable) && !(flags_ & kFocusable) && parent_ && parent_->focusChild_ == this)
        parent_->focusChild_ = nullptr;
}

// Widgets that have never been given a size are skipped. Otherwise the client keeps its size and
// the frame is rebuilt around it from the same top left corner, bypassing setFrame, so
// constrainFrame, the moved and resized hooks, and normalFrame_ are not involved. Example: adding
// a 20-pixel title bar to a borderless 200x100 window makes the frame 200x120 and moves the
// client, and every child, 20 pixels down.
void Widget::recomputeClient() {
    if (frame_.empty() && client_.empty())
        return;
    // The client keeps its size and the children their offsets from the client origin.
    const Rect oldClient = client_;
    int32_t w = 0, h = 0;
    frameSizeFor(w, h, oldClient.width(), oldClient.height());
    Rect f{frame_.left, frame_.top, frame_.left + w, frame_.top + h};
    Rect c;
    frameToClient(f, c);
    const Rect oldFrame = frame_;
    frame_ = f;
    client_ = c;
    moveDescendants(c.left - oldClient.left, c.top - oldClient.top);
    if (isVisible())
        invalidate(withShadow(*this, oldFrame.united(frame_)));
}

void Widget::trackMouse(int32_t, int32_t, int32_t, int32_t, int) {}
int Widget::acceptDrop(int32_t, int32_t, int, DragPayload*) {
    return 0;
}

// The result is in frame-local x: 8 pixels inside the right border, or 6 pixels left of the
// leftmost title button if that is further left.
int32_t Widget::titleTextRight() const {
    // The title ends a few pixels before the leftmost title button.
    const bool thick = flags_ & kThickBorder;
    const int32_t b = thick ? borderWidth() : 0;
    int32_t right = frame_.width() - b - 8;
    for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise}) {
        Rect r;
        titleButtonRect(part, r);
        if (!r.empty())
            right = std::min(right, r.left - frame_.left - 6);
    }
    return right;
}

std::string Widget::shownTitle() const {
    const bool thick = flags_ & kThickBorder;
    // The width given to fitTitle is the space between this left inset and titleTextRight.
    const int32_t left = (thick ? borderWidth() : 0) + 8; // as drawTitleBar places it
    return fitTitle(font(), barText(title(), titleDetail_).c_str(), 1, titleTextRight() - left);
}

// Buttons are placed right to left in the order Close, Maximise, Minimise, skipping absent ones.
// Each is vertically centred in the bar, 3 pixels from the border, with 2 pixels between buttons.
// A skin piece with no size falls back to 16x16. Example: frame right 300, b=4 and bw=16 give
// Close 277..293 and Maximise 259..275.
void Widget::titleButtonRect(int32_t part, Rect& out) const {
    out = {};
    if (!(flags_ & kTitleBar))
        return;
    const uint32_t need = part == kPartClose      ? uint32_t(kCloseButton)
                          : part == kPartMaximise ? uint32_t(kMaximiseButton)
                          : part == kPartMinimise ? uint32_t(kMinimiseButton)
                                                  : 0u;
    if (!need || !(flags_ & need))
        return;
    int32_t bw = 0, bh = 0;
    pieceSize(kSkinTitleButton, bw, bh);
    if (bw <= 0 || bh <= 0)
        bw = bh = 16;
    const int32_t b = (flags_ & kThickBorder) ? borderWidth() : 0;
    const int32_t barTop = frame_.top + b;
    const int32_t top = barTop + (titleBarHeight() - bh) / 2;
    int32_t right = frame_.right - b - 3;
    for (int32_t p : {kPartClose, kPartMaximise, kPartMinimise}) {
        const uint32_t f = p == kPartClose      ? uint32_t(kCloseButton)
                           : p == kPartMaximise ? uint32_t(kMaximiseButton)
                                                : uint32_t(kMinimiseButton);
        if (!(flags_ & f))
            continue;
        if (p == part) {
            out = {right - bw, top, right, top + bh};
            return;
        }
        right -= bw + 2;
    }
}

// Order matters: the grip lies inside the client rectangle, so it is tested before the client.
// Frame points outside the client are then tested against the title bar's buttons and the bar
// itself, and finally against the thick border's edges.
int32_t Widget::hitTest(int32_t x, int32_t y) {
    if (!frame_.contains(x, y))
        return kPartNone;
    if (resizeGripRect().contains(x, y))
        return kPartRight | kPartBottom;
    if (client_.contains(x, y))
        return kPartClient;
    const bool thick = flags_ & kThickBorder;
    const int32_t b = thick ? borderWidth() : 0;
    if (flags_ & kTitleBar) {
        const Rect bar{frame_.left + b, frame_.top + b, frame_.right - b,
                       frame_.top + b + titleBarHeight()};
        if (bar.contains(x, y)) {
            for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise})
                if (titleButton(part).contains(x, y))
                    return part;
            return kPartTitle;
        }
    }
    if (thick) {
        // A corner combines a vertical and a horizontal bit: with b=4, the point one pixel inside
        // the frame's top left corner gives kPartTop|kPartLeft. Frame pixels that match nothing,
        // such as a thin border, are kPartInactive.
        int32_t part = 0;
        if ((edges_ & kEdgeTop) && y < frame_.top + b)
            part |= kPartTop;
        else if ((edges_ & kEdgeBottom) && y >= frame_.bottom - b)
            part |= kPartBottom;
        if ((edges_ & kEdgeLeft) && x < frame_.left + b)
            part |= kPartLeft;
        else if ((edges_ & kEdgeRight) && x >= frame_.right - b)
            part |= kPartRight;
        if (part)
            return part;
    }
    return kPartInactive;
}

// This is the same rectangle, in screen coordinates, that hitTest uses for the bar.
Rect Widget::titleBarRect() const {
    if (!(flags_ & kTitleBar))
        return {};
    if (flags_ & kThickBorder) {
        const int32_t b = borderWidth();
        return {frame_.left + b, frame_.top + b, frame_.right - b,
                frame_.top + b + titleBarHeight()};
    }
    return {frame_.left, frame_.top, frame_.right, frame_.top + titleBarHeight()};
}

void Widget::setTitle(const char* text) {
    // A null title is kept apart from an empty one: title() then returns null instead of "".
    hasTitle_ = text != nullptr;
    title_ = text ? text : "";
    // Only the bar shows the title; the border around it stays as it was.
    if (flags_ & kTitleBar)
        invalidate(titleBarRect());
}

void Widget::setTitleDetail(const std::string& text) {
    titleDetail_ = text;
    setTitle(title());
}

const char* Widget::title() const {
    return hasTitle_ ? title_.c_str() : nullptr;
}

// ---- tree ----

void Widget::setParent(Widget* newParent) {
    // Reparenting clears the old parent's focus pointers. A focusable widget becomes the new
    // parent's focus child, replacing whatever was there.
    if (newParent == parent_)
        return;
    Widget* oldParent = parent_;
    if (oldParent) {
        if (oldParent->focusChild_ == this)
            oldParent->focusChild_ = nullptr;
        if (oldParent->focusProxy_ == this)
            oldParent->focusProxy_ = nullptr;
    }
    if (newParent && (flags_ & kFocusable))
        newParent->focusChild_ = this;
    parentChanging(oldParent, newParent);
    if (oldParent) {
        // The old area is repainted while the widget is still linked under the old parent and
        // counts as shown.
        invalidateFrame();
        unlink();
        oldParent->childRemoved(this);
    }
    if (newParent) {
        parent_ = newParent;
        previous_ = newParent->lastChild_;
        next_ = nullptr;
        if (newParent->lastChild_)
            newParent->lastChild_->next_ = this;
        else
            newParent->firstChild_ = this;
        newParent->lastChild_ = this;
        ++newParent->childCount_;
        // The widget is first appended at the tail and then raised, so after reparenting it is the
        // frontmost child.
        raise();
        newParent->childAdded(this);
    }
}

// Containers, parentless widgets and the current front do not move. Only the sibling links change,
// not focusChild_. Both the new and the old front are repainted, because their overlap changes.
void Widget::raise() {
    if ((flags_ & kContainer) || !parent_ || parent_->firstChild_ == this)
        return;
    Widget* oldFront = parent_->firstChild_;
    Widget* p = parent_;
    // Relink at the front without touching focus links.
    if (previous_)
        previous_->next_ = next_;
    if (next_)
        next_->previous_ = previous_;
    else
        p->lastChild_ = previous_;
    previous_ = nullptr;
    next_ = oldFront;
    oldFront->previous_ = this;
    p->firstChild_ = this;
    invalidateFrame();
    if (oldFront)
        oldFront->invalidateFrame();
    updateHover();
}

// Because this widget is not the last child, next_ is non-null here. The old front and the new
// front are both repainted.
void Widget::lower() {
    if ((flags_ & kContainer) || !parent_ || parent_->lastChild_ == this)
        return;
    Widget* p = parent_;
    Widget* oldFront = p->firstChild_;
    if (previous_)
        previous_->next_ = next_;
    else
        p->firstChild_ = next_;
    next_->previous_ = previous_;
    previous_ = p->lastChild_;
    next_ = nullptr;
    p->lastChild_->next_ = this;
    p->lastChild_ = this;
    invalidateFrame();
    if (oldFront && oldFront != this)
        oldFront->invalidateFrame();
    if (p->firstChild_)
        p->firstChild_->invalidateFrame();
    updateHover();
}

// Climbs to the highest ancestor whose parent is a container or missing; a button inside a dialog
// yields the dialog. A container itself has no window.
Widget* Widget::window() {
    Widget* w = this;
    while (w->parent_ && !(w->parent_->flags_ & kContainer))
        w = w->parent_;
    if (w->flags_ & kContainer)
        return nullptr;
    return w;
}

// A widget counts as its own ancestor.
bool Widget::isAncestorOf(const Widget* other) const {
    for (const Widget* w = other; w; w = w->parent_)
        if (w == this)
            return true;
    return false;
}

// Requires kVisible on this widget and on every ancestor.
bool Widget::isShown() const {
    for (const Widget* w = this; w; w = w->parent_)
        if (!(w->flags_ & kVisible))
            return false;
    return true;
}

// ---- geometry ----

Rect Widget::localFrame() const {
    if (!parent_)
        return frame_;
    return frame_.translated(-parent_->client_.left, -parent_->client_.top);
}

// Shifts the screen rectangles of the whole subtree. No hooks run, because the children's local
// positions do not change.
void Widget::moveDescendants(int32_t dx, int32_t dy) {
    if (!dx && !dy)
        return;
    for (Widget* c = firstChild_; c; c = c->next_) {
        c->frame_ = c->frame_.translated(dx, dy);
        c->client_ = c->client_.translated(dx, dy);
        c->moveDescendants(dx, dy);
    }
}

// Converts rect from parent-client coordinates to screen coordinates before constraining it.
// normalFrame_ is recorded, in local coordinates, only in the normal state, so maximised and
// minimised frames never overwrite the size a window is restored to.
void Widget::setFrame(const Rect& rect) {
    const Rect screen =
        parent_ ? rect.translated(parent_->client_.left, parent_->client_.top) : rect;
    const Rect oldFrame = frame_, oldClient = client_;
    Rect constrained;
    constrainFrame(oldFrame, screen, constrained);
    Rect newClient;
    frameToClient(constrained, newClient);
    frame_ = constrained;
    client_ = newClient;
    if (windowState_ == kStateNormal)
        normalFrame_ =
            parent_ ? frame_.translated(-parent_->client_.left, -parent_->client_.top) : frame_;
    const int32_t dx = newClient.left - oldClient.left, dy = newClient.top - oldClient.top;
    const bool positionChanged = frame_.left != oldFrame.left || frame_.top != oldFrame.top;
    if (dx || dy)
        moveDescendants(dx, dy);
    // moved receives screen positions.
    if (positionChanged)
        moved(oldFrame.left, oldFrame.top, frame_.left, frame_.top);
    const bool sizeChanged =
        frame_.width() != oldFrame.width() || frame_.height() != oldFrame.height() ||
        client_.width() != oldClient.width() || client_.height() != oldClient.height();
    if (sizeChanged)
        resized();
    // Repaints the union of the old and new areas, shadows included, so uncovered pixels get
    // redrawn.
    if ((positionChanged || sizeChanged) && isShown() && toolkit().root) {
        updateHover();
        invalidate(withShadow(*this, oldFrame).united(withShadow(*this, frame_)));
    }
}

// Keeps the local top left corner.
void Widget::setSize(int32_t width, int32_t height) {
    const Rect l = localFrame();
    setFrame({l.left, l.top, l.left + width, l.top + height});
}

// Adds the decoration to the requested client size before sizing the frame.
void Widget::setClientSize(int32_t width, int32_t height) {
    int32_t w = 0, h = 0;
    frameSizeFor(w, h, width, height);
    setSize(w, h);
}

void Widget::setClientWidth(int32_t width) {
    setClientSize(width, client_.height());
}
void Widget::setClientHeight(int32_t height) {
    setClientSize(client_.width(), height);
}

// Position is clamped at 0, so a widget larger than its parent aligns top left. It is raised even
// without a parent, where raise does nothing.
void Widget::centre() {
    if (parent_) {
        const int32_t pw = parent_->client_.width(), ph = parent_->client_.height();
        const int32_t w = frame_.width(), h = frame_.height();
        const int32_t x = std::max(0, (pw - w) / 2), y = std::max(0, (ph - h) / 2);
        setFrame({x, y, x + w, y + h});
    }
    raise();
}

// Restores a minimised window, returns a maximised one to normalFrame_, and makes a resizable,
// thick-bordered normal window fill its parent's client. The state changes before setFrame, so the
// full-size frame is never recorded as normalFrame_.
void Widget::maximiseToggle() {
    if (windowState_ == kStateMinimised) {
        minimise(0);
        return;
    }
    if (windowState_ == kStateMaximised) {
        windowState_ = kStateNormal;
        setFrame(normalFrame_);
        return;
    }
    if (windowState_ == kStateNormal &&
        (flags_ & (kThickBorder | kResizable)) == (kThickBorder | kResizable) && parent_) {
        const Rect keep = normalFrame_;
        windowState_ = kStateMaximised;
        setFrame({0, 0, parent_->client_.width(), parent_->client_.height()});
        normalFrame_ = keep;
    }
}

// mode 1 minimises, 0 restores and -1 toggles. A closed window ignores this.
void Widget::minimise(int mode) {
    if (windowState_ == kStateClosed)
        return;
    const bool toMinimise = mode == 1 || (mode == -1 && windowState_ != kStateMinimised);
    if (toMinimise) {
        if (windowState_ == kStateMinimised)
            return;
        // A maximised window is restored first, so that a later restore returns it to its normal
        // size.
        if (windowState_ == kStateMaximised) {
            windowState_ = kStateNormal;
            setFrame(normalFrame_);
        }
        const Rect keep = normalFrame_;
        windowState_ = kStateMinimised;
        const Rect l = localFrame();
        // Keeps the width and local top left corner, with the height set to kMinimisedHeight.
        setFrame({l.left, l.top, l.right, l.top + kMinimisedHeight});
        normalFrame_ = keep;
        updateHover();
    } else if (windowState_ == kStateMinimised) {
        windowState_ = kStateNormal;
        const Rect l = localFrame();
        // The restored size comes from normalFrame_, but at the current position, where the window
        // may have been moved while minimised.
        setFrame({l.left, l.top, l.left + normalFrame_.width(), l.top + normalFrame_.height()});
        updateHover();
    }
}

// Returns 0 only when canClose refuses. A second close returns 1 without repeating any of the
// work.
int Widget::close(int reason) {
    if (!canClose(reason))
        return 0;
    if (windowState_ != kStateClosed) {
        if (testTraceOn())
            traceWindowClosed(this);
        closed();
        // The hooks are copied before they run and cleared afterwards, so each runs once even if
        // one of them changes the list.
        for (auto& a : std::vector<std::pair<void*, std::function<void(Widget*)>>>(detachHooks_))
            if (a.second)
                a.second(this);
        detachHooks_.clear();
        // Hiding comes before the state becomes closed, so flagsChanged still moves the focus out
        // of this widget. Deletion is only queued, so the widget still exists when close returns.
        removeFlags(kVisible);
        windowState_ = kStateClosed;
        queueDeletion(this);
    }
    return 1;
}

void Widget::setVisible(bool visible) {
    if (visible)
        addFlags(kVisible);
    else
        removeFlags(kVisible);
}

void Widget::setEnabled(bool enabled) {
    if (enabled)
        addFlags(kEnabled);
    else
        removeFlags(kEnabled);
    // Repainted on every call, even when nothing changed.
    invalidateFrame();
}

// Nothing is called when the flags are unchanged; otherwise flagsChanged receives just the
// differing bits.
void Widget::setFlags(uint32_t all) {
    const uint32_t mask = flags_ ^ all;
    if (!mask)
        return;
    flags_ = all;
    flagsChanged(mask);
}

// ---- focus ----

FocusReply Widget::setFocus(int reason) {
    // Follows focusChild_ down from this widget to the first focusable widget. If the path runs
    // out (or passes 256 steps), only a widget directly under layer 0's root takes the focus
    // itself; any other widget gets an empty reply and the focus stays where it was.
    ToolkitState& tk = toolkit();
    Widget* target = this;
    for (int guard = 0; !(target->flags_ & kFocusable); ++guard) {
        if (!target->focusChild_ || guard > 256) {
            // A window with nothing that takes the keyboard takes it itself, so that its
            // keys (Control+W, Escape, its editor's) reach it and not the window behind.
            if (!parent_ || parent_ != tk.layer0)
                return {};
            target = this;
            break;
        }
        target = target->focusChild_;
    }
    // Records the path upward, so that every ancestor's focusChild_ leads to the target.
    for (Widget* w = target; w->parent_; w = w->parent_)
        w->parent_->focusChild_ = w;
    Widget* old = tk.focus;
    if (old == target)
        return {};
    Widget* oldWindow = keyboardWindow();
    // The old focus and its listeners are told before tk.focus changes.
    if (old) {
        for (FocusLostListener* l : std::vector<FocusLostListener*>(old->focusLostListeners_))
            l->focusLostNotify(old, target, reason);
        old->focusLost(target, reason);
    }
    tk.focus = target;
    FocusReply reply = target->focusGained(old, reason);
    // A redirect gives the focus to another widget instead. The caller then gets that widget with
    // swallowClick false.
    if (reply.redirect && reply.redirect != target) {
        Widget* r = reply.redirect;
        r->setFocus(reason);
        return {r, false};
    }
    target->invalidateFrame();
    if (old && old != target && toolkit().root)
        old->invalidateFrame();
    // The title bars of the window that lost the keyboard and of the one that got it.
    if (Widget* newWindow = keyboardWindow(); newWindow != oldWindow && toolkit().root) {
        if (oldWindow)
            oldWindow->invalidateFrame();
        if (newWindow)
            newWindow->invalidateFrame();
    }
    return reply;
}

// Sets both directions of one link; any old neighbour keeps its own link.
void Widget::linkTab(Widget* nextWidget) {
    tabNext_ = nextWidget;
    if (nextWidget)
        nextWidget->tabPrevious_ = this;
}

// Focus on the proxy also counts as focus on this widget.
bool Widget::isFocused() const {
    const Widget* f = toolkit().focus;
    return f && (f == this || f == focusProxy_);
}

Widget* Widget::setFocusProxy(Widget* proxy) {
    Widget* old = focusProxy_;
    focusProxy_ = proxy;
    return old;
}

// Duplicates are allowed, and a remove erases every copy of the listener.
void Widget::addFocusLostListener(FocusLostListener* listener) {
    focusLostListeners_.push_back(listener);
}

void Widget::removeFocusLostListener(FocusLostListener* listener) {
    focusLostListeners_.erase(
        std::remove(focusLostListeners_.begin(), focusLostListeners_.end(), listener),
        focusLostListeners_.end());
}

// ---- drawing, repaint, text ----

bool Widget::beginDraw(bool clientOnly, bool perspective) {
    // The logical size is passed separately, so drawing code uses the widget's full size even when
    // the overview shows it smaller.
    const Rect r = clientOnly ? client_ : frame_;
    // In the overview the widget draws in its own size into its smaller rectangle.
    const Rect shown = overviewActive() ? overviewRectFor(this, r) : r;
    return beginDrawRect(shown, perspective, r.width(), r.height());
}

void Widget::endDraw() {
    kel::endDraw();
}

// Does nothing before a root exists or while a full redraw is already pending. Hidden widgets are
// skipped unless force is set, and during the overview any invalidation becomes a full redraw.
void Widget::invalidate(const Rect& rect, bool force) {
    if (!toolkit().root || fullRedrawRequested())
        return;
    if (!force && !isShown())
        return;
    if (overviewActive()) {
        requestFullRedraw();
        return;
    }
    invalidateRect(rect);
}

void Widget::invalidateFrame(bool force) {
    invalidate(withShadow(*this, frame_), force);
}
void Widget::invalidateClient(bool force) {
    invalidate(client_, force);
}

int Widget::startDrag(DragPayload* payload) {
    return kel::startDrag(this, payload);
}

// Uses the widget's own font or the one inherited from its parent at construction, and otherwise
// the default font.
Font* Widget::font() const {
    return font_ ? font_ : defaultFont();
}

int32_t Widget::drawText(const char* text, int style, uint32_t textFlags, const Rect& rect) {
    return kel::drawText(font(), text, style, textFlags, rect);
}

int32_t Widget::textWidth(const char* text, int style) const {
    return kel::textWidth(font(), text, style);
}

int32_t Widget::textHeight(const char* text, int style, uint32_t textFlags, int32_t width) const {
    return kel::textHeight(font(), text, style, textFlags, width);
}

int32_t Widget::lineHeight() const {
    return kel::lineHeight(font());
}

// The same key may be added more than once. Removing a key drops every hook added under it, and
// close runs whatever is left.
void Widget::addDetachHook(void* key, std::function<void(Widget*)> hook) {
    detachHooks_.emplace_back(key, std::move(hook));
}

void Widget::removeDetachHook(void* key) {
    detachHooks_.erase(std::remove_if(detachHooks_.begin(), detachHooks_.end(),
                                      [key](const auto& a) { return a.first == key; }),
                       detachHooks_.end());
}

} // namespace kel
