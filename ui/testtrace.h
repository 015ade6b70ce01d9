// The test trace: what the program said to its user, one line per event, for scripts
// that drive the real program and must check what it showed. The program installs a
// sink when asked to (the environment variable KEL_TEST_TRACE names the file); without
// one every trace call returns at its first test and nothing is kept.
//
// Lines (fields separated by tabs; a tab, a line break, a carriage return or a backslash
// inside a field is written \t, \n, \r or \\; text in UTF-8, converted from the game's
// character set through the character map, so "90\xA1" in a title reads "90°"):
//   window-opened  TITLE                  a window (layer 0, with a title bar) is first
//                                         shown
//   window-closed  TITLE                  that window is closed (its title then)
//   message        TITLE  TEXT  BUTTON... a message or input box is shown
//   answer         TITLE  BUTTON          the button that ended it (a box that ends
//                                         without a press answers as its last button)
//   saved          TITLE                  an editor window wrote its tag (its title then)
//   table          TITLE  COUNT           a window's table was filled anew with COUNT
//                                         rows (windows that report theirs: the copies
//                                         of a tag), followed by its rows:
//   row            TITLE  CELL...         one row, its cells as shown, left to right
//   progress       TITLE  DONE  TOTAL     a progress window drew a frame showing DONE of
//                                         TOTAL (one line per frame)
//   menu           TITLE  ITEM...         a menu opened from the item TITLE (of the menu
//                                         bar or of another menu), with its items' labels
//                                         ("-" for a separator)
//   recovery-written    NAME              a recovery copy of the unsaved work of the editor
//   recovery-restored   NAME              of the tag NAME was written, restored into its
//   recovery-discarded  NAME              window at start-up, or discarded there
//   overview       TITLE  L T R B         the window overview (F10) shows that window in
//                                         the screen rectangle left, top, right, bottom
//                                         (one line per window when it opens)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

class Widget;

// Receives each line without its line break. An empty sink turns the trace off.
void setTestTraceSink(std::function<void(const std::string& line)> sink);

namespace detail {
extern bool gTestTraceOn;
}
inline bool testTraceOn() {
    return detail::gTestTraceOn;
}

// The toolkit's own calls (widget visibility and close, message boxes); each does
// nothing while the trace is off.
void traceWindowShown(const Widget* window);
void traceWindowClosed(const Widget* window);
void traceWidgetGone(const Widget* widget);
void traceMessageBox(const std::string& title, const std::string& text,
                     const std::vector<std::string>& buttons);
void traceAnswer(const std::string& title, const std::string& button);
// Editors' saves, which scripts wait for before they read the file.
void traceSaved(const std::string& title);
// The rows of a window's table as shown (see "table" above).
void traceTable(const std::string& title, const std::vector<std::vector<std::string>>& rows);
// A frame of a progress window (see "progress" above).
void traceProgress(const std::string& title, size_t done, size_t total);
// A menu opened from an item (see "menu" above).
void traceMenu(const std::string& title, const std::vector<std::string>& items);
// A recovery copy of an editor's work ("written", "restored", "discarded"; see above).
void traceRecovery(const std::string& event, const std::string& name);
// Where the window overview shows a window (see "overview" above).
void traceOverview(const std::string& title, int32_t left, int32_t top, int32_t right,
                   int32_t bottom);

// One line from its fields (the game's text), in UTF-8 and escaped as above (for tests and
// for scripts' expectations).
std::string testTraceLine(const std::vector<std::string>& fields);

} // namespace kel
