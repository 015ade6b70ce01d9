// The fixture shared by the tests of the detail texture, sound and tool windows: a copy of
// the sample game folder loaded into the Codex, the program's editors registered, a
// scripted user (tests/support/uiharness.h), scripted native dialogs and a clipboard in
// memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/editorregistry.h"
#include "tagstore/windows/tageditor.h"
#include "platform/dialogstandin.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/clipboard.h"
#include "ui/filedialogs.h"

namespace kel::test {

class WindowsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(game_folder_.copySample()) << "the sample game folder is not built";
        codexReloadFolder(game_);
        registerEditors();
        ui_ = std::make_unique<UiHarness>();
        ui_->unexpectedBoxFails = true;
        setDialogBackend(&dialogs_);
        setClipboardBackend(&clipboard_);
    }
    void TearDown() override {
        EXPECT_TRUE(ui_->scriptDone()) << "answers left over";
        for (TagEditor* editor : openEditors())
            editor->setModified(false);
        closeAllEditors();
        processDeletions();
        setDialogBackend(nullptr);
        setClipboardBackend(nullptr);
        ui_.reset();
        codexUnloadAll();
    }
    void answer(std::initializer_list<const char*> labels) {
        for (const char* label : labels)
            ui_->answer(label);
    }
    const std::vector<SeenBox>& seen() const { return ui_->boxes; }
    TagEditor* open(TagGroupCode group, SubgroupId id) {
        TagEntry* entry = codexFindTag(group, id);
        EXPECT_NE(entry, nullptr) << tagCodeString(id);
        return entry ? openEditor(entry) : nullptr;
    }

    TempGameFolder game_folder_{"windows"};
    std::string game_ = game_folder_.path();
    std::unique_ptr<UiHarness> ui_;
    ScriptedDialogs dialogs_;
    MemoryClipboard clipboard_;
};

} // namespace kel::test
