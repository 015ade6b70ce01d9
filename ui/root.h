// The toolkit's tree: the root with its two layers, the menu bar, hover and cursor,
// the focus, the screen size, the cascade and the deletion queue. One global instance,
// created by createRoot and destroyed by destroyRoot.
#pragma once

#include "ui/cursor.h"
#include "ui/geometry.h"

#include <cstdint>

namespace kel {

class Widget;
struct Font;
class Skin;

// Builds the root ("root") holding layer 1 ("layer1") in front of layer 0 ("layer0"),
// laid out for width x height. Hover and focus start at layer 0.
void createRoot(int32_t width, int32_t height);
// Destroys every widget and the toolkit state (not the font or the skin).
void destroyRoot();
bool rootExists();
// -1 the root, 0 layer 0, 1 layer 1.
Widget* rootOf(int index);
void setMenuBar(Widget* bar);
Widget* menuBar();
void screenSize(int32_t& width, int32_t& height);
Rect screenRect();
// Where the next new window goes (x, y); advances the stored pair.
void cascadePosition(int32_t& x, int32_t& y);
// The pointer's shape; the hook is told only when it changes.
void setCursor(CursorShape shape);
CursorShape currentCursor();
// Asks every window of layer 0, front to back, to close; the first refusal returns 0.
int closeAllWindows();
void processDeletions();
// Queues a closed widget for deletion (close does this).
void queueDeletion(Widget* widget);

Widget* hoverWidget();
int32_t hoverPart();
void updateHover();
Widget* focusWidget();
// The window that has the keyboard, the one window drawn with an active title bar: the
// window holding the focus; while a menu holds it, the window the menu was opened over.
Widget* keyboardWindow();

// The platform reports a new window size (sizes below 1 are ignored), in units.
void screenResized(int32_t width, int32_t height);
// The same in device pixels of the framebuffer: the screen is that divided by the
// interface scale (ui/scale.h).
void deviceResized(int32_t width, int32_t height);
// Changes the interface scale at once: the screen is laid out again at the new size in
// units, maximised windows fill it again, and every other window of layer 0 keeps its
// place as a share of the screen and its size in units (brought onto the screen where it
// no longer fits). Text keeps its measures in units, so no window lays itself out anew.
void changeInterfaceScale(int scale);

Font* defaultFont();
void setDefaultFont(Font* font);
Skin* currentSkin();
void setSkin(Skin* skin);

// Called by the widget destructor: forget every reference to the widget.
void forgetWidget(Widget* widget);

// Finds a widget by its title, depth first from the root (tests and the debug tools).
Widget* findWidget(const char* title, Widget* from = nullptr);

// Visits the widget and every descendant, parents first.
template <class F> void forEachWidget(Widget* w, F&& f);

} // namespace kel

#include "ui/widget.h"

namespace kel {
template <class F> void forEachWidget(Widget* w, F&& f) {
    if (!w)
        return;
    f(w);
    for (Widget* c = w->firstChild(); c;) {
        Widget* n = c->nextSibling();
        forEachWidget(c, f);
        c = n;
    }
}
} // namespace kel
