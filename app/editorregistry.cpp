/*
 * Lists each editor window with the tag groups it edits and the main-menu commands it brings.
 * registerEditors feeds every entry to the tag group table and the menu command table, in list
 * order.
 */
#include "app/editorregistry.h"

#include "app/mainmenu.h"
#include "collections/windows/collectioneditor.h"
#include "editors/windows/addontoolwindows.h"
#include "editors/windows/detailmapeditor.h"
#include "editors/windows/detailtextureeditor.h"
#include "editors/windows/geometryviewer.h"
#include "editors/windows/soundeditor.h"
#include "editors/windows/texteditor.h"

namespace kel {

// Returns a new vector on each call; this is the default argument of registerEditors.
std::vector<EditorRegistration> programEditors() {
    return {
        {textEditorGroups(), makeTextEditor, {}},
        {{kGroupCollection}, makeCollectionEditor, {{kCommandNewCollection, newCollectionCommand}}},
        {{kGroupGeometry}, makeGeometryViewer, {}},
        {{kGroupMesh}, makeDetailMapEditor, {}},
        {{kGroupDetailTexture},
         makeDetailTextureEditor,
         {{kCommandNewDetailTextureFromFile, newDetailTextureFromFile},
          {kCommandNewDetailTextureFromClipboard, newDetailTextureFromClipboard}}},
        {{kGroupSound}, makeSoundEditor, {}},
        // The whole-folder tools read detail maps and images: they come with the editors.
        {{},
         nullptr,
         {{kCommandDumpDtexList, dumpDtexListCommand},
          {kCommandBuildDtexAddOn, buildDtexAddonCommand},
          {kCommandRecursiveImageConversion, recursiveImageConversionCommand}}},
    };
}

void registerEditors(const std::vector<EditorRegistration>& editors) {
    for (const EditorRegistration& editor : editors) {
        // An entry with no groups, like the last one with its null factory, registers nothing here
        // and only its commands below.
        for (TagGroupCode group : editor.groups)
            registerTagGroupHandler(group, editor.factory);
        for (const auto& [id, run] : editor.menuCommands)
            registerMenuCommand(id, run);
    }
}

} // namespace kel
