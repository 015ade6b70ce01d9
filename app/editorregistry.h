// The program's editors: which window edits which tag group, and the main-menu commands
// each editor brings. Editor windows live in the windows subfolders of the data they edit
// (editors/windows, collections/windows); only the program knows them all, so the
// registration happens here and no windows folder has to know another.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tagstore/taggroups.h"

namespace kel {

// One kind of editor window.
struct EditorRegistration {
    std::vector<TagGroupCode> groups; // the tag groups it edits
    TagEditorFactory factory;         // makes the window for a tag of those groups
    // Main-menu commands of the editor (identifiers of app/mainmenu.h) and their bodies.
    std::vector<std::pair<int32_t, std::function<void()>>> menuCommands;
};

// Every editor the program has.
std::vector<EditorRegistration> programEditors();

// Fills the factory column of the tag group table and registers the editors' menu
// commands. Called once at start-up, before createMainMenu (whose tree shows only the
// commands that exist) and before the Codex is loaded.
void registerEditors(const std::vector<EditorRegistration>& editors = programEditors());

} // namespace kel
