/*
 * Turns raw platform input into toolkit events and delivers them. The input functions record
 * events in a 32-slot ring in ToolkitState. frameStep drains that ring through handleOne, which
 * updates key, button and pointer state, then passes each event to the top of the handler stack (a
 * modal, drag or overview handler) or to defaultDispatch, which sends keys to the focus and
 * pointer events to the hovered widget through sendEvent. runModal pushes a modal handler and
 * pumps the platform until endModal pops it. Each step also ticks widgets, animates the window
 * overview and renders.
 */
#include "ui/dispatch.h"

#include "base/charmap.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/testtrace.h"
#include "ui/toolkitstate.h"
#include "ui/widget.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Times in seconds: a second press at the same place within kDoubleClickTime is a double click,
// unless the last double click was under kDoubleClickRest ago.
constexpr double kDoubleClickTime = 0.2;
constexpr double kDoubleClickRest = 0.3;
// The length of the overview's opening and closing animation.
constexpr double kOverviewSeconds = 0.25;

bool queueRecord(const Event& e) {
    ToolkitState& tk = toolkit();
    // A full ring drops the new event and returns false, which inputFilesDropped relies on so it
    // does not keep paths that no event refers to.
    if (tk.queueCount >= 32)
        return false;
    tk.queue[tk.queueWrite] = e;
    tk.queueWrite = (tk.queueWrite + 1) % 32;
    ++tk.queueCount;
    return true;
}

// Words 0 to 5 carry a payload whose meaning depends on the type, and word 6 holds the type.
Event makeEvent(int type, int32_t w0 = 0, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0,
                int32_t w4 = 0, int32_t w5 = 0) {
    Event e;
    e.word[0] = w0;
    e.word[1] = w1;
    e.word[2] = w2;
    e.word[3] = w3;
    e.word[4] = w4;
    e.word[5] = w5;
    e.word[6] = type;
    return e;
}

int32_t mergeKey(int32_t key) {
    // Each pair of codes folds into one modifier code, so the key table and modifiers() see a
    // single Shift, Control, Alt or Super, and the pad's Enter acts as Enter.
    switch (key) {
    case 0x73:
    case 0x74:
        return kKeyShift;
    case 0x76:
    case 0x77:
        return kKeyControl;
    case 0x7C:
    case 0x7D:
        return kKeyAlt;
    case 0x79:
    case 0x7A:
        return kKeySuper;
    case kKeyPadEnter:
        return kKeyEnter;
    default:
        return key;
    }
}

Widget* frontWindow() {
    ToolkitState& tk = toolkit();
    if (!tk.layer0)
        return nullptr;
    // The first visible, unclosed child of layer 0 counts as the front window.
    for (Widget* w = tk.layer0->firstChild(); w; w = w->nextSibling())
        if (w->isVisible() && w->windowState() != kStateClosed)
            return w;
    return nullptr;
}

// Returns 1 when the key was consumed.
int globalKeys(Event& e) {
    ToolkitState& tk = toolkit();
    const int32_t key = e.key();
    const int32_t mods = e.keyModifiers();
    const bool press = e.pressed();
    // Alt+F4 is swallowed on both press and release, but only a fresh press that is not a repeat
    // asks to close.
    if (key == kKeyF4 && (mods & kModAlt)) {
        if (press && !(mods & kModRepeat))
            inputCloseRequest();
        return 1;
    }
    // The two debug toggles return 0, so the key still reaches the focus.
    if (key == kKeyF1 && (mods & kModControl) && press) {
        tk.debugOverlay = !tk.debugOverlay;
        requestFullRedraw();
        return 0;
    }
    if (key == kKeyF1 + 1 && (mods & kModControl) && press) {
        tk.flashDirty = !tk.flashDirty;
        requestFullRedraw();
        return 0;
    }
    // F10 without Control opens the overview only when no handler is active; otherwise the key is
    // still swallowed.
    if (key == kKeyF10 && !(mods & kModControl)) {
        if (press && tk.handlers.empty() && !tk.drag.active)
            toggleOverview();
        return 1;
    }
    if (key == kKeyF11) {
        if (press) {
            Widget* front = frontWindow();
            Widget* behind = nullptr;
            // F11 lowers the front window and raises and focuses the next visible one behind it;
            // with a single window nothing moves.
            if (front)
                for (Widget* w = front->nextSibling(); w; w = w->nextSibling())
                    if (w->isVisible() && w->windowState() != kStateClosed) {
                        behind = w;
                        break;
                    }
            if (front && behind) {
                front->lower();
                behind->raise();
                behind->setFocus(kFocusProgram);
            }
        }
        return 1;
    }
    if (key == kKeyF12 && (mods & kModControl) && press) {
        if (Widget* front = frontWindow()) {
            // Ctrl+F12 marks the front window's outline with 2 when Alt is held, and with 1
            // otherwise.
            RepaintMarks::debugOutline(*front) = (mods & kModAlt) ? 2 : 1;
            front->invalidateFrame();
        }
        return 0;
    }
    return 0;
}

int modalHandler(int type, Event& e) {
    ToolkitState& tk = toolkit();
    // Copied, because sending the event can change tk.modal.
    const ModalEntry top = tk.modal.back();
    Widget* modal = top.widget;
    if (type == kEventKey && globalKeys(e))
        return 1;
    if (!modal)
        return 0;
    // Keys go to the focus when it lies inside the modal widget, otherwise to the modal widget
    // itself if flag 1 is set; failing both, they are swallowed.
    if (type == kEventKey || type == kEventChar) {
        if (tk.focus && modal->isAncestorOf(tk.focus))
            return sendEvent(tk.focus, e);
        if (top.flags & 1)
            return sendEvent(modal, e);
        return 1;
    }
    if (type >= kEventMouseButton && type <= kEventWheel) {
        if (tk.hover && modal->isAncestorOf(tk.hover))
            return sendEvent(tk.hover, e);
        // With flag 2, pointer events outside the modal widget reach it marked as on its client
        // part, which is how an open combo box sees outside presses; without flag 2, an outside
        // press only beeps.
        if (top.flags & 2) {
            e.word[2] = kPartClient;
            return sendEvent(modal, e);
        }
        if (type == kEventMouseButton && e.pressed())
            beep();
        return 1;
    }
    return 0;
}

void endDragNow(int32_t x, int32_t y) {
    ToolkitState& tk = toolkit();
    // Copied and cleared before the callback runs, so a callback that starts a new drag is not
    // refused as already active.
    DragState drag = tk.drag;
    // acceptDrop is called with 1 and, only if that returns nonzero, again with 0 to take the
    // drop.
    if (drag.payload && tk.hover && tk.hover->acceptDrop(x, y, 1, drag.payload))
        tk.hover->acceptDrop(x, y, 0, drag.payload);
    if (!drag.imageRect.empty())
        invalidateRect(drag.imageRect);
    tk.drag = DragState{};
    popHandler();
    if (drag.callback)
        drag.callback(drag.startX, drag.startY, x, y, 2);
    // The drag state owns the payload, deleted here after both the target and the callback have
    // seen it.
    delete drag.payload;
    updateHover();
}

int dragHandler(int type, Event& e) {
    ToolkitState& tk = toolkit();
    // Other keys and presses are swallowed for the whole drag, while the global keys still work.
    if (type == kEventKey)
        return globalKeys(e);
    if (type == kEventMouseMove) {
        tk.drag.previousX = tk.drag.x;
        tk.drag.previousY = tk.drag.y;
        tk.drag.x = e.x();
        tk.drag.y = e.y();
        if (tk.drag.callback)
            tk.drag.callback(tk.drag.startX, tk.drag.startY, e.x(), e.y(), 1);
        if (tk.drag.payload) {
            const Rect image = tk.drag.payload->imageRect(e.x(), e.y());
            // Both the old and the new image rect are invalidated, so the dragged picture leaves
            // no trail.
            invalidateRect(tk.drag.imageRect);
            invalidateRect(image);
            tk.drag.imageRect = image;
            const int accepted =
                tk.hover ? tk.hover->acceptDrop(e.x(), e.y(), 1, tk.drag.payload) : 0;
            tk.drag.lastAccept = accepted;
            setCursor(accepted ? CursorShape::DropAccepted : CursorShape::NotAllowed);
        }
        return 1;
    }
    if (type == kEventMouseButton && !e.pressed()) {
        endDragNow(e.x(), e.y());
        return 1;
    }
    return 1;
}

void layoutOverview() {
    ToolkitState& tk = toolkit();
    tk.overview.clear();
    if (!tk.layer0)
        return;
    std::vector<Widget*> windows;
    for (Widget* w = tk.layer0->lastChild(); w; w = w->previousSibling())
        if (w->isVisible() && w->windowState() != kStateClosed && !(w->flags() & kNoOverview))
            windows.push_back(w);
    if (windows.empty())
        return;
    // A grid of equal cells over layer 0; each window keeps its shape inside its cell.
    const Rect area = tk.layer0->client();
    const int n = int(windows.size());
    // cols is the ceiling of the square root of n, and rows is just enough to hold them; 5 windows
    // give 3 columns and 2 rows.
    const int cols = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + cols - 1) / cols;
    const int32_t cellW = area.width() / cols, cellH = area.height() / rows;
    for (int i = 0; i < n; ++i) {
        Widget* w = windows[size_t(i)];
        const int32_t cx = area.left + (i % cols) * cellW, cy = area.top + (i / cols) * cellH;
        const int32_t margin = 12;
        const double fw = std::max(1, w->frame().width()), fh = std::max(1, w->frame().height());
        // Windows only shrink, fitting the cell less 12 pixels each side; a 400x300 window in a
        // 200x200 cell gets min(1, 176/400, 176/300) = 0.44, which gives 176x132.
        const double scale = std::min({1.0, (cellW - 2 * margin) / fw, (cellH - 2 * margin) / fh});
        const int32_t tw = std::max(1, int32_t(fw * scale)), th = std::max(1, int32_t(fh * scale));
        const int32_t tx = cx + (cellW - tw) / 2, ty = cy + (cellH - th) / 2;
        tk.overview.push_back({w, {tx, ty, tx + tw, ty + th}});
        traceOverview(w->title() ? w->title() : "", tx, ty, tx + tw, ty + th);
    }
}

int overviewHandler(int type, Event& e) {
    ToolkitState& tk = toolkit();
    // F10 again, or Escape, leaves the overview without picking a window.
    if (type == kEventKey && (e.key() == kKeyF10 || e.key() == kKeyEscape) && e.pressed()) {
        // Ignored while already closing, so a second press cannot restart the animation.
        if (!(tk.redrawFlags & kRedrawOverviewClosing))
            toggleOverview();
        return 1;
    }
    // A press on a thumbnail raises and focuses that window, and any press, on a thumbnail or not,
    // closes the overview.
    if (type == kEventMouseButton && e.pressed() && !(tk.redrawFlags & kRedrawOverviewClosing)) {
        for (auto it = tk.overview.rbegin(); it != tk.overview.rend(); ++it)
            if (it->target.contains(e.x(), e.y())) {
                Widget* w = it->window;
                w->raise();
                if (w->isVisible())
                    w->setFocus(kFocusClick);
                break;
            }
        toggleOverview();
    }
    return 1;
}

void advanceOverview() {
    ToolkitState& tk = toolkit();
    if (!(tk.redrawFlags & kRedrawOverview))
        return;
    if (tk.redrawFlags & kRedrawOverviewLayout) {
        layoutOverview();
        tk.redrawFlags &= ~kRedrawOverviewLayout;
    }
    // t runs from 0 to 1 over kOverviewSeconds, closing plays it backwards, and the cosine eases
    // both ends; t = 0.25 gives about 0.146 and t = 0.5 gives 0.5.
    const double t = std::clamp((uiClock() - tk.overviewStart) / kOverviewSeconds, 0.0, 1.0);
    const bool closing = tk.redrawFlags & kRedrawOverviewClosing;
    const double p = closing ? 1.0 - t : t;
    const double eased = (1.0 - std::cos(p * M_PI)) / 2.0;
    // A full redraw is requested every step until the opening settles, throughout closing, and
    // whenever progress changed.
    if (!(tk.redrawFlags & kRedrawOverviewOpen) || closing || eased != tk.overviewProgress)
        requestFullRedraw();
    tk.overviewProgress = eased;
    if (t >= 1.0) {
        // When closing finishes, all overview flags drop and its handler is popped, so input goes
        // back to what lay below.
        if (closing) {
            tk.redrawFlags &= ~(kRedrawOverview | kRedrawOverviewClosing | kRedrawOverviewOpen |
                                kRedrawOverviewLayout);
            tk.overview.clear();
            tk.overviewProgress = 0;
            popHandler();
            requestFullRedraw();
            updateHover();
        } else {
            tk.redrawFlags |= kRedrawOverviewOpen;
        }
    }
}

void quitLogic() {
    ToolkitState& tk = toolkit();
    if (tk.redrawFlags & kRedrawOverview) {
        if (!(tk.redrawFlags & kRedrawOverviewClosing))
            toggleOverview();
        // Pumps the platform until the close animation pops the overview's handler, stopping after
        // at most 100000 pumps.
        for (int guard = 0; guard < 100000 && !tk.handlers.empty() && tk.running; ++guard)
            if (!uiHooks().pump || !uiHooks().pump())
                break;
    }
    // Quitting is refused with a beep while any modal, drag or other handler remains.
    if (!tk.handlers.empty()) {
        beep();
        return;
    }
    if (uiHooks().quitQuery && !uiHooks().quitQuery())
        return;
    tk.running = false;
}

// Offers a drop's files to the widget under the pointer, then to its ancestors; while a
// modal window is up, only to widgets inside it.
void deliverDrop(int32_t number) {
    ToolkitState& tk = toolkit();
    auto it = std::find_if(tk.drops.begin(), tk.drops.end(),
                           [number](const auto& drop) { return drop.first == number; });
    if (it == tk.drops.end())
        return;
    // The paths are taken out of the table before any widget sees them, so a handler that records
    // another drop cannot disturb this one.
    const std::vector<std::string> paths = std::move(it->second);
    tk.drops.erase(it);
    Widget* modal = topModal();
    for (Widget* w = tk.hover; w; w = w->parent()) {
        // The climb stops at the modal widget's boundary, so widgets outside it receive nothing.
        if (modal && !modal->isAncestorOf(w))
            break;
        if (w->filesDropped(paths))
            return;
    }
}

void handleOne(Event e) {
    ToolkitState& tk = toolkit();
    const int type = e.type();
    switch (type) {
    case kEventKey: {
        const int32_t key = e.word[0];
        int32_t repeat = 0;
        if (key >= 0 && key < kKeyCount) {
            // A press while the key is already down is marked as a repeat.
            if (e.word[1] && tk.keyCurrent[key])
                repeat = kModRepeat;
            tk.keyPrevious[key] = tk.keyCurrent[key];
            tk.keyCurrent[key] = e.word[1] ? 1 : 0;
        }
        // Modifiers are read after the key table is updated, so pressing Shift itself already
        // reports kModShift.
        e.word[2] = modifiers() | repeat;
        break;
    }
    case kEventChar: {
        e.word[2] = modifiers();
        const uint32_t typed = uint32_t(e.word[0]);
        // A character the game's set cannot hold still reaches the focus, as character 0,
        // so that a text field refuses it with a beep rather than losing it without a word.
        e.word[3] = int32_t(typed);
        e.word[0] = translateTypedChar(typed, e.word[2] & kModAlt);
        break;
    }
    case kEventMouseButton:
    case kEventDoubleClick: {
        // Only buttons 0 to 2 are tracked, and word 5 is the pressed flag.
        const int b = e.word[4];
        if (b >= 0 && b < 3) {
            tk.buttonPrevious[b] = tk.buttonCurrent[b];
            tk.buttonCurrent[b] = e.word[5] != 0;
        }
        break;
    }
    case kEventMouseMove:
        tk.previousMouseX = tk.mouseX;
        tk.previousMouseY = tk.mouseY;
        tk.mouseX = e.word[0];
        tk.mouseY = e.word[1];
        updateHover();
        break;
    case kEventWheel:
        tk.wheelPrevious = tk.wheelCurrent;
        tk.wheelCurrent = e.word[5];
        break;
    default:
        break;
    }
    if (type >= kEventMouseButton && type <= kEventWheel) {
        // Every pointer event is rewritten to the current pointer position and hovered part,
        // whatever position it was queued with.
        e.word[0] = tk.mouseX;
        e.word[1] = tk.mouseY;
        e.word[2] = tk.hoverPart;
        e.word[3] |= modifiers();
    }
    // Close requests and drops bypass the handler stack, so they work during drags and modal loops
    // too.
    if (type == kEventCloseRequest) {
        quitLogic();
        return;
    }
    if (type == kEventFilesDropped) {
        deliverDrop(e.word[0]);
        processDeletions();
        return;
    }
    if (!tk.handlers.empty()) {
        // Copied before the call, because the handler may push or pop handlers.
        EventHandler handler = tk.handlers.back();
        handler(type, e);
    } else {
        defaultDispatch(type, e);
    }
    // Pending deletions are processed once the event has been fully handled.
    processDeletions();
}

} // namespace

void resetEventState() {
    ToolkitState& tk = toolkit();
    tk.queueRead = tk.queueWrite = tk.queueCount = 0;
    std::fill(std::begin(tk.keyCurrent), std::end(tk.keyCurrent), 0);
    std::fill(std::begin(tk.keyPrevious), std::end(tk.keyPrevious), 0);
    tk.handlers.clear();
    // One empty base entry stays at the bottom of the modal stack, so modal.size() - 1 is the
    // depth and back() always exists.
    tk.modal.assign(1, ModalEntry{});
    tk.drag = DragState{};
    tk.endingModals = false;
    // Set far in the past, so the first click cannot be taken for a double click.
    tk.lastButtonTime = tk.lastDoubleClickTime = -1e9;
    tk.lastButton = -1;
}

void inputKey(int32_t key, bool pressed) {
    // Key 0 and codes outside the key table are dropped.
    if (!toolkit().running || key <= 0 || key >= kKeyCount)
        return;
    queueRecord(makeEvent(kEventKey, mergeKey(key), pressed ? 1 : 0));
}

void inputChar(uint32_t character, int32_t action) {
    if (!toolkit().running || !isPrintableCodePoint(character))
        return;
    queueRecord(makeEvent(kEventChar, int32_t(character), action));
}

void inputDeviceMousePosition(double x, double y) {
    ToolkitState& tk = toolkit();
    const int scale = interfaceScale();
    if (tk.relativeMouse && scale > 1) {
        // The pointer goes back to the centre after every move, so a move of less than a
        // unit would be lost: the fraction is kept for the next one.
        static double restX = 0, restY = 0;
        const int32_t cx = tk.screenWidth / 2, cy = tk.screenHeight / 2;
        restX += (x - deviceFromUnits(cx)) / scale;
        restY += (y - deviceFromUnits(cy)) / scale;
        // With scale 2, a device move of 3 gives 1.5: 1 unit is sent now and 0.5 is kept, so a
        // second move of 3 sends 2.
        const int32_t dx = int32_t(std::trunc(restX)), dy = int32_t(std::trunc(restY));
        restX -= dx;
        restY -= dy;
        inputMousePosition(cx + dx, cy + dy);
        return;
    }
    inputMousePosition(unitsFromDevice(x), unitsFromDevice(y));
}

void inputMousePosition(int32_t x, int32_t y) {
    ToolkitState& tk = toolkit();
    if (tk.relativeMouse) {
        const int32_t cx = tk.screenWidth / 2, cy = tk.screenHeight / 2;
        if (x == cx && y == cy)
            return; // our own warp back to the centre
        if (uiHooks().warpPointer)
            uiHooks().warpPointer(deviceFromUnits(cx), deviceFromUnits(cy));
        // In relative mode the event carries the offset from the centre, not a position.
        x -= cx;
        y -= cy;
    }
    tk.savedMouseX = tk.relativeMouse ? tk.savedMouseX : x;
    if (!tk.running)
        return;
    queueRecord(makeEvent(kEventMouseMove, x, y));
}

void inputFilesDropped(std::vector<std::string> paths) {
    ToolkitState& tk = toolkit();
    if (!tk.running || paths.empty())
        return;
    // Each drop gets a fresh number, and the queued event carries only that number; the paths wait
    // in tk.drops until handleOne delivers them.
    const int32_t number = tk.nextDrop++;
    if (queueRecord(makeEvent(kEventFilesDropped, number)))
        tk.drops.emplace_back(number, std::move(paths));
}

void inputWheel(int32_t position) {
    ToolkitState& tk = toolkit();
    // The position is tracked even while not running, so the first event after a restart has the
    // right previous value.
    const int32_t previous = tk.wheelInput;
    tk.wheelInput = position;
    if (!tk.running)
        return;
    queueRecord(makeEvent(kEventWheel, tk.mouseX, tk.mouseY, 0, 0, previous, position));
}

void inputMouseButton(int32_t button, bool pressed) {
    ToolkitState& tk = toolkit();
    if (!tk.running || button < 0 || button > 2)
        return;
    const double now = uiClock();
    // The pointer position as the callbacks last saw it (moves still queued included).
    int32_t x = tk.mouseX, y = tk.mouseY;
    for (int i = 0, at = tk.queueRead; i < tk.queueCount; ++i, at = (at + 1) % 32)
        if (tk.queue[at].type() == kEventMouseMove)
            x = tk.queue[at].word[0], y = tk.queue[at].word[1];
    int type = kEventMouseButton;
    // A double click needs the same button at the same position, a press within 0.2 s of the last
    // button event (press or release), and more than 0.3 s since the last double click.
    if (pressed && button == tk.lastButton && x == tk.lastButtonX && y == tk.lastButtonY &&
        now - tk.lastButtonTime < kDoubleClickTime &&
        now - tk.lastDoubleClickTime > kDoubleClickRest) {
        type = kEventDoubleClick;
        tk.lastDoubleClickTime = now;
    }
    tk.lastButtonTime = now;
    tk.lastButton = button;
    tk.lastButtonX = x;
    tk.lastButtonY = y;
    queueRecord(makeEvent(type, x, y, 0, 0, button, pressed ? 1 : 0));
}

void inputCloseRequest() {
    ToolkitState& tk = toolkit();
    if (!tk.running)
        return;
    // When the top modal loop has flag 8, frame steps first end modal loops, one per step, before
    // quitLogic sees the request.
    if (tk.modal.size() > 1 && (tk.modal.back().flags & 8)) {
        tk.endingModals = true;
        tk.endingCountdown = 0x7FFFFFFF;
    }
    queueRecord(makeEvent(kEventCloseRequest));
}

bool postEvent(const Event& event) {
    return queueRecord(event);
}
int queuedEventCount() {
    return toolkit().queueCount;
}

int frameStep() {
    ToolkitState& tk = toolkit();
    // A requested report is answered on its own, before any other work of the step.
    if (tk.reportDrawnOnce) {
        tk.reportDrawnOnce = false;
        return 1;
    }
    if (!tk.running || !tk.root)
        return 0;
    // This step answers every request that is due; later ones wait for their moment.
    if (tk.nextStepAt <= uiClock())
        tk.nextStepAt = std::numeric_limits<double>::infinity();
    processDeletions();
    if (tk.endingModals) {
        // Each step ends one flag-8 modal loop and returns, so that loop's runModal sees its entry
        // gone; the chain stops at the first loop without flag 8.
        if (tk.modal.size() > 1 && (tk.modal.back().flags & 8) && tk.endingCountdown > 0) {
            const int32_t countdown = tk.endingCountdown - 1;
            endModal(0);
            // Extra result 1 tells runModal's caller that the loop was ended this way.
            tk.modalExtra = 1;
            tk.endingCountdown = countdown;
            return 0;
        }
        tk.endingModals = false;
        tk.endingCountdown = 0;
        return 0;
    }
    // Handle what was queued when the step began; a nested modal loop may empty the
    // queue meanwhile, so stop as soon as it is empty.
    const int count = tk.queueCount;
    for (int i = 0; i < count && tk.queueCount > 0 && tk.running; ++i) {
        const Event e = tk.queue[tk.queueRead];
        tk.queueRead = (tk.queueRead + 1) % 32;
        --tk.queueCount;
        handleOne(e);
    }
    if (!tk.running || tk.endingModals)
        return 0;
    // Widgets tick after input is handled, and the overview advances before render so the frame
    // shows the new progress.
    forEachWidget(tk.root, [](Widget* w) { w->tick(); });
    advanceOverview();
    flashingWidget(); // ends a flash whose time is up
    return render();
}

void requestStepAt(double time) {
    ToolkitState& tk = toolkit();
    // Keeps the earliest requested time, which frameStep resets to infinity once it is due.
    if (time < tk.nextStepAt)
        tk.nextStepAt = time;
}

double nextStepTime() {
    return toolkit().nextStepAt;
}

double secondsUntilNextStep() {
    const ToolkitState& tk = toolkit();
    // Zero means step now: there is queued input, modal unwinding, a pending report, deletions or
    // dirty areas.
    if (tk.queueCount > 0 || tk.endingModals || tk.reportDrawnOnce || !tk.deletionQueue.empty() ||
        !tk.dirty.empty() || (tk.redrawFlags & kRedrawFull))
        return 0;
    // Infinity, meaning nothing is scheduled, is returned as is; otherwise the result is negative
    // when the time has already passed.
    if (tk.nextStepAt == std::numeric_limits<double>::infinity())
        return tk.nextStepAt;
    return tk.nextStepAt - uiClock();
}

void setRunning(bool running) {
    toolkit().running = running;
}
bool isRunning() {
    return toolkit().running;
}
void setReportDrawnOnce() {
    toolkit().reportDrawnOnce = true;
}

void mousePosition(int32_t& x, int32_t& y) {
    x = toolkit().mouseX;
    y = toolkit().mouseY;
}

bool isKeyDown(int32_t code) {
    return code >= 0 && code < kKeyCount && toolkit().keyCurrent[code];
}

int32_t modifiers() {
    const ToolkitState& tk = toolkit();
    int32_t m = 0;
    if (tk.keyCurrent[kKeyShift])
        m |= kModShift;
    if (tk.keyCurrent[kKeyAlt])
        m |= kModAlt;
    // Control sets both the Control and the Command bit.
    if (tk.keyCurrent[kKeyControl])
        m |= kModControl | kModCommand;
    return m;
}

void beginModal(Widget* widget, int32_t modalFlags) {
    ToolkitState& tk = toolkit();
    if (modalFlags & 4)
        requestFullRedraw();
    // modalHandler reads tk.modal.back(), and endModal pops the entry and the handler together.
    pushHandler(modalHandler);
    tk.modal.push_back({widget, modalFlags});
    updateHover();
    if (widget && widget->isVisible()) {
        widget->raise();
        widget->setFocus(kFocusProgram);
    }
}

int runModal(Widget* widget, int32_t modalFlags, int* extraOut) {
    ToolkitState& tk = toolkit();
    beginModal(widget, modalFlags);
    // The loop watches its own entry by index and widget, so a nested modal opened and closed
    // inside it does not end it.
    const size_t index = tk.modal.size() - 1;
    tk.modalResult = 0;
    tk.modalExtra = 0;
    auto stillTop = [&] {
        return tk.modal.size() == index + 1 && tk.modal[index].widget == widget && widget;
    };
    while (stillTop()) {
        // A pump that is missing or returns false ends this loop with result 0.
        if (!uiHooks().pump || !uiHooks().pump()) {
            if (stillTop())
                endModal(0);
            break;
        }
    }
    // A modal widget destroyed while its loop ran leaves an empty entry behind.
    if (tk.modal.size() == index + 1 && !tk.modal[index].widget) {
        tk.modal.pop_back();
        popHandler();
        updateHover();
    }
    if (modalFlags & 4)
        requestFullRedraw();
    if (extraOut)
        *extraOut = tk.modalExtra;
    return tk.modalResult;
}

void endModal(int result) {
    ToolkitState& tk = toolkit();
    tk.modalResult = result;
    // endingModals makes the next frameStep return once without handling input, because the
    // countdown is 0.
    tk.modalExtra = 0;
    // The base entry is never popped; with no modal loop running, only the result changes.
    if (tk.modal.size() > 1) {
        tk.modal.pop_back();
        popHandler();
    }
    updateHover();
    tk.endingModals = true;
    tk.endingCountdown = 0;
}

bool isModal(const Widget* widget) {
    // Index 0 is the empty base entry and is skipped.
    for (size_t i = 1; i < toolkit().modal.size(); ++i)
        if (toolkit().modal[i].widget == widget)
            return true;
    return false;
}

Widget* topModal() {
    const ToolkitState& tk = toolkit();
    return tk.modal.size() > 1 ? tk.modal.back().widget : nullptr;
}

int modalDepth() {
    return int(toolkit().modal.size()) - 1;
}

void pushHandler(EventHandler handler) {
    toolkit().handlers.push_back(std::move(handler));
    updateHover();
}

void popHandler() {
    if (!toolkit().handlers.empty())
        toolkit().handlers.pop_back();
    updateHover();
}

int handlerDepth() {
    return int(toolkit().handlers.size());
}

int defaultDispatch(int type, Event& e) {
    ToolkitState& tk = toolkit();
    switch (type) {
    case kEventKey:
        if (globalKeys(e))
            return 1;
        return tk.focus ? sendEvent(tk.focus, e) : 0;
    case kEventChar:
        return tk.focus ? sendEvent(tk.focus, e) : 0;
    case kEventMouseButton:
    case kEventDoubleClick:
    case kEventMouseMove:
    case kEventWheel:
        return tk.hover ? sendEvent(tk.hover, e) : 0;
    default:
        return 0;
    }
}

int sendEvent(Widget* target, const Event& e) {
    if (!target)
        return 0;
    ToolkitState& tk = toolkit();
    // The ancestors are collected first, and each one, from the outermost down, may claim the
    // event before the target sees it.
    std::vector<Widget*> chain;
    for (Widget* w = target->parent(); w; w = w->parent())
        chain.push_back(w);
    // tk.dispatching records the widgets being delivered to, nested sends included.
    tk.dispatching.push_back(target);
    bool handled = false;
    for (auto it = chain.rbegin(); it != chain.rend() && !handled; ++it)
        handled = (*it)->handleEvent(target, e);
    if (!handled)
        handled = target->handleEvent(target, e);
    tk.dispatching.pop_back();
    return handled ? 1 : 0;
}

int startDrag(Widget* source, DragPayload* payload, DragCallback callback) {
    ToolkitState& tk = toolkit();
    if (tk.drag.active)
        return 0;
    // Without a callback, the source widget's trackMouse follows the drag.
    if (!callback && source)
        callback = [source](int32_t sx, int32_t sy, int32_t x, int32_t y, int phase) {
            source->trackMouse(sx, sy, x, y, phase);
        };
    tk.drag = DragState{};
    tk.drag.active = true;
    tk.drag.source = source;
    tk.drag.startX = tk.drag.x = tk.drag.previousX = tk.mouseX;
    tk.drag.startY = tk.drag.y = tk.drag.previousY = tk.mouseY;
    tk.drag.payload = payload;
    tk.drag.callback = callback;
    pushHandler(dragHandler);
    // The callback gets phase 0 here, 1 on each move in dragHandler and 2 at the end in
    // endDragNow.
    if (callback)
        callback(tk.drag.startX, tk.drag.startY, tk.mouseX, tk.mouseY, 0);
    return 1;
}

bool dragActive() {
    return toolkit().drag.active;
}

void setRelativeMouse(bool on) {
    ToolkitState& tk = toolkit();
    if (on == tk.relativeMouse)
        return;
    // Entering relative mode remembers the pointer, centres it and hides it; leaving warps it
    // back, queues a move to the saved spot and shows it again.
    if (on) {
        tk.savedMouseX = tk.mouseX;
        tk.savedMouseY = tk.mouseY;
        tk.relativeMouse = true;
        if (uiHooks().warpPointer)
            uiHooks().warpPointer(deviceFromUnits(tk.screenWidth / 2),
                                  deviceFromUnits(tk.screenHeight / 2));
        if (uiHooks().showPointer)
            uiHooks().showPointer(false);
    } else {
        tk.relativeMouse = false;
        if (uiHooks().warpPointer)
            uiHooks().warpPointer(deviceFromUnits(tk.savedMouseX), deviceFromUnits(tk.savedMouseY));
        if (tk.running)
            queueRecord(makeEvent(kEventMouseMove, tk.savedMouseX, tk.savedMouseY));
        if (uiHooks().showPointer)
            uiHooks().showPointer(true);
    }
}

void toggleOverview() {
    ToolkitState& tk = toolkit();
    if (!(tk.redrawFlags & kRedrawOverview)) {
        tk.redrawFlags |= kRedrawOverview | kRedrawOverviewLayout;
        tk.redrawFlags &= ~(kRedrawOverviewClosing | kRedrawOverviewOpen);
        tk.overviewStart = uiClock();
        tk.overviewProgress = 0;
        pushHandler(overviewHandler);
        updateHover();
    } else if (!(tk.redrawFlags & kRedrawOverviewClosing)) {
        tk.redrawFlags |= kRedrawOverviewClosing;
        // Run backwards from where the opening got to.
        const double opened =
            std::clamp((uiClock() - tk.overviewStart) / kOverviewSeconds, 0.0, 1.0);
        // If the overview is cancelled 0.1 s into its 0.25 s opening, the start is shifted so that
        // t reads 0.6 and closing takes the same 0.1 s.
        tk.overviewStart = uiClock() - (1.0 - opened) * kOverviewSeconds;
    }
    requestFullRedraw();
}

bool overviewActive() {
    return toolkit().redrawFlags & kRedrawOverview;
}

Rect overviewRectFor(const Widget* widget, const Rect& r) {
    ToolkitState& tk = toolkit();
    const Widget* top = widget;
    // Climbs to the child of layer 0 that holds the widget; widgets outside layer 0 are drawn
    // where they are.
    while (top && top->parent() && top->parent() != tk.layer0)
        top = top->parent();
    if (!top || top->parent() != tk.layer0)
        return r;
    for (const OverviewEntry& e : tk.overview)
        if (e.window == top) {
            const Rect& f = top->frame();
            // The rect is mapped into the thumbnail and blended by progress; for a window at left
            // 100 mapped to target left 20 at half scale, r.left 140 maps to 40 and at t = 0.5 is
            // drawn at 90.
            const double sx = double(e.target.width()) / std::max(1, f.width());
            const double sy = double(e.target.height()) / std::max(1, f.height());
            const double t = tk.overviewProgress;
            auto lerp = [t](int32_t a, double b) { return int32_t(std::lround(a + (b - a) * t)); };
            return {lerp(r.left, e.target.left + (r.left - f.left) * sx),
                    lerp(r.top, e.target.top + (r.top - f.top) * sy),
                    lerp(r.right, e.target.left + (r.right - f.left) * sx),
                    lerp(r.bottom, e.target.top + (r.bottom - f.top) * sy)};
        }
    return r;
}

} // namespace kel
