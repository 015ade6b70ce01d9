/*
 * The file builds the test trace's lines. Each public call first checks the on-flag, then gathers
 * its fields, and write() passes the joined, escaped line to the installed sink. Window open and
 * close lines go through a map keyed by widget pointer, so each window is reported once while it
 * is open; installing a sink clears the map. testTraceLine converts each field to UTF-8, escapes
 * it and joins the fields with tabs.
 */
#include "ui/testtrace.h"

#include <unordered_map>

#include "base/charmap.h"
#include "ui/root.h"
#include "ui/widget.h"

namespace kel {

namespace detail {
// Kept equal to whether a sink is installed, so the inline testTraceOn() check is a plain load;
// only setTestTraceSink writes it.
bool gTestTraceOn = false;
}

namespace {

// Function-local statics are built on first use, so a trace call made during another file's static
// initialisation still finds them.
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> installed;
    return installed;
}

// The windows reported as opened, with the title they were reported under; a window
// is reported once, however often it is hidden and shown again.
std::unordered_map<const Widget*, std::string>& openWindows() {
    static std::unordered_map<const Widget*, std::string> windows;
    return windows;
}

// With no sink installed the line is dropped.
void write(const std::vector<std::string>& fields) {
    if (sink())
        sink()(testTraceLine(fields));
}

// The windows of layer 0 with a title bar; message boxes (layer 1) have lines of their own.
bool isWindow(const Widget* widget) {
    return (widget->flags() & kTitleBar) && widget->parent() && widget->parent() == rootOf(0);
}

} // namespace

void setTestTraceSink(std::function<void(const std::string& line)> installed) {
    sink() = std::move(installed);
    // An empty function turns the flag off, so every trace call then returns at its first test.
    detail::gTestTraceOn = bool(sink());
    // Clearing forgets windows reported to an earlier sink, so each one is reported again the next
    // time it is shown.
    openWindows().clear();
}

void traceWindowShown(const Widget* window) {
    // A window already in the map gives no second line when it is shown again; a null title is
    // recorded as empty.
    if (!testTraceOn() || !isWindow(window) || openWindows().count(window))
        return;
    const std::string title = window->title() ? window->title() : "";
    openWindows()[window] = title;
    write({"window-opened", title});
}

void traceWindowClosed(const Widget* window) {
    if (!testTraceOn())
        return;
    // Only windows that were reported as opened get a close line, and erasing the entry lets a
    // later show report the window again.
    auto it = openWindows().find(window);
    if (it == openWindows().end())
        return;
    openWindows().erase(it);
    // The title now: an editor's shows whether its tag was left modified.
    write({"window-closed", window->title() ? window->title() : ""});
}

// Dropping a destroyed widget keeps a later widget at the same address from being taken for a
// window already open.
void traceWidgetGone(const Widget* widget) {
    if (testTraceOn())
        openWindows().erase(widget);
}

void traceMessageBox(const std::string& title, const std::string& text,
                     const std::vector<std::string>& buttons) {
    if (!testTraceOn())
        return;
    std::vector<std::string> fields = {"message", title, text};
    // Each button label becomes one extra field after the title and the text.
    fields.insert(fields.end(), buttons.begin(), buttons.end());
    write(fields);
}

void traceAnswer(const std::string& title, const std::string& button) {
    if (testTraceOn())
        write({"answer", title, button});
}

void traceRecovery(const std::string& event, const std::string& name) {
    if (testTraceOn())
        write({"recovery-" + event, name});
}

void traceSaved(const std::string& title) {
    if (testTraceOn())
        write({"saved", title});
}

void traceTable(const std::string& title, const std::vector<std::vector<std::string>>& rows) {
    if (!testTraceOn())
        return;
    // The header gives the row count, so a reader knows how many row lines follow; each of those
    // lines repeats the title.
    write({"table", title, std::to_string(rows.size())});
    for (const std::vector<std::string>& cells : rows) {
        std::vector<std::string> fields = {"row", title};
        fields.insert(fields.end(), cells.begin(), cells.end());
        write(fields);
    }
}

void traceProgress(const std::string& title, size_t done, size_t total) {
    if (testTraceOn())
        write({"progress", title, std::to_string(done), std::to_string(total)});
}

void traceMenu(const std::string& title, const std::vector<std::string>& items) {
    if (!testTraceOn())
        return;
    std::vector<std::string> fields = {"menu", title};
    fields.insert(fields.end(), items.begin(), items.end());
    write(fields);
}

void traceOverview(const std::string& title, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
    if (!testTraceOn())
        return;
    write({"overview", title, std::to_string(left), std::to_string(top), std::to_string(right),
           std::to_string(bottom)});
}

// Example: the fields "a<tab>b" and "c" give a, backslash, t, b, then one tab, then c. An empty
// field list gives an empty line.
std::string testTraceLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        // The fields are the game's text, as the window shows it; scripts read UTF-8.
        for (char c : toUtf8(fields[i])) {
            // Escaping runs after the UTF-8 conversion. Multi-byte UTF-8 bytes are all 0x80 or
            // above, so none of them can match these cases.
            switch (c) {
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\\':
                line += "\\\\";
                break;
            default:
                line += c;
            }
        }
    }
    return line;
}

} // namespace kel
