// The clip audit, a test mode (the program turns it on when KEL_TEST_CLIP_AUDIT=1): every
// text the toolkit draws is compared with the room it was given. Text drawn short of its
// whole - a line wider than its rectangle, lines left below it, or a part outside what
// its widget shows of itself - is reported once per window and text, as a "clipped" line
// of the test trace (ui/testtrace.h), or on standard error while there is no trace.
// Measured in the font's own widths, so the audit holds at every size of the interface.
//
// Text a user typed and can scroll (editable fields) is not audited; views that shorten
// text themselves ("…") report it with reportClipped when they had room to give.
#pragma once

#include "ui/geometry.h"

#include <string>

namespace kel {

class Widget;

void setClipAudit(bool on);
bool clipAuditOn();

// The widget whose drawing follows (set by the repaint around each widget's drawing).
void setClipAuditWidget(const Widget* widget);

// Narrows, while it lives, the room the drawing widget's texts must keep within to a
// screen rectangle (a list's rows, not its scroll bars).
class ClipAuditArea {
  public:
    explicit ClipAuditArea(const Rect& screen);
    ~ClipAuditArea();
    ClipAuditArea(const ClipAuditArea&) = delete;
    ClipAuditArea& operator=(const ClipAuditArea&) = delete;

  private:
    Rect previous_;
    bool hadPrevious_;
};

// Texts drawn while it lives are not audited (what the user typed, scrolled in its field).
class ClipAuditPause {
  public:
    ClipAuditPause();
    ~ClipAuditPause();
    ClipAuditPause(const ClipAuditPause&) = delete;
    ClipAuditPause& operator=(const ClipAuditPause&) = delete;
};

// Reports text as cut in the window that holds widget (no-op while the audit is off).
void reportClipped(const Widget* widget, const std::string& text);

// The title of the window that holds widget: the ancestor just below a layer.
std::string windowTitleOf(const Widget* widget);

} // namespace kel
