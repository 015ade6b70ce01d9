#include "ui/widget.h"

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/toolkitstate.h"

#include <algorithm>
#include <cassert>

namespace kel {

namespace {

constexpr int32_t kShadowSize = 16;
constexpr int32_t kMinimisedHeight = 30;

bool isEdgePart(int32_t part) {
    return part > 2 && part < 1024 && (part & (kPartLeft | kPartTop | kPartRight | kPartBottom));
}

Rect withShadow(const Widget& w, const Rect& r) {
    if (w.flags & kShadow)
        return {r.left, r.top, r.right + kShadowSize, r.bottom + kShadowSize};
    return r;
}

} // namespace

Widget::Widget(uint32_t initialFlags, Widget* parentWidget) {
    setFlags(initialFlags);
    flags |= kEnabled;
    if (parentWidget)
        font_ = parentWidget->font_;
    if (!(flags & kContainer)) {
        Widget* p = parentWidget;
        if (!p)
            p = rootOf((flags & kLayer1) ? 1 : 0);
        if (p) {
            parent = p;
            previous = p->lastChild;
            if (p->lastChild)
                p->lastChild->next = this;
            else
                p->firstChild = this;
            p->lastChild = this;
            ++p->childCount;
            // The first control that can take the focus is where a window's focus goes
            // until another one has had it.
            if ((flags & kFocusable) && !p->focusChild)
                p->focusChild = this;
            p->childAdded(this);
        }
    }
    setFrame({});
}

Widget::~Widget() {
    while (firstChild)
        delete firstChild;
    if (parent) {
        Widget* p = parent;
        unlink();
        p->childRemoved(this);
    }
    forgetWidget(this);
}

void Widget::unlink() {
    if (!parent)
        return;
    if (previous)
        previous->next = next;
    else
        parent->firstChild = next;
    if (next)
        next->previous = previous;
    else
        parent->lastChild = previous;
    --parent->childCount;
    if (parent->focusChild == this)
        parent->focusChild = nullptr;
    if (parent->focusProxy == this)
        parent->focusProxy = nullptr;
    previous = next = nullptr;
    parent = nullptr;
}

// ---- virtual operations ----

int Widget::handleMessage(Widget* source, int code, void* data) {
    ToolkitState& tk = toolkit();
    const bool isEvent = data && data == tk.offeredEvent;
    if (!isEvent)
        return 0;
    Event& e = *static_cast<Event*>(data);
    if (code == kEventKey && (flags & kCloseButton) && e.pressed() &&
        ((e.key() == 'W' && (e.keyModifiers() & kModControl)) ||
         (e.key() == kKeyF4 && (e.keyModifiers() & kModCommand)))) {
        Widget* modal = topModal();
        if (!(modal && modal != this && isAncestorOf(modal)))
            close(1);
    }
    if (source != this)
        return 0;
    switch (code) {
    case kEventKey:
        if (e.key() == kKeyTab && (tabNext || tabPrevious)) {
            if (e.pressed()) {
                const bool back = e.keyModifiers() & kModShift;
                // Walk one lap at most: a chain whose widgets are all hidden or disabled
                // must not loop for ever.
                Widget* w = this;
                for (int steps = 0; steps < 4096; ++steps) {
                    Widget* n = back ? w->tabPrevious : w->tabNext;
                    if (!n) {
                        n = w;
                        for (int guard = 0; guard < 4096; ++guard) {
                            Widget* m = back ? n->tabNext : n->tabPrevious;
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
            return 1;
        }
        for (Widget* w = this; w; w = w->parent)
            if (w->keyEvent(e))
                break;
        return 1;
    case kEventChar:
        charEvent(e);
        return 1;
    case kEventMouseButton: {
        bool swallow = false;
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
        return 1;
    }
    case kEventDoubleClick:
        if (e.part() == kPartClient)
            doubleClick(e);
        else
            frameDoubleClick(e);
        return 1;
    case kEventMouseMove:
        if (e.part() == kPartClient)
            mouseMove(e);
        else
            frameMouseMove(e);
        return 1;
    case kEventWheel:
        if (e.part() == kPartClient)
            mouseWheel(e);
        else
            frameMouseWheel(e);
        return 1;
    default:
        return 0;
    }
}

void Widget::constrainFrame(const Rect& oldFrame, const Rect& proposed, Rect& out) {
    out = proposed;
    if (windowState == kStateMinimised)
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
    const bool thick = flags & kThickBorder;
    const int32_t b = thick ? borderWidth() : (flags & kThinBorder) ? thinBorderWidth() : 0;
    out = f;
    if (edges & kEdgeLeft)
        out.left += b;
    if (edges & kEdgeRight)
        out.right -= b;
    if (edges & kEdgeBottom)
        out.bottom -= b;
    if (flags & kTitleBar)
        out.top = f.top + titleBarHeight() + (thick ? b : 0);
    else if (edges & kEdgeTop)
        out.top += b;
    out.right = std::max(out.right, out.left);
    out.bottom = std::max(out.bottom, out.top);
}

void Widget::frameSizeFor(int32_t& width, int32_t& height, int32_t contentWidth,
                          int32_t contentHeight) {
    const Rect big{0, 0, 4096, 4096};
    Rect inner;
    frameToClient(big, inner);
    width = contentWidth + big.width() - inner.width();
    height = contentHeight + big.height() - inner.height();
}

int Widget::canClose(int reason) {
    if (isModal(this))
        endModal(0);
    return 1;
}

void Widget::closed() {}
void Widget::tick() {}
void Widget::moved(int32_t, int32_t, int32_t, int32_t) {}
void Widget::resized() {}
void Widget::draw() {}

void Widget::drawFrame() {
    ToolkitState& tk = toolkit();
    if (flags & kShadow) {
        const Rect shadowArea{frame.left, frame.top, frame.right + kShadowSize,
                              frame.bottom + kShadowSize};
        const Rect shown = overviewActive() ? overviewRectFor(this, shadowArea) : shadowArea;
        if (beginDrawRect(shown, false, shadowArea.width(), shadowArea.height())) {
            drawShadow(frame.width(), frame.height(), kShadowSize);
            endDraw();
        }
    }
    if (!beginDraw(false))
        return;
    const int32_t w = frame.width(), h = frame.height();
    const bool thick = flags & kThickBorder;
    const int32_t b = thick ? borderWidth() : (flags & kThinBorder) ? thinBorderWidth() : 0;
    if (thick)
        kel::drawFrame(Rect{0, 0, w, h}, 4);
    if (flags & kTitleBar) {
        const Rect bar =
            thick ? Rect{b, b, w - b, b + titleBarHeight()} : Rect{0, 0, w, titleBarHeight()};
        Widget* front = parent ? parent->firstChild : nullptr;
        while (front && !front->isVisible())
            front = front->next;
        const bool active = (front == this) || isAncestorOf(tk.focus);
        drawTitleBar(bar, active, title(), font(), titleTextRight());
        for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise}) {
            Rect r = titleButton(part).translated(-frame.left, -frame.top);
            if (r.empty())
                continue;
            const bool pressed = pressedTitleButton == part;
            drawPieceStretched(pressed ? kSkinTitleButtonPressed : kSkinTitleButton, r,
                               kPieceStretch);
            uint32_t mark = part == kPartClose               ? kSkinMarkClose
                            : part == kPartMinimise          ? kSkinMarkMinimise
                            : windowState == kStateMaximised ? kSkinMarkRestore
                                                             : kSkinMarkMaximise;
            int32_t mw = 0, mh = 0;
            pieceSize(mark, mw, mh);
            const int32_t off = pressed ? 1 : 0;
            drawPieceAt(mark, r.left + (r.width() - mw) / 2 + off,
                        r.top + (r.height() - mh) / 2 + off);
        }
    }
    if ((flags & kThinBorder) && !thick)
        kel::drawFrame(Rect{0, 0, w, h}, 0);
    if (thick && (flags & kResizable) && windowState == kStateNormal) {
        int32_t gw = 0, gh = 0;
        pieceSize(kSkinResizeGrip, gw, gh);
        drawPieceAt(kSkinResizeGrip, w - b - gw, h - b - gh);
    }
    endDraw();
}

void Widget::drawBackground() {
    if (!(flags & (kBackground | kDarkBackground)))
        return;
    if (!beginDraw(true))
        return;
    const Rect r{0, 0, client.width(), client.height()};
    if (flags & kBackground)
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
    static void startMoveResize(Widget* w, int32_t part, int32_t pointerX, int32_t pointerY) {
        Rect start = w->localFrame();
        const Rect startScreen = w->frame;
        int32_t sw = 0, sh = 0;
        screenSize(sw, sh);
        const bool moving = part == kPartTitle;
        const int32_t parentTop = w->parent ? w->parent->client.top : 0;
        int32_t minY = startScreen.top;
        if (moving || (part & (kPartLeft | kPartTop)))
            minY = parentTop + (pointerY - startScreen.top);
        if (!moving && !(part & kPartTop) && (part & kPartBottom))
            minY = startScreen.top;
        startDrag(w, nullptr,
                  [w, start, part, moving, minY, sw, sh](int32_t sx, int32_t sy, int32_t x,
                                                         int32_t y, int phase) {
                      if (phase == 0)
                          return;
                      const int32_t px = std::clamp(x, 0, std::max(0, sw));
                      const int32_t py = std::clamp(y, std::min(minY, sh), std::max(minY, sh));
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

    static void startTitleButton(Widget* w, int32_t part) {
        w->pressedTitleButton = part;
        w->invalidateFrame();
        startDrag(w, nullptr, [w, part](int32_t, int32_t, int32_t x, int32_t y, int phase) {
            const bool on = w->titleButton(part).contains(x, y);
            if (phase == 1) {
                const int32_t now = on ? part : 0;
                if (now != w->pressedTitleButton) {
                    w->pressedTitleButton = now;
                    w->invalidateFrame();
                }
            } else if (phase == 2) {
                w->pressedTitleButton = 0;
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
    if (e.button() == 1 || !e.pressed())
        return;
    const int32_t part = e.part();
    if (windowState == kStateNormal &&
        (flags & (kThickBorder | kResizable)) == (kThickBorder | kResizable) && isEdgePart(part))
        WindowTracker::startMoveResize(this, part, e.x(), e.y());
    else if (part == kPartTitle && windowState != kStateMaximised && (flags & kTitleBar))
        WindowTracker::startMoveResize(this, part, e.x(), e.y());
    else if (part == kPartClose || part == kPartMaximise || part == kPartMinimise)
        WindowTracker::startTitleButton(this, part);
}

void Widget::doubleClick(const Event&) {}

void Widget::frameDoubleClick(const Event& e) {
    if (e.part() != kPartTitle)
        return;
    if (windowState == kStateMinimised)
        minimise(0);
    else if ((flags & (kThickBorder | kResizable)) == (kThickBorder | kResizable))
        maximiseToggle();
}

void Widget::mouseMove(const Event&) {}
void Widget::frameMouseMove(const Event&) {}
void Widget::mouseWheel(const Event&) {}
void Widget::frameMouseWheel(const Event&) {}
void Widget::reservedOperation1(void*) {}
void Widget::reservedOperation2(void*) {}
void Widget::mouseLeft() {}
void Widget::frameMouseLeft() {}
void Widget::childAdded(Widget*) {}
void Widget::childRemoved(Widget*) {}
void Widget::focusLost(Widget*, int) {}
FocusReply Widget::focusGained(Widget*, int) {
    return {};
}
void Widget::parentChanging(Widget*, Widget*) {}

void Widget::flagsChanged(uint32_t mask) {
    ToolkitState& tk = toolkit();
    if (mask & kVisible) {
        if (isVisible()) {
            invalidateFrame();
        } else {
            invalidateFrame(true);
            if (tk.focus && isAncestorOf(tk.focus) && tk.focus != tk.layer0) {
                // Give the focus to the front window that is still shown, else nowhere.
                Widget* old = tk.focus;
                Widget* other = nullptr;
                if (tk.layer0)
                    for (Widget* c = tk.layer0->firstChild; c; c = c->next)
                        if (c != this && c->isVisible() && !isAncestorOf(c) &&
                            c->windowState != kStateClosed) {
                            other = c;
                            break;
                        }
                for (FocusLostListener* l :
                     std::vector<FocusLostListener*>(old->focusLostListeners))
                    l->focusLostNotify(old, other, kFocusProgram);
                old->focusLost(other, kFocusProgram);
                tk.focus = tk.layer0;
                if (other)
                    other->setFocus(kFocusProgram);
            }
        }
        if (tk.root)
            updateHover();
    }
    if (mask & kShadow) {
        const Rect r{frame.left, frame.top, frame.right + kShadowSize, frame.bottom + kShadowSize};
        invalidate(r);
    }
    if (mask & (kVisible | kEnabled | kTitleBar | kThinBorder | kThickBorder))
        recomputeClient();
    if ((mask & kFocusable) && !(flags & kFocusable) && parent && parent->focusChild == this)
        parent->focusChild = nullptr;
}

void Widget::recomputeClient() {
    if (frame.empty() && client.empty())
        return;
    // The client keeps its size and the children their offsets from the client origin.
    const Rect oldClient = client;
    int32_t w = 0, h = 0;
    frameSizeFor(w, h, oldClient.width(), oldClient.height());
    Rect f{frame.left, frame.top, frame.left + w, frame.top + h};
    Rect c;
    frameToClient(f, c);
    const Rect oldFrame = frame;
    frame = f;
    client = c;
    drawnFrame = frame;
    drawnClient = client;
    moveDescendants(c.left - oldClient.left, c.top - oldClient.top);
    if (isVisible())
        invalidate(withShadow(*this, oldFrame.united(frame)));
}

void Widget::trackMouse(int32_t, int32_t, int32_t, int32_t, int) {}
int Widget::acceptDrop(int32_t, int32_t, int, DragPayload*) {
    return 0;
}

int32_t Widget::titleTextRight() const {
    // The title ends a few pixels before the leftmost title button.
    const bool thick = flags & kThickBorder;
    const int32_t b = thick ? borderWidth() : 0;
    int32_t right = frame.width() - b - 8;
    for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise}) {
        Rect r;
        titleButtonRect(part, r);
        if (!r.empty())
            right = std::min(right, r.left - frame.left - 6);
    }
    return right;
}

std::string Widget::shownTitle() const {
    const bool thick = flags & kThickBorder;
    const int32_t left = (thick ? borderWidth() : 0) + 8; // as drawTitleBar places it
    return fitTitle(font(), title(), 1, titleTextRight() - left);
}

void Widget::titleButtonRect(int32_t part, Rect& out) const {
    out = {};
    if (!(flags & kTitleBar))
        return;
    const uint32_t need = part == kPartClose      ? uint32_t(kCloseButton)
                          : part == kPartMaximise ? uint32_t(kMaximiseButton)
                          : part == kPartMinimise ? uint32_t(kMinimiseButton)
                                                  : 0u;
    if (!need || !(flags & need))
        return;
    int32_t bw = 0, bh = 0;
    pieceSize(kSkinTitleButton, bw, bh);
    if (bw <= 0 || bh <= 0)
        bw = bh = 16;
    const int32_t b = (flags & kThickBorder) ? borderWidth() : 0;
    const int32_t barTop = frame.top + b;
    const int32_t top = barTop + (titleBarHeight() - bh) / 2;
    int32_t right = frame.right - b - 3;
    for (int32_t p : {kPartClose, kPartMaximise, kPartMinimise}) {
        const uint32_t f = p == kPartClose      ? uint32_t(kCloseButton)
                           : p == kPartMaximise ? uint32_t(kMaximiseButton)
                                                : uint32_t(kMinimiseButton);
        if (!(flags & f))
            continue;
        if (p == part) {
            out = {right - bw, top, right, top + bh};
            return;
        }
        right -= bw + 2;
    }
}

int32_t Widget::hitTest(int32_t x, int32_t y) {
    if (!frame.contains(x, y))
        return kPartNone;
    if (client.contains(x, y))
        return kPartClient;
    const bool thick = flags & kThickBorder;
    const int32_t b = thick ? borderWidth() : 0;
    if (flags & kTitleBar) {
        const Rect bar{frame.left + b, frame.top + b, frame.right - b,
                       frame.top + b + titleBarHeight()};
        if (bar.contains(x, y)) {
            for (int32_t part : {kPartClose, kPartMaximise, kPartMinimise})
                if (titleButton(part).contains(x, y))
                    return part;
            return kPartTitle;
        }
    }
    if (thick) {
        int32_t part = 0;
        if ((edges & kEdgeTop) && y < frame.top + b)
            part |= kPartTop;
        else if ((edges & kEdgeBottom) && y >= frame.bottom - b)
            part |= kPartBottom;
        if ((edges & kEdgeLeft) && x < frame.left + b)
            part |= kPartLeft;
        else if ((edges & kEdgeRight) && x >= frame.right - b)
            part |= kPartRight;
        if (part)
            return part;
    }
    return kPartInactive;
}

void Widget::setTitle(const char* text) {
    hasTitle_ = text != nullptr;
    title_ = text ? text : "";
    if (flags & kTitleBar) {
        const int32_t b = (flags & kThickBorder) ? borderWidth() : 0;
        invalidate({frame.left, frame.top, frame.right, frame.top + b + titleBarHeight()});
    }
}

const char* Widget::title() const {
    return hasTitle_ ? title_.c_str() : nullptr;
}

// ---- tree ----

void Widget::setParent(Widget* newParent) {
    if (newParent == parent)
        return;
    Widget* oldParent = parent;
    if (oldParent) {
        if (oldParent->focusChild == this)
            oldParent->focusChild = nullptr;
        if (oldParent->focusProxy == this)
            oldParent->focusProxy = nullptr;
    }
    if (newParent && (flags & kFocusable))
        newParent->focusChild = this;
    parentChanging(oldParent, newParent);
    if (oldParent) {
        invalidateFrame();
        unlink();
        oldParent->childRemoved(this);
    }
    if (newParent) {
        parent = newParent;
        previous = newParent->lastChild;
        next = nullptr;
        if (newParent->lastChild)
            newParent->lastChild->next = this;
        else
            newParent->firstChild = this;
        newParent->lastChild = this;
        ++newParent->childCount;
        raise();
        newParent->childAdded(this);
    }
}

void Widget::raise() {
    if ((flags & kContainer) || !parent || parent->firstChild == this)
        return;
    Widget* oldFront = parent->firstChild;
    Widget* p = parent;
    // Relink at the front without touching focus links.
    if (previous)
        previous->next = next;
    if (next)
        next->previous = previous;
    else
        p->lastChild = previous;
    previous = nullptr;
    next = oldFront;
    oldFront->previous = this;
    p->firstChild = this;
    invalidateFrame();
    if (oldFront)
        oldFront->invalidateFrame();
    updateHover();
}

void Widget::lower() {
    if ((flags & kContainer) || !parent || parent->lastChild == this)
        return;
    Widget* p = parent;
    Widget* oldFront = p->firstChild;
    if (previous)
        previous->next = next;
    else
        p->firstChild = next;
    next->previous = previous;
    previous = p->lastChild;
    next = nullptr;
    p->lastChild->next = this;
    p->lastChild = this;
    invalidateFrame();
    if (oldFront && oldFront != this)
        oldFront->invalidateFrame();
    if (p->firstChild)
        p->firstChild->invalidateFrame();
    updateHover();
}

Widget* Widget::window() {
    Widget* w = this;
    while (w->parent && !(w->parent->flags & kContainer))
        w = w->parent;
    if (w->flags & kContainer)
        return nullptr;
    return w;
}

bool Widget::isAncestorOf(const Widget* other) const {
    for (const Widget* w = other; w; w = w->parent)
        if (w == this)
            return true;
    return false;
}

bool Widget::isShown() const {
    for (const Widget* w = this; w; w = w->parent)
        if (!(w->flags & kVisible))
            return false;
    return true;
}

// ---- geometry ----

Rect Widget::localFrame() const {
    if (!parent)
        return frame;
    return frame.translated(-parent->client.left, -parent->client.top);
}

void Widget::moveDescendants(int32_t dx, int32_t dy) {
    if (!dx && !dy)
        return;
    for (Widget* c = firstChild; c; c = c->next) {
        c->frame = c->frame.translated(dx, dy);
        c->client = c->client.translated(dx, dy);
        c->drawnFrame = c->drawnFrame.translated(dx, dy);
        c->drawnClient = c->drawnClient.translated(dx, dy);
        c->moveDescendants(dx, dy);
    }
}

void Widget::setFrame(const Rect& rect) {
    const Rect screen = parent ? rect.translated(parent->client.left, parent->client.top) : rect;
    const Rect oldFrame = frame, oldClient = client;
    Rect constrained;
    constrainFrame(oldFrame, screen, constrained);
    Rect newClient;
    frameToClient(constrained, newClient);
    frame = constrained;
    client = newClient;
    if (windowState == kStateNormal)
        normalFrame = parent ? frame.translated(-parent->client.left, -parent->client.top) : frame;
    if (!overviewActive()) {
        drawnFrame = frame;
        drawnClient = client;
    }
    const int32_t dx = newClient.left - oldClient.left, dy = newClient.top - oldClient.top;
    const bool positionChanged = frame.left != oldFrame.left || frame.top != oldFrame.top;
    if (dx || dy)
        moveDescendants(dx, dy);
    if (positionChanged)
        moved(oldFrame.left, oldFrame.top, frame.left, frame.top);
    const bool sizeChanged =
        frame.width() != oldFrame.width() || frame.height() != oldFrame.height() ||
        client.width() != oldClient.width() || client.height() != oldClient.height();
    if (sizeChanged)
        resized();
    if ((positionChanged || sizeChanged) && isShown() && toolkit().root) {
        updateHover();
        invalidate(withShadow(*this, oldFrame).united(withShadow(*this, frame)));
    }
}

void Widget::setSize(int32_t width, int32_t height) {
    const Rect l = localFrame();
    setFrame({l.left, l.top, l.left + width, l.top + height});
}

void Widget::setClientSize(int32_t width, int32_t height) {
    int32_t w = 0, h = 0;
    frameSizeFor(w, h, width, height);
    setSize(w, h);
}

void Widget::setClientWidth(int32_t width) {
    setClientSize(width, client.height());
}
void Widget::setClientHeight(int32_t height) {
    setClientSize(client.width(), height);
}

void Widget::centre() {
    if (parent) {
        const int32_t pw = parent->client.width(), ph = parent->client.height();
        const int32_t w = frame.width(), h = frame.height();
        const int32_t x = std::max(0, (pw - w) / 2), y = std::max(0, (ph - h) / 2);
        setFrame({x, y, x + w, y + h});
    }
    raise();
}

void Widget::maximiseToggle() {
    if (windowState == kStateMinimised) {
        minimise(0);
        return;
    }
    if (windowState == kStateMaximised) {
        windowState = kStateNormal;
        setFrame(normalFrame);
        return;
    }
    if (windowState == kStateNormal &&
        (flags & (kThickBorder | kResizable)) == (kThickBorder | kResizable) && parent) {
        const Rect keep = normalFrame;
        windowState = kStateMaximised;
        setFrame({0, 0, parent->client.width(), parent->client.height()});
        normalFrame = keep;
    }
}

void Widget::minimise(int mode) {
    if (windowState == kStateClosed)
        return;
    const bool toMinimise = mode == 1 || (mode == -1 && windowState != kStateMinimised);
    if (toMinimise) {
        if (windowState == kStateMinimised)
            return;
        if (windowState == kStateMaximised) {
            windowState = kStateNormal;
            setFrame(normalFrame);
        }
        const Rect keep = normalFrame;
        windowState = kStateMinimised;
        const Rect l = localFrame();
        setFrame({l.left, l.top, l.right, l.top + kMinimisedHeight});
        normalFrame = keep;
        updateHover();
    } else if (windowState == kStateMinimised) {
        windowState = kStateNormal;
        const Rect l = localFrame();
        setFrame({l.left, l.top, l.left + normalFrame.width(), l.top + normalFrame.height()});
        updateHover();
    }
}

int Widget::close(int reason) {
    if (!canClose(reason))
        return 0;
    if (windowState != kStateClosed) {
        closed();
        for (auto& a : std::vector<std::pair<void*, std::function<void(Widget*)>>>(attachments))
            if (a.second)
                a.second(this);
        attachments.clear();
        removeFlags(kVisible);
        windowState = kStateClosed;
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
    invalidateFrame();
}

void Widget::setFlags(uint32_t all) {
    const uint32_t mask = flags ^ all;
    if (!mask)
        return;
    flags = all;
    flagsChanged(mask);
}

// ---- focus ----

FocusReply Widget::setFocus(int reason) {
    ToolkitState& tk = toolkit();
    Widget* target = this;
    for (int guard = 0; !(target->flags & kFocusable); ++guard) {
        if (!target->focusChild || guard > 256)
            return {};
        target = target->focusChild;
    }
    for (Widget* w = target; w->parent; w = w->parent)
        w->parent->focusChild = w;
    Widget* old = tk.focus;
    if (old == target)
        return {};
    if (old) {
        for (FocusLostListener* l : std::vector<FocusLostListener*>(old->focusLostListeners))
            l->focusLostNotify(old, target, reason);
        old->focusLost(target, reason);
    }
    tk.focus = target;
    FocusReply reply = target->focusGained(old, reason);
    if (reply.redirect && reply.redirect != target) {
        Widget* r = reply.redirect;
        r->setFocus(reason);
        return {r, false};
    }
    target->invalidateFrame();
    if (old && old != target && toolkit().root)
        old->invalidateFrame();
    return reply;
}

void Widget::linkTab(Widget* nextWidget) {
    tabNext = nextWidget;
    if (nextWidget)
        nextWidget->tabPrevious = this;
}

bool Widget::isFocused() const {
    const Widget* f = toolkit().focus;
    return f && (f == this || f == focusProxy);
}

Widget* Widget::setFocusProxy(Widget* proxy) {
    Widget* old = focusProxy;
    focusProxy = proxy;
    return old;
}

void Widget::addFocusLostListener(FocusLostListener* listener) {
    focusLostListeners.push_back(listener);
}

void Widget::removeFocusLostListener(FocusLostListener* listener) {
    focusLostListeners.erase(
        std::remove(focusLostListeners.begin(), focusLostListeners.end(), listener),
        focusLostListeners.end());
}

// ---- drawing, repaint, text ----

bool Widget::beginDraw(bool clientOnly, bool perspective) {
    const Rect r = clientOnly ? client : frame;
    // In the overview the widget draws in its own size into its smaller rectangle.
    const Rect shown = overviewActive() ? overviewRectFor(this, r) : r;
    return beginDrawRect(shown, perspective, r.width(), r.height());
}

void Widget::endDraw() {
    kel::endDraw();
}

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
    invalidate(withShadow(*this, frame), force);
}
void Widget::invalidateClient(bool force) {
    invalidate(client, force);
}

int Widget::startDrag(DragPayload* payload) {
    return kel::startDrag(this, payload);
}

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

void Widget::addDetachHook(void* key, std::function<void(Widget*)> hook) {
    attachments.emplace_back(key, std::move(hook));
}

void Widget::removeDetachHook(void* key) {
    attachments.erase(std::remove_if(attachments.begin(), attachments.end(),
                                     [key](const auto& a) { return a.first == key; }),
                      attachments.end());
}

} // namespace kel
