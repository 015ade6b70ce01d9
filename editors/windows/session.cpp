/*
 * Turns each open editor into one text line of the preference list and back. recordSession writes
 * one line per editor that can be reopened, together with the canonical game folder.
 * restoreSession parses those lines only when that folder still matches, finds each tag by group
 * and id, and reuses or opens its editor before applying the stored placement. A line that does
 * not parse is skipped without a log entry.
 */
#include "editors/windows/session.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/percentcode.h"
#include "editors/recovery.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"
#include "tagstore/windows/tageditor.h"
#include "ui/windowplacement.h"

namespace kel {

namespace {

constexpr const char* kWindowsKey = "SessionEditors";
constexpr const char* kFolderKey = "SessionFolder";

// The preference's value may hold neither a double quote nor the list's ';'.
std::string escapeName(const std::string& name) {
    // Encoding '%' itself keeps decoding unambiguous: a name holding "%3B" is written "%253B" and
    // read back unchanged.
    return percentEncode(name, [](unsigned char c) {
        return c < 0x20 || c == 0x7f || c == '%' || c == ';' || c == '"';
    });
}

std::string unescapeName(const std::string& text) {
    std::string out;
    percentDecode(text, out, false);
    return out;
}

} // namespace

std::string formatSessionWindow(const SessionWindow& w) {
    // The fixed fields need at most 78 bytes: 8 + 1 + 8 + 1 hex characters, plus five ints of up
    // to 11 characters each with a space. The name is appended outside this buffer, so its length
    // is not bounded here.
    char text[160];
    std::snprintf(text, sizeof text, "%08x %08x %d %d %d %d %d ", unsigned(w.group), unsigned(w.id),
                  w.placement.state, w.placement.left, w.placement.top, w.placement.right,
                  w.placement.bottom);
    return text + escapeName(w.name);
}

bool parseSessionWindow(const std::string& text, SessionWindow& out) {
    unsigned group = 0, id = 0;
    SessionWindow w;
    int consumed = 0;
    // %n is not counted in the return value, so 7 means every field was read. consumed then points
    // past the space after bottom. For example, in "0000abcd 00000001 1 10 20 30 40 Foo" it points
    // at "Foo".
    if (std::sscanf(text.c_str(), "%8x %8x %d %d %d %d %d %n", &group, &id, &w.placement.state,
                    &w.placement.left, &w.placement.top, &w.placement.right, &w.placement.bottom,
                    &consumed) != 7 ||
        consumed <= 0)
        return false;
    w.group = group;
    w.id = id;
    w.name = unescapeName(text.substr(size_t(consumed)));
    // out is written only on success, so a failed parse leaves the caller's value as it was.
    out = w;
    return true;
}

void recordSession() {
    std::vector<std::string> windows;
    for (TagEditor* editor : openEditors()) {
        TagEntry* entry = editor->entry();
        // A tag never saved cannot be opened again.
        if (!entry || editor->windowState() == kStateClosed || !codexHasWinningInstance(entry) ||
            (entry->localInstance && entry->localInstance->kind == InstanceKind::Memory))
            continue;
        SessionWindow w;
        w.group = entry->group;
        w.id = entry->subgroupId;
        w.placement = windowPlacement(*editor);
        w.name = editor->header().nameString();
        windows.push_back(formatSessionWindow(w));
    }
    // The whole list is replaced, so editors of an earlier session that are closed now drop out.
    setPrefStringList(kWindowsKey, windows);
    setPrefString(kFolderKey, canonicalGameFolder(codexGameFolder()));
}

void restoreSession() {
    int32_t on = 1;
    getPrefInt("RestoreSession", on);
    std::string folder;
    std::vector<std::string> windows;
    if (!on || !getPrefString(kFolderKey, folder) || !getPrefStringList(kWindowsKey, windows) ||
        folder != canonicalGameFolder(codexGameFolder()))
        return;
    for (const std::string& text : windows) {
        SessionWindow w;
        if (!parseSessionWindow(text, w))
            continue;
        TagEntry* entry = codexFindTag(w.group, w.id);
        if (!entry) {
            logMessage(0, "Session", "'%s' (%s %s) of the last session is no longer there\n",
                       w.name.c_str(), tagCodeString(w.group).c_str(), tagCodeString(w.id).c_str());
            continue;
        }
        // An editor that is already open is reused rather than opened twice, and it still gets the
        // stored placement.
        TagEditor* editor = editorOf(entry);
        if (!editor)
            editor = openEditor(entry);
        if (editor)
            applyPlacement(*editor, w.placement, true);
    }
}

} // namespace kel
