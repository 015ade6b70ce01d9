/*
 * Exercises the sequence editing layer of a collection: cell positions and their validity, the
 * sequence list, 16-bit header fields, frame and view counts under the collection-wide cap, view
 * mirroring, cell drops, copies and clears, shadow flags, display texts, and importing,
 * alpha-replacing and exporting bitmaps and plates through image files. Most tests build sequences
 * with makeSequence, which writes cells directly and then calls rebuildSequences so that mirrored
 * views match their sources. Refusals are checked by comparing encodeCollection output before and
 * after the call, so a refused call must leave every saved byte as it was. Import and export tests
 * go through real files in temporary folders made by ImageFiles and TempFolder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "base/fileutil.h"
#include "collections/collectionfile.h"
#include "collections/plate.h"
#include "collections/sequenceedit.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::TempFolder;

// Fills all 256 entries as (i, 255 − i, i / 2); the red value alone differs for every entry, so
// each colour maps back to exactly one index.
void distinctPalette(Collection& c) {
    for (int i = 0; i < 256; ++i) {
        c.palette[size_t(i) * 3] = uint8_t(i);
        c.palette[size_t(i) * 3 + 1] = uint8_t(255 - i);
        c.palette[size_t(i) * 3 + 2] = uint8_t(i / 2);
    }
}

// Serializes the whole collection; equal byte vectors before and after a call show that the call
// changed nothing that is saved.
std::vector<uint8_t> encoded(Collection& c) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encodeCollection(c, bytes, error)) << error;
    return bytes;
}

// An opaque w x h paletted bitmap of one index.
CollectionBitmap* solid(Collection& c, const std::string& name, int w, int h, uint8_t index,
                        uint16_t flags = 0) {
    // Two bytes per pixel, written as the pair (255, index).
    std::vector<uint8_t> pixels(size_t(w) * h * 2);
    for (size_t i = 0; i < pixels.size(); i += 2) {
        pixels[i] = 255;
        pixels[i + 1] = index;
    }
    return c.addBitmap(name, flags, uint16_t(w), uint16_t(h), 2, std::move(pixels));
}

// A sequence of frames x views; each edited view shows its own bitmap "f-v" of width
// 10 + v with registration point (2 + v, 3 + f), key point (1, 1); each frame a shadow.
Sequence* makeSequence(Collection& c, const std::string& name, int frames, int views,
                       bool mirroring) {
    std::string error;
    // The new index, or a negative value on failure, which EXPECT_GE reports with the error text.
    const int index = addNewSequence(c, error);
    EXPECT_GE(index, 0) << error;
    Sequence* s = c.sequences[size_t(index)].get();
    s->name = name;
    setSequenceFlag(*s, kSequenceMirroring, mirroring);
    // A new sequence already has one view and one frame, so asking for 1 reports Unchanged.
    EXPECT_EQ(setViewCount(c, *s, views, error),
              views == 1 ? FieldChange::Unchanged : FieldChange::Changed);
    EXPECT_EQ(setFrameCount(c, *s, frames, error),
              frames == 1 ? FieldChange::Unchanged : FieldChange::Changed);
    for (int f = 0; f < frames; ++f) {
        // Only edited views get bitmaps; rebuildSequences below fills the mirrored ones.
        for (int v = 0; v < s->editableViews(); ++v) {
            FrameView& view = s->frames[size_t(f)].views[size_t(v)];
            // Each view gets its own bitmap, 10 + v wide and 8 high, of index 20 + v, so a
            // mirror's regX can be checked against its source's width.
            view.bitmap = solid(c, name + " " + std::to_string(f) + "-" + std::to_string(v), 10 + v,
                                8, uint8_t(20 + v));
            view.record.regX = int16_t(2 + v);
            view.record.regY = int16_t(3 + f);
            view.record.keyX = view.record.keyY = 1;
        }
        // Shadows get greyscale bitmaps, unlike the paletted view bitmaps.
        s->frames[size_t(f)].shadow.bitmap =
            solid(c, name + " shadow " + std::to_string(f), 6, 4, 100, kBitmapGreyscale);
    }
    rebuildSequences(c);
    return s;
}

TEST(SequencePositions, ValidityFollowsEveryChange) {
    Collection c;
    makeSequence(c, "walk", 2, 3, false);
    struct Case {
        CellPosition cell;
        bool valid;
    } cases[] = {
        {{0, 0, 0}, true},           {{0, 1, 2}, true},
        {{0, 1, kShadowCell}, true}, {{0, 2, 0}, false},
        {{0, 0, 3}, false},          {{1, 0, 0}, false},
        {{-1, 0, 0}, false},         {{0, -1, kShadowCell}, false},
        {{0, 0, -2}, false},
    };
    // A position is (sequence, frame, view), with kShadowCell as the view naming the frame's
    // shadow. With 2 frames and 3 views, frame 2, view 3, sequence 1, a negative frame and any
    // other negative view are all invalid.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.cell.sequence << "," << k.cell.frame << "," << k.cell.view);
        EXPECT_EQ(cellPositionValid(c, k.cell), k.valid);
        // viewAt and shadowAt each answer only their own kind of valid cell and return null
        // otherwise.
        EXPECT_EQ(viewAt(c, k.cell) != nullptr, k.valid && k.cell.view != kShadowCell);
        EXPECT_EQ(shadowAt(c, k.cell) != nullptr, k.valid && k.cell.view == kShadowCell);
    }
    // A bitmap deleted on a bitmap page: the kept position shows nothing, never a freed one.
    const CellPosition kept{0, 1, 2};
    CollectionBitmap* shown = cellBitmap(c, kept);
    ASSERT_NE(shown, nullptr);
    // The position stays valid after its bitmap is deleted, but it now reads as no bitmap.
    deleteBitmaps(c, {shown});
    EXPECT_TRUE(cellPositionValid(c, kept));
    EXPECT_EQ(cellBitmap(c, kept), nullptr);
    // Fewer frames: the position is gone; the viewer's rule wraps it back into range.
    std::string error;
    // Shrinking to one frame drops frame 1, so the kept position goes out of range and reads as no
    // bitmap.
    ASSERT_EQ(setFrameCount(c, *c.sequences[0], 1, error), FieldChange::Changed);
    EXPECT_FALSE(cellPositionValid(c, kept));
    EXPECT_EQ(cellBitmap(c, kept), nullptr);
    CellPosition wrapped{0, 5, -4};
    // Each index wraps modulo its count: frame 5 of 1 is 0, and view −4 of 3 is 2, with −4 taken
    // as an ordinary view index.
    ASSERT_TRUE(wrapCellPosition(c, wrapped));
    EXPECT_EQ(wrapped, (CellPosition{0, 0, 2}));
    // The sequence deleted: nothing to wrap to.
    deleteSequences(c, {0});
    // With no sequence left there is no range to wrap into.
    EXPECT_FALSE(wrapCellPosition(c, wrapped));
    EXPECT_FALSE(cellPositionValid(c, {0, 0, 0}));
    struct Wrap {
        int value, count, wrapped;
    } wraps[] = {{-1, 3, 2}, {3, 3, 0}, {-7, 3, 2}, {5, 0, 0}, {2, 3, 2}};
    // wrapIndex is a floor modulo: −7 of 3 is 2 (−7 = −3 · 3 + 2), −1 is 2, and a count of 0 gives
    // 0.
    for (const Wrap& w : wraps)
        EXPECT_EQ(wrapIndex(w.value, w.count), w.wrapped) << w.value << " % " << w.count;
}

TEST(SequenceList, NewDuplicateRenameDeleteMove) {
    Collection c;
    std::string error;
    ASSERT_EQ(addNewSequence(c, error), 0);
    const Sequence& fresh = *c.sequences[0];
    // A fresh sequence's defaults: one frame, one view, and a half-width of 20 pixels in 16.16.
    EXPECT_EQ(fresh.name, "New Sequence");
    EXPECT_EQ(fresh.frames.size(), 1u);
    EXPECT_EQ(fresh.header.viewCount, 1);
    EXPECT_EQ(fresh.header.halfWidth, 20 << 16);
    Sequence* walk = makeSequence(c, std::string(60, 'w'), 2, 3, false);
    makeSequence(c, "idle", 1, 1, false);
    // Duplicate: right after its source, "copy" appended and cut at 63 characters, a copy
    // that goes its own way.
    ASSERT_EQ(duplicateSequence(c, 1, error), 2);
    Sequence& copy = *c.sequences[2];
    EXPECT_EQ(copy.name, std::string(60, 'w') + " co");
    EXPECT_EQ(c.sequences[3]->name, "idle");
    // The copy shares bitmap pointers with its source but has its own records and extents, so
    // editing the copy's regX leaves the source's 2.
    EXPECT_EQ(copy.frames[1].views[2].bitmap, walk->frames[1].views[2].bitmap);
    EXPECT_EQ(copy.frames[1].views[2].record.regY, 4);
    EXPECT_EQ(copy.extents.maxRegX, walk->extents.maxRegX);
    copy.frames[0].views[0].record.regX = 99;
    EXPECT_EQ(walk->frames[0].views[0].record.regX, 2);
    // An out-of-range index is refused with −1.
    EXPECT_EQ(duplicateSequence(c, 9, error), -1);

    struct Rename {
        std::string name;
        std::string stored;
        bool changed;
    } renames[] = {
        {"run", "run", true},
        {"run", "run", false},
        {std::string(70, 'r'), std::string(63, 'r'), true},
        {std::string("ab\0cd", 5), "ab", true},
    };
    // Renaming to the current name reports no change. Names are cut at 63 characters and at an
    // embedded NUL, so "ab\0cd" is stored as "ab".
    for (const Rename& r : renames) {
        EXPECT_EQ(renameSequence(copy, r.name), r.changed) << r.stored;
        EXPECT_EQ(copy.name, r.stored);
    }
    // Sequences: 0 New Sequence, 1 www, 2 ab, 3 idle.
    IndexMap moved = moveSequenceTo(c, 3, 0);
    EXPECT_EQ(moved, (IndexMap{1, 2, 3, 0}));
    // A move to the same place, or past the end, returns an empty map.
    EXPECT_TRUE(moveSequenceTo(c, 0, 0).empty());
    EXPECT_TRUE(moveSequenceTo(c, 0, 5).empty());
    // From [idle, New Sequence, www, ab], deleting 1 and 3 maps them to −1 and closes the gaps:
    // idle stays 0 and www becomes 1.
    IndexMap deleted = deleteSequences(c, {1, 3});
    EXPECT_EQ(deleted, (IndexMap{0, -1, 1, -1}));
    EXPECT_EQ(c.sequences[1]->name, std::string(60, 'w'));
    EXPECT_EQ(sequenceOpenMessage(*c.sequences[0]),
              "The sequence \"idle\" is currently open. Please close it before deleting.");
    // The question is singular for one sequence and plural for more.
    EXPECT_EQ(deleteSequencesQuestion(1), "Are you sure you want to remove the selected sequence?");
    EXPECT_EQ(deleteSequencesQuestion(2),
              "Are you sure you want to remove the selected sequences?");
}

TEST(SequenceFields, SixteenBitFieldsRefuseWhatDoesNotFit) {
    Collection c;
    Sequence* s = makeSequence(c, "walk", 1, 1, false);
    struct Case {
        SequenceField field;
        int64_t value;
        FieldChange change;
        uint16_t stored;
    } cases[] = {
        {SequenceField::TicksPerFrame, 4, FieldChange::Changed, 4},
        {SequenceField::TicksPerFrame, 4, FieldChange::Unchanged, 4},
        {SequenceField::TicksPerFrame, 70000, FieldChange::Refused, 4}, // never 4464
        {SequenceField::KeyFrame, 65535, FieldChange::Changed, 65535},
        {SequenceField::KeyFrame, 65536, FieldChange::Refused, 65535},
        {SequenceField::LoopFrame, -1, FieldChange::Refused, 0},
        {SequenceField::TransferPeriod, 0, FieldChange::Unchanged, 0},
        {SequenceField::TransferPeriod, 30, FieldChange::Changed, 30},
    };
    // Each field is 16-bit unsigned. A value outside 0..65535 is refused with an error and the
    // stored value is kept, never wrapped (70000 would wrap to 4464). Setting the current value
    // reports Unchanged with no error.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        std::string error;
        EXPECT_EQ(setSequenceField(*s, k.field, k.value, error), k.change);
        EXPECT_EQ(sequenceField(*s, k.field), k.stored);
        EXPECT_EQ(error.empty(), k.change != FieldChange::Refused);
    }
    std::string error;
    // The refusal message quotes the field's label and its range.
    setSequenceField(*s, SequenceField::TicksPerFrame, 70000, error);
    EXPECT_EQ(error, "\"Ticks per Frame:\" must be a number from 0 to 65535.");

    struct Mode {
        int choice;
        bool changed;
        uint16_t stored;
    } modes[] = {{1, true, 1},  {1, false, 1},  {3, true, 5}, {5, true, 7},
                 {6, false, 7}, {-1, false, 7}, {0, true, 0}};
    // setTransferModeChoice takes an index into kTransferModeChoices and stores that choice's
    // mode: choice 3 stores 5 and choice 5 stores 7. Choices 6 and −1 are out of range and change
    // nothing, and picking the current choice reports false.
    for (const Mode& m : modes) {
        EXPECT_EQ(setTransferModeChoice(*s, m.choice), m.changed) << m.choice;
        EXPECT_EQ(s->header.transferMode, m.stored);
    }
    // transferModeChoice maps back from a stored mode: mode 6 is choice 4, and mode 3 belongs to
    // no choice, giving −1.
    EXPECT_EQ(transferModeChoice(6), 4);
    EXPECT_EQ(transferModeChoice(3), -1);
    EXPECT_STREQ(kTransferModeChoices[4].label, "Disappearing");

    struct Sound {
        std::string text;
        uint32_t id;
        std::string shown;
    } sounds[] = {
        {"", 0xFFFFFFFF, ""},
        {"ab", makeTagCode("ab  "), "ab"},
        {"abcd", makeTagCode("abcd"), "abcd"},
        {"abcdef", makeTagCode("abcd"), "abcd"},
        {"a b", makeTagCode("a b "), "a b"},
    };
    // Sound tags are four characters: shorter text is padded with spaces, longer text is cut at
    // four, and the shown text drops the padding ("a b " shows as "a b"). Empty text maps to the
    // all-ones id, which shows as empty.
    for (const Sound& k : sounds) {
        EXPECT_EQ(soundTagFromText(k.text), k.id) << k.text;
        EXPECT_EQ(soundTagText(k.id), k.shown) << k.text;
    }
}

TEST(SequenceFrames, ResizingKeepsCellsAndGivesNewOnesDefaults) {
    Collection c;
    Sequence* s = makeSequence(c, "walk", 2, 2, false);
    // A non-default half-width of 7 and upper edge of 9, so the new cells' defaults can be seen to
    // come from them.
    s->header.halfWidth = 7 << 16;
    s->header.upperEdge = 9 << 16;
    const FrameViewRecord kept = s->frames[1].views[1].record;
    CollectionBitmap* keptBitmap = s->frames[1].views[1].bitmap;
    std::string error;
    ASSERT_EQ(setFrameCount(c, *s, 3, error), FieldChange::Changed);
    ASSERT_EQ(setViewCount(c, *s, 3, error), FieldChange::Changed);
    EXPECT_EQ(s->header.frameCount, 3);
    EXPECT_EQ(s->header.viewCount, 3);
    // The kept cell is unchanged byte for byte, bitmap pointer included.
    EXPECT_EQ(s->frames[1].views[1].bitmap, keptBitmap);
    EXPECT_EQ(std::memcmp(&s->frames[1].views[1].record, &kept, sizeof kept), 0);
    // New cells, whether from new frames, new views or both, have no bitmap and take registration
    // (halfWidth, upperEdge) in whole pixels, here (7, 9), with carried[1] set to 65535.
    for (const CellPosition& cell : std::vector<CellPosition>{{0, 2, 0}, {0, 0, 2}, {0, 2, 2}}) {
        const FrameView& view = *viewAt(c, cell);
        EXPECT_EQ(view.bitmap, nullptr);
        EXPECT_EQ(view.record.regX, 7);
        EXPECT_EQ(view.record.regY, 9);
        EXPECT_EQ(view.record.carried[1], 65535);
    }
    // A new frame's shadow has no bitmap and records kNoIndex as its bitmap index.
    EXPECT_EQ(s->frames[2].shadow.bitmap, nullptr);
    EXPECT_EQ(s->frames[2].shadow.record.bitmapIndex, kNoIndex);
    // Below 1 keeps one; the saved file has the counts.
    ASSERT_EQ(setFrameCount(c, *s, 0, error), FieldChange::Changed);
    EXPECT_EQ(s->frames.size(), 1u);
    // −5 also clamps to one frame, which is already the count, so nothing changes.
    EXPECT_EQ(setFrameCount(c, *s, -5, error), FieldChange::Unchanged);
    ASSERT_EQ(setViewCount(c, *s, 0, error), FieldChange::Changed);
    EXPECT_EQ(s->frames[0].views.size(), 1u);
    std::vector<uint8_t> bytes = encoded(c);
    Collection back;
    // Decoding the saved bytes gives back the same one-frame, one-view shape.
    ASSERT_TRUE(decodeCollection(bytes.data(), bytes.size(), "t", 6, true, back, error)) << error;
    EXPECT_EQ(back.sequences[0]->frames.size(), 1u);
    EXPECT_EQ(back.sequences[0]->header.viewCount, 1);
}

TEST(SequenceFrames, FramesTimesViewsAreCappedSoTheCollectionCanBeWritten) {
    Collection c;
    Sequence* big = makeSequence(c, "big", 1, 1, false);
    Sequence* s = makeSequence(c, "walk", 1, 8, true);
    std::string error;
    // big takes 1000 frames of 1 view; walk's 8 views leave (65534 - 1000) / 8 frames.
    ASSERT_EQ(setFrameCount(c, *big, 1000, error), FieldChange::Changed) << error;
    // (65534 − 1000) / 8 = 64534 / 8 = 8066, truncated; with one frame, all 64534 remaining slots
    // can be views.
    EXPECT_EQ(maxFrameCount(c, *s, 8), (65534 - 1000) / 8);
    EXPECT_EQ(maxViewCount(c, *s, 1), 65534 - 1000);
    struct Case {
        bool frames;
        int64_t value;
        FieldChange change;
    } cases[] = {
        {true, 8066, FieldChange::Changed}, // 64528 + 1000 views: fits
        {true, 8067, FieldChange::Refused},
        {true, 70000, FieldChange::Refused}, // never wrapped to 4464
        {false, 9, FieldChange::Refused},    // 8066 x 9 views do not fit
        {true, 2, FieldChange::Changed},
        {false, 9, FieldChange::Changed},
        {false, 70000, FieldChange::Refused},
    };
    // 8066 frames x 8 views is 64528 frame views; with big's 1000 that makes 65528, within 65534.
    // 8067 makes 65536 and is refused. After shrinking to 2 frames, 9 views fit.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        const std::vector<uint8_t> before = encoded(c);
        error.clear();
        const FieldChange change =
            k.frames ? setFrameCount(c, *s, k.value, error) : setViewCount(c, *s, k.value, error);
        EXPECT_EQ(change, k.change) << error;
        // A refused count must leave the saved bytes unchanged, and its error names the limit.
        if (change == FieldChange::Refused) {
            EXPECT_EQ(encoded(c), before) << "a refusal changes nothing";
            EXPECT_NE(error.find("65534"), std::string::npos) << error;
        }
    }
    error.clear();
    setFrameCount(c, *s, 8067, error);
    // The limit is worked out for the current view count, 9: 64534 / 9 = 7170.
    EXPECT_EQ(error, "Sequence 'walk' cannot have 8067 frames: with 9 views it can have at most "
                     "7170, as a collection holds at most 65534 frames and 65534 frame views "
                     "in all.");
    // New sequences and duplicates are refused the same way when there is no room left.
    ASSERT_EQ(setFrameCount(c, *s, 7170, error), FieldChange::Changed);
    EXPECT_EQ(duplicateSequence(c, 1, error), -1);
    EXPECT_EQ(c.sequenceCount(), 2);
    // Only 65534 − 65530 = 4 frame views are left for big to grow into, so 64504 frames is
    // refused.
    ASSERT_EQ(setFrameCount(c, *big, 64504, error), FieldChange::Refused);
}

TEST(SequenceMirroring, MirroredViewsFollowTheirSourcesAlways) {
    struct Source {
        int views;
        std::vector<int> sources; // mirrorSource of each view
    } sources[] = {
        {1, {-1}},
        {2, {-1, -1}},
        {3, {-1, -1, 1}},
        {4, {-1, -1, -1, 1}},
        {5, {-1, -1, -1, 2, 1}},
        {8, {-1, -1, -1, -1, -1, 3, 2, 1}},
        {9, {-1, -1, -1, -1, -1, 4, 3, 2, 1}},
    };
    // View v of n mirrors view n − v when n − v < v, and −1 means not mirrored. With 8 views,
    // views 5, 6, 7 mirror 3, 2, 1, and view 4 stays edited.
    for (const Source& k : sources) {
        Collection c;
        Sequence* s = makeSequence(c, "walk", 1, k.views, true);
        for (int v = 0; v < k.views; ++v)
            EXPECT_EQ(mirrorSource(*s, v), k.sources[size_t(v)]) << k.views << " views, " << v;
    }
    Collection c;
    Sequence* s = makeSequence(c, "walk", 2, 8, true);
    // The invariant after every edit: each mirrored view shares its source's bitmap and has the
    // horizontal mirror flag flipped relative to it. Its regX is width − source regX, or the
    // source's regX when there is no bitmap, and its regY matches the source's.
    auto expectMirrors = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const SequenceFrame& frame : s->frames)
            for (int v = 5; v < 8; ++v) {
                const FrameView& view = frame.views[size_t(v)];
                const FrameView& source = frame.views[size_t(8 - v)];
                EXPECT_EQ(view.bitmap, source.bitmap);
                EXPECT_EQ(view.record.flags, source.record.flags ^ kViewMirrorHorizontal);
                const int width = source.bitmap ? source.bitmap->width : 0;
                EXPECT_EQ(view.record.regX,
                          source.bitmap ? width - source.record.regX : source.record.regX);
                EXPECT_EQ(view.record.regY, source.record.regY);
            }
    };
    expectMirrors("made");
    CollectionBitmap* other = solid(c, "other", 31, 5, 40);
    // A drop on a source updates its mirror at once: frame 1's view 5 gets 31 − 5, since its
    // source, view 3, has regX 2 + 3.
    EXPECT_TRUE(assignCellBitmap(c, {0, 1, 3}, other));
    expectMirrors("after a drop");
    EXPECT_EQ(s->frames[1].views[5].record.regX, 31 - 5);
    // The duplicated position counts once, and the mirrored view 6 is not cleared, so only one
    // cell changes.
    EXPECT_EQ(clearCells(c, {{0, 0, 2}, {0, 0, 2}, {0, 0, 6}}), 1) << "view 6 is not edited";
    expectMirrors("after a clear");
    EXPECT_TRUE(copyCell(c, {0, 0, 4}, {0, 1, 1}));
    expectMirrors("after a copy");
    // A bitmap cropped or replaced on a bitmap page changes its width; the pages call
    // rebuildSequences, and a save rebuilds anyway.
    other->width = 20;
    other->pixels.resize(20 * 5 * 2);
    rebuildSequences(c);
    expectMirrors("after a width change");
    // The rebuild a save performs overwrites the stale mirror, so the decoded file matches the
    // corrected value.
    s->frames[0].views[7].record.regX = 1234; // stale
    std::vector<uint8_t> bytes = encoded(c);
    expectMirrors("after a save");
    Collection back;
    std::string error;
    ASSERT_TRUE(decodeCollection(bytes.data(), bytes.size(), "t", 6, true, back, error)) << error;
    EXPECT_EQ(back.sequences[0]->frames[0].views[7].record.regX, s->frames[0].views[7].record.regX);
    // Fewer views: view 4 becomes the mirror of view 2; turning mirroring off keeps the
    // views as they were made and lets them be edited.
    ASSERT_EQ(setViewCount(c, *s, 6, error), FieldChange::Changed);
    EXPECT_EQ(s->editableViews(), 4);
    EXPECT_EQ(s->frames[0].views[4].bitmap, s->frames[0].views[2].bitmap);
    // Turning mirroring off reports a change only once. The mirrored views keep their contents and
    // become editable, so a drop on view 5 is accepted.
    EXPECT_TRUE(setSequenceFlag(*s, kSequenceMirroring, false));
    EXPECT_FALSE(setSequenceFlag(*s, kSequenceMirroring, false));
    EXPECT_TRUE(assignCellBitmap(c, {0, 0, 5}, other));
    // Only NoRotation remains in the flags, since mirroring was cleared above.
    EXPECT_TRUE(setSequenceFlag(*s, kSequenceNoRotation, true));
    EXPECT_EQ(s->header.flags, kSequenceNoRotation);
}

// A crop on a bitmap page keeps the pointer every cell holds, and moves the points of
// edited and mirrored views alike, so that rebuilding the mirrors changes nothing more.
TEST(SequenceMirroring, CropKeepsCellsAndMirrorsInStep) {
    Collection c;
    Sequence* s = makeSequence(c, "walk", 1, 8, true);
    CollectionBitmap* b = s->frames[0].views[2].bitmap;
    // A zero first byte makes a pixel transparent; view 2's bitmap is 12 wide.
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            if (x < 3 || x >= b->width - 1 || y < 2)
                b->pixels[(size_t(y) * b->width + x) * 2] = 0; // margins of 3, 1 and 2
    const CellPosition edited{0, 0, 2}, mirrored{0, 0, 6};
    const int regX = viewAt(c, edited)->record.regX, mirroredX = viewAt(c, mirrored)->record.regX;
    // The crop trims the transparent margins in place, to 12 − 3 − 1 = 8 wide. The edited view's
    // regX moves by the left margin, 3, while the mirrored view, measured from the other side,
    // moves by the right margin, 1.
    ASSERT_EQ(cropBitmap(c, *b), CropOutcome::Cropped);
    EXPECT_EQ(cellBitmap(c, edited), b);
    EXPECT_EQ(cellBitmap(c, mirrored), b);
    EXPECT_EQ(b->width, 12 - 4);
    EXPECT_EQ(viewAt(c, edited)->record.regX, regX - 3);
    EXPECT_EQ(viewAt(c, mirrored)->record.regX, mirroredX - 1);
    // The crop already moved every view in step, so a rebuild changes no saved byte.
    const std::vector<uint8_t> before = encoded(c);
    rebuildSequences(c);
    EXPECT_EQ(encoded(c), before);
}

TEST(SequenceCells, OrdersDropsCopiesAndShadows) {
    Collection c;
    makeSequence(c, "walk", 2, 3, false);
    auto list = [](const std::vector<CellPosition>& cells) {
        std::string text;
        for (const CellPosition& cell : cells)
            text += std::to_string(cell.frame) + std::to_string(cell.view) + " ";
        return text;
    };
    // ViewsThenFrames walks the views of each frame in turn, and FramesThenViews walks the frames
    // of each view; a missing sequence gives an empty list.
    EXPECT_EQ(list(sequenceCells(c, 0, AssignOrder::ViewsThenFrames)), "00 01 02 10 11 12 ");
    EXPECT_EQ(list(sequenceCells(c, 0, AssignOrder::FramesThenViews)), "00 10 01 11 02 12 ");
    EXPECT_TRUE(sequenceCells(c, 1, AssignOrder::FramesThenViews).empty());

    // The first bitmap makeSequence added: frame 0, view 0's paletted one.
    CollectionBitmap* bitmap = c.bitmaps[0].get();
    CollectionBitmap* shadow = c.sequences[0]->frames[0].shadow.bitmap;
    CollectionBitmap stranger;
    struct Drop {
        CellPosition cell;
        CollectionBitmap* bitmap;
        bool accepted;
    } drops[] = {
        {{0, 1, 2}, bitmap, true},
        {{0, 1, 2}, bitmap, false}, // already shown: no change
        {{0, 1, kShadowCell}, shadow, true},
        {{0, 1, kShadowCell}, bitmap, false}, // a bitmap on a shadow cell
        {{0, 1, 0}, shadow, false},           // a shadow on a view cell
        {{0, 2, 0}, bitmap, false},           // no such frame
        {{0, 0, 0}, &stranger, false},        // not a bitmap of the collection
        {{0, 0, 0}, nullptr, false},
    };
    // A drop is accepted only when it changes a valid cell and the bitmap belongs to this
    // collection and suits the cell. The greyscale shadow is refused on a view cell, a view bitmap
    // is refused on a shadow cell, and re-dropping the bitmap already shown reports false.
    for (const Drop& d : drops) {
        SCOPED_TRACE(list({d.cell}));
        EXPECT_EQ(assignCellBitmap(c, d.cell, d.bitmap), d.accepted);
        if (d.accepted) {
            EXPECT_EQ(cellBitmap(c, d.cell), d.bitmap);
        }
    }
    // A cell dropped on a cell: bitmap, flags, points; shadows: bitmap, flags, offsets.
    FrameView& from = *viewAt(c, {0, 0, 1});
    from.record.flags = kViewMirrorVertical;
    from.record.carried[0] = 77;
    // A view copy carries the bitmap, flags and registration; carried fields stay the
    // destination's own.
    ASSERT_TRUE(copyCell(c, {0, 0, 1}, {0, 1, 0}));
    const FrameView& to = *viewAt(c, {0, 1, 0});
    EXPECT_EQ(to.bitmap, from.bitmap);
    EXPECT_EQ(to.record.flags, kViewMirrorVertical);
    EXPECT_EQ(to.record.regX, from.record.regX);
    EXPECT_EQ(to.record.regY, from.record.regY);
    EXPECT_EQ(to.record.carried[0], 0) << "only the cell's own fields travel";
    // Repeating the copy changes nothing and reports false, and a view cell cannot be copied onto
    // a shadow cell.
    EXPECT_FALSE(copyCell(c, {0, 0, 1}, {0, 1, 0}));
    EXPECT_FALSE(copyCell(c, {0, 0, 1}, {0, 1, kShadowCell}));
    FrameShadow& sourceShadow = *shadowAt(c, {0, 0, kShadowCell});
    sourceShadow.record.offsetX = 5;
    sourceShadow.record.flags = kShadowLight;
    // A shadow copy carries bitmap, flags and offsets.
    ASSERT_TRUE(copyCell(c, {0, 0, kShadowCell}, {0, 1, kShadowCell}));
    EXPECT_EQ(shadowAt(c, {0, 1, kShadowCell})->record.offsetX, 5);
    EXPECT_EQ(shadowAt(c, {0, 1, kShadowCell})->record.flags, kShadowLight);
    // The Delete key.
    EXPECT_EQ(clearCells(c, {{0, 0, 0}, {0, 0, kShadowCell}, {0, 9, 9}}), 2);
    EXPECT_EQ(cellBitmap(c, {0, 0, 0}), nullptr);
    EXPECT_EQ(cellBitmap(c, {0, 0, kShadowCell}), nullptr);
    std::vector<uint8_t> bytes = encoded(c);
    Collection back;
    std::string error;
    // The cleared cell stays empty through a save and load.
    ASSERT_TRUE(decodeCollection(bytes.data(), bytes.size(), "t", 6, true, back, error));
    EXPECT_EQ(back.sequences[0]->frames[0].views[0].bitmap, nullptr);

    // "Selected Shadow": exactly one shadow cell that shows a bitmap.
    struct Menu {
        std::vector<CellPosition> selection;
        bool enabled;
    } menus[] = {
        {{{0, 1, kShadowCell}}, true},
        {{{0, 0, kShadowCell}}, false}, // cleared above
        {{{0, 1, 0}}, false},
        {{{0, 1, kShadowCell}, {0, 1, kShadowCell}}, false},
        {{}, false},
    };
    // The menu is enabled only for a single selected shadow cell that shows a bitmap; the same
    // cell listed twice counts as two.
    for (const Menu& m : menus)
        EXPECT_EQ(shadowMenuEnabled(c, m.selection), m.enabled) << list(m.selection);
    const CellPosition cell{0, 1, kShadowCell};
    const uint32_t start = shadowAt(c, cell)->record.flags;
    struct Flip {
        uint32_t flag;
        uint32_t after;
    } flips[] = {{kShadowFlipHorizontal, start ^ 2},
                 {kShadowFlipVertical, start ^ 6},
                 {kShadowLight, start ^ 7},
                 {kShadowFlipHorizontal, start ^ 5}};
    // start already includes kShadowLight, copied from the source shadow above. Each toggle flips
    // one bit, and the expected XORs show horizontal as 2, vertical as 4 and light as 1.
    for (const Flip& f : flips) {
        EXPECT_TRUE(toggleShadowFlag(c, cell, f.flag));
        EXPECT_EQ(shadowAt(c, cell)->record.flags, f.after);
    }
    // 8 is not a shadow flag, and a view cell has no shadow flags, so both toggles are refused.
    EXPECT_FALSE(toggleShadowFlag(c, cell, 8));
    EXPECT_FALSE(toggleShadowFlag(c, {0, 1, 0}, kShadowLight));
    // After the four toggles the light bit is off (start ^ 5 clears it), so the menu reads not
    // set.
    EXPECT_EQ(lightShadowMenuText(*shadowAt(c, cell)), "Toggle Shadow is Light (not set)");
    toggleShadowFlag(c, cell, kShadowLight);
    EXPECT_EQ(lightShadowMenuText(*shadowAt(c, cell)), "Toggle Shadow is Light (set)");
}

TEST(SequenceTexts, HeadingsTitlesAndPlateNames) {
    Collection c;
    Sequence* s = makeSequence(c, "walk", 1, 8, true);
    struct Angle {
        int view, views;
        std::string text;
    } angles[] = {
        {0, 8, "0\xA1"}, {1, 8, "45\xA1"}, {7, 8, "315\xA1"}, {1, 3, "120\xA1"}, {2, 7, "102\xA1"}};
    // The angle is view × 360 / views, truncated: view 2 of 7 is 720 / 7 = 102.
    for (const Angle& a : angles)
        EXPECT_EQ(viewAngleText(a.view, a.views), a.text);
    // Frame 3 and view 2 of 8 views, which is 2 · 360 / 8 = 90.
    EXPECT_EQ(viewerTitle(*s, 3, 2), "walk (Frame 3 @ 90\xA1)");
    EXPECT_EQ(frameChoiceText(12), "Frame 12");
    EXPECT_EQ(sequencePlateName(*s, false), "walk plate");
    EXPECT_EQ(sequencePlateName(*s, true), "walk alpha plate");
}

// Paletted images numbered by an index of the collection's palette, written as BMP files.
struct ImageFiles {
    TempFolder folder{"seqimport"};
    std::array<uint8_t, 768> palette{};
    // Writes count paletted BMPs named by prefix and a two-digit number, with widths cycling 4, 5,
    // 6 and pixels filled with index 10 + i, so each file can be told apart after import.
    std::vector<std::string> write(int count, const std::string& prefix, int width = 4) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            Image image = Image::make(uint32_t(width + i % 3), 3, PixelFormat::Paletted);
            // The caller sets palette first; the tests copy the collection's palette so that the
            // colours fit without a question.
            image.palette = palette;
            image.paletteCount = 256;
            std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(10 + i));
            image.pixels[0] = 0; // one transparent pixel
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.bmp", prefix.c_str(), i);
            std::string error;
            EXPECT_TRUE(writeImageFile(folder / name, image, error)) << error;
            paths.push_back(folder / name);
        }
        return paths;
    }
    // Writes greyscale PNGs of value + i, one per requested size; they serve as alpha masks and as
    // an image the bitmap import refuses.
    std::vector<std::string> writeGrey(const std::vector<std::pair<int, int>>& sizes, uint8_t value,
                                       const std::string& prefix = "alpha") {
        std::vector<std::string> paths;
        for (size_t i = 0; i < sizes.size(); ++i) {
            Image image = Image::make(uint32_t(sizes[i].first), uint32_t(sizes[i].second),
                                      PixelFormat::Greyscale);
            std::fill(image.pixels.begin(), image.pixels.end(), uint8_t(value + i));
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.png", prefix.c_str(), int(i));
            std::string error;
            EXPECT_TRUE(writeImageFile(folder / name, image, error)) << error;
            paths.push_back(folder / name);
        }
        return paths;
    }
};

// The example: 3 frames of 8 views with mirroring edit 5 views; 15 files.
TEST(SequenceImport, BitmapsInBothOrders) {
    for (AssignOrder order : {AssignOrder::ViewsThenFrames, AssignOrder::FramesThenViews}) {
        SCOPED_TRACE(order == AssignOrder::ViewsThenFrames ? "views, then frames"
                                                           : "frames, then views");
        Collection c;
        distinctPalette(c);
        std::string error;
        ASSERT_EQ(addNewSequence(c, error), 0);
        Sequence& s = *c.sequences[0];
        setSequenceFlag(s, kSequenceMirroring, true);
        ASSERT_EQ(setFrameCount(c, s, 3, error), FieldChange::Changed);
        ASSERT_EQ(setViewCount(c, s, 8, error), FieldChange::Changed);
        ImageFiles files;
        files.palette = c.palette;
        std::vector<std::string> paths = files.write(15, "b");
        std::reverse(paths.begin(), paths.end()); // paired in the byte order of the paths
        std::vector<CollectionBitmap*> added;
        // No question callback is passed, because these images already use the collection's
        // palette.
        ASSERT_TRUE(importSequenceBitmaps(c, 0, paths, order, false, nullptr, added, error))
            << error;
        ASSERT_EQ(added.size(), 15u);
        EXPECT_EQ(c.palette, files.palette) << "the palette fitted as it was";
        for (int f = 0; f < 3; ++f)
            for (int v = 0; v < 5; ++v) {
                // The k-th file by path goes to cell (f, v) in the chosen order: frame 2, view 1
                // takes b11 in views-then-frames order and b05 in frames-then-views order.
                const int k = order == AssignOrder::ViewsThenFrames ? f * 5 + v : v * 3 + f;
                char name[8];
                std::snprintf(name, sizeof name, "b%02d", k);
                ASSERT_NE(s.frames[size_t(f)].views[size_t(v)].bitmap, nullptr);
                EXPECT_EQ(s.frames[size_t(f)].views[size_t(v)].bitmap->name, name);
            }
        // Views 5, 6, 7 mirror 3, 2, 1, with x = width - x.
        const FrameView& mirrored = s.frames[2].views[6];
        EXPECT_EQ(mirrored.bitmap, s.frames[2].views[2].bitmap);
        // Source view 2 was made by setViewCount with the default regX 20, taken from the 20-pixel
        // half-width, so the mirror's regX is width − 20.
        EXPECT_EQ(mirrored.record.regX, mirrored.bitmap->width - 20);
        EXPECT_EQ(mirrored.record.flags & kViewMirrorHorizontal, kViewMirrorHorizontal);
        // Extents are recomputed after the import.
        EXPECT_GT(s.extents.maxRight, 0);
    }
}

TEST(SequenceImport, RefusalsChangeNothing) {
    Collection c;
    distinctPalette(c);
    makeSequence(c, "walk", 3, 8, true); // 15 edited cells
    ImageFiles files;
    files.palette = c.palette;
    const std::vector<std::string> fifteen = files.write(15, "b");
    std::vector<std::string> fourteen(fifteen.begin(), fifteen.end() - 1);
    std::vector<std::string> withGrey = fourteen;
    // Fourteen paletted files and one greyscale file.
    withGrey.push_back(files.writeGrey({{4, 3}}, 5)[0]);
    // Colours that do not fit the full palette, in a file whose path sorts last.
    for (int i = 0; i < 768; ++i)
        files.palette[size_t(i)] = uint8_t(i * 7 + 3);
    std::vector<std::string> clashing = fourteen;
    // Written after the palette change, and named with prefix z so that it sorts last.
    clashing.push_back(files.write(1, "z")[0]);
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string error; // a prefix of the message
        size_t added;      // bitmaps left in the collection, unassigned
    } cases[] = {
        {"too few", fourteen, "14 bitmaps were selected, expected 15", 0},
        {"not paletted", withGrey, "'alpha00.png': The image is not 8-bit paletted.", 0},
        {"missing", {fourteen.begin(), fourteen.end() - 1}, "13 bitmaps were selected", 0},
        // The user's "no" to the palette question was the message: none after it.
        {"declined colours", clashing, "", 14},
    };
    // Each case must leave the cells as they were. A declined colour question leaves the 14
    // bitmaps imported before it in the collection, but shown by no cell.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> before = encoded(c);
        const int bitmaps = c.bitmapCount();
        std::vector<CollectionBitmap*> added;
        std::string error;
        // Declines every palette question.
        auto decline = [](const std::string&) { return false; };
        EXPECT_FALSE(importSequenceBitmaps(c, 0, k.paths, AssignOrder::ViewsThenFrames, false,
                                           decline, added, error));
        // rfind(prefix, 0) == 0 checks that the error starts with the expected text.
        EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
        EXPECT_EQ(error.empty(), k.error.empty()) << error;
        EXPECT_EQ(added.size(), k.added);
        EXPECT_EQ(c.bitmapCount(), bitmaps + int(k.added));
        if (k.added == 0) {
            EXPECT_EQ(encoded(c), before);
        } else {
            // The imported bitmaps stay, shown by no cell; the cells are as they were.
            c.markUsedBitmaps();
            for (CollectionBitmap* b : added)
                EXPECT_EQ(b->used, 0u);
            deleteBitmaps(c, added);
            EXPECT_EQ(encoded(c), before);
        }
    }
    std::vector<CollectionBitmap*> added;
    std::string error;
    // The collection has no sequence 4.
    EXPECT_FALSE(importSequenceBitmaps(c, 4, fifteen, AssignOrder::ViewsThenFrames, false, nullptr,
                                       added, error));
}

TEST(SequenceImport, PlateIsCountedBeforeAnythingChanges) {
    // A plate of 6 bitmaps, 3 per band, made from another collection.
    Collection source;
    distinctPalette(source);
    std::vector<const CollectionBitmap*> cells;
    for (int i = 0; i < 6; ++i)
        cells.push_back(solid(source, "s" + std::to_string(i), 3 + i, 2 + i % 2, uint8_t(30 + i)));
    TempFolder folder("seqplate");
    std::string error;
    // Plates of 3 cells per band: six cells make two full bands, and five leave the second band
    // short.
    ASSERT_TRUE(exportPlate(source, cells, folder / "six.png", false, 3, error)) << error;
    ASSERT_TRUE(exportPlate(source, {cells.begin(), cells.begin() + 5}, folder / "five.png", false,
                            3, error))
        << error;

    struct Case {
        const char* plate;
        int frames, views;
        bool accepted;
        std::string error;
    } cases[] = {
        {"six.png", 2, 3, true, ""},
        {"six.png", 3, 3, false,
         "Invalid number of images in plate. It must contain exactly 9 images."},
        {"five.png", 2, 3, false,
         "Invalid number of images in plate. It must contain exactly 6 images."},
        {"missing.png", 2, 3, false,
         "'missing.png': The file is not of the right format.\nThe file could not be opened (No "
         "such file or directory)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.plate) + " into " + std::to_string(k.frames) + " x " +
                     std::to_string(k.views));
        Collection c;
        // A palette in use whose entries from 200 on repeat entry 199: the plate's colours
        // there go into those free slots, so a successful import changes the palette.
        c.palette = source.palette;
        for (size_t i = 200; i < 256; ++i)
            std::copy_n(&c.palette[199 * 3], 3, &c.palette[i * 3]);
        // A bitmap already in the collection, so that the palette counts as in use.
        solid(c, "first", 2, 2, 3);
        makeSequence(c, "walk", k.frames, k.views, false);
        // All edited cells start empty.
        clearCells(c, sequenceCells(c, 0, AssignOrder::ViewsThenFrames));
        const std::vector<uint8_t> before = encoded(c);
        const auto palette = c.palette;
        std::vector<CollectionBitmap*> added;
        error.clear();
        // The plate's image count must equal frames × views before any bitmap is added or any
        // colour merged: 6 for 2 x 3, 9 for 3 x 3.
        EXPECT_EQ(importSequencePlate(c, 0, folder / k.plate, added, error), k.accepted) << error;
        // Success leaves error empty.
        EXPECT_EQ(error, k.error);
        if (!k.accepted) {
            EXPECT_TRUE(added.empty());
            EXPECT_EQ(c.palette, palette);
            EXPECT_EQ(encoded(c), before) << "no new bitmaps, the palette unchanged";
            continue;
        }
        ASSERT_EQ(added.size(), 6u);
        EXPECT_NE(c.palette, palette) << "the plate's colours were merged in";
        // Plate images go to the cells in views-then-frames order, (k / 3, k % 3), keeping each
        // source bitmap's size and its index 30 + k.
        for (int k2 = 0; k2 < 6; ++k2) {
            const CollectionBitmap* b = cellBitmap(c, {0, k2 / 3, k2 % 3});
            ASSERT_EQ(b, added[size_t(k2)]);
            EXPECT_EQ(b->width, cells[size_t(k2)]->width);
            EXPECT_EQ(b->height, cells[size_t(k2)]->height);
            EXPECT_EQ(b->pixels[1], 30 + k2);
        }
    }
}

TEST(SequenceAlphas, EveryCellMustShowABitmapAndEveryFileMustFit) {
    Collection c;
    distinctPalette(c);
    makeSequence(c, "walk", 2, 2, false); // bitmaps 10 x 8 (view 0) and 11 x 8 (view 1)
    ImageFiles files;
    // The sizes, in views-then-frames order, match the cells' bitmaps.
    const auto sizes = std::vector<std::pair<int, int>>{{10, 8}, {11, 8}, {10, 8}, {11, 8}};
    const std::vector<std::string> fit = files.writeGrey(sizes, 100);
    std::vector<std::string> wrongSize = fit;
    wrongSize[3] = files.writeGrey({{5, 5}}, 1, "small")[0];
    // Sorting puts small00.png last, pairing it with frame 1, view 1's 11 x 8 bitmap.
    std::sort(wrongSize.begin(), wrongSize.end());
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        AssignOrder order;
        std::string error;
    } cases[] = {
        {"three files",
         {fit.begin(), fit.begin() + 3},
         AssignOrder::ViewsThenFrames,
         "3 bitmaps were selected, expected 4"},
        {"frames then views pairs 11 wide with 10 wide", fit, AssignOrder::FramesThenViews,
         "'alpha01.png': The alpha mask must have the same dimensions as the image. Found: 11 "
         "x 8. Expected: 10 x 8."},
        {"the last file is too small", wrongSize, AssignOrder::ViewsThenFrames,
         "'small00.png': The alpha mask must have the same dimensions as the image. Found: 5 x "
         "5. Expected: 11 x 8."},
    };
    // Every refusal leaves the saved bytes unchanged and reports the first file that does not fit.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> before = encoded(c);
        std::string error;
        EXPECT_FALSE(replaceSequenceAlphas(c, 0, k.paths, k.order, error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(encoded(c), before);
    }
    std::string error;
    ASSERT_TRUE(replaceSequenceAlphas(c, 0, fit, AssignOrder::ViewsThenFrames, error)) << error;
    // Each grey value becomes its pixel's first byte, 100 + k for the k-th file, and the bitmap
    // gains kBitmap16Bit.
    for (int k = 0; k < 4; ++k) {
        const CollectionBitmap* b = cellBitmap(c, {0, k / 2, k % 2});
        EXPECT_EQ(b->pixels[0], 100 + k);
        EXPECT_TRUE(b->flags & kBitmap16Bit);
    }
    // From a plate: the alpha plate exported from the same cells comes back as it went.
    const std::vector<const CollectionBitmap*> cells = sequencePlateBitmaps(*c.sequences[0]);
    ASSERT_TRUE(
        exportSequencePlate(c, *c.sequences[0], files.folder / "alpha plate.png", true, error))
        << error;
    for (const CollectionBitmap* b : cells)
        const_cast<CollectionBitmap*>(b)->pixels[0] = 255;
    ASSERT_TRUE(replaceSequenceAlphasFromPlate(c, 0, files.folder / "alpha plate.png", error))
        << error;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(cells[size_t(k)]->pixels[0], 100 + k);
    // A cell without a bitmap refuses both, before any file is looked at.
    clearCells(c, {{0, 1, 1}});
    EXPECT_FALSE(replaceSequenceAlphas(c, 0, fit, AssignOrder::ViewsThenFrames, error));
    EXPECT_EQ(error, "In order to replace alphas, every bitmap must be assigned.");
    EXPECT_FALSE(replaceSequenceAlphasFromPlate(c, 0, files.folder / "alpha plate.png", error));
    EXPECT_EQ(error, "In order to replace alphas, every bitmap must be assigned.");
}

TEST(SequenceExport, FileListsAndFilesImageMagickReads) {
    Collection c;
    distinctPalette(c);
    Sequence* s = makeSequence(c, "walk", 2, 4, true); // 3 edited views
    clearCells(c, {{0, 1, 1}});
    std::string names;
    // Only edited cells that show a bitmap get a file, named by frame and view with two digits;
    // frame 1's cleared view 1 has none.
    for (const SequenceExportFile& f : sequenceExportFiles(*s, false, ".png"))
        names += f.fileName + "|";
    EXPECT_EQ(names, "Frame #00, view #00.png|Frame #00, view #01.png|Frame #00, view #02.png|"
                     "Frame #01, view #00.png|Frame #01, view #02.png|");
    const auto alphas = sequenceExportFiles(*s, true, ".bmp");
    ASSERT_EQ(alphas.size(), 5u);
    // Alpha files add " alpha" before the extension and point at the same bitmap.
    EXPECT_EQ(alphas[4].fileName, "Frame #01, view #02 alpha.bmp");
    EXPECT_EQ(alphas[4].bitmap, s->frames[1].views[2].bitmap);
    // The plate keeps a slot for each of the 2 x 3 edited cells, with null for the empty one.
    const auto plate = sequencePlateBitmaps(*s);
    ASSERT_EQ(plate.size(), 6u);
    EXPECT_EQ(plate[4], nullptr) << "an empty cell keeps its place";

    TempFolder folder("seqexport");
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(exportSequenceBitmaps(c, *s, folder / "out", false, ".png", written, error))
        << error;
    ASSERT_EQ(written.size(), 5u);
    ASSERT_TRUE(exportSequencePlate(c, *s, folder / "plate.png", false, error)) << error;
    Image image;
    ASSERT_TRUE(readImageFile(folder / "plate.png", image, error)) << error;
    // Three cells per band (view widths 10, 11, 12, each + 3), two bands of 8 + 3 rows.
    EXPECT_EQ(image.width, 2u + 13 + 14 + 15);
    // 2 + 13 + 14 + 15 = 44 wide by 2 + 11 + 11 = 24 high.
    EXPECT_EQ(image.height, 2u + 11 + 11);
    // Runs only when ImageMagick's identify is present: the fifth file is frame 1, view 2, which
    // is 12 x 8.
    if (test::haveImageMagick()) {
        const test::CommandResult info =
            test::runCommand("identify -format '%w %h' '" + written[4] + "'");
        EXPECT_EQ(info.output, "12 8");
    }
    clearCells(c, sequenceCells(c, 0, AssignOrder::ViewsThenFrames));
    // With every cell cleared there is nothing to write, so the export is refused.
    EXPECT_FALSE(exportSequenceBitmaps(c, *s, folder / "none", false, ".png", written, error));
    EXPECT_EQ(error, "Sequence 'walk' shows no bitmap; there is nothing to export.");
}

} // namespace
} // namespace kel
