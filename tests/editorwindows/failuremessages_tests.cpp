// Every editor's open and import paths fed broken input (truncated, of the wrong kind,
// over a limit, an empty clipboard): each attempt shows exactly one message, read back
// from the test trace as a script reads it, and that message names the tag or file and
// gives the reason the reader found, in the reader's own words.
#include <filesystem>
#include <functional>

#include "base/image.h"
#include "base/wording.h"
#include "collections/collectionfile.h"
#include "collections/windows/bitmappage.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/colortablepage.h"
#include "editors/detailtexture.h"
#include "editors/geometry.h"
#include "editors/mesh.h"
#include "editors/sound.h"
#include "editors/windows/addontoolwindows.h"
#include "editors/windows/detailtextureeditor.h"
#include "tagstore/tagfile.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/dispatch.h"
#include "ui/testtrace.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// One local tag file of the game folder, read whole.
struct LocalTag {
    // Built by appending the name to the folder that tagFolderPath(group) gives.
    std::string path;
    TagHeader header;
    // The header and payload are kept as readTagFileBytes returns them; cases edit the payload and
    // write both back.
    std::vector<uint8_t> payload;
};

// What one attempt must say: the name it must give and the reader's reason (both as
// the trace writes them, in one field).
struct Expected {
    // An empty name means the message is not searched for a name, since no single file or tag is
    // involved.
    std::string name;
    // Each reason must occur in the message as a traced field. Several reasons let a case check
    // separate parts of one text.
    std::vector<std::string> reasons;
};

// Collects every test trace line while a test runs. In TearDown the sink is cleared before the
// fixture's own teardown, so the captured this is not used after the test.
class FailureMessages : public test::WindowsFixture {
  protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        setTestTraceSink([this](const std::string& line) { trace_.push_back(line); });
    }
    void TearDown() override {
        setTestTraceSink(nullptr);
        WindowsFixture::TearDown();
    }

    // A failed read is only a non-fatal expectation, and the tag is returned with whatever was
    // filled in.
    LocalTag readLocal(TagGroupCode group, const std::string& name) {
        LocalTag tag;
        tag.path = tagFolderPath(group) + name;
        std::string error;
        EXPECT_TRUE(readTagFileBytes(tag.path, tag.header, tag.payload, error)) << error;
        return tag;
    }
    // Writes the tag with its payload (the header's size follows it) and lets the Codex
    // see the change, as the program's loop does.
    void writeLocal(const LocalTag& tag) {
        std::string error;
        ASSERT_TRUE(writeTagFileBytes(tag.path, tag.header, tag.payload, error)) << error;
        codexProcessLocalChanges(true);
    }
    // The tag with its payload cut to size bytes, its header saying so.
    LocalTag cutLocal(TagGroupCode group, const std::string& name, size_t size) {
        LocalTag tag = readLocal(group, name);
        // std::min keeps the cut from growing the payload, since resizing to a larger size would
        // pad it with zero bytes. Asking for 200 bytes of a longer payload keeps its first 200.
        tag.payload.resize(std::min(size, tag.payload.size()));
        writeLocal(tag);
        return tag;
    }
    // Opens the tag as the browser does: the box is answered.
    void openLocal(const LocalTag& tag) {
        // The OK is queued before opening, for the box the failed open shows, and a failed open
        // returns no editor.
        answer({"OK"});
        // Looked up by the header's group and id, which cutting or editing the payload leaves
        // unchanged.
        TagEntry* entry = codexFindTag(tag.header.group, tag.header.subgroupId);
        ASSERT_NE(entry, nullptr) << tag.path;
        EXPECT_EQ(openEditor(entry), nullptr);
    }

    std::string writeImage(const std::string& name, const Image& image) {
        const std::string path = game_folder_ / name;
        std::string error;
        EXPECT_TRUE(writeImageFile(path, image, error)) << error;
        return path;
    }
    // A PNG file cut in half: its reader finds it truncated.
    std::string truncatedPng(const std::string& name) {
        const std::string path = writeImage(name, rgb(64, 64));
        // Halving the size, for example 1000 bytes to 500, keeps only the first half of the
        // written file.
        fs::resize_file(path, fs::file_size(path) / 2);
        return path;
    }
    static Image rgb(uint32_t w, uint32_t h) {
        Image image = Image::make(w, h, PixelFormat::Rgb);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = uint8_t(i * 13);
        return image;
    }
    static Image paletted(uint32_t w, uint32_t h) {
        Image image = Image::make(w, h, PixelFormat::Paletted);
        image.paletteCount = 4;
        // Every pixel uses index 2, inside the 4-entry palette.
        image.pixels.assign(image.pixels.size(), 2);
        return image;
    }
    // What the image reader says about a file, without the file's name.
    static std::string imageReason(const std::string& path) {
        Image image;
        std::string error;
        // The file must fail to read. The reason comes from the same reader the commands use, so
        // expectations follow its wording instead of copying it.
        EXPECT_FALSE(readImageFile(path, image, error));
        // Taking the name off leaves the name check, which wants the name exactly once in the
        // message, unaffected.
        return unnamedReason(fileNameOf(path), error);
    }

    DetailTextureEditor* openTexture() {
        // The id comes from the file's header rather than a tag code, so the editor of that exact
        // file opens.
        auto* editor = dynamic_cast<DetailTextureEditor*>(open(
            kGroupDetailTexture, readLocal(kGroupDetailTexture, "rock detail").header.subgroupId));
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    CollectionEditor* openCollection() {
        auto* editor = dynamic_cast<CollectionEditor*>(
            open(kGroupCollection, readLocal(kGroupCollection, "sample swarm").header.subgroupId));
        EXPECT_NE(editor, nullptr);
        return editor;
    }

    // Holds the trace lines of the current test and is cleared before each case.
    std::vector<std::string> trace_;
};

// A field as the trace writes it.
std::string traced(const std::string& text) {
    // The text goes through testTraceLine as a single field, so a search matches it as it is
    // encoded in the trace.
    return testTraceLine({text});
}

// NeverOpens means no editor window may open at all. Closes means one may open but none remains.
// StaysOpen means an editor opened by the attempt is still open and is closed after the checks.
enum class Editor { NeverOpens, Closes, StaysOpen };

TEST_F(FailureMessages, EveryBrokenInputGivesOneMessageWithTheNameAndTheReason) {
    struct Case {
        const char* what;
        // Breaks the input and runs the attempt; returns what the message must say.
        std::function<Expected()> attempt;
        // Whether an editor window may open (a new tag's, closed again after the failure)
        // or stays open (imports into an open editor); by default none ever opens.
        Editor editor = Editor::NeverOpens;
    };
    // Most attempts work out their expected reason by calling the reader on the same broken bytes,
    // so the checks follow the reader's wording.
    const std::vector<Case> cases = {
        {"a sound whose blocks pass the end of its payload",
         [&] {
             LocalTag tag = readLocal(kGroupSound, "sample hum");
             // Cutting 40 bytes leaves blocks running past the end. This message must also carry
             // the generic load failure line.
             tag.payload.resize(tag.payload.size() - 40);
             writeLocal(tag);
             Sound sound;
             std::string reason;
             EXPECT_FALSE(readSound(tag.payload.data(), tag.payload.size(), sound, reason));
             openLocal(tag);
             return Expected{"sample hum", {"The tag could not be loaded.", reason}};
         }},
        {"a sound of 8 bits a sample",
         [&] {
             LocalTag tag = readLocal(kGroupSound, "sample chimes");
             // The first permutation record's bits per sample (big-endian, at R + 4).
             const uint32_t records = uint32_t(tag.payload[20]) << 24 |
                                      uint32_t(tag.payload[21]) << 16 |
                                      uint32_t(tag.payload[22]) << 8 | tag.payload[23];
             // The two bytes at R + 4 become 0 and 8, the value 8 in big-endian. at() throws
             // instead of writing past the payload.
             tag.payload.at(records + 4) = 0;
             tag.payload.at(records + 5) = 8;
             writeLocal(tag);
             Sound sound;
             std::string reason;
             EXPECT_FALSE(readSound(tag.payload.data(), tag.payload.size(), sound, reason));
             openLocal(tag);
             return Expected{"sample chimes", {reason}};
         }},
        {"a truncated geometry",
         [&] {
             const LocalTag tag = cutLocal(kGroupGeometry, "sample pyramid", 200);
             Geometry geometry;
             std::string reason;
             EXPECT_FALSE(readGeometry(tag.payload.data(), tag.payload.size(), geometry, reason));
             openLocal(tag);
             return Expected{"sample pyramid", {reason}};
         }},
        {"a truncated mesh",
         [&] {
             const LocalTag tag = cutLocal(kGroupMesh, "sample hills", 1000);
             Mesh mesh;
             std::string reason;
             // The mesh reader needs the header's version as well as the bytes.
             EXPECT_FALSE(readMesh(tag.payload.data(), tag.payload.size(), tag.header.version, mesh,
                                   reason));
             openLocal(tag);
             return Expected{"sample hills", {reason}};
         }},
        {"a truncated collection",
         [&] {
             const LocalTag tag = cutLocal(kGroupCollection, "sample warrior", 3000);
             Collection collection;
             std::string reason;
             EXPECT_FALSE(decodeCollection(tag.payload.data(), tag.payload.size(),
                                           tag.header.nameString(), tag.header.userData, true,
                                           collection, reason));
             openLocal(tag);
             // The collection reader's reason is passed through unnamedReason with the tag's name,
             // so the name appears once in the message.
             return Expected{"sample warrior", {unnamedReason("sample warrior", reason)}};
         }},
        {"a truncated detail texture",
         [&] {
             const LocalTag tag = cutLocal(kGroupDetailTexture, "grass detail", 100);
             DetailTextureData data;
             std::string reason;
             EXPECT_FALSE(
                 readDetailTexturePayload(tag.payload.data(), tag.payload.size(), data, reason));
             openLocal(tag);
             return Expected{"grass detail", {reason}};
         }},
        {"an empty text",
         [&] {
             // The payload is cut to 0 bytes. The text reason is fixed wording, with no reader
             // called.
             const LocalTag tag = cutLocal(kGroupText, "credits", 0);
             openLocal(tag);
             return Expected{"credits", {"the text is empty"}};
         }},
        {"a truncated PNG imported as a detail texture",
         [&] {
             // The editor opened here stays open, as Editor::StaysOpen allows, and is closed after
             // the checks.
             DetailTextureEditor* editor = openTexture();
             const std::string path = truncatedPng("cut.png");
             answer({"OK"});
             EXPECT_EQ(editor->importImageFile(path), ImageChange::Failed);
             return Expected{"cut.png",
                             {"The selected file was in the wrong format", imageReason(path)}};
         },
         Editor::StaysOpen},
        {"a paletted PNG imported as a detail texture",
         [&] {
             DetailTextureEditor* editor = openTexture();
             const std::string path = writeImage("paletted.png", paletted(64, 64));
             answer({"OK"});
             // importImage asks for the file through the dialog, so the path is queued before the
             // call, after the OK for the box.
             dialogs_.answerPath(path);
             EXPECT_EQ(editor->importImage(), ImageChange::Failed);
             return Expected{"paletted.png", {"8-bit paletted", "24-bit RGB"}};
         },
         Editor::StaysOpen},
        {"a 4096 by 4096 PNG imported as a detail texture",
         [&] {
             DetailTextureEditor* editor = openTexture();
             const std::string path = writeImage("huge.png", rgb(4096, 4096));
             answer({"OK"});
             EXPECT_EQ(editor->importImageFile(path), ImageChange::Failed);
             return Expected{
                 "huge.png",
                 {"The texture must be at most 2048 pixels wide and high.", "4096 x 4096 pixels"}};
         },
         Editor::StaysOpen},
        {"a 100 by 60 PNG for a new detail texture",
         [&] {
             const std::string path = writeImage("odd.png", rgb(100, 60));
             dialogs_.answerPath(path);
             // Answers are used in order: the name question's button, then OK for the Failed box.
             // The new editor is closed after the failure, hence Editor::Closes.
             answer({"Create Detail Texture", "OK"});
             ui_->script([&] { ui_->type("odd texture"); });
             newDetailTextureFromFile();
             return Expected{"odd.png",
                             {"Detail texture could not be created.",
                              "The texture must have dimensions that are powers of two.",
                              "100 x 60 pixels"}};
         },
         Editor::Closes},
        {"an empty clipboard for a new detail texture",
         [&] {
             answer({"OK"});
             newDetailTextureFromClipboard();
             // No file is involved, so no name is checked; the reason only has to mention the
             // clipboard.
             return Expected{"", {"Detail texture could not be created.", "clipboard"}};
         }},
        {"a 100 by 60 clipboard image for a new detail texture",
         [&] {
             clipboard_.setImage(rgb(100, 60));
             answer({"OK"});
             newDetailTextureFromClipboard();
             return Expected{"", {"The clipboard's image is 100 x 60 pixels."}};
         }},
        {"a truncated PNG added as a bitmap",
         [&] {
             CollectionEditor* editor = openCollection();
             auto* page = dynamic_cast<BitmapPage*>(editor->page(CollectionPageId::Bitmaps));
             const std::string path = truncatedPng("cut bitmap.png");
             answer({"OK"});
             page->addFiles({path}, false);
             return Expected{"cut bitmap.png", {imageReason(path)}};
         },
         Editor::StaysOpen},
        {"a true-colour PNG added as a shadow",
         [&] {
             CollectionEditor* editor = openCollection();
             auto* page = dynamic_cast<BitmapPage*>(editor->page(CollectionPageId::Shadows));
             const std::string path = writeImage("colour.png", rgb(8, 8));
             answer({"OK"});
             page->addFiles({path}, false);
             // An 8 by 8 RGB image is refused for shadows, and the message names its format.
             return Expected{"colour.png",
                             {"The image is not 8-bit greyscale.", "It is 24-bit RGB."}};
         },
         Editor::StaysOpen},
        {"three files added as bitmaps, one of them cut short",
         [&] {
             CollectionEditor* editor = openCollection();
             auto* page = dynamic_cast<BitmapPage*>(editor->page(CollectionPageId::Bitmaps));
             const int before = editor->collection().bitmapCount();
             Image good = paletted(4, 4);
             // The good images take the collection's own 256-entry palette, so only the cut file
             // is refused.
             good.palette = editor->collection().palette;
             good.paletteCount = 256;
             const std::string cut = truncatedPng("cut short.png");
             const std::vector<std::string> paths = {writeImage("first.png", good), cut,
                                                     writeImage("third.png", good)};
             answer({"OK"});
             page->addFiles(paths, false);
             // The good files are added; the box says which and why the other is not.
             EXPECT_EQ(editor->collection().bitmapCount(), before + 2);
             return Expected{"cut short.png",
                             {"Added 2 of 3 files (as 'first', 'third').", imageReason(cut)}};
         },
         Editor::StaysOpen},
        {"a 100-byte color table",
         [&] {
             CollectionEditor* editor = openCollection();
             auto* page = dynamic_cast<ColorTablePage*>(editor->page(CollectionPageId::ColorTable));
             const std::string path = game_folder_ / "short.act";
             // The color table file is 100 'x' bytes, and the message must give that byte count.
             game_folder_.write("short.act", std::string(100, 'x'));
             dialogs_.answerPath(path);
             answer({"OK"});
             page->loadColorTable();
             return Expected{"short.act",
                             {"The color table could not be opened.", "The file holds 100 bytes"}};
         },
         Editor::StaysOpen},
        {"a folder converted with one unreadable image",
         [&] {
             const std::string folder = game_folder_ / "convert";
             fs::create_directories(folder);
             writeImage("convert/good.png", rgb(4, 4));
             const std::string bad = truncatedPng("convert/bad.png");
             // One dialog answer carries both the folder and the two chosen options.
             ScriptedDialogs::Answer chosen;
             chosen.paths = {folder};
             chosen.chosenOptions = {0, 0}; // BMP, Full
             dialogs_.answer(chosen);
             answer({"OK"});
             recursiveImageConversionCommand();
             // The list names each file by its path.
             return Expected{"", {"1 file processed", bad + ": " + imageReason(bad)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that only this attempt's trace lines are examined.
        trace_.clear();
        const Expected expected = c.attempt();
        // Pending deletions run before windows and editors are counted.
        processDeletions();
        std::vector<std::string> messages;
        bool windowOpened = false;
        // Lines are picked by their kind prefix; rfind(prefix, 0) == 0 matches only at the start
        // of the line.
        for (const std::string& line : trace_) {
            // The name asked for a new tag is a question, not a message about a failure.
            if (line.rfind("message\t", 0) == 0 && line.rfind("message\tEnter Name", 0) != 0)
                messages.push_back(line);
            // Message boxes are windows too; an editor window is what must not open.
            if (line.rfind("window-opened\t", 0) == 0 &&
                line.find("\tError") == std::string::npos &&
                line.find("\tFailed") == std::string::npos &&
                line.find("\tOperation complete") == std::string::npos &&
                line.find("\tConverting Images") == std::string::npos)
                windowOpened = true;
        }
        // Exactly one message is allowed per attempt, and the whole trace is printed on failure to
        // show what was said.
        ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(trace_);
        const std::string& line = messages.front();
        if (!expected.name.empty()) {
            // Named, and named once.
            const std::string named = traced("'" + expected.name + "'");
            const size_t at = line.find(named);
            EXPECT_NE(at, std::string::npos) << line;
            // Searching again from one past the first match fails the check if the name appears
            // twice.
            EXPECT_EQ(line.find(named, at + 1), std::string::npos) << line;
        }
        // Each reason is searched for on its own, so the reasons may appear in any order.
        for (const std::string& reason : expected.reasons)
            EXPECT_NE(line.find(traced(reason)), std::string::npos)
                << line << "\nwants: " << reason;
        if (c.editor == Editor::NeverOpens) {
            EXPECT_FALSE(windowOpened) << testing::PrintToString(trace_);
        }
        // Both NeverOpens and Closes must end with no editor open.
        if (c.editor != Editor::StaysOpen) {
            EXPECT_TRUE(openEditors().empty());
        }
        for (TagEditor* editor : openEditors()) {
            // The modified mark is cleared first, since closing a modified editor asks about its
            // changes and no answer is queued here.
            editor->setModified(false);
            editor->close(1);
        }
        processDeletions();
    }
}

} // namespace
} // namespace kel
