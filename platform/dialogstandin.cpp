/*
 * Answers dialogs from one first-in, first-out queue shared by file and colour dialogs, so each
 * dialog of either kind takes the next answer, whatever it was queued for. Every call is recorded,
 * with the current folder, before the queue is looked at, so a dialog cancelled for lack of
 * answers still shows up in the records.
 */
#include "platform/dialogstandin.h"

#include "base/fileutil.h"

namespace kel {

void ScriptedDialogs::answerPath(const std::string& path, int filterIndex) {
    Answer a;
    a.paths = {path};
    a.filterIndex = filterIndex;
    answers_.push_back(a);
}

void ScriptedDialogs::answerPaths(const std::vector<std::string>& paths, int filterIndex) {
    Answer a;
    a.paths = paths;
    a.filterIndex = filterIndex;
    answers_.push_back(a);
}

void ScriptedDialogs::answerCancel() {
    Answer a;
    a.cancel = true;
    answers_.push_back(a);
}

void ScriptedDialogs::answerColour(uint8_t r, uint8_t g, uint8_t b) {
    Answer a;
    a.colour[0] = r;
    a.colour[1] = g;
    a.colour[2] = b;
    answers_.push_back(a);
}

int ScriptedDialogs::runFileDialog(const FileDialogRequest& request, FileDialogResult& result) {
    requests.push_back(request);
    foldersDuringDialog.push_back(currentFolder());
    if (answers_.empty())
        return 0;
    Answer a = answers_.front();
    answers_.pop_front();
    if (a.cancel)
        return 0;
    result.paths = a.paths;
    // An answer's -1 keeps the filter the request preselected.
    result.filterIndex = a.filterIndex < 0 ? request.filterIndex : a.filterIndex;
    result.chosenOptions = a.chosenOptions;
    return 1;
}

int ScriptedDialogs::runColourDialog(uint8_t rgb[3]) {
    colourRequests.push_back({rgb[0], rgb[1], rgb[2]});
    foldersDuringDialog.push_back(currentFolder());
    if (answers_.empty())
        return 0;
    Answer a = answers_.front();
    answers_.pop_front();
    if (a.cancel)
        return 0;
    // On cancel, rgb keeps the colour the dialog started with.
    for (int i = 0; i < 3; ++i)
        rgb[i] = a.colour[i];
    return 1;
}

} // namespace kel
