// The toolkit without a display, driven by a scripted user. The harness installs the
// hooks (a clock the test advances, a counting beep, a clipboard string, a pump), makes
// the interface root and a font, and sends synthetic input the way a user would give it:
// the pointer moves onto a widget and presses, keys go down and up, characters are typed
// into the focused field.
//
// Modal loops (message boxes, pop-up menus, dialogs) run the pump; at each pump the user
// acts: a queued step runs, or an open message box is answered by the label of the next
// queued answer (a click on that button), or an open pop-up menu is answered by the label
// of the next queued choice. Everything the user saw is kept: each box's title, text and
// buttons, and each pop-up menu's items.
#pragma once

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/widget.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {
class MessageBox;
class Menu;
} // namespace kel

namespace kel::test {

// A message box as the user saw it.
struct SeenBox {
    std::string title, text;
    std::vector<std::string> buttons;
    std::string answer; // the label pressed
};

// A pop-up menu as the user saw it.
struct SeenMenuItem {
    std::string label; // "-" for a separator
    bool enabled = true;
    bool checked = false;                   // marked as the current choice
    std::vector<SeenMenuItem> submenu = {}; // its submenu's items, as they were when it opened
};
using SeenMenu = std::vector<SeenMenuItem>;

class UiHarness {
  public:
    struct Options {
        int32_t width = 1024, height = 768;
        // The program's font file and skin from the program folder instead of the
        // stand-in font (needed for drawing and for tests of the real metrics).
        bool programFont = false;
        bool skin = false;
        bool drawing = false;
    };
    UiHarness();
    explicit UiHarness(const Options& options);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // The font the toolkit draws and measures with.
    const Font* font() const { return font_.get(); }

    // ---- Time and frames ----
    void advance(double seconds) { now += seconds; }
    // Runs the queued input through one frame step.
    void step() { frameStep(); }
    // Frame steps until no event is queued (a step that ends a modal loop handles none).
    void settle();

    // ---- The pointer ----
    void moveTo(int32_t x, int32_t y);
    // Presses or releases a mouse button where the pointer is.
    void press(int button = 0);
    void release(int button = 0);
    // Moves there and presses or releases; the clock is moved on so that a press comes at
    // least a second after the last one, and no two count as a double click by accident.
    void pressAt(int32_t x, int32_t y, int button = 0);
    void releaseAt(int32_t x, int32_t y, int button = 0);
    void clickAt(int32_t x, int32_t y, int button = 0);
    void doubleClickAt(int32_t x, int32_t y);
    // Clicks the middle of the widget's client area.
    void click(Widget* widget, int button = 0);
    // Clicks the widget with that title (the first found); fails the test without one.
    void click(const char* title, int button = 0);

    // ---- The keyboard ----
    // Presses and releases a key with the modifier keys held (kModShift, ...).
    void key(int32_t code, int32_t mods = 0);
    void keyDown(int32_t code, int32_t mods = 0);
    void keyUp(int32_t code);
    // Types the characters into the focused field, one frame step each. The text is UTF-8
    // (what a keyboard gives: "Élan" types É); a byte that starts no UTF-8 sequence is
    // typed as the code point of its value.
    void type(const std::string& text);

    // ---- The user inside modal loops ----
    // A step run at a pump, one per pump, before the frame step.
    void script(std::function<void()> step);
    // The next message box is answered by pressing the button with this label.
    void answer(const std::string& buttonLabel);
    // The next pop-up menu is answered by choosing the item with this label; an empty
    // label, or one that is missing or disabled, dismisses the menu with Escape.
    void choose(const std::string& itemLabel);
    // Whether every queued answer, choice and step was used.
    bool scriptDone() const { return steps_.empty() && answers_.empty() && choices_.empty(); }

    // The message text of a box (its wrapping label).
    static std::string messageText(MessageBox* box);

    // ---- What the application saw through the hooks ----
    double now = 100.0;
    int beeps = 0;
    bool bellSounds = true; // what the stand-in bell answers (false: it cannot sound)
    int pumps = 0;
    int quitAnswer = 1;
    std::string clipboard;
    std::vector<CursorShape> cursors;
    // Runs at the start of every pump (for work the real main loop does, such as
    // processing local changes, or for a test that acts inside a modal loop itself; such
    // a loop is never ended for idleness).
    std::function<void()> beforePump;
    // What to do with a message box for which no answer is queued: press its cancelling
    // button (the cautious one, as Escape does) and record it, or also fail the test.
    bool unexpectedBoxFails = false;
    // A modal loop that gets this many pumps in a row with nothing for the user to do is
    // ended, as if the user gave up.
    int idleLimit = 20;

    std::vector<SeenBox> boxes;
    std::vector<SeenMenu> menus;

  private:
    int pump();
    bool answerBox(MessageBox* box);
    bool answerMenu(Menu* menu);
    void holdModifiers(int32_t mods, bool down);

    std::unique_ptr<Font> font_;
    std::unique_ptr<Skin> skin_;
    std::deque<std::function<void()>> steps_;
    std::deque<std::string> answers_;
    std::deque<std::string> choices_;
    double lastPress_ = -1e9;
    int idle_ = 0;
};

// A plain window with a title bar, borders and the title buttons.
Widget* makeTitledWindow(const char* title, Rect frame, uint32_t extraFlags = 0);
// A plain window in layer 0 to put controls in, at 50, 50.
Widget* makeWindow(int32_t width = 400, int32_t height = 300);

} // namespace kel::test
