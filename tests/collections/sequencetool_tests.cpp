// kel-tool's sequence and hue change commands on collections made here: what the data
// operations did is what `sequence-info` reports (read with jq), and `hue-preview` draws
// the palette as hue changes make it (read back with ImageMagick).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "collections/collectionfile.h"
#include "collections/huechange.h"
#include "collections/huechangeedit.h"
#include "collections/sequencedrag.h"
#include "collections/sequenceedit.h"
#include "tagstore/taggroups.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::TempFolder;

// Builds collections in memory with the library's sequence, bitmap and hue-change edits, saves
// each one as a tag file through save, runs kel-tool on it, and compares what jq, identify or od
// read from the tool's output with values the test derives from the same collection. Every test
// first checks haveTools and skips when jq or ImageMagick is absent, then works inside its own
// TempFolder. output runs a command with its streams kept separate, expects exit status 0 and
// drops trailing newlines so that results compare as exact strings. Tests that expect a refusal
// call runCommand directly so they can see the status and standard error.
bool haveTools() {
    return test::haveCommand("jq") && test::haveImageMagick();
}

std::string tool() {
    // The path goes through shellQuote because every command below is a shell line, often piped
    // into jq or identify.
    return test::shellQuote(KEL_TOOL_PATH);
}

// Writes c under a collection-group header with the tag code made from "test"; if the write fails,
// the test fails with the writer's message.
void save(Collection& c, const std::string& path) {
    TagHeader header;
    prepareTagFileHeader(header, kGroupCollection, makeTagCode("test"));
    std::string error;
    ASSERT_TRUE(writeCollectionFile(path, header, c, error)) << error;
}

std::string output(const std::string& command) {
    const test::CommandResult result = test::runCommand(command, test::Streams::Separate);
    // A non-zero status is reported with the command and its standard error but does not stop the
    // test, so the comparison that follows is still reported.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.errors;
    std::string out = result.output;
    // Trimming every trailing newline lets expected values be written without one, whether the
    // tool ended its output with a newline or not.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Red rising and blue falling with the index: the images below are made of two of its colours.
void redToBluePalette(Collection& c) {
    // Green is not set here. Index 40 has red 40 and blue 215, and index 90 has red 90 and blue
    // 165, which match the red and blue of the two colours the cell images below are drawn in.
    for (int i = 0; i < 256; ++i)
        c.palette[size_t(i) * 3] = uint8_t(i), c.palette[size_t(i) * 3 + 2] = uint8_t(255 - i);
}

// The issue's walk-through without the window: a new sequence of 3 frames and 8 views
// with mirroring, 15 bitmaps assigned views then frames, a drag of 10 pixels at 200%.
TEST(SequenceTool, InfoShowsWhatTheOperationsDid) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("seqtool");
    Collection c;
    redToBluePalette(c);
    std::string error;
    // addNewSequence returns the new sequence's index. s is edited in place through this
    // reference, and later checks read expected values back from it.
    const int index = addNewSequence(c, error);
    Sequence& s = *c.sequences[size_t(index)];
    ASSERT_EQ(setFrameCount(c, s, 3, error), FieldChange::Changed);
    ASSERT_EQ(setViewCount(c, s, 8, error), FieldChange::Changed);
    ASSERT_TRUE(setSequenceFlag(s, kSequenceMirroring, true));
    // With 8 views and mirroring, views 5 to 7 mirror views 3, 2 and 1 (checked through jq below),
    // which leaves 5 editable views; 3 frames × 5 views gives the 15 images made next.
    ASSERT_EQ(s.editableViews(), 5);
    // 15 images made and checked by ImageMagick's writer, each 3 + k pixels wide.
    std::vector<std::string> paths;
    // Image k is 3 + k pixels wide and 4 high, so its width identifies it later: bitmap 3 is 6
    // wide and bitmap 14 is 17 wide.
    for (int k = 0; k < 15; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "cell%02d.png", k);
        paths.push_back(folder / name);
        // A paletted PNG of two colours of the collection's palette.
        ASSERT_EQ(test::run("convert -size " + std::to_string(3 + k) +
                            "x4 xc:'rgb(40,0,215)' -fill 'rgb(90,0,165)' -draw 'point 1,1' "
                            "PNG8:" +
                            test::shellQuote(paths.back())),
                  0);
    }
    std::vector<CollectionBitmap*> added;
    // ViewsThenFrames fills views 0 to 4 of frame 0 with images 0 to 4, then does the same for
    // frame 1 and frame 2, so frame f, view v gets bitmap 5f + v.
    ASSERT_TRUE(importSequenceBitmaps(c, index, paths, AssignOrder::ViewsThenFrames, false, nullptr,
                                      added, error))
        << error;
    // Read before the drag so that the value expected after it can be derived.
    const int regX = s.frames[0].views[0].record.regX;
    // A move of 10 screen pixels at 200% zoom is 5 collection pixels; the check below expects regX
    // to end up 5 lower.
    SequenceDrag drag = beginDrag(c, {index, 0, 0}, DragTarget::Registration, DragScope::Cell, 200);
    ASSERT_TRUE(updateDrag(c, drag, 10, 0));
    save(c, folder / "tag");

    const std::string info =
        tool() + " sequence-info " + test::shellQuote(folder / "tag") + " 'New Sequence' --json";
    // The editable views 0 to 4 across the three frames list bitmaps 0 to 14 in order, as the
    // ViewsThenFrames assignment placed them.
    EXPECT_EQ(output(info + " | jq -c '[.sequences[0].frames[].views[0:5][].bitmap]'"),
              "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]");
    // In each frame, views 5, 6 and 7 name views 3, 2 and 1 as the views they mirror.
    EXPECT_EQ(output(info + " | jq -c '[.sequences[0].frames[].views[5:8][].mirrorOf]'"),
              "[3,2,1,3,2,1,3,2,1]");
    // Frame 2, view 7 mirrors view 1, so it shows bitmap 5·2 + 1 = 11 and must have the low flag
    // bit set.
    EXPECT_EQ(output(info + " | jq -c '.sequences[0].frames[2].views[7] | [.bitmap, .flags % 2]'"),
              "[11,1]");
    EXPECT_EQ(output(info + " | jq '.sequences[0].frames[0].views[0].regX'"),
              std::to_string(regX - 5));
    // Mirrored registration x = width - x: bitmap 3 is 6 pixels wide.
    EXPECT_EQ(output(info + " | jq '.sequences[0].frames[0].views[5].regX'"),
              std::to_string(6 - s.frames[0].views[3].record.regX));
    // The extents the tool reads from the file must equal what the edits computed in memory.
    EXPECT_EQ(output(info + " | jq '.sequences[0].extents.maxRight'"),
              std::to_string(s.extents.maxRight));
    // Without --json the sequence is picked by its number, 0, instead of its name, and the output
    // is the tab-separated text form.
    const std::string text =
        output(tool() + " sequence-info " + test::shellQuote(folder / "tag") + " 0");
    // The views line must report all 8 views and the 5 edited ones.
    EXPECT_NE(text.find("views\t8\tedited 5\n"), std::string::npos) << text;
    // This is the row for frame 2, view 7, bitmap 11; the leading newline anchors the match to the
    // start of a line.
    EXPECT_NE(text.find("\n2\t7\t11\t"), std::string::npos) << text;

    // export-sequence writes the window's file names; ImageMagick reads them.
    const std::string listed =
        output(tool() + " export-sequence " + test::shellQuote(folder / "tag") + " 0 " +
               test::shellQuote(folder / "out") + " --format bmp");
    // Trailing newlines were stripped, so 14 newlines means 15 listed names, one for each imported
    // cell.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 14);
    // Frame 2, view 4 holds bitmap 5·2 + 4 = 14, which is 3 + 14 = 17 pixels wide and 4 high.
    EXPECT_EQ(output("identify -format '%w %h' " +
                     test::shellQuote(folder / "out/Frame #02, view #04.bmp")),
              "17 4");
    // Refusals say so in one line and write nothing.
    for (const std::string& args :
         {std::string(" export-sequence ") + test::shellQuote(folder / "tag") + " 7 " +
              test::shellQuote(folder / "none"),
          std::string(" sequence-info ") + test::shellQuote(folder / "tag") + " nothing"}) {
        // Sequence 7 does not exist in a collection of one sequence, and "nothing" names no
        // sequence; each command must exit with 1 and write exactly one line to standard error.
        const test::CommandResult result = test::runCommand(tool() + args, test::Streams::Separate);
        EXPECT_EQ(result.status, 1) << args;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << args;
    }
    // The refused export must not have created its output folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
}

// Sound ids are four stored bytes: the JSON keeps them all (printable ASCII as it is,
// every other byte and the backslash as \xNN), so distinct ids print distinctly; none is
// null. The tab-separated form shows the same text.
TEST(SequenceTool, SoundIdsKeepTheirFourBytes) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("soundids");
    Collection c;
    std::string error;
    // Each row is one sequence: its three stored sound ids, plus how the JSON and the text
    // "sounds" line must print them. kNoSoundTag prints as null in the JSON and as "-" in the
    // text.
    const struct {
        uint32_t first, key, last;
        const char* json; // [first, key, last] as jq -c prints them
        const char* text; // the "sounds" line
    } rows[] = {
        {0x00000000, 0x00000001, 0x20202020,
         R"(["\\x00\\x00\\x00\\x00","\\x00\\x00\\x00\\x01","    "])",
         "sounds\tfirst \\x00\\x00\\x00\\x00\tkey \\x00\\x00\\x00\\x01\tlast     "},
        {makeTagCode("ab  "), makeTagCode("ab\\x"), kNoSoundTag, R"(["ab  ","ab\\x5cx",null])",
         "sounds\tfirst ab  \tkey ab\\x5cx\tlast -"},
        {0x61620063, 0x8E414243, 0x41424344, R"(["ab\\x00c","\\x8eABC","ABCD"])",
         "sounds\tfirst ab\\x00c\tkey \\x8eABC\tlast ABCD"},
    };
    // Sequences are added in row order, so row i is selected below by the number i.
    for (const auto& row : rows) {
        const int index = addNewSequence(c, error);
        SequenceHeader& h = c.sequences[size_t(index)]->header;
        // The ids are set directly on the header, so the file holds exactly these values.
        h.firstSound = row.first, h.keySound = row.key, h.lastSound = row.last;
    }
    save(c, folder / "tag");
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const std::string info =
            tool() + " sequence-info " + test::shellQuote(folder / "tag") + " " + std::to_string(i);
        EXPECT_EQ(output(info + " --json | jq -c '.sequences[0] | [.firstSound, .keySound, "
                                ".lastSound]'"),
                  rows[i].json);
        const std::string text = output(info);
        // Putting newlines on both sides makes this a whole-line match of the sounds line.
        EXPECT_NE(text.find(std::string("\n") + rows[i].text + "\n"), std::string::npos) << text;
    }
}

// The selection box and the shadow offsets as stored: 16.16 integers in the JSON (65536 a
// pixel for the box, 13107 a screen pixel for the offsets), exact decimal pixels for the
// box in the text form; nothing rounded.
TEST(SequenceTool, SelectionBoxAndShadowOffsetsAreExact) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("units");
    Collection c;
    std::string error;
    Sequence& s = *c.sequences[size_t(addNewSequence(c, error))];
    s.header.halfWidth = 20 * 65536 + 32768; // 20.5
    // -10 × 65536 − 1 = −655361 is one unit below −10 pixels, which the text form prints as
    // −10.0000152587890625 (1/65536 = 0.0000152587890625).
    s.header.lowerEdge = -10 * 65536 - 1;
    // One unit above zero, which the text prints as 0.0000152587890625.
    s.header.upperEdge = 1;
    // 3 × 13107 + 1 = 39322 is three screen pixels plus one unit, and both output forms must keep
    // it as that integer.
    s.frames[0].shadow.record.offsetX = 3 * 13107 + 1;
    s.frames[0].shadow.record.offsetY = -65536;
    save(c, folder / "tag");
    const std::string info = tool() + " sequence-info " + test::shellQuote(folder / "tag");
    // Expected values: 20 × 65536 + 32768 = 1343488 for the half-width, and the other four exactly
    // as stored.
    EXPECT_EQ(output(info + " --json | jq -c '.sequences[0] | [.selectionBox.halfWidth, "
                            ".selectionBox.lower, .selectionBox.upper, .frames[0].shadow.offsetX, "
                            ".frames[0].shadow.offsetY]'"),
              "[1343488,-655361,1,39322,-65536]");
    const std::string text = output(info);
    EXPECT_NE(text.find("\nselection box\thalf-width 20.5\tlower -10.0000152587890625\tupper "
                        "0.0000152587890625\n"),
              std::string::npos)
        << text;
    // Frame 0's shadow row prints the offsets as the stored integers, not converted to pixels.
    EXPECT_NE(text.find("\n0\tshadow\t-\t0x0\t39322\t-65536\n"), std::string::npos) << text;
}

// export-sequence --gif notes what a GIF cannot play (a loop frame above 0) on standard
// error, unless --quiet; the file is written either way, and identify reads its frames.
TEST(SequenceTool, GifExportNotesALoopFrameAboveZero) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("gifloop");
    Collection c;
    redToBluePalette(c);
    std::string error;
    const int index = addNewSequence(c, error);
    Sequence& s = *c.sequences[size_t(index)];
    ASSERT_EQ(setFrameCount(c, s, 3, error), FieldChange::Changed);
    // A single bitmap is shared by view 0 of every frame, so each of the 3 frames has an image to
    // write.
    CollectionBitmap* b = c.addBitmap("b", 0, 2, 2, 2, {255, 9, 255, 9, 255, 9, 255, 9});
    for (SequenceFrame& frame : s.frames)
        frame.views[0].bitmap = b;
    // A loop frame above 0 is the case that must produce the note.
    s.header.loopFrame = 2;
    save(c, folder / "tag");
    const std::string line = tool() + " export-sequence --gif " +
                             test::shellQuote(folder / "a.gif") + " " +
                             test::shellQuote(folder / "tag") + " 0";
    test::CommandResult result = test::runCommand(line, test::Streams::Separate);
    // The note does not change the exit status: the export still succeeds.
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "kel-tool: note: the loop frame is 2, but a GIF file can only loop "
                             "the whole animation: frames 0 to 1 play again on each loop.\n");
    // identify prints %n, the frame count, once for each frame, so a GIF with three frames gives
    // "3 3 3 ".
    EXPECT_EQ(output("identify -format '%n ' " + test::shellQuote(folder / "a.gif")), "3 3 3 ");
    // The same command with --quiet must print nothing on standard error, and nothing on standard
    // output either.
    result = test::runCommand(line + " --quiet", test::Streams::Separate);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "");
}

// The palette as ImageMagick reads the swatch: 768 bytes.
std::vector<uint8_t> swatchColours(const std::string& path) {
    // convert writes the image as raw 8-bit RGB bytes and od prints them as unsigned decimals; -v
    // stops od from folding repeated lines into "*", which would drop bytes wherever equal colours
    // repeat.
    const test::CommandResult result =
        test::runCommand("convert " + test::shellQuote(path) + " -depth 8 rgb:- | od -An -tu1 -v",
                         test::Streams::Separate);
    std::vector<uint8_t> bytes;
    size_t at = 0;
    const std::string& out = result.output;
    // Each pass skips non-digits, reads one number, then skips past its digits. Short output, such
    // as a failed convert, yields fewer than 768 bytes, which the caller's size checks catch.
    while (at < out.size()) {
        while (at < out.size() && !isdigit(uint8_t(out[at])))
            ++at;
        if (at >= out.size())
            break;
        bytes.push_back(uint8_t(std::stoi(out.substr(at))));
        while (at < out.size() && isdigit(uint8_t(out[at])))
            ++at;
    }
    return bytes;
}

TEST(SequenceTool, HuePreviewBeforeAndAfterAFullTurnHueChange) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("huetool");
    Collection c;
    for (int i = 0; i < 256; ++i) {
        // Hue rises by 256 per index, up to 65280 at index 255. Indices divisible by 3 get
        // saturation 2000 and all the others get 60000, and every entry has value 60000.
        const Rgb16 rgb = hsvToRgb({uint16_t(i * 256), uint16_t(i % 3 ? 60000 : 2000), 60000, 0});
        // Each entry keeps the high byte of each 16-bit channel as its 8-bit palette value.
        c.palette[size_t(i) * 3] = uint8_t(rgb.red >> 8);
        c.palette[size_t(i) * 3 + 1] = uint8_t(rgb.green >> 8);
        c.palette[size_t(i) * 3 + 2] = uint8_t(rgb.blue >> 8);
    }
    HueChange& h = *c.hueChanges[size_t(addNewHueChange(c))];
    dragHueMarker(h, HueMarker::Start, 0);
    // With markers at 0 and 360 the range covers every hue, so only saturation decides which
    // colours change.
    dragHueMarker(h, HueMarker::End, 360);
    // 20% lies between 2000/65535 (about 3%) and 60000/65535 (about 92%), so the two groups of
    // entries fall on opposite sides of it.
    setMinSaturationPercent(h, 20);
    setReplacementColour(h, 255, 160, 0);
    // The first file is saved before setReplacementEnabled(h, true) is called and the second one
    // after, so the two files differ only in that setting.
    save(c, folder / "before");
    setReplacementEnabled(h, true);
    save(c, folder / "after");
    for (const char* name : {"before", "after"})
        output(tool() + " hue-preview " + test::shellQuote(folder / name) + " " +
               test::shellQuote(folder / (std::string(name) + ".png")));
    const std::vector<uint8_t> before = swatchColours(folder / "before.png");
    const std::vector<uint8_t> after = swatchColours(folder / "after.png");
    ASSERT_EQ(before.size(), 768u);
    ASSERT_EQ(after.size(), 768u);
    // In the file saved before replacement was enabled, the swatch equals the palette byte for
    // byte.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), c.palette.begin()));
    const auto preview = previewPalette(c);
    // With replacement enabled, the swatch must equal the library's own previewPalette, so the
    // tool and the library have to agree.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), preview.begin()));
    int changed = 0, above = 0;
    for (int i = 0; i < 256; ++i) {
        // Each 8-bit channel is multiplied by 256 back to 16 bits before its saturation is
        // compared directly with h.minSaturation.
        const Hsv hsv = rgbToHsv({uint16_t(c.palette[size_t(i) * 3] * 256),
                                  uint16_t(c.palette[size_t(i) * 3 + 1] * 256),
                                  uint16_t(c.palette[size_t(i) * 3 + 2] * 256), 0});
        const bool same =
            std::equal(&after[size_t(i) * 3], &after[size_t(i) * 3 + 3], &before[size_t(i) * 3]);
        // Entries at or below the minimum must come through unchanged; entries above it are
        // counted, along with how many of them changed.
        if (hsv.s > h.minSaturation) {
            ++above;
            changed += !same;
        } else {
            EXPECT_TRUE(same) << i;
        }
    }
    // 170 of the 256 indices are not divisible by 3, and more than 160 of them must still read as
    // above the minimum.
    EXPECT_GT(above, 160);
    // At most two entries above the minimum may come out unchanged.
    EXPECT_GE(changed, above - 2) << "every colour above the minimum, whatever its hue";
}

// Both image exports take the same --format spellings and write what ImageMagick reads as
// that format; an unknown one is a usage error that writes nothing.
TEST(SequenceTool, ImageExportsShareTheirFormats) {
    if (!haveTools())
        GTEST_SKIP() << "jq or ImageMagick is missing";
    TempFolder folder("formats");
    Collection c;
    redToBluePalette(c);
    std::string error;
    const int index = addNewSequence(c, error);
    const std::string cell = folder / "cell.png";
    // One 5 × 3 cell in a palette colour, so each export writes a single 5 × 3 file.
    ASSERT_EQ(test::run("convert -size 5x3 xc:'rgb(40,0,215)' PNG8:" + test::shellQuote(cell)), 0);
    std::vector<CollectionBitmap*> added;
    ASSERT_TRUE(importSequenceBitmaps(c, index, {cell}, AssignOrder::ViewsThenFrames, false,
                                      nullptr, added, error))
        << error;
    save(c, folder / "tag");
    // An empty option tests the default. tif and TIFF both give a .tiff file, bmp is read as BMP3,
    // and gif and jpeg must be refused.
    const struct {
        const char* option; // what follows --format; "" leaves the option out
        const char* extension;
        const char* magick; // ImageMagick's name of the format; null: refused
    } rows[] = {
        {"", ".png", "PNG"},       {"png", ".png", "PNG"},     {"PNG", ".png", "PNG"},
        {"bmp", ".bmp", "BMP3"},   {"tif", ".tiff", "TIFF"},   {"TIFF", ".tiff", "TIFF"},
        {"gif", nullptr, nullptr}, {"jpeg", nullptr, nullptr},
    };
    const std::string tag = test::shellQuote(folder / "tag");
    for (const auto& row : rows) {
        // Every row is run through both commands, which checks that both accept the same
        // spellings.
        for (const std::string command : {"export-bitmaps", "export-sequence"}) {
            SCOPED_TRACE(command + " --format " + row.option);
            const std::string out = folder / ("out-" + command + "-" + row.option);
            const std::string line =
                tool() + " " + command + " " + tag + (command == "export-sequence" ? " 0 " : " ") +
                test::shellQuote(out) + (*row.option ? std::string(" --format ") + row.option : "");
            const test::CommandResult result = test::runCommand(line, test::Streams::Separate);
            if (!row.magick) {
                // A refused format exits with 2, prints the usage message listing the accepted
                // formats, and must create no output.
                EXPECT_EQ(result.status, 2) << result.errors;
                EXPECT_NE(result.errors.find("the format is png, bmp, tiff or tif"),
                          std::string::npos)
                    << result.errors;
                EXPECT_FALSE(std::filesystem::exists(out));
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.errors;
            // Each written file name is printed on standard output; after the trim, no newline may
            // remain, meaning exactly one file was written.
            std::string written = result.output;
            while (!written.empty() && written.back() == '\n')
                written.pop_back();
            ASSERT_EQ(written.find('\n'), std::string::npos) << "one file: " << written;
            EXPECT_EQ(std::filesystem::path(written).extension(), row.extension);
            // identify must report the expected format name and the cell's 5 × 3 size.
            EXPECT_EQ(output("identify -format '%m %w %h' " + test::shellQuote(written)),
                      std::string(row.magick) + " 5 3");
        }
    }
}

} // namespace
} // namespace kel
