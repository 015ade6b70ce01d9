// Every save of every editor is read back before it replaces anything: a writer fault
// planted for tests (KEL_TEST_CORRUPT_SAVE, honoured while KEL_TEST_TRACE is set) corrupts
// one byte of the payload after it was written, and the save must be refused with a
// message naming the tag and what differed, leaving the tag file byte for byte as it was.
// Editors that do not save refuse before writing anything.
#include <filesystem>
#include <functional>
#include <stdlib.h>

#include "collections/windows/collectioneditor.h"
#include "editors/detailmap.h"
#include "editors/detailmapedit.h"
#include "editors/detailtexture.h"
#include "editors/windows/detailmapeditor.h"
#include "editors/windows/detailtextureeditor.h"
#include "editors/windows/texteditor.h"
#include "tagstore/codex.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/dispatch.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// The planted fault, for the lifetime of the object.
class PlantedSaveFault {
  public:
    PlantedSaveFault(const std::string& trace, size_t payloadByte) {
        ::setenv("KEL_TEST_TRACE", trace.c_str(), 1);
        ::setenv("KEL_TEST_CORRUPT_SAVE", std::to_string(payloadByte).c_str(), 1);
    }
    ~PlantedSaveFault() {
        ::unsetenv("KEL_TEST_CORRUPT_SAVE");
        ::unsetenv("KEL_TEST_TRACE");
    }
};

// The files of a folder and their bytes.
std::map<std::string, std::vector<uint8_t>> filesOf(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = test::readFileBytes(entry.path().string());
    return files;
}

class SaveReadBack : public test::WindowsFixture {
  protected:
    // The detail map editor reads and writes its highlight table under "res/" of the
    // current folder, as the program does in its program folder.
    void SetUp() override {
        WindowsFixture::SetUp();
        previous_ = fs::current_path();
        fs::create_directories(work_.path() + "res");
        fs::current_path(work_.path());
    }
    void TearDown() override {
        WindowsFixture::TearDown();
        fs::current_path(previous_);
    }

    test::TempFolder work_{"readback"};
    fs::path previous_;
};

TEST_F(SaveReadBack, APlantedWriterFaultIsCaughtByEveryEditorThatSaves) {
    struct Case {
        const char* kind;
        TagGroupCode group;
        SubgroupId id;
        const char* tagName;  // the tag the refusal names
        TagGroupCode written; // the group whose file a save writes
        size_t faultyByte;    // the payload byte the fault inverts
        std::function<void(TagEditor*)> change;
    } cases[] = {
        {"text", kGroupText, makeTagCode("cred"), "credits", kGroupText, 0,
         [](TagEditor* e) {
             auto* text = dynamic_cast<TextEditor*>(e);
             text->field()->setText(text->field()->text() + "More thanks.\n");
             e->setModified(true);
         }},
        {"collection", kGroupCollection, makeTagCode("sswm"), "sample swarm", kGroupCollection,
         352, // colour table entry 0, red
         [](TagEditor* e) {
             dynamic_cast<CollectionEditor*>(e)->collection().palette[30] ^= 1;
             e->setModified(true);
         }},
        {"detail texture", kGroupDetailTexture, makeTagCode("gras"), "grass detail",
         kGroupDetailTexture,
         kDetailTexturePayloadHeaderSize, // the first byte of the compressed image
         [](TagEditor* e) {
             DetailTexture* texture = dynamic_cast<DetailTextureEditor*>(e)->texture();
             RgbImage image = texture->data.image;
             image.pixels[5] ^= 0x10;
             texture->setImage(std::move(image));
             e->setModified(true);
         }},
        {"detail map", kGroupMesh, makeTagCode("hill"), "sample hills", kGroupDetailMap,
         256 + 128 * 64, // the first value of the vertex map
         [](TagEditor* e) {
             auto* map = dynamic_cast<DetailMapEditor*>(e);
             map->mapChanged(map->editing().fill(2.0, 2.0, DetailGrid::Vertex, 9, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TagEditor* editor = open(c.group, c.id);
        ASSERT_NE(editor, nullptr);
        const fs::path folder = tagFolderPath(c.written, true);
        c.change(editor);
        const auto before = filesOf(folder);
        {
            PlantedSaveFault fault(work_.path() + "trace", c.faultyByte);
            ui_->answer("OK");
            ui_->key('S', kModControl);
        }
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen().back().title, "Error");
        const std::string& text = seen().back().text;
        EXPECT_EQ(text.rfind("The save operation could not be completed.\n'" +
                                 std::string(c.tagName) +
                                 "': it would not read back as it was written (",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("); its file was left as it was"), std::string::npos) << text;
        EXPECT_TRUE(editor->isModified()) << "the changes stay in the window";
        EXPECT_EQ(filesOf(folder), before) << "every file as it was, and no temporary one";

        // Without the fault the same save goes through and changes the file.
        ui_->key('S', kModControl);
        EXPECT_EQ(seen().size(), 1u) << (seen().size() > 1 ? seen().back().text : "");
        EXPECT_FALSE(editor->isModified());
        EXPECT_NE(filesOf(folder), before);
        ui_->boxes.clear();
        editor->close(1);
        processDeletions();
    }
}

TEST_F(SaveReadBack, ViewersRefuseToSaveBeforeWritingAnything) {
    struct Case {
        const char* kind;
        TagGroupCode group;
        SubgroupId id;
    } cases[] = {
        {"sound", kGroupSound, makeTagCode("hum ")},
        {"geometry", kGroupGeometry, makeTagCode("pyra")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TagEditor* editor = open(c.group, c.id);
        ASSERT_NE(editor, nullptr);
        const fs::path folder = tagFolderPath(c.group, true);
        const auto before = filesOf(folder);
        {
            PlantedSaveFault fault(work_.path() + "trace", 0);
            ui_->answer("OK");
            ui_->key('S', kModControl);
        }
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen().back().text.rfind("The save operation could not be completed.\n", 0), 0u)
            << seen().back().text;
        EXPECT_NE(seen().back().text.find("does not save it"), std::string::npos);
        EXPECT_EQ(filesOf(folder), before);
        ui_->boxes.clear();
        editor->close(1);
        processDeletions();
    }
}

} // namespace
} // namespace kel
