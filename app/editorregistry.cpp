#include "app/editorregistry.h"

#include "app/mainmenu.h"
#include "collections/windows/collectioneditor.h"
#include "editors/windows/texteditor.h"

namespace kel {

std::vector<EditorRegistration> programEditors() {
    return {
        {textEditorGroups(), makeTextEditor, {}},
        {{kGroupCollection}, makeCollectionEditor, {{kCommandNewCollection, newCollectionCommand}}},
    };
}

void registerEditors(const std::vector<EditorRegistration>& editors) {
    for (const EditorRegistration& editor : editors) {
        for (TagGroupCode group : editor.groups)
            registerTagGroupHandler(group, editor.factory);
        for (const auto& [id, run] : editor.menuCommands)
            registerMenuCommand(id, run);
    }
}

} // namespace kel
