/*
 * Hooks the text renderer so that every drawn text is checked against the room its widget shows,
 * reporting cut text once per window and string. State lives in file globals: the repaint names
 * the drawing widget with setClipAuditWidget, ClipAuditArea narrows the room for a scope and
 * ClipAuditPause turns checks off for one; textDrawn reads all of these and passes cut text to
 * reportClipped.
 */
#include "ui/clipaudit.h"

#include "ui/font.h"
#include "ui/graphics.h"
#include "ui/testtrace.h"
#include "ui/widget.h"

#include <cstdio>
#include <set>
#include <utility>

namespace kel {

namespace {

bool gOn = false;
const Widget* gWidget = nullptr;
Rect gArea;
bool gHasArea = false;
int gPaused = 0;

// Pairs of window title and text already reported, cleared each time the audit is switched.
std::set<std::pair<std::string, std::string>>& reported() {
    static std::set<std::pair<std::string, std::string>> seen;
    return seen;
}

// The part of the widget's drawing rectangle that its ancestors let show.
Rect shownPart(const Widget* widget, const Rect& screen) {
    Rect r = screen;
    // Intersects with the client rectangle of each ancestor up to the top.
    for (const Widget* p = widget->parent(); p; p = p->parent())
        r = r.intersected(p->client());
    return r;
}

void textDrawn(const DrawnText& drawn) {
    if (!gOn || gPaused || !gWidget || !drawn.text)
        return;
    Rect screen;
    int32_t width = 0, height = 0;
    if (!currentDrawSetUp(screen, width, height))
        return;
    // The window overview draws windows smaller than they are; nothing is cut there.
    if (width != screen.width() || height != screen.height())
        return;
    bool cut = drawn.cut;
    Rect room = shownPart(gWidget, screen);
    if (gHasArea)
        room = room.intersected(gArea);
    for (const Rect& line : drawn.lines) {
        // Lines wholly above or below the room are skipped; a line counts as cut only when it
        // pokes out on the left or right.
        const Rect onScreen = line.translated(screen.left, screen.top);
        // A row scrolled half out of a list is not cut text: only across is counted.
        if (onScreen.bottom <= room.top || onScreen.top >= room.bottom)
            continue;
        if (onScreen.left < room.left || onScreen.right > room.right)
            cut = true;
    }
    if (cut)
        reportClipped(gWidget, drawn.text);
}

} // namespace

void setClipAudit(bool on) {
    gOn = on;
    setTextDrawnHook(on ? textDrawn : nullptr);
    reported().clear();
}

bool clipAuditOn() {
    return gOn;
}

void setClipAuditWidget(const Widget* widget) {
    gWidget = widget;
    // Each newly named widget starts with no narrowed area.
    gHasArea = false;
}

ClipAuditArea::ClipAuditArea(const Rect& screen) : previous_(gArea), hadPrevious_(gHasArea) {
    // Nested areas intersect; the destructor restores the outer one.
    gArea = gHasArea ? gArea.intersected(screen) : screen;
    gHasArea = true;
}

ClipAuditArea::~ClipAuditArea() {
    gArea = previous_;
    gHasArea = hadPrevious_;
}

ClipAuditPause::ClipAuditPause() {
    // A counter, so pauses may nest.
    ++gPaused;
}
ClipAuditPause::~ClipAuditPause() {
    --gPaused;
}

std::string windowTitleOf(const Widget* widget) {
    const Widget* w = widget;
    // Climbs until the parent carries kContainer, or to the top.
    while (w && w->parent() && !(w->parent()->flags() & kContainer))
        w = w->parent();
    return w && w->title() ? w->title() : "";
}

void reportClipped(const Widget* widget, const std::string& text) {
    if (!gOn || !widget)
        return;
    const std::string title = windowTitleOf(widget);
    // insert's second is false for a pair already seen, which stops repeats.
    if (!reported().insert({title, text}).second)
        return;
    if (testTraceOn())
        traceClipped(title, text);
    else
        std::fprintf(stderr, "clipped\t%s\t%s\n", title.c_str(), text.c_str());
}

} // namespace kel
