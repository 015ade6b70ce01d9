// The preferences store: a typed key-value map kept in memory for the run, read from
// "res/prefs.txt" at start-up and written back whenever it changed (the program saves at
// the end of the loop step in which a change was made) and at shut-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// 1 when the file was read to its end or to its first empty key; 0 when it cannot be
// opened or a malformed line stopped reading (entries read before stay set). A file that
// was read leaves the store counted as saved: it then holds the file and the defaults set
// before, which need no write of their own.
int loadPreferences();
// The same from the file's bytes.
int loadPreferencesFromText(const std::string& data);
// Writes every entry through a temporary file beside the file, renamed over it only when
// all was written, creating its folder; 1 on success, 0 with errno saying why (the old
// file is then untouched). A string that could not be read back is left out with a log
// line.
int savePreferences();
// True when an entry was set to another value or removed since the file was last written
// (or read).
bool preferencesUnsaved();
// savePreferences when preferencesUnsaved, else nothing; 1 when the file holds every
// entry afterwards. A failed write is said once in the log ("Preferences") and is tried
// again only after the next change, so a folder that refuses the file costs one attempt
// per change, not one per call.
int savePreferencesIfChanged();
// Where the preferences live: programPath ("res/prefs.txt") when its folder accepts new
// files, otherwise prefs.txt in the user's configuration folder ($XDG_CONFIG_HOME/kel/,
// by default ~/.config/kel/), so that a program installed read-only still keeps them.
std::string choosePreferencesPath(const std::string& programPath);
// The same rule for any file the program keeps beside itself: programPath, or the file of
// that name in the user's configuration folder.
std::string chooseWritableFilePath(const std::string& programPath);
// A per-user folder after the XDG rules: the variable's value when it is an absolute path,
// otherwise homeRelative (".config/") under the home folder. Ends in '/'.
std::string userFolder(const char* variable, const char* homeRelative);
// The file used by load and save (default "res/prefs.txt", relative to the current folder).
void setPreferencesPath(const std::string& path);
const std::string& preferencesPath();
// Forgets every entry and counts the empty store as saved (tests).
void clearPreferences();

void setPrefString(const std::string& key, const std::string& text);
void setPrefInt(const std::string& key, int32_t value);
int getPrefString(const std::string& key, std::string& out);
int getPrefInt(const std::string& key, int32_t& out);
void setPrefStringList(const std::string& key, const std::vector<std::string>& list);
int getPrefStringList(const std::string& key, std::vector<std::string>& out);
bool hasPref(const std::string& key);
// Forgets the entry; nothing when there is none.
void removePref(const std::string& key);

// A window placement: state (0 normal, 1 minimised, 2 maximised) and a rectangle.
struct Placement {
    int state = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The string forms behind setPrefPlacement/getPrefPlacement; the toolkit applies them
// to its windows (clamping to the screen when asked).
void setPrefPlacementValue(const std::string& key, const Placement& placement);
int getPrefPlacementValue(const std::string& key, Placement& out);
// Moves the rectangle (keeping its size) so that it fits a screen of the given size.
Placement clampPlacementToScreen(Placement p, int screenWidth, int screenHeight);

// True for the characters that may stand inside a quoted value: printable ASCII and
// every byte of 128 or more, so that UTF-8 paths survive; the double quote may not.
bool isPrefPrintable(unsigned char c);

} // namespace kel
