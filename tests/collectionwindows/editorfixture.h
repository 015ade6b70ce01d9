// What the collection window tests share: a game folder of their own, the scripted user
// (every unexpected box fails the test), a collection written as a local tag, its editor
// opened through the Codex, and its pages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collections/collectionfile.h"
#include "collections/windows/collectioneditor.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/root.h"

namespace kel::test {

// Pixels of a 2-byte bitmap, every one (alpha, palette index).
inline std::vector<uint8_t> solidPixels(int pixels, uint8_t alpha, uint8_t index) {
    std::vector<uint8_t> out;
    for (int i = 0; i < pixels; ++i) {
        out.push_back(alpha);
        out.push_back(index);
    }
    return out;
}

// A palette whose 256 entries all differ: red i, green 255 - i, blue 7 i.
inline void setRampPalette(Collection& collection) {
    for (int i = 0; i < 256; ++i) {
        collection.palette[size_t(i) * 3] = uint8_t(i);
        collection.palette[size_t(i) * 3 + 1] = uint8_t(255 - i);
        collection.palette[size_t(i) * 3 + 2] = uint8_t(i * 7);
    }
}

class CollectionEditorFixture : public ::testing::Test {
  protected:
    // folder names the temporary game folder (kel-FOLDER-XXXXXX).
    explicit CollectionEditorFixture(const char* folder) : game_folder_(folder) {}

    void SetUp() override {
        codexReloadFolder(game_);
        registerTagGroupHandler(kGroupCollection, makeCollectionEditor);
        ui_ = std::make_unique<UiHarness>();
        ui_->unexpectedBoxFails = true;
    }
    // Every editor still open closes without asking; the Codex forgets the folder.
    void TearDown() override {
        EXPECT_TRUE(ui_->scriptDone()) << "answers left over";
        for (TagEditor* editor : openEditors()) {
            editor->setModified(false);
            editor->close(1);
        }
        editor_ = nullptr;
        processDeletions();
        ui_.reset();
        codexUnloadAll();
    }

    // Writes the collection as the local tag "units" with the id and takes its bytes as
    // the original (path_, before_).
    std::string writeTag(Collection& collection, SubgroupId id) {
        TagHeader header;
        sanitizeTagName("units", header);
        prepareTagFileHeader(header, kGroupCollection, id);
        path_ = tagFolderPath(kGroupCollection, true) + "units";
        std::string error;
        EXPECT_TRUE(writeCollectionFile(path_, header, collection, error)) << error;
        codexProcessLocalChanges(true);
        before_ = readFileBytes(path_);
        return path_;
    }

    // Opens the tag's editor (editor_), null when it does not open.
    CollectionEditor* openTag(SubgroupId id) {
        TagEntry* entry = codexFindTag(kGroupCollection, id);
        EXPECT_NE(entry, nullptr);
        editor_ = dynamic_cast<CollectionEditor*>(openEditor(entry));
        return editor_;
    }

    template <class Page> Page* pageOf(CollectionPageId id) const {
        return editor_ ? dynamic_cast<Page*>(editor_->page(id)) : nullptr;
    }

    // The control of the class with the title among the page's children; null when none.
    template <class Control> Control* childOf(CollectionPageId id, const std::string& title) const {
        for (Widget* w = editor_->page(id)->firstChild(); w; w = w->nextSibling())
            if (auto* control = dynamic_cast<Control*>(w); control && title == control->title())
                return control;
        return nullptr;
    }

    // The tag on disk is what it was, and the editor has nothing to save.
    void expectUnchanged() const {
        EXPECT_FALSE(editor_->isModified());
        EXPECT_EQ(readFileBytes(path_), before_);
    }

    // The bytes the editor's collection saves as now.
    std::vector<uint8_t> savedBytes() const {
        std::vector<uint8_t> payload;
        std::string error;
        EXPECT_TRUE(encodeCollection(editor_->collection(), payload, error)) << error;
        return payload;
    }

    TempGameFolder game_folder_;
    std::string game_ = game_folder_.path();
    std::unique_ptr<UiHarness> ui_;
    std::string path_;
    std::vector<uint8_t> before_;
    CollectionEditor* editor_ = nullptr;
};

} // namespace kel::test
