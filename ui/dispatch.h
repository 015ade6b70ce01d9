// The event queue that the platform callbacks feed, the frame step run once per main
// loop iteration, routing to the focus or the hovered widget, global keys, the handler
// stack with modal loops and drags, and relative mouse mode.
#pragma once

#include "ui/events.h"
#include "ui/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

class Widget;
struct DragPayload;

// Platform input (from the callbacks; they only queue, and only while running).
// key is the toolkit's key code (see events.h); 0 or codes >= kKeyCount are dropped.
void inputKey(int32_t key, bool pressed);
// character is the Unicode code point typed; what is no printable character is dropped.
void inputChar(uint32_t character, int32_t action);
// The pointer in units of the toolkit.
void inputMousePosition(int32_t x, int32_t y);
// The pointer in device pixels of the window, as the platform reports it: divided by the
// interface scale here.
void inputDeviceMousePosition(double x, double y);
// The wheel as a running position.
void inputWheel(int32_t position);
void inputMouseButton(int32_t button, bool pressed);
// The window's close button; the platform must not close the window itself.
void inputCloseRequest();
// Files dropped from the desktop at the pointer's position (after the position's own
// record), absolute paths.
void inputFilesDropped(std::vector<std::string> paths);
// Appends a finished record (tests use it for synthetic events). Returns false when full.
bool postEvent(const Event& event);
int queuedEventCount();

// One frame step: events, ticks, overview, render. Returns non-zero when drawn.
int frameStep();
// Between input events the main loop sleeps. A widget whose look changes with time (an
// animation, a flash, a key held down) asks for the frame step it needs, by the moment
// of uiClock it is due; asking again, or for a later moment, costs nothing. A frame step
// that starts at or after the earliest moment asked for answers it: every widget ticks,
// and a widget that goes on changing asks again from its tick.
void requestStepAt(double time);
// The earliest moment asked for and not yet answered; infinity when none is.
double nextStepTime();
// How long the main loop may wait for input before the next frame step: 0 while work is
// waiting (queued events, something to draw, windows to delete, modal loops to end),
// else until nextStepTime (infinity when nothing is asked for).
double secondsUntilNextStep();
void setRunning(bool running);
bool isRunning();
void setReportDrawnOnce();

void mousePosition(int32_t& x, int32_t& y);
bool isKeyDown(int32_t code);
int32_t modifiers();

// Runs a modal loop for widget (modal flags: 1 keys go to it, 2 outside mouse events go
// to it, 4 dim behind it, 8 a quit cancels it); returns the result of endModal.
int runModal(Widget* widget, int32_t modalFlags, int* extraOut = nullptr);
// The modal state of runModal without its loop, for work that runs the pump itself
// (a progress window): input goes to widget until endModal.
void beginModal(Widget* widget, int32_t modalFlags);
void endModal(int result);
bool isModal(const Widget* widget);
Widget* topModal();
int modalDepth();

using EventHandler = std::function<int(int type, Event& event)>;
void pushHandler(EventHandler handler);
void popHandler();
int handlerDepth();
// The dispatcher used when the stack is empty (modal and drag handlers reuse parts).
int defaultDispatch(int type, Event& event);
// Offers the event to the ancestors of target, root first, then to target (see
// Widget::handleEvent); 1 when one of them took it.
int sendEvent(Widget* target, const Event& event);

using DragCallback =
    std::function<void(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase)>;
// A drag from source; callback defaults to source->trackMouse. 0 while another runs.
int startDrag(Widget* source, DragPayload* payload, DragCallback callback = nullptr);
bool dragActive();

void setRelativeMouse(bool on);

// Window overview (F10).
void toggleOverview();
bool overviewActive();
// The rectangle a widget is drawn at while the overview animates.
Rect overviewRectFor(const Widget* widget, const Rect& rect);

// Clears the toolkit's event state (queue, keys, buttons, handlers); createRoot calls it.
void resetEventState();

} // namespace kel
