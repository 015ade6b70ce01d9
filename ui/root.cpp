/*
 * Keeps the one global toolkit state and the widget tree hung on it: the root with layer 1 in
 * front of layer 0, the menu bar, hover, focus, cursor, screen size and the deletion queue.
 * createRoot resets the state but carries over the font, skin, drawing flag and vendor flag, and
 * destroyRoot deletes the tree. Hover is found by walking the tree front to back, then filtered by
 * the top modal window, and the cursor shape follows from the part hit. Deletions wait in a queue
 * until processDeletions finds no handler of the widget running. Widget destructors call
 * forgetWidget, which clears every state pointer to the widget.
 */
#include "ui/root.h"

#include "ui/dispatch.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/scale.h"
#include "ui/testtrace.h"
#include "ui/toolkitstate.h"
#include "ui/widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace kel {

namespace {

// Created on first use by toolkit(). destroyRoot empties its fields but keeps the object, so the
// getters that test it still answer afterwards.
ToolkitState* gToolkit = nullptr;

// Depth first, children from first (front) to last. A child's descendants are searched before the
// child itself, so the innermost widget under the point wins. Part receives the nonzero hitTest
// code of the widget returned.
Widget* searchHover(Widget* parent, int32_t x, int32_t y, int32_t& part) {
    ToolkitState& tk = toolkit();
    for (Widget* c = parent->firstChild(); c; c = c->nextSibling()) {
        if (!c->isVisible() || c->windowState() == kStateClosed)
            continue;
        // The resize grip lies over the client's corner: it belongs to the window, not to
        // the child drawn under it.
        if (c->resizeGripRect().contains(x, y) && c != tk.layer1) {
            part = c->hitTest(x, y);
            return c;
        }
        if (c->firstChild() && c->windowState() != kStateMinimised)
            if (Widget* w = searchHover(c, x, y, part))
                return w;
        // Layer 1's own area is never a hit, so the pointer falls through to the widgets behind
        // it.
        if (c == tk.layer1)
            continue;
        // Zero means the point is outside the widget; any other value is the part hit.
        const int32_t p = c->hitTest(x, y);
        if (p) {
            part = p;
            return c;
        }
    }
    return nullptr;
}

// The resize shape over an edge or corner part; none elsewhere.
std::optional<CursorShape> cursorForEdge(int32_t part) {
    // Edge parts are bits, and a corner is two of them ORed. For example, kPartLeft|kPartTop is
    // the top-left corner and gets the down diagonal.
    switch (part) {
    case kPartLeft:
    case kPartRight:
        return CursorShape::ResizeHorizontal;
    case kPartTop:
    case kPartBottom:
        return CursorShape::ResizeVertical;
    case kPartLeft | kPartTop:
    case kPartRight | kPartBottom:
        return CursorShape::ResizeDiagonalDown;
    case kPartRight | kPartTop:
    case kPartLeft | kPartBottom:
        return CursorShape::ResizeDiagonalUp;
    default:
        return std::nullopt;
    }
}

} // namespace

ToolkitState& toolkit() {
    if (!gToolkit)
        gToolkit = new ToolkitState;
    return *gToolkit;
}

// An existing root is destroyed first. Sizes are clamped to at least 1, so 0 x 600 lays out a 1 x
// 600 screen.
void createRoot(int32_t width, int32_t height) {
    if (rootExists())
        destroyRoot();
    ToolkitState& tk = toolkit();
    Font* font = tk.defaultFont;
    Skin* skin = tk.skin;
    const bool drawing = tk.drawingEnabled;
    const bool intel = tk.vendorIntel;
    *gToolkit = ToolkitState{};
    tk.defaultFont = font;
    tk.skin = skin;
    tk.drawingEnabled = drawing;
    tk.vendorIntel = intel;
    resetEventState();
    tk.screenWidth = std::max(1, width);
    tk.screenHeight = std::max(1, height);
    tk.root = new Widget(kVisible | kContainer, nullptr);
    tk.root->setTitle("root");
    tk.layer1 = new Widget(kVisible | kContainer, nullptr);
    tk.layer1->setTitle("layer1");
    tk.layer0 = new Widget(kVisible | kBackground | kContainer, nullptr);
    tk.layer0->setTitle("layer0");
    tk.layer1->setParent(tk.root);
    tk.layer0->setParent(tk.root);
    // All three cover the whole screen. setMenuBar later moves layer 0 down below the bar.
    tk.root->setFrame({0, 0, tk.screenWidth, tk.screenHeight});
    tk.layer1->setFrame({0, 0, tk.screenWidth, tk.screenHeight});
    tk.layer0->setFrame({0, 0, tk.screenWidth, tk.screenHeight});
    tk.hover = tk.layer0;
    tk.focus = tk.layer0;
    // The vendor is asked only when an OpenGL context exists; otherwise the carried-over flag
    // stands.
    if (tk.drawingEnabled) {
        const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        tk.vendorIntel = vendor && std::strstr(vendor, "Intel");
    }
    requestFullRedraw();
}

// Deleting the root takes the whole tree with it. Every pointer into the tree is then reset, and
// the modal stack is left holding one empty entry rather than none.
void destroyRoot() {
    ToolkitState& tk = toolkit();
    Widget* root = tk.root;
    if (!root)
        return;
    tk.running = false;
    tk.deletionQueue.clear();
    delete root;
    tk.root = tk.layer0 = tk.layer1 = tk.menuBar = nullptr;
    tk.hover = tk.focus = nullptr;
    tk.handlers.clear();
    tk.modal.assign(1, ModalEntry{});
    tk.drag = DragState{};
}

bool rootExists() {
    return gToolkit && gToolkit->root;
}

// Null before any state exists. Any index of 1 or more gives layer 1, so rootOf(5) is layer 1.
Widget* rootOf(int index) {
    if (!gToolkit)
        return nullptr;
    ToolkitState& tk = toolkit();
    return index < 0 ? tk.root : index == 0 ? tk.layer0 : tk.layer1;
}

// Layer 0 starts below the bar: a 24-high bar puts its top at 24, and a null bar puts it back at
// 0. The bar's own frame is left as it is.
void setMenuBar(Widget* bar) {
    ToolkitState& tk = toolkit();
    tk.menuBar = bar;
    const int32_t h = bar ? bar->frame().height() : 0;
    if (tk.layer0)
        tk.layer0->setFrame({0, h, tk.screenWidth, tk.screenHeight});
}

Widget* menuBar() {
    return toolkit().menuBar;
}

void screenSize(int32_t& width, int32_t& height) {
    width = toolkit().screenWidth;
    height = toolkit().screenHeight;
}

Rect screenRect() {
    return {0, 0, toolkit().screenWidth, toolkit().screenHeight};
}

// Returns the stored pair plus 64 and advances it by 48. When a 560-unit window at the next place
// would pass the screen's edge, it wraps to 0. On a 600-high screen the first advance gives
// 48+64+560 = 672 > 600, so every window opens at (64, 64).
void cascadePosition(int32_t& x, int32_t& y) {
    ToolkitState& tk = toolkit();
    x = tk.cascadeX + 64;
    y = tk.cascadeY + 64;
    tk.cascadeX += 48;
    tk.cascadeY += 48;
    if (tk.cascadeX + 64 + 560 > tk.screenWidth || tk.cascadeY + 64 + 560 > tk.screenHeight)
        tk.cascadeX = tk.cascadeY = 0;
}

// tk.cursor starts empty, so the first call always reaches the hook; the hook itself is optional.
void setCursor(CursorShape shape) {
    ToolkitState& tk = toolkit();
    if (shape == tk.cursor)
        return;
    tk.cursor = shape;
    if (uiHooks().setCursor)
        uiHooks().setCursor(shape);
}

CursorShape currentCursor() {
    return toolkit().cursor.value_or(CursorShape::Arrow);
}

// The guard bounds the loop. Closed windows stay in the list until deleted, so they are skipped
// rather than closed again. A refusal returns before any queued deletion runs.
int closeAllWindows() {
    ToolkitState& tk = toolkit();
    // Front to back. A window's canClose may run a modal loop whose deletion passes
    // destroy windows already closed, so the next window is looked up afresh each time.
    for (size_t guard = 0; tk.layer0 && guard < 100000; ++guard) {
        Widget* w = tk.layer0->firstChild();
        while (w && w->windowState() == kStateClosed)
            w = w->nextSibling();
        if (!w)
            break;
        if (!w->close(0))
            return 0;
    }
    processDeletions();
    return 1;
}

// A widget already queued is not added twice.
void queueDeletion(Widget* widget) {
    ToolkitState& tk = toolkit();
    if (std::find(tk.deletionQueue.begin(), tk.deletionQueue.end(), widget) ==
        tk.deletionQueue.end())
        tk.deletionQueue.push_back(widget);
}

// Each pass re-reads the back of the queue, because a delete can remove other entries through the
// destructor. Waiting widgets are put back in reverse pop order, which restores their queue order:
// from [A, B] with both busy, waiting becomes [B, A] and the queue is again [A, B]. Hover is
// recomputed afterwards because the hovered widget may be gone.
void processDeletions() {
    ToolkitState& tk = toolkit();
    if (tk.deletionQueue.empty())
        return;
    tk.redrawFlags |= kRedrawDeleting;
    // Last queued first. A widget whose handler (or a descendant's) is still running
    // further up the call stack waits for a later pass.
    std::vector<Widget*> waiting;
    while (!tk.deletionQueue.empty()) {
        Widget* w = tk.deletionQueue.back();
        tk.deletionQueue.pop_back();
        const bool busy = std::any_of(tk.dispatching.begin(), tk.dispatching.end(),
                                      [w](const Widget* d) { return w->isAncestorOf(d); });
        if (busy)
            waiting.push_back(w);
        else
            delete w; // the destructor removes it from the queue and the tree
    }
    tk.deletionQueue.insert(tk.deletionQueue.end(), waiting.rbegin(), waiting.rend());
    tk.redrawFlags &= ~kRedrawDeleting;
    updateHover();
}

Widget* hoverWidget() {
    return toolkit().hover;
}
int32_t hoverPart() {
    return toolkit().hoverPart;
}
Widget* focusWidget() {
    return toolkit().focus;
}

// A menu here is any child of layer 1 without a title bar. While one holds the focus, the answer
// is layer 0's focus child, or null if that child is hidden or closed.
Widget* keyboardWindow() {
    ToolkitState& tk = toolkit();
    Widget* window = tk.focus ? tk.focus->window() : nullptr;
    // A menu (layer 1, no title bar) has the keyboard only while it is open.
    if (window && tk.layer1 && window->parent() == tk.layer1 && !(window->flags() & kTitleBar)) {
        Widget* behind = tk.layer0 ? tk.layer0->focusChild() : nullptr;
        return behind && behind->isVisible() && behind->windowState() != kStateClosed ? behind
                                                                                      : nullptr;
    }
    return window;
}

// While the overview is shown nothing is searched, so hover ends null and the cursor is the arrow.
// A hit outside the top modal window also counts as no hover.
void updateHover() {
    ToolkitState& tk = toolkit();
    if (!tk.root)
        return;
    Widget* found = nullptr;
    int32_t part = 0;
    if (!(tk.redrawFlags & kRedrawOverview))
        found = searchHover(tk.root, tk.mouseX, tk.mouseY, part);
    Widget* modal = topModal();
    bool excluded = false;
    if (found && modal && !modal->isAncestorOf(found)) {
        found = nullptr;
        part = 0;
        excluded = true;
    }
    Widget* old = tk.hover;
    const int32_t oldPart = tk.hoverPart;
    tk.hover = found;
    tk.hoverPart = part;
    // A leave is sent only when the previous hover had a nonzero part. The client part gets
    // mouseLeft, and the frame parts get frameMouseLeft.
    if ((old != found || oldPart != part) && old && oldPart != 0) {
        if (oldPart == kPartClient)
            old->mouseLeft();
        else
            old->frameMouseLeft();
    }
    CursorShape shape = CursorShape::Arrow;
    if (found && (!tk.drag.active || tk.drag.source == found) &&
        !(tk.redrawFlags & kRedrawOverview) && !excluded) {
        const std::optional<CursorShape> edge = cursorForEdge(part);
        // Resize shapes appear only on normal-state windows that have both kThickBorder and
        // kResizable. Any other non-client part gets the arrow.
        if (found->windowState() == kStateNormal &&
            (found->flags() & (kThickBorder | kResizable)) == (kThickBorder | kResizable) && edge)
            shape = *edge;
        else if (part == kPartClient)
            shape = found->cursorShape();
    } else if (found && tk.drag.active) {
        // Hover and part are already updated at this point; only the cursor is left to the drag.
        return; // the drag chooses the cursor
    }
    setCursor(shape);
}

// Layer 0 keeps the menu bar's height above it, and the bar is stretched to the new width.
void screenResized(int32_t width, int32_t height) {
    ToolkitState& tk = toolkit();
    if (width < 1 || height < 1 || !tk.root)
        return;
    tk.screenWidth = width;
    tk.screenHeight = height;
    tk.root->setFrame({0, 0, width, height});
    tk.layer1->setFrame({0, 0, width, height});
    const int32_t barHeight = tk.menuBar ? tk.menuBar->frame().height() : 0;
    tk.layer0->setFrame({0, barHeight, width, height});
    if (tk.menuBar)
        tk.menuBar->setFrame({0, 0, width, barHeight});
    requestFullRedraw();
    for (Widget* layer : {tk.layer0, tk.layer1})
        for (Widget* w = layer->firstChild(); w; w = w->nextSibling()) {
            // A maximised window is refitted to its layer's client area.
            if (w->windowState() == kStateMaximised) {
                w->setFrame({0, 0, layer->client().width(), layer->client().height()});
            }
            if (w->flags() & kCentreOnResize) {
                // After the window is centred, the window that was in front before is raised
                // again, so centring leaves the front window unchanged.
                Widget* front = layer->firstChild();
                w->centre();
                if (front && front != w)
                    front->raise();
            }
        }
    if (tk.layer0->firstChild())
        tk.layer0->firstChild()->raise();
    forEachWidget(tk.root, [](Widget* w) { w->screenSizeChanged(); });
    updateHover();
    // The platform reports sizes from inside its event poll, which must not be entered
    // again, so the resized screen is drawn by the next iteration of the loop rather
    // than by a pump from here.
}

// The device size is stored first. A device size that converts to 0 units is raised to 1.
void deviceResized(int32_t width, int32_t height) {
    if (width < 1 || height < 1)
        return;
    setDeviceSize(width, height);
    screenResized(std::max(1, unitsFromDevice(width)), std::max(1, unitsFromDevice(height)));
}

void changeInterfaceScale(int scale) {
    ToolkitState& tk = toolkit();
    // The scale is read back after setting, so a request that leaves it unchanged returns here
    // with nothing relaid.
    const int old = interfaceScale();
    setInterfaceScale(scale);
    const int now = interfaceScale();
    if (now == old)
        return;
    if (tk.drawingEnabled)
        applyScaledLineWidth();
    // The pointer's picture has a size per scale: the shape shown is shown again.
    if (tk.cursor && uiHooks().setCursor)
        uiHooks().setCursor(*tk.cursor);
    if (!tk.root)
        return;
    // Each window keeps its place as a share of the screen (so, as far as it fits, the same
    // device pixels); its size in units stays, so that it shows the same content, as far
    // as the screen allows.
    struct Place {
        Widget* window;
        double x, y;
    };
    std::vector<Place> places;
    const double oldWidth = tk.screenWidth, oldHeight = tk.screenHeight;
    // Places are taken as shares of the old screen before it changes. Maximised, closed and
    // kCentreOnResize windows are left out, since screenResized places those itself.
    for (Widget* w = tk.layer0->firstChild(); w; w = w->nextSibling())
        if (w->windowState() != kStateMaximised && w->windowState() != kStateClosed &&
            !(w->flags() & kCentreOnResize))
            places.push_back({w, w->frame().left / oldWidth, w->frame().top / oldHeight});
    // With no device size known, it is rebuilt from the old screen and scale. For example, 800 x
    // 600 at scale 1 becomes an 800 x 600 device, and at scale 2 the screen becomes 400 x 300.
    const int32_t width = deviceWidth() > 0 ? deviceWidth() : tk.screenWidth * old;
    const int32_t height = deviceHeight() > 0 ? deviceHeight() : tk.screenHeight * old;
    setDeviceSize(width, height);
    screenResized(std::max(1, width / now), std::max(1, height / now));
    const Rect layer = tk.layer0->client();
    for (const Place& p : places) {
        const Rect f = p.window->frame();
        const bool resizable = (p.window->flags() & kResizable) != 0;
        // Only resizable windows shrink to fit; a 500-wide one on a 400-wide layer becomes 400
        // wide. Height shrinks only in the normal state, so a minimised window keeps its height.
        const int32_t w = resizable ? std::min(f.width(), layer.width()) : f.width();
        const int32_t h = resizable && p.window->windowState() == kStateNormal
                              ? std::min(f.height(), layer.height())
                              : f.height();
        // From the screen's units to the layer's client, kept on the layer.
        const int32_t left = std::clamp(int32_t(std::lround(p.x * tk.screenWidth)) - layer.left, 0,
                                        std::max(0, layer.width() - w));
        const int32_t top = std::clamp(int32_t(std::lround(p.y * tk.screenHeight)) - layer.top, 0,
                                       std::max(0, layer.height() - h));
        p.window->setFrame({left, top, left + w, top + h});
    }
    requestFullRedraw();
}

Font* defaultFont() {
    return gToolkit ? gToolkit->defaultFont : nullptr;
}
void setDefaultFont(Font* font) {
    toolkit().defaultFont = font;
}
Skin* currentSkin() {
    return gToolkit ? gToolkit->skin : nullptr;
}
void setSkin(Skin* skin) {
    toolkit().skin = skin;
}

// The trace runs even before any toolkit state exists.
void forgetWidget(Widget* w) {
    if (testTraceOn())
        traceWidgetGone(w);
    if (!gToolkit)
        return;
    ToolkitState& tk = toolkit();
    if (tk.hover == w) {
        tk.hover = nullptr;
        tk.hoverPart = 0;
    }
    // Focus falls back to layer 0, or to null when layer 0 itself is going.
    if (tk.focus == w)
        tk.focus = (w != tk.layer0) ? tk.layer0 : nullptr;
    if (tk.menuBar == w)
        tk.menuBar = nullptr;
    if (tk.dimmer == w)
        tk.dimmer = nullptr;
    if (tk.flashTarget == w)
        tk.flashTarget = nullptr;
    // Modal entries are cleared, not removed, so the stack keeps its depth.
    for (ModalEntry& m : tk.modal)
        if (m.widget == w)
            m.widget = nullptr;
    // The drag loses its source and callback but stays active.
    if (tk.drag.active && tk.drag.source == w) {
        tk.drag.source = nullptr;
        tk.drag.callback = nullptr;
    }
    tk.deletionQueue.erase(std::remove(tk.deletionQueue.begin(), tk.deletionQueue.end(), w),
                           tk.deletionQueue.end());
    tk.overview.erase(std::remove_if(tk.overview.begin(), tk.overview.end(),
                                     [w](const OverviewEntry& e) { return e.window == w; }),
                      tk.overview.end());
    if (w == tk.root)
        tk.root = nullptr;
    if (w == tk.layer0)
        tk.layer0 = nullptr;
    if (w == tk.layer1)
        tk.layer1 = nullptr;
}

// A null title finds nothing, and a null from searches from the root. The first match in
// parents-first order wins. A closed widget is passed over, but its descendants are still tested.
Widget* findWidget(const char* title, Widget* from) {
    if (!title)
        return nullptr;
    Widget* start = from ? from : rootOf(-1);
    Widget* found = nullptr;
    forEachWidget(start, [&](Widget* w) {
        if (!found && w->windowState() != kStateClosed && w->title() &&
            std::strcmp(w->title(), title) == 0)
            found = w;
    });
    return found;
}

} // namespace kel
