// A scripted stand-in for the native dialogs: tests queue the answers, install it with
// setDialogBackend and read back what each dialog was asked to show.
#pragma once

#include "base/desktop.h"

#include <array>
#include <deque>

namespace kel {

class ScriptedDialogs : public DialogBackend {
  public:
    struct Answer {
        bool cancel = false;
        std::vector<std::string> paths; // chosen file(s) or folder
        int filterIndex = -1;           // -1: keep the preselected filter
        std::vector<int> chosenOptions; // missing entries keep the preset
        uint8_t colour[3] = {0, 0, 0};
    };

    // Queues the answer to the next dialog. With no answer queued a dialog is cancelled.
    void answerPath(const std::string& path, int filterIndex = -1);
    void answerPaths(const std::vector<std::string>& paths, int filterIndex = -1);
    void answerCancel();
    void answerColour(uint8_t r, uint8_t g, uint8_t b);
    void answer(const Answer& a) { answers_.push_back(a); }

    int runFileDialog(const FileDialogRequest& request, FileDialogResult& result) override;
    int runColourDialog(uint8_t rgb[3]) override;

    // Every file dialog shown, in order, and the colour each colour dialog started with.
    std::vector<FileDialogRequest> requests;
    std::vector<std::array<uint8_t, 3>> colourRequests;
    // The current folder seen while each dialog ran (the caller restores it afterwards).
    std::vector<std::string> foldersDuringDialog;

  private:
    std::deque<Answer> answers_;
};

} // namespace kel
