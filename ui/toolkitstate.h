// The toolkit's global state, shared by the files of the engine only (not a public
// header: widgets and controls use root.h, dispatch.h and repaint.h).
#pragma once

#include "ui/dispatch.h"
#include "ui/events.h"
#include "ui/geometry.h"
#include "ui/widget.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kel {

class Widget;
struct Font;
class Skin;
struct DragPayload;

struct ModalEntry {
    Widget* widget = nullptr;
    int32_t flags = 0;
};

struct DragState {
    bool active = false;
    Widget* source = nullptr;
    int32_t startX = 0, startY = 0, x = 0, y = 0, previousX = 0, previousY = 0;
    DragPayload* payload = nullptr;
    DragCallback callback;
    int lastAccept = 0;
    Rect imageRect;
};

enum : uint32_t {
    kRedrawFull = 1,
    kRedrawOverviewLayout = 2,
    kRedrawOverview = 4,
    kRedrawOverviewClosing = 8,
    kRedrawOverviewOpen = 16,
    kRedrawStarted = 32,
    kRedrawDeleting = 128,
};

struct OverviewEntry {
    Widget* window = nullptr;
    Rect target;
};

struct ToolkitState {
    // Tree.
    Widget* root = nullptr;
    Widget* layer0 = nullptr;
    Widget* layer1 = nullptr;
    Widget* menuBar = nullptr;
    Widget* hover = nullptr;
    int32_t hoverPart = 0;
    Widget* focus = nullptr;
    int32_t screenWidth = 0, screenHeight = 0;
    std::vector<Widget*> deletionQueue;
    // Paths of drops waiting in the event queue, by drop number.
    std::vector<std::pair<int32_t, std::vector<std::string>>> drops;
    int32_t nextDrop = 0;
    int32_t cascadeX = 0, cascadeY = 0;
    Font* defaultFont = nullptr;
    Skin* skin = nullptr;
    bool vendorIntel = false;
    std::optional<CursorShape> cursor; // none until the first is set

    // Events and drawing.
    bool running = false;
    bool reportDrawnOnce = false;
    uint32_t redrawFlags = 0;
    std::vector<Rect> dirty;
    Rect currentClip;
    bool debugOverlay = false, flashDirty = false;
    // The refusal flash: the widget shown inverted, until the clock passes flashUntil.
    Widget* flashTarget = nullptr;
    double flashUntil = 0;
    // The earliest moment (uiClock) a widget asked for a frame step at; infinity when none.
    double nextStepAt = std::numeric_limits<double>::infinity();
    std::vector<ModalEntry> modal{ModalEntry{}}; // entry 0 is the sentinel
    std::vector<EventHandler> handlers;
    DragState drag;
    int32_t mouseX = 0, mouseY = 0, previousMouseX = 0, previousMouseY = 0;
    bool relativeMouse = false;
    int32_t savedMouseX = 0, savedMouseY = 0;
    bool buttonPrevious[3] = {}, buttonCurrent[3] = {};
    int32_t wheelCurrent = 0, wheelPrevious = 0, wheelInput = 0;
    uint8_t keyPrevious[kKeyCount] = {}, keyCurrent[kKeyCount] = {};
    Event queue[32];
    int queueRead = 0, queueWrite = 0, queueCount = 0;
    double lastButtonTime = -1e9, lastDoubleClickTime = -1e9;
    int32_t lastButton = -1, lastButtonX = 0, lastButtonY = 0;
    bool endingModals = false;
    int32_t endingCountdown = 0;
    int modalResult = 0, modalExtra = 0;
    // Targets of the events being handled, outermost first: a closed widget that holds
    // one of them is not destroyed until its handler has returned.
    std::vector<Widget*> dispatching;
    // Overview.
    std::vector<OverviewEntry> overview;
    double overviewStart = 0;
    double overviewProgress = 0; // eased, 0 to 1
    // Render.
    bool drawingEnabled = false;
    int framesRendered = 0;
    std::vector<Rect> lastDrawnRects;
    std::vector<Widget*> lastDrawnWidgets;
    Widget* dimmer = nullptr;
};

ToolkitState& toolkit();

// The engine's access to the marks a widget carries for the repaint.
struct RepaintMarks {
    static bool& marked(Widget& w) { return w.repaintMarked_; }
    static Rect& clip(Widget& w) { return w.repaintClip_; }
    static int32_t& debugOutline(Widget& w) { return w.debugOutline_; }
};

} // namespace kel
