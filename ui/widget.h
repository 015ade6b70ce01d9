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

// Edges of the border (the edges field).
enum : uint32_t { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };

enum WindowState : int32_t {
    kStateNormal = 0,
    kStateMinimised = 1,
    kStateMaximised = 2,
    kStateClosed = 3,
};

// drawState bits.
enum : uint32_t { kDrawMarked = 1, kDrawShadowMarked = 2, kDrawAlways = 4 };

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

    // Virtual operations, in this order; subclasses append theirs after the last.
    virtual ~Widget();
    // source == this: code is an event type and data the Event. Otherwise a
    // notification from a child (codes chosen by the subclasses) or the resize broadcast.
    virtual int handleMessage(Widget* source, int code, void* data);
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
    virtual int keyEvent(const Event& event);
    virtual int charEvent(const Event& event);
    virtual void mouseButton(const Event& event);
    virtual void frameMouseButton(const Event& event);
    virtual void doubleClick(const Event& event);
    virtual void frameDoubleClick(const Event& event);
    virtual void mouseMove(const Event& event);
    virtual void frameMouseMove(const Event& event);
    virtual void mouseWheel(const Event& event);
    virtual void frameMouseWheel(const Event& event);
    virtual void reservedOperation1(void* argument);
    virtual void reservedOperation2(void* argument);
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
    // The title as the title bar shows it at the current width: shortened with "..." but
    // keeping a modified window's trailing "*".
    std::string shownTitle() const;

    // Tree.
    void setParent(Widget* newParent);
    void raise();
    void lower();
    // The widget's window: the highest ancestor below a container (itself at most).
    Widget* window();
    bool isAncestorOf(const Widget* other) const; // true also for other == this

    // Geometry. setFrame takes the parent's client coordinates.
    void setFrame(const Rect& rect);
    void setSize(int32_t width, int32_t height);
    void setClientSize(int32_t width, int32_t height);
    void setClientWidth(int32_t width);
    void setClientHeight(int32_t height);
    // The frame in the parent's client coordinates.
    Rect localFrame() const;
    void centre();
    void maximiseToggle();
    void minimise(int mode); // 1 minimise, 0 restore, -1 toggle
    int close(int reason);

    // Flags and state.
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    bool isVisible() const { return flags & kVisible; }
    bool isEnabled() const { return flags & kEnabled; }
    // Visible with every ancestor visible.
    bool isShown() const;
    void setFlags(uint32_t all);
    void addFlags(uint32_t bits) { setFlags(flags | bits); }
    void removeFlags(uint32_t bits) { setFlags(flags & ~bits); }
    bool hasFlags(uint32_t bits) const { return (flags & bits) == bits; }

    // Focus.
    FocusReply setFocus(int reason);
    void linkTab(Widget* nextWidget);
    bool isFocused() const;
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

    // Fields (in the documented order; the title and the user value sit behind accessors).
    std::vector<std::pair<void*, std::function<void(Widget*)>>> attachments;
    Widget* previous = nullptr;
    Widget* next = nullptr;
    Widget* parent = nullptr;
    Widget* focusChild = nullptr;
    Widget* focusProxy = nullptr;
    Widget* tabNext = nullptr;
    Widget* tabPrevious = nullptr;
    Widget* firstChild = nullptr;
    Widget* lastChild = nullptr;
    int32_t childCount = 0;
    uint32_t flags = 0;
    uint32_t edges = 15;
    uint32_t drawState = 0;
    int32_t windowState = kStateNormal;
    int32_t pressedTitleButton = 0;
    int32_t cursor = 0;
    int32_t debugOutline = 0;
    Rect drawnFrame, drawnClient;
    Rect frame;
    Rect client;
    Rect normalFrame;
    Rect clip;
    std::vector<FocusLostListener*> focusLostListeners;

  private:
    friend void processDeletions();
    void unlink();
    void moveDescendants(int32_t dx, int32_t dy);
    void recomputeClient();
    void titleButtonRect(int32_t part, Rect& out) const;
    // Where the title text must end, in frame coordinates: before the title buttons.
    int32_t titleTextRight() const;
    friend class WindowTracker;

    intptr_t userData_ = 0; // pointer-sized, so that it can hold a pointer
    Font* font_ = nullptr;
    std::string title_;
    bool hasTitle_ = false;

  public:
    // Title bar button rectangles in screen coordinates (empty when absent).
    Rect titleButton(int32_t part) const {
        Rect r;
        titleButtonRect(part, r);
        return r;
    }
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
