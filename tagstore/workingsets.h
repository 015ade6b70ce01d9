// The working sets remembered in the preferences, one per game folder, so that each game
// folder keeps its own active archives when the user switches between folders.
//
// Each remembered folder has two entries, numbered from 1 (the folder saved last) upwards:
//   CodexWorkingSetNFolder "FOLDER"   the game folder, as gameFolderKey gives it
//   CodexWorkingSetN "NAME;NAME;"     the names of its active archives (a string list)
// At most kRememberedWorkingSets folders are kept; saving a set moves its folder to number 1
// and the folder saved longest ago goes first. That is more than the five Recent Myth
// Folders and the current one, which are the folders the user goes back to.
//
// Files written before sets were kept per folder hold one entry, CodexWorkingSet: the set of
// the folder in MythPath of the same file. adoptSingleWorkingSet gives it to that folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kel {

constexpr size_t kRememberedWorkingSets = 8;

// The spelling under which a game folder's set is kept: the folder as the Codex loads it
// (normalised, ending in '/'; an empty path is "./").
std::string gameFolderKey(const std::string& folder);

// The names remembered for the folder (appended to names); false when the folder has none.
bool findRememberedWorkingSet(const std::string& folder, std::vector<std::string>& names);
// Remembers names as the folder's set, as number 1; drops the oldest past the bound.
void rememberWorkingSet(const std::string& folder, const std::vector<std::string>& names);
// The remembered folders, the one saved last first.
std::vector<std::string> rememberedWorkingSetFolders();

// Moves a CodexWorkingSet entry, read from a file written before sets were kept per
// folder, to the folder named by MythPath: it replaces what that folder had remembered
// (the older program wrote it after anything this one wrote). Call after reading the
// preferences, before MythPath changes; without the entry it does nothing.
void adoptSingleWorkingSet();

} // namespace kel
