/*
 * Repaints the screen from dirty rectangles kept in the toolkit state. invalidateRect collects
 * screen-clipped rectangles, merging them by containment and falling back to a full redraw. render
 * takes each rectangle in turn: it marks the widgets whose frame (with shadow) meets it, unmarks
 * those hidden under an opaque widget that covers it, and draws the marked ones parents first.
 * Screen-wide layers follow: the flash inversion, dirty outlines, a dragged payload, dimming while
 * the loop is not running, and the debug overlay.
 */
#include "ui/repaint.h"

#include "ui/clipaudit.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/skin.h"
#include "ui/toolkitstate.h"
#include "ui/widget.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kel {

namespace {

constexpr int kMaxDirty = 32;
constexpr int32_t kOverlayHeight = 48;

// Shadowed windows repaint 16 extra pixels to the right and below. In the overview the widget's
// shown place is united in as well, so both places are marked.
Rect frameWithShadow(const Widget* w) {
    Rect r = w->frame();
    if (w->flags() & kShadow) {
        r.right += 16;
        r.bottom += 16;
    }
    if (overviewActive())
        r = overviewRectFor(w, r).united(r);
    return r;
}

void dimClip() {
    const Rect clip = currentClip();
    if (beginDrawRect(clip)) {
        // Half-transparent black over the whole current clip, used to darken what lies under the
        // dimmer and everything drawn while the loop is stopped.
        fillRect({0, 0, clip.width(), clip.height()}, 0, 0, 0, 128);
        endDraw();
    }
}

void markTree(Widget* w, const Rect& rect) {
    for (Widget* c = w; c; c = c->nextSibling()) {
        const Rect area = frameWithShadow(c);
        if (area.intersects(rect)) {
            RepaintMarks::marked(*c) = true;
            RepaintMarks::clip(*c) = area.intersected(rect);
        }
        if (c->firstChild())
            markTree(c->firstChild(), rect);
    }
}

// The widgets in the order drawWidget draws them: each before its children, the last
// child first.
void drawingOrder(Widget* w, std::vector<Widget*>& out) {
    if (!w->isVisible() || w->windowState() == kStateClosed)
        return;
    out.push_back(w);
    if (w->windowState() == kStateMinimised)
        return;
    for (Widget* c = w->lastChild(); c; c = c->previousSibling())
        drawingOrder(c, out);
}

// The part of the widget's client that its ancestors let show.
Rect shownClient(const Widget* widget) {
    Rect r = widget->client();
    for (const Widget* p = widget->parent(); p; p = p->parent())
        r = r.intersected(p->client());
    return r;
}

// Whether the widget's title bar is drawn over all of rect without a transparent pixel
// (a window's title changing redraws only its bar).
bool opaqueTitleBarHolds(const Widget* w, const Rect& rect) {
    if (!(w->flags() & kTitleBar) || w->windowState() == kStateMinimised)
        return false;
    const Rect bar = w->titleBarRect();
    if (!bar.containsRect(rect) || !pieceOpaque(kSkinTitleActive) ||
        !pieceOpaque(kSkinTitleInactive))
        return false;
    for (const Widget* p = w->parent(); p; p = p->parent())
        if (!p->client().containsRect(rect))
            return false;
    return true;
}

// Below the last-drawn widget whose opaque client (or title bar) holds all of rect, nothing
// would show: those widgets are not drawn.
void unmarkCovered(Widget* root, const Rect& rect) {
    // Skipped in the overview, where widgets are drawn at the places overviewRectFor gives rather
    // than at their frames.
    if (overviewActive())
        return;
    std::vector<Widget*> order;
    drawingOrder(root, order);
    // Walks from the topmost, last-drawn widget backwards. The first marked widget that hides the
    // whole rectangle unmarks everything drawn before it: with the order root, window, button and
    // an opaque window client holding the rectangle, root is not drawn.
    for (size_t i = order.size(); i-- > 0;) {
        Widget* w = order[i];
        if (RepaintMarks::marked(*w) && ((w->opaqueClient() && shownClient(w).containsRect(rect)) ||
                                         opaqueTitleBarHolds(w, rect))) {
            for (size_t j = 0; j < i; ++j)
                RepaintMarks::marked(*order[j]) = false;
            return;
        }
    }
}

void drawDebugOutline(Widget* w, int depth) {
    if (!w->isVisible())
        return;
    if (beginDrawRect(screenRect())) {
        glTranslatef(0, 0, 0);
        // The frame is outlined in style 3 at the starting widget and style 4 below it. Clients
        // are outlined for every descendant, and for the starting widget only when its flag is 2.
        drawOutline(w->frame(), depth == 0 ? 3 : 4);
        if (RepaintMarks::debugOutline(*w) == 2 || depth > 0)
            drawOutline(w->client(), 2);
        endDraw();
    }
    for (Widget* c = w->firstChild(); c; c = c->nextSibling())
        drawDebugOutline(c, depth + 1);
}

void drawWidget(Widget* w) {
    ToolkitState& tk = toolkit();
    bool& marked = RepaintMarks::marked(*w);
    // A hidden or closed widget loses its mark, and its whole subtree is skipped.
    if (!w->isVisible() || w->windowState() == kStateClosed) {
        marked = false;
        return;
    }
    // Dimming happens before the dimmer draws itself, so everything drawn earlier (below it) is
    // darkened, while the dimmer and all that follows stay bright.
    if (w == tk.dimmer && tk.drawingEnabled)
        dimClip();
    const bool minimised = w->windowState() == kStateMinimised;
    if (marked && !minimised) {
        const Rect client = overviewActive() ? overviewRectFor(w, w->client()) : w->client();
        const Rect& clip = RepaintMarks::clip(*w);
        const bool container = w->flags() & kContainer;
        // The resize grip lies over the client: drawn with the frame, after the client.
        Rect grip = w->resizeGripRect();
        if (overviewActive() && !grip.empty())
            grip = overviewRectFor(w, grip);
        // The frame is needed when the clip spills outside the client, for containers, or when the
        // resize grip meets the clip. The client part runs when the clip meets the client.
        const bool frameNeeded =
            !client.containsRect(clip) || container || (!grip.empty() && grip.intersects(clip));
        if (clip.intersects(client) || container) {
            tk.lastDrawnWidgets.push_back(w);
            if (tk.drawingEnabled) {
                setClipAuditWidget(w);
                w->drawBackground();
                w->draw();
                setClipAuditWidget(nullptr);
            }
        }
        // Containers draw only through the client path. For other widgets the frame comes after
        // the client so the grip lies on top, and the widget is recorded once even when both parts
        // ran.
        if (frameNeeded && !container) {
            if (tk.lastDrawnWidgets.empty() || tk.lastDrawnWidgets.back() != w)
                tk.lastDrawnWidgets.push_back(w);
            if (tk.drawingEnabled) {
                setClipAuditWidget(w);
                w->drawFrame();
                setClipAuditWidget(nullptr);
            }
        }
    } else if (marked && minimised) {
        tk.lastDrawnWidgets.push_back(w);
        if (tk.drawingEnabled)
            w->drawFrame();
    }
    marked = false;
    // Children follow their parent, last child first, so the first child ends up on top. A
    // minimised widget's children are not drawn.
    if (!minimised)
        for (Widget* c = w->lastChild(); c; c = c->previousSibling())
            drawWidget(c);
    // Drawn after the subtree so it lies over the children; it is shown for one frame only and
    // then reset.
    if (int32_t& outline = RepaintMarks::debugOutline(*w)) {
        if (tk.drawingEnabled)
            drawDebugOutline(w, 0);
        outline = 0;
    }
}

void drawOverlay() {
    ToolkitState& tk = toolkit();
    Font* font = defaultFont();
    // A 48-pixel strip at the bottom with three lines: the frame count, the focus chain from the
    // focused widget up to the root, and the modal stack without its entry 0.
    const Rect strip{0, tk.screenHeight - kOverlayHeight, tk.screenWidth, tk.screenHeight};
    if (!font || !beginDrawRect(strip))
        return;
    fillRect({0, 0, strip.width(), strip.height()}, 0, 0, 0, 160);
    char line[64];
    std::snprintf(line, sizeof line, "frames rendered: %d", tk.framesRendered);
    std::string focus = "focus: ";
    for (Widget* w = tk.focus; w; w = w->parent()) {
        if (w != tk.focus)
            focus += " -> ";
        focus += w->title() ? w->title() : "?";
    }
    std::string modal = "modal stack: ";
    for (size_t i = 1; i < tk.modal.size(); ++i) {
        if (i > 1)
            modal += " -> ";
        const Widget* w = tk.modal[i].widget;
        modal += (w && w->title()) ? w->title() : "?";
    }
    glColor4ub(255, 255, 255, 255);
    const int32_t lh = lineHeight(font);
    int32_t y = 0;
    const std::string first(line);
    for (const std::string* text : {&first, static_cast<const std::string*>(&focus),
                                    static_cast<const std::string*>(&modal)}) {
        const char* s = text->c_str();
        drawText(font, s, 0, kTextShadow, {4, y, strip.width() - 4, y + lh});
        y += lh;
    }
    endDraw();
}

} // namespace

void invalidateRect(const Rect& rect) {
    ToolkitState& tk = toolkit();
    // While a full redraw is pending, single rectangles add nothing.
    if (tk.redrawFlags & kRedrawFull)
        return;
    const Rect r = rect.intersected(screenRect());
    if (r.empty())
        return;
    // A rectangle already inside a pending one is dropped. Pending ones inside the new rectangle
    // are removed before the count check, so a large rectangle still fits when the list is full of
    // smaller ones. Partly overlapping rectangles are both kept and drawn twice.
    for (const Rect& d : tk.dirty)
        if (d.containsRect(r))
            return;
    tk.dirty.erase(std::remove_if(tk.dirty.begin(), tk.dirty.end(),
                                  [&](const Rect& d) { return r.containsRect(d); }),
                   tk.dirty.end());
    // With 32 rectangles kept, the next new one becomes a full redraw.
    if (int(tk.dirty.size()) >= kMaxDirty) {
        requestFullRedraw();
        return;
    }
    tk.dirty.push_back(r);
}

void requestFullRedraw() {
    ToolkitState& tk = toolkit();
    tk.redrawFlags |= kRedrawFull;
    tk.dirty.clear();
}

bool fullRedrawRequested() {
    return toolkit().redrawFlags & kRedrawFull;
}
const std::vector<Rect>& dirtyRects() {
    return toolkit().dirty;
}
Rect currentClip() {
    return toolkit().currentClip;
}

void setDrawingEnabled(bool enabled) {
    toolkit().drawingEnabled = enabled;
}
bool drawingEnabled() {
    return toolkit().drawingEnabled;
}
const std::vector<Rect>& lastDrawnRects() {
    return toolkit().lastDrawnRects;
}
const std::vector<Widget*>& lastDrawnWidgets() {
    return toolkit().lastDrawnWidgets;
}

namespace {

// The part of the widget's frame that its ancestors let show.
Rect visibleArea(const Widget* widget) {
    Rect r = widget->frame();
    for (const Widget* p = widget->parent(); p; p = p->parent())
        r = r.intersected(p->client());
    return r;
}

} // namespace

void flashWidget(Widget* widget) {
    ToolkitState& tk = toolkit();
    // The previous target's frame is invalidated so its inversion is drawn over. Only a shown
    // widget becomes the new target, and requestStepAt asks for a step when the flash ends.
    if (tk.flashTarget)
        tk.flashTarget->invalidateFrame(true);
    tk.flashTarget = widget && widget->isShown() ? widget : nullptr;
    if (!tk.flashTarget)
        return;
    tk.flashUntil = uiClock() + kFlashSeconds;
    requestStepAt(tk.flashUntil);
    tk.flashTarget->invalidateFrame(true);
}

Widget* flashingWidget() {
    ToolkitState& tk = toolkit();
    // Expiry is checked only here. The first call after flashUntil invalidates the target, so the
    // next render draws it without the inversion.
    if (tk.flashTarget && uiClock() >= tk.flashUntil) {
        tk.flashTarget->invalidateFrame(true);
        tk.flashTarget = nullptr;
    }
    return tk.flashTarget;
}

void toggleDebugOverlay() {
    toolkit().debugOverlay = !toolkit().debugOverlay;
    requestFullRedraw();
}

void toggleFlashDirty() {
    toolkit().flashDirty = !toolkit().flashDirty;
    requestFullRedraw();
}

bool debugOverlay() {
    return toolkit().debugOverlay;
}
int framesRendered() {
    return toolkit().framesRendered;
}

int render() {
    ToolkitState& tk = toolkit();
    if (!tk.root)
        return 0;
    // The dimmer: the top modal widget with flag 4, else the nearest such entry below.
    tk.dimmer = nullptr;
    // Searches from the top of the modal stack down to entry 1; entry 0 is never the dimmer.
    for (size_t i = tk.modal.size(); i-- > 1;)
        if (tk.modal[i].flags & 4) {
            tk.dimmer = tk.modal[i].widget;
            break;
        }
    const bool full = tk.redrawFlags & kRedrawFull;
    // Returns 0 when there is no root or nothing is pending; the dimmer has already been chosen.
    if (!full && tk.dirty.empty())
        return 0;
    // Without a full redraw, the overlay strip is made dirty on every rendered frame so its
    // counter is drawn fresh.
    if (tk.debugOverlay && !full)
        invalidateRect({0, tk.screenHeight - kOverlayHeight, tk.screenWidth, tk.screenHeight});
    std::vector<Rect> rects = full ? std::vector<Rect>{screenRect()} : tk.dirty;
    tk.lastDrawnRects = rects;
    tk.lastDrawnWidgets.clear();
    if (tk.drawingEnabled) {
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The scissor is turned off so the clear reaches the whole framebuffer, then turned on
        // again for the widget pass.
        if (full) {
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glEnable(GL_SCISSOR_TEST);
    }
    for (const Rect& rect : rects) {
        tk.currentClip = rect;
        markTree(tk.root, rect);
        unmarkCovered(tk.root, rect);
        drawWidget(tk.root);
    }
    tk.currentClip = screenRect();
    if (tk.drawingEnabled) {
        if (tk.flashTarget && beginDrawRect(screenRect())) {
            // Inverts what was drawn: the flash shows on any control's colours.
            glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
            const Rect area = visibleArea(tk.flashTarget);
            for (const Rect& r : rects) // only what was drawn afresh, or it would flip back
                fillRect(area.intersected(r), 255, 255, 255, 255);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            endDraw();
        }
        if (tk.flashDirty && beginDrawRect(screenRect())) {
            for (const Rect& r : rects)
                drawOutline(r, 3);
            endDraw();
        }
        if (tk.drag.active && tk.drag.payload) {
            if (beginDrawRect(screenRect())) {
                tk.drag.payload->drawAt(tk.drag.x, tk.drag.y);
                endDraw();
            }
        }
        // While the main loop is not running, every redrawn rectangle is dimmed.
        if (!tk.running) {
            for (const Rect& r : rects) {
                tk.currentClip = r;
                dimClip();
            }
            tk.currentClip = screenRect();
        }
        if (tk.debugOverlay) {
            ++tk.framesRendered;
            drawOverlay();
        }
        // The viewport is set in device pixels: the screen size times interfaceScale.
        glViewport(0, 0, tk.screenWidth * interfaceScale(), tk.screenHeight * interfaceScale());
    } else if (tk.debugOverlay) {
        // Frames are counted even when nothing is drawn.
        ++tk.framesRendered;
    }
    tk.dirty.clear();
    tk.redrawFlags &= ~kRedrawFull;
    return 1;
}

} // namespace kel
