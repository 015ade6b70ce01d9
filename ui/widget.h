// Widget: the base class of every control and window of the toolkit.
//
// The parent owns its children; a widget is created attached (to its parent, or to a
// layer when no parent is given) and hidden until made visible. Closing a widget only
// queues it; it is destroyed by the next deletion pass, never inside its own handler.
// A destroyed widget first unhooks itself from the toolkit (hover, focus, modal stack,
// drag, deletion queue), so that nothing queued or pending reaches it afterwards.
//
// Creating, laying out and driving widgets with events needs no OpenGL context; only
// the draw operations do, and they run only inside a rendered frame.
#pragma once

#include "ui/cursor.h"
#include "ui/events.h"
#include "ui/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

struct Font;
class Widget;
struct DragPayload;

// Window and widget flags.
enum : uint32_t {
    kVisible = 0x1,
    kEnabled = 0x2,
    kTitleBar = 0x4,
    kShadow = 0x8,
    kThinBorder = 0x10,
    kThickBorder = 0x20,
    kResizable = 0x40, // with kThickBorder: resizable by the edges and maximisable
    kBackground = 0x80,
    kDarkBackground = 0x100,
    kBorderVariant = 0x200,
    kCloseButton = 0x400,
    kMaximiseButton = 0x800,
    kMinimiseButton = 0x1000,
    kNoOverview = 0x2000,
    kContainer = 0x4000,
    kFocusable = 0x8000,
    kCentreOnResize = 0x10000,
    kLayer1 = 0x40000,
};

// Edges of the border (edges()).
enum : uint32_t { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };

enum WindowState : int32_t {
    kStateNormal = 0,
    kStateMinimised = 1,
    kStateMaximised = 2,
    kStateClosed = 3,
};

// Focus reasons.
enum : int32_t { kFocusProgram = 0, kFocusClick = 1, kFocusTab = 2 };

// Told, with the reason, when the widget it is registered on loses the focus.
class FocusLostListener {
  public:
    virtual ~FocusLostListener() = default;
    virtual void focusLostNotify(Widget* widget, Widget* newFocus, int reason) = 0;
};

// The answer of focusGained: another widget to take the focus instead, or whether the
// click that gave the focus is swallowed.
struct FocusReply {
    Widget* redirect = nullptr;
    bool swallowClick = false;
};

class Widget {
  public:
    Widget(uint32_t flags, Widget* parent);
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Virtual operations.
    virtual ~Widget();
    // An event for target, which is this widget or one of its descendants. The ancestors
    // of the target are offered it first, outermost first, then the target itself; true
    // stops it there. The base answers the close keys of a window with a close button and
    // hands the target's own events to the operations below (keyEvent, mouseButton...).
    // Children tell their owners about changes through Signals (ui/signal.h), not here.
    virtual bool handleEvent(Widget* target, const Event& event);
    // Told, to every widget parents first, after the screen changed size.
    virtual void screenSizeChanged();
    virtual void constrainFrame(const Rect& oldFrame, const Rect& proposed, Rect& out);
    virtual void frameToClient(const Rect& frame, Rect& out);
    virtual void frameSizeFor(int32_t& width, int32_t& height, int32_t contentWidth,
                              int32_t contentHeight);
    virtual int canClose(int reason);
    virtual void closed();
    virtual void tick();
    virtual void moved(int32_t oldLeft, int32_t oldTop, int32_t newLeft, int32_t newTop);
    virtual void resized();
    virtual void draw();
    virtual void drawFrame();
    virtual void drawBackground();
    // True when draw() paints every pixel of the client opaquely (a 3D view): where a
    // redrawn rectangle lies wholly in its shown client, nothing beneath it is drawn.
    virtual bool opaqueClient() const { return false; }
    virtual int keyEvent(const Event& event);
    // Files dropped from the desktop over this widget (absolute paths): true when taken.
    // Offered to the widget under the pointer, then to its ancestors.
    virtual bool filesDropped(const std::vector<std::string>& paths);
    virtual int charEvent(const Event& event);
    virtual void mouseButton(const Event& event);
    virtual void frameMouseButton(const Event& event);
    virtual void doubleClick(const Event& event);
    virtual void frameDoubleClick(const Event& event);
    virtual void mouseMove(const Event& event);
    virtual void frameMouseMove(const Event& event);
    virtual void mouseWheel(const Event& event);
    virtual void frameMouseWheel(const Event& event);
    virtual void mouseLeft();
    virtual void frameMouseLeft();
    virtual void childAdded(Widget* child);
    virtual void childRemoved(Widget* child);
    virtual void focusLost(Widget* newFocus, int reason);
    virtual FocusReply focusGained(Widget* oldFocus, int reason);
    virtual void parentChanging(Widget* oldParent, Widget* newParent);
    virtual void flagsChanged(uint32_t mask);
    // A drag started by this widget: phase 0 start, 1 move, 2 end.
    virtual void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase);
    // Phase 1 asks whether payload may be dropped at (x, y); phase 0 drops it.
    virtual int acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload);
    virtual int32_t hitTest(int32_t x, int32_t y);
    virtual void setTitle(const char* text);
    virtual const char* title() const;
    // The title as the title bar shows it at the current width (with its detail):
    // shortened with "..." but keeping a modified window's trailing "*".
    std::string shownTitle() const;
    // Text the title bar shows after the title, such as the folder a window works on. It
    // is not part of title(), which names the window in the Window menu and elsewhere.
    void setTitleDetail(const std::string& text);
    const std::string& titleDetail() const { return titleDetail_; }

    // Tree. Children run front to back from firstChild through nextSibling.
    Widget* parent() const { return parent_; }
    Widget* firstChild() const { return firstChild_; }
    Widget* lastChild() const { return lastChild_; }
    Widget* nextSibling() const { return next_; }
    Widget* previousSibling() const { return previous_; }
    int32_t childCount() const { return childCount_; }
    void setParent(Widget* newParent);
    void raise();
    void lower();
    // The widget's window: the highest ancestor below a container (itself at most).
    Widget* window();
    bool isAncestorOf(const Widget* other) const; // true also for other == this

    // Geometry. frame and client are in screen coordinates; setFrame takes the parent's
    // client coordinates.
    const Rect& frame() const { return frame_; }
    const Rect& client() const { return client_; }
    // The frame in the parent's client coordinates.
    Rect localFrame() const;
    // The frame (parent's client coordinates) the window returns to from maximised or
    // minimised.
    const Rect& normalFrame() const { return normalFrame_; }
    uint32_t edges() const { return edges_; }
    WindowState windowState() const { return windowState_; }
    void setFrame(const Rect& rect);
    void setSize(int32_t width, int32_t height);
    void setClientSize(int32_t width, int32_t height);
    void setClientWidth(int32_t width);
    void setClientHeight(int32_t height);
    void centre();
    void maximiseToggle();
    void minimise(int mode); // 1 minimise, 0 restore, -1 toggle
    int close(int reason);

    // Flags and state.
    uint32_t flags() const { return flags_; }
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    bool isVisible() const { return flags_ & kVisible; }
    bool isEnabled() const { return flags_ & kEnabled; }
    // Visible with every ancestor visible.
    bool isShown() const;
    void setFlags(uint32_t all);
    void addFlags(uint32_t bits) { setFlags(flags_ | bits); }
    void removeFlags(uint32_t bits) { setFlags(flags_ & ~bits); }
    bool hasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
    // The title bar button held down (a kPart value), 0 when none.
    int32_t pressedTitleButton() const { return pressedTitleButton_; }
    // The pointer's shape over the client area.
    CursorShape cursorShape() const { return cursorShape_; }
    void setCursorShape(CursorShape shape) { cursorShape_ = shape; }

    // Focus.
    FocusReply setFocus(int reason);
    // The child that receives the focus given to this widget.
    Widget* focusChild() const { return focusChild_; }
    void setFocusChild(Widget* child) { focusChild_ = child; }
    void linkTab(Widget* nextWidget);
    Widget* tabNext() const { return tabNext_; }
    Widget* tabPrevious() const { return tabPrevious_; }
    bool isFocused() const;
    Widget* focusProxy() const { return focusProxy_; }
    Widget* setFocusProxy(Widget* proxy);
    void addFocusLostListener(FocusLostListener* listener);
    void removeFocusLostListener(FocusLostListener* listener);

    // Drawing set-up for draw, drawFrame and drawBackground; false when nothing shows.
    bool beginDraw(bool clientOnly, bool perspective = false);
    void endDraw();

    // Repaint.
    void invalidate(const Rect& rect, bool force = false);
    void invalidateFrame(bool force = false);
    void invalidateClient(bool force = false);
    // A mouse drag tracked by trackMouse (payload may be null); 0 while another runs.
    int startDrag(DragPayload* payload);

    intptr_t userData() const { return userData_; }
    void setUserData(intptr_t value) { userData_ = value; }
    Font* font() const;
    void setFont(Font* f) { font_ = f; }
    int32_t drawText(const char* text, int style, uint32_t textFlags, const Rect& rect);
    int32_t textWidth(const char* text, int style = 0) const;
    int32_t textHeight(const char* text, int style, uint32_t textFlags, int32_t width) const;
    int32_t lineHeight() const;

    // Called by close; other objects that refer to the widget register here to forget it.
    void addDetachHook(void* key, std::function<void(Widget*)> hook);
    void removeDetachHook(void* key);

    // The title bar inside the border, in screen coordinates (empty without one).
    Rect titleBarRect() const;
    // Title bar button rectangles in screen coordinates (empty when absent).
    Rect titleButton(int32_t part) const {
        Rect r;
        titleButtonRect(part, r);
        return r;
    }
    // The resize grip that drawFrame lays over the client's bottom-right corner, in screen
    // coordinates (empty when the window shows none): a redraw of the client there needs
    // the frame drawn after it, or the grip is painted over.
    Rect resizeGripRect() const;

  private:
    friend void processDeletions();
    friend class WindowTracker;
    friend struct RepaintMarks;
    void unlink();
    void moveDescendants(int32_t dx, int32_t dy);
    void recomputeClient();
    void titleButtonRect(int32_t part, Rect& out) const;
    // Where the title text must end, in frame coordinates: before the title buttons.
    int32_t titleTextRight() const;

    std::vector<std::pair<void*, std::function<void(Widget*)>>> detachHooks_;
    Widget* previous_ = nullptr;
    Widget* next_ = nullptr;
    Widget* parent_ = nullptr;
    Widget* focusChild_ = nullptr;
    Widget* focusProxy_ = nullptr;
    Widget* tabNext_ = nullptr;
    Widget* tabPrevious_ = nullptr;
    Widget* firstChild_ = nullptr;
    Widget* lastChild_ = nullptr;
    int32_t childCount_ = 0;
    uint32_t flags_ = 0;
    uint32_t edges_ = kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom;
    WindowState windowState_ = kStateNormal;
    int32_t pressedTitleButton_ = 0;
    CursorShape cursorShape_ = CursorShape::Arrow;
    Rect frame_;
    Rect client_;
    Rect normalFrame_;
    std::vector<FocusLostListener*> focusLostListeners_;
    // The repaint engine's marks (see repaint.cpp): whether the widget is to be drawn in
    // this frame, the part of it to draw, and the debug outline asked for by Ctrl+F12
    // (1 the frame, 2 the client as well).
    bool repaintMarked_ = false;
    Rect repaintClip_;
    int32_t debugOutline_ = 0;

    intptr_t userData_ = 0; // pointer-sized, so that it can hold a pointer
    Font* font_ = nullptr;
    std::string title_;
    std::string titleDetail_;
    bool hasTitle_ = false;
};

// Drag payloads: a kind, owned data and the function that draws it at the pointer.
struct DragPayload {
    virtual ~DragPayload() = default;
    virtual int kind() const { return 0; }
    // Draws the payload at the pointer (x, y) in layer 1; may be empty.
    virtual void drawAt(int32_t x, int32_t y) {}
    virtual Rect imageRect(int32_t x, int32_t y) const { return {}; }
};

} // namespace kel
