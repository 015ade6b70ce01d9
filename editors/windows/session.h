// The session as the user left it: the editor windows open when the program last ended
// are opened again when it starts, at their places.
//
// recordSession stores, when the program ends (File > Exit once the user confirmed, or a
// quit signal), every open editor's tag and placement in the preference SessionEditors
// and the game folder in SessionFolder. restoreSession, at start-up after the archive
// browser, opens them again in the same order (the newest on top) when the preference
// RestoreSession is on (the default) and the game folder is the same; an editor already
// open (restored from a recovery copy) is moved to its place. A tag that no longer
// exists is named in the log ("Session"), not in a box. The program does not call it for
// a start that names its windows (KEL_OPEN_TAGS).
#pragma once

#include <string>
#include <vector>

#include "base/prefs.h"
#include "tagstore/tagfile.h"

namespace kel {

void recordSession();
void restoreSession();

// One editor of a session, as the preference holds it: group and id as eight hexadecimal
// digits each, the placement, and the tag's name with '%', ';', '"' and control
// characters written %HH.
struct SessionWindow {
    TagGroupCode group = 0;
    SubgroupId id = 0;
    Placement placement;
    std::string name;
};
std::string formatSessionWindow(const SessionWindow& window);
bool parseSessionWindow(const std::string& text, SessionWindow& out);

} // namespace kel
