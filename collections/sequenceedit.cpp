/*
 * Edits the sequences of a collection: it locates cells (a frame's view or its shadow), adds,
 * copies, renames, deletes and moves sequences, sets header fields within the collection's frame
 * and frame-view totals, rebuilds mirrored views, builds display texts, assigns and clears cell
 * bitmaps, imports bitmaps, plates and alphas into cells, and exports them. Every function works
 * on a Collection and its owned Sequence list; list edits return an IndexMap from old to new
 * positions so callers can remap indexes they hold. Any edit that changes a sequence's views calls
 * rebuildMirroredViews on that sequence before collection.computeExtents, so extents are computed
 * from views that are already mirrored.
 */
#include "collections/sequenceedit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "base/fileutil.h"
#include "base/numberrange.h"
#include "base/wording.h"
#include "collections/collectionfile.h"
#include "collections/plate.h"

namespace kel {

// ---- Positions ----

Sequence* sequenceAt(const Collection& collection, int index) {
    // Any index outside 0..count-1, negative ones included, gives nullptr instead of touching the
    // vector.
    return index >= 0 && index < collection.sequenceCount()
               ? collection.sequences[size_t(index)].get()
               : nullptr;
}

// A view index is checked against the frame's actual views vector, not header.viewCount, so a
// frame whose vector is out of step with the header still cannot be read past its end.
bool cellPositionValid(const Collection& collection, const CellPosition& cell) {
    const Sequence* sequence = sequenceAt(collection, cell.sequence);
    if (!sequence || cell.frame < 0 || cell.frame >= int(sequence->frames.size()))
        return false;
    // The shadow sentinel is valid for any existing frame, because every frame has exactly one
    // shadow.
    if (cell.view == kShadowCell)
        return true;
    return cell.view >= 0 && cell.view < int(sequence->frames[size_t(cell.frame)].views.size());
}

FrameView* viewAt(const Collection& collection, const CellPosition& cell) {
    // A valid shadow cell still gives nullptr here, so callers must pick viewAt or shadowAt by the
    // cell's kind.
    if (cell.view == kShadowCell || !cellPositionValid(collection, cell))
        return nullptr;
    return &collection.sequences[size_t(cell.sequence)]
                ->frames[size_t(cell.frame)]
                .views[size_t(cell.view)];
}

FrameShadow* shadowAt(const Collection& collection, const CellPosition& cell) {
    // Mirror of viewAt: only the shadow sentinel gives a shadow, so a view cell gives nullptr even
    // when it is valid.
    if (cell.view != kShadowCell || !cellPositionValid(collection, cell))
        return nullptr;
    return &collection.sequences[size_t(cell.sequence)]->frames[size_t(cell.frame)].shadow;
}

CollectionBitmap* cellBitmap(const Collection& collection, const CellPosition& cell) {
    // Tries the view first and then the shadow; exactly one of the two can match a valid cell, and
    // an invalid cell or an empty slot gives nullptr.
    if (const FrameView* view = viewAt(collection, cell))
        return view->bitmap;
    if (const FrameShadow* shadow = shadowAt(collection, cell))
        return shadow->bitmap;
    return nullptr;
}

int wrapIndex(int value, int count) {
    // No count (an empty sequence or zero views) wraps everything to 0, which also avoids a
    // division by zero.
    if (count < 1)
        return 0;
    // In C++ the remainder keeps the dividend's sign, so it is shifted into range: value -1 with
    // count 5 gives r = -1, then 4.
    const int r = value % count;
    return r < 0 ? r + count : r;
}

// Returns false, and leaves the cell untouched, only when the sequence is missing; an empty
// sequence wraps the frame to 0, which is still not a valid position.
bool wrapCellPosition(const Collection& collection, CellPosition& cell) {
    const Sequence* sequence = sequenceAt(collection, cell.sequence);
    if (!sequence)
        return false;
    cell.frame = wrapIndex(cell.frame, int(sequence->frames.size()));
    // Views wrap by header.viewCount, not by the frame's vector size, and a shadow cell keeps its
    // sentinel.
    if (cell.view != kShadowCell)
        cell.view = wrapIndex(cell.view, int(sequence->header.viewCount));
    return true;
}

// ---- The sequence list ----

namespace {

// 64-bit sums, so adding up every sequence cannot overflow before being compared with the limits.
struct Totals {
    int64_t frames = 0;
    int64_t views = 0;
};

// Frames and frame views of every sequence but except.
Totals totalsWithout(const Collection& collection, const Sequence* except) {
    // Passing nullptr as except excludes nothing, so every sequence is counted.
    Totals t;
    for (const auto& sequence : collection.sequences) {
        if (sequence.get() == except)
            continue;
        t.frames += int64_t(sequence->frames.size());
        for (const SequenceFrame& frame : sequence->frames)
            t.views += int64_t(frame.views.size());
    }
    return t;
}

// Checks that adding this many frames and views keeps both collection-wide totals within their
// limits; on refusal it fills error and returns false.
bool roomFor(const Collection& collection, int64_t frames, int64_t views, std::string& error) {
    const Totals t = totalsWithout(collection, nullptr);
    if (t.frames + frames > kMaxCollectionFrames || t.views + views > kMaxCollectionFrameViews) {
        error = "The collection cannot hold more sequences: it would have more than " +
                std::to_string(kMaxCollectionFrames) + " frames or " +
                std::to_string(kMaxCollectionFrameViews) + " frame views in all.";
        return false;
    }
    return true;
}

std::string storedName(const std::string& name) {
    // Cuts at the first embedded NUL and then to kItemNameLength: "ab\0cd" gives "ab".
    return name.substr(0, std::min(strnlen(name.c_str(), name.size()), kItemNameLength));
}

// Snapshot of the list order as raw pointers, taken before an edit so mapSince can find where each
// sequence went afterwards.
template <typename T> std::vector<const T*> orderOf(const std::vector<std::unique_ptr<T>>& items) {
    std::vector<const T*> order;
    for (const auto& item : items)
        order.push_back(item.get());
    return order;
}

template <typename T>
IndexMap mapSince(const std::vector<const T*>& before, const std::vector<std::unique_ptr<T>>& now) {
    IndexMap map(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i)
        for (size_t j = 0; j < now.size(); ++j)
            if (now[j].get() == before[i]) {
                map[i] = int(j);
                break;
            }
    return map;
}

FrameView defaultView(const SequenceHeader& header) {
    FrameView view;
    // The second carried value of a new view starts at 65535.
    view.record.carried[1] = 65535;
    // The registration point comes from the integer part (the upper 16 bits) of halfWidth and
    // upperEdge, clamped so it fits int16.
    view.record.regX = int16_t(std::clamp(header.halfWidth >> 16, INT16_MIN, INT16_MAX));
    view.record.regY = int16_t(std::clamp(header.upperEdge >> 16, INT16_MIN, INT16_MAX));
    return view;
}

} // namespace

int addNewSequence(Collection& collection, std::string& error) {
    // Room is checked for one frame with one view; the index returned is the last one in the list,
    // where the new sequence is taken to be.
    if (!roomFor(collection, 1, 1, error))
        return -1;
    collection.newSequence("New Sequence");
    return collection.sequenceCount() - 1;
}

std::string copyName(const std::string& name) {
    // Unlike storedName this does not cut at an embedded NUL; it only caps the length.
    return (name + " copy").substr(0, kItemNameLength);
}

int duplicateSequence(Collection& collection, int index, std::string& error) {
    const Sequence* source = sequenceAt(collection, index);
    if (!source) {
        error = "There is no sequence to duplicate.";
        return -1;
    }
    // Counts the source's actual frame views, not header.viewCount, so the room check matches what
    // the copy will add.
    int64_t views = 0;
    for (const SequenceFrame& frame : source->frames)
        views += int64_t(frame.views.size());
    if (!roomFor(collection, int64_t(source->frames.size()), views, error))
        return -1;
    // The copy is made through Sequence's copy constructor, so its views point at the same bitmaps
    // as the source's.
    auto copy = std::make_unique<Sequence>(*source);
    copy->name = copyName(source->name);
    // Inserted right after the source, so every later sequence's index moves up by one.
    collection.sequences.insert(collection.sequences.begin() + index + 1, std::move(copy));
    return index + 1;
}

bool renameSequence(Sequence& sequence, const std::string& name) {
    // Comparison is done after cutting, so a name that only differs beyond the limit or after a
    // NUL counts as unchanged and returns false.
    const std::string stored = storedName(name);
    if (stored == sequence.name)
        return false;
    sequence.name = stored;
    return true;
}

IndexMap deleteSequences(Collection& collection, const std::vector<int>& indexes) {
    const auto before = orderOf(collection.sequences);
    // Indexes are resolved to pointers before anything is deleted, because each deletion shifts
    // the indexes after it. Out-of-range indexes are skipped.
    std::vector<Sequence*> doomed;
    for (int i : indexes)
        if (Sequence* s = sequenceAt(collection, i))
            doomed.push_back(s);
    for (Sequence* s : doomed)
        collection.deleteSequence(s);
    return mapSince(before, collection.sequences);
}

IndexMap moveSequenceTo(Collection& collection, int from, int target) {
    Sequence* sequence = sequenceAt(collection, from);
    // The target may equal the count, meaning the end of the list. An empty map means nothing
    // moved.
    if (!sequence || target < 0 || target > collection.sequenceCount())
        return {};
    const auto before = orderOf(collection.sequences);
    if (collection.moveSequence(sequence, target) < 0)
        return {};
    return mapSince(before, collection.sequences);
}

std::string sequenceOpenMessage(const Sequence& sequence) {
    // Refusal text for deleting a sequence that is open elsewhere.
    return "The sequence \"" + sequence.name +
           "\" is currently open. Please close it before "
           "deleting.";
}

std::string deleteSequencesQuestion(int count) {
    // The plural is used for any count but 1, zero included.
    return std::string("Are you sure you want to remove the selected sequence") +
           (count == 1 ? "" : "s") + "?";
}

// ---- Header fields ----

static uint16_t* fieldOf(SequenceHeader& header, SequenceField field) {
    // Gives the header member behind each editable field, so reading and writing share one
    // mapping.
    switch (field) {
    case SequenceField::TicksPerFrame:
        return &header.ticksPerFrame;
    case SequenceField::KeyFrame:
        return &header.keyFrame;
    case SequenceField::TransferPeriod:
        return &header.transferPeriod;
    case SequenceField::LoopFrame:
        return &header.loopFrame;
    }
    // Reached only for a value outside the enum; it falls back to ticks per frame rather than
    // returning null.
    return &header.ticksPerFrame;
}

static const char* fieldLabel(SequenceField field) {
    switch (field) {
    case SequenceField::TicksPerFrame:
        return "Ticks per Frame:";
    case SequenceField::KeyFrame:
        return "Key Frame:";
    case SequenceField::TransferPeriod:
        return "Transfer Period:";
    case SequenceField::LoopFrame:
        return "Loop Frame:";
    }
    return "";
}

uint16_t sequenceField(const Sequence& sequence, SequenceField field) {
    // The const_cast only lets the read reuse fieldOf; nothing is written through it.
    return *fieldOf(const_cast<SequenceHeader&>(sequence.header), field);
}

FieldChange setSequenceField(Sequence& sequence, SequenceField field, int64_t value,
                             std::string& error) {
    // Fields are 16-bit, so anything outside 0..65535 is refused with a range message that uses
    // the field's label.
    if (value < 0 || value > 65535) {
        error = numberRangeMessage(fieldLabel(field), 0, 65535);
        return FieldChange::Refused;
    }
    uint16_t& stored = *fieldOf(sequence.header, field);
    // An equal value writes nothing and reports Unchanged, so callers can skip marking the
    // document changed.
    if (stored == uint16_t(value))
        return FieldChange::Unchanged;
    stored = uint16_t(value);
    return FieldChange::Changed;
}

// Limits the frame count by 65535 (the header field is 16-bit), by the frames left when this
// sequence's own are excluded, and by the views left divided by views per frame. With a view limit
// of 1000, 400 used elsewhere and 8 views, it gives 600 / 8 = 75. The result is never negative.
int64_t maxFrameCount(const Collection& collection, const Sequence& sequence, int64_t views) {
    const Totals t = totalsWithout(collection, &sequence);
    int64_t most = std::min<int64_t>(65535, kMaxCollectionFrames - t.frames);
    if (views > 0)
        most = std::min(most, (kMaxCollectionFrameViews - t.views) / views);
    return std::max<int64_t>(most, 0);
}

// Changing the view count does not change the number of frames, so only the frame-view total and
// the 16-bit cap apply.
int64_t maxViewCount(const Collection& collection, const Sequence& sequence, int64_t frames) {
    const Totals t = totalsWithout(collection, &sequence);
    int64_t most = 65535;
    if (frames > 0)
        most = std::min(most, (kMaxCollectionFrameViews - t.views) / frames);
    return std::max<int64_t>(most, 0);
}

static std::string limitMessage(const Sequence& sequence, int64_t value, bool frames, int64_t most,
                                int64_t other) {
    // Long names are cut off by the fixed buffer rather than overflowing it. frames selects the
    // wording, and other is the count of the other dimension, in singular or plural.
    char text[320];
    std::snprintf(text, sizeof text,
                  "Sequence '%s' cannot have %lld %s: with %lld %s it can have at most %lld, "
                  "as a collection holds at most %lld frames and %lld frame views in all.",
                  sequence.name.c_str(), static_cast<long long>(value), frames ? "frames" : "views",
                  static_cast<long long>(other),
                  frames ? (other == 1 ? "view" : "views") : (other == 1 ? "frame" : "frames"),
                  static_cast<long long>(most), static_cast<long long>(kMaxCollectionFrames),
                  static_cast<long long>(kMaxCollectionFrameViews));
    return text;
}

FieldChange setFrameCount(Collection& collection, Sequence& sequence, int64_t value,
                          std::string& error) {
    // Zero or negative counts become 1 before any check, so a sequence always keeps at least one
    // frame.
    value = std::max<int64_t>(value, 1);
    const int64_t views = sequence.header.viewCount;
    const int64_t most = maxFrameCount(collection, sequence, views);
    if (value > most) {
        error = limitMessage(sequence, value, true, most, views);
        return FieldChange::Refused;
    }
    // Reports Unchanged only when both the frames vector and the header already agree; otherwise
    // the resize brings them back in step.
    if (value == int64_t(sequence.frames.size()) && value == sequence.header.frameCount)
        return FieldChange::Unchanged;
    const size_t old = sequence.frames.size();
    // Shrinking drops the last frames. New frames get header.viewCount default views and kNoIndex
    // view indexes each.
    sequence.frames.resize(size_t(value));
    for (size_t f = old; f < sequence.frames.size(); ++f) {
        SequenceFrame& frame = sequence.frames[f];
        frame.views.assign(size_t(views), defaultView(sequence.header));
        frame.viewIndexes.assign(size_t(views), kNoIndex);
    }
    // The header is updated before the rebuild, because rebuildMirroredViews skips frames whose
    // view count differs from it.
    sequence.header.frameCount = uint16_t(value);
    rebuildMirroredViews(sequence);
    collection.computeExtents();
    return FieldChange::Changed;
}

FieldChange setViewCount(Collection& collection, Sequence& sequence, int64_t value,
                         std::string& error) {
    // As with frames, at least one view is kept.
    value = std::max<int64_t>(value, 1);
    const int64_t frames = int64_t(sequence.frames.size());
    const int64_t most = maxViewCount(collection, sequence, frames);
    if (value > most) {
        error = limitMessage(sequence, value, false, most, frames);
        return FieldChange::Refused;
    }
    // Unchanged only when the header and every frame already hold exactly this many views.
    bool same = value == sequence.header.viewCount;
    for (const SequenceFrame& frame : sequence.frames)
        same = same && int64_t(frame.views.size()) == value;
    if (same)
        return FieldChange::Unchanged;
    for (SequenceFrame& frame : sequence.frames) {
        // Existing views are kept; growth appends default views and kNoIndex entries, and
        // shrinking drops the last views of every frame.
        frame.views.resize(size_t(value), defaultView(sequence.header));
        frame.viewIndexes.resize(size_t(value), kNoIndex);
    }
    // The new count is in the header before the rebuild, which compares each frame against it.
    sequence.header.viewCount = uint16_t(value);
    rebuildMirroredViews(sequence);
    collection.computeExtents();
    return FieldChange::Changed;
}

// Maps the six offered labels to transfer mode values, which are not contiguous; indexes into this
// table are what choices use.
const TransferModeChoice kTransferModeChoices[6] = {
    {"None", 0},      {"Fade Out", 1},     {"Fade In", 2},
    {"Appearing", 5}, {"Disappearing", 6}, {"Cycle", 7},
};

int transferModeChoice(uint16_t mode) {
    // A mode not in the table gives -1, so callers can show that no choice matches.
    for (int i = 0; i < 6; ++i)
        if (kTransferModeChoices[i].mode == mode)
            return i;
    return -1;
}

bool setTransferModeChoice(Sequence& sequence, int choice) {
    // False for an out-of-range choice or one that would not change the mode.
    if (choice < 0 || choice >= 6 ||
        sequence.header.transferMode == kTransferModeChoices[choice].mode)
        return false;
    sequence.header.transferMode = kTransferModeChoices[choice].mode;
    return true;
}

uint32_t soundTagFromText(const std::string& text) {
    // Keeps at most the first four characters before any NUL.
    const std::string cut = text.substr(0, std::min(strnlen(text.c_str(), text.size()), size_t(4)));
    // Empty text means no sound.
    if (cut.empty())
        return kNoSoundTag;
    uint32_t id = 0;
    // Packs the characters with the first one in the high byte and pads with spaces: "ab" gives
    // 'a','b',' ',' '.
    for (size_t i = 0; i < 4; ++i)
        id = id << 8 | (i < cut.size() ? uint8_t(cut[i]) : uint8_t(' '));
    return id;
}

// Inverse of soundTagFromText: reads bytes from the high one down, stops at a zero byte and trims
// padding spaces, so a tag made from "ab" reads back as "ab".
std::string soundTagText(uint32_t id) {
    if (id == kNoSoundTag)
        return {};
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((id >> shift) & 0xFF);
        if (!c)
            break;
        text += c;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool setSequenceFlag(Sequence& sequence, uint32_t flag, bool on) {
    // Sets or clears the given bits; no change returns false without a rebuild.
    const uint32_t flags = on ? sequence.header.flags | flag : sequence.header.flags & ~flag;
    if (flags == sequence.header.flags)
        return false;
    sequence.header.flags = flags;
    // The mirroring flag may have changed, so mirrored views are rebuilt; extents are not
    // recomputed here.
    rebuildMirroredViews(sequence);
    return true;
}

// ---- Mirroring and extents ----

int mirrorSource(const Sequence& sequence, int view) {
    // Gives the editable view that a derived view copies, or -1. Only views from u (editableViews)
    // up to v (viewCount) are derived.
    if (!(sequence.header.flags & kSequenceMirroring))
        return -1;
    const int v = sequence.header.viewCount, u = sequence.editableViews();
    if (view < u || view >= v)
        return -1;
    // The views are reflected about an axis that depends on whether v is odd. With v = 8 and u = 5
    // this gives m = 8 - view, so views 5, 6 and 7 copy 3, 2 and 1. With v = 5 and u = 3 it gives
    // m = 5 - view, so views 3 and 4 copy 2 and 1.
    const int m = 2 * u - (2 - (v % 2)) - view;
    // A result outside the editable range means the view has no source and is left as it is.
    return m >= 0 && m < u ? m : -1;
}

void rebuildMirroredViews(Sequence& sequence) {
    if (!(sequence.header.flags & kSequenceMirroring))
        return;
    const int v = sequence.header.viewCount;
    for (SequenceFrame& frame : sequence.frames) {
        // Frames whose view vector disagrees with the header are skipped rather than indexed past
        // their end.
        if (int(frame.views.size()) != v)
            continue;
        for (int i = sequence.editableViews(); i < v; ++i) {
            const int m = mirrorSource(sequence, i);
            if (m < 0)
                continue;
            // Copies the whole source view, bitmap included, then flips it: the horizontal mirror
            // flag is toggled and regX is reflected across the bitmap width (width 40, regX 10
            // gives 30). A view without a bitmap keeps its regX.
            FrameView view = frame.views[size_t(m)];
            view.record.flags ^= kViewMirrorHorizontal;
            if (view.bitmap)
                view.record.regX = int16_t(
                    std::clamp(int(view.bitmap->width) - view.record.regX, INT16_MIN, INT16_MAX));
            frame.views[size_t(i)] = view;
        }
    }
}

void rebuildSequences(Collection& collection) {
    // Rebuilds every sequence first, then computes extents once for all of them.
    for (auto& sequence : collection.sequences)
        rebuildMirroredViews(*sequence);
    collection.computeExtents();
}

// ---- Texts ----

int viewAngle(int view, int viewCount) {
    // Computed in 64 bits and truncated: view 3 of 8 gives 135. No views gives 0.
    return viewCount > 0 ? int(360LL * view / viewCount) : 0;
}

std::string viewAngleText(int view, int viewCount) {
    // The number is followed by one fixed suffix byte.
    return std::to_string(viewAngle(view, viewCount)) + "\xA1";
}

std::string frameChoiceText(int frame) {
    // The frame is printed as unsigned.
    return "Frame " + std::to_string(unsigned(frame));
}

std::string viewerTitle(const Sequence& sequence, int frame, int view) {
    // Shows the sequence name, the frame and the view's angle.
    return sequence.name + " (Frame " + std::to_string(frame) + " @ " +
           viewAngleText(view, sequence.header.viewCount) + ")";
}

std::string sequencePlateName(const Sequence& sequence, bool alpha) {
    // Default name for a plate exported from the sequence, with or without alpha.
    return sequence.name + (alpha ? " alpha plate" : " plate");
}

// ---- Cells ----

std::vector<CellPosition> sequenceCells(const Collection& collection, int index,
                                        AssignOrder order) {
    // Lists only editable view cells, never shadows or mirrored views; u is also capped by
    // viewCount. A missing sequence gives an empty list.
    std::vector<CellPosition> cells;
    const Sequence* sequence = sequenceAt(collection, index);
    if (!sequence)
        return cells;
    const int n = int(sequence->frames.size());
    const int u = std::min<int>(sequence->editableViews(), sequence->header.viewCount);
    // ViewsThenFrames runs through every view of a frame before the next frame: with 2 frames and
    // 2 views it gives (f0,v0),(f0,v1),(f1,v0),(f1,v1). The other order runs through every frame
    // of a view before the next view.
    if (order == AssignOrder::ViewsThenFrames) {
        for (int f = 0; f < n; ++f)
            for (int v = 0; v < u; ++v)
                cells.push_back({index, f, v});
    } else {
        for (int v = 0; v < u; ++v)
            for (int f = 0; f < n; ++f)
                cells.push_back({index, f, v});
    }
    return cells;
}

// An edited view cell (or a shadow cell) that exists.
static bool editable(const Collection& collection, const CellPosition& cell) {
    // Mirrored views are derived on each rebuild, so only views below editableViews, and shadows,
    // may be written.
    if (!cellPositionValid(collection, cell))
        return false;
    return cell.view == kShadowCell ||
           cell.view < collection.sequences[size_t(cell.sequence)]->editableViews();
}

// Shared follow-up for a single-cell edit: rebuild that cell's sequence, then recompute extents.
static void afterCellChange(Collection& collection, const CellPosition& cell) {
    rebuildMirroredViews(*collection.sequences[size_t(cell.sequence)]);
    collection.computeExtents();
}

bool canAssignBitmap(const Collection& collection, const CellPosition& cell,
                     const CollectionBitmap* bitmap) {
    // The bitmap must be one the collection holds, the cell must be editable, and shadow bitmaps
    // go only into shadow cells and view bitmaps only into view cells.
    if (!bitmap || collection.indexOf(bitmap) < 0 || !editable(collection, cell))
        return false;
    return isShadowBitmap(*bitmap) == (cell.view == kShadowCell);
}

bool assignCellBitmap(Collection& collection, const CellPosition& cell, CollectionBitmap* bitmap) {
    if (!canAssignBitmap(collection, cell, bitmap))
        return false;
    // Neither lookup can return null here, because canAssignBitmap has confirmed the cell and its
    // kind.
    CollectionBitmap** slot = cell.view == kShadowCell ? &shadowAt(collection, cell)->bitmap
                                                       : &viewAt(collection, cell)->bitmap;
    // Assigning the bitmap already there returns false and triggers no rebuild.
    if (*slot == bitmap)
        return false;
    *slot = bitmap;
    afterCellChange(collection, cell);
    return true;
}

bool copyCell(Collection& collection, const CellPosition& from, const CellPosition& to) {
    // The source may be any valid cell, a mirrored view included, but the target must be editable,
    // the kinds must match, and a cell cannot be copied onto itself.
    if (from == to || !cellPositionValid(collection, from) || !editable(collection, to) ||
        (from.view == kShadowCell) != (to.view == kShadowCell))
        return false;
    if (to.view == kShadowCell) {
        const FrameShadow& source = *shadowAt(collection, from);
        FrameShadow& target = *shadowAt(collection, to);
        // A shadow copy takes only the bitmap, flags and offsets; a copy that would change none of
        // them returns false.
        if (target.bitmap == source.bitmap && target.record.flags == source.record.flags &&
            target.record.offsetX == source.record.offsetX &&
            target.record.offsetY == source.record.offsetY)
            return false;
        target.bitmap = source.bitmap;
        target.record.flags = source.record.flags;
        target.record.offsetX = source.record.offsetX;
        target.record.offsetY = source.record.offsetY;
    } else {
        const FrameView& source = *viewAt(collection, from);
        FrameView& target = *viewAt(collection, to);
        const FrameViewRecord& s = source.record;
        FrameViewRecord& t = target.record;
        // A view copy takes the bitmap, flags, registration point and key point; other record
        // fields of the target are kept.
        if (target.bitmap == source.bitmap && t.flags == s.flags && t.regX == s.regX &&
            t.regY == s.regY && t.keyX == s.keyX && t.keyY == s.keyY)
            return false;
        target.bitmap = source.bitmap;
        t.flags = s.flags;
        t.regX = s.regX;
        t.regY = s.regY;
        t.keyX = s.keyX;
        t.keyY = s.keyY;
    }
    afterCellChange(collection, to);
    return true;
}

int clearCells(Collection& collection, const std::vector<CellPosition>& cells) {
    // Counts the slots actually emptied. Invalid, non-editable and already empty cells are
    // skipped, so a duplicate cell is cleared only once.
    int changed = 0;
    std::set<int> sequences;
    for (const CellPosition& cell : cells) {
        if (!editable(collection, cell))
            continue;
        CollectionBitmap** slot = cell.view == kShadowCell ? &shadowAt(collection, cell)->bitmap
                                                           : &viewAt(collection, cell)->bitmap;
        if (!*slot)
            continue;
        *slot = nullptr;
        sequences.insert(cell.sequence);
        ++changed;
    }
    // Each touched sequence is rebuilt once, and extents are recomputed once, and only if
    // something changed.
    for (int s : sequences)
        rebuildMirroredViews(*collection.sequences[size_t(s)]);
    if (changed)
        collection.computeExtents();
    return changed;
}

bool shadowMenuEnabled(const Collection& collection, const std::vector<CellPosition>& selection) {
    // Only a single selected shadow cell that holds a bitmap enables the shadow menu.
    return selection.size() == 1 && selection[0].view == kShadowCell &&
           cellBitmap(collection, selection[0]) != nullptr;
}

bool toggleShadowFlag(Collection& collection, const CellPosition& cell, uint32_t flag) {
    FrameShadow* shadow = shadowAt(collection, cell);
    // Only the light and the two flip flags may be toggled; a view cell or any other flag returns
    // false. No rebuild follows.
    if (!shadow ||
        (flag != kShadowLight && flag != kShadowFlipHorizontal && flag != kShadowFlipVertical))
        return false;
    shadow->record.flags ^= flag;
    return true;
}

std::string lightShadowMenuText(const FrameShadow& shadow) {
    // The menu text shows the current state of the light flag.
    return (shadow.record.flags & kShadowLight) ? "Toggle Shadow is Light (set)"
                                                : "Toggle Shadow is Light (not set)";
}

// ---- Imports into the cells ----

std::string cellCountMessage(int files, int cells) {
    // Wording shared with the selection-based message.
    return selectionCountMessage(files, cells);
}

namespace {

// The index may no longer refer to a sequence by the time an import runs, so it is checked again.
bool checkSequence(const Collection& collection, int index, std::string& error) {
    if (!sequenceAt(collection, index)) {
        error = "The sequence no longer exists.";
        return false;
    }
    return true;
}

// An empty cell list passes; the first cell without a bitmap stops the check with an error.
bool everyCellShowsABitmap(const Collection& collection, const std::vector<CellPosition>& cells,
                           std::string& error) {
    for (const CellPosition& cell : cells)
        if (!cellBitmap(collection, cell)) {
            error = "In order to replace alphas, every bitmap must be assigned.";
            return false;
        }
    return true;
}

// Pairs the k-th cell with the k-th bitmap, up to the shorter list, and writes without
// canAssignBitmap checks, so it expects view cells from sequenceCells. Because every cell belongs
// to one sequence, a single follow-up on the first cell covers them all.
void assignInOrder(Collection& collection, const std::vector<CellPosition>& cells,
                   const std::vector<CollectionBitmap*>& bitmaps) {
    for (size_t k = 0; k < cells.size() && k < bitmaps.size(); ++k)
        viewAt(collection, cells[k])->bitmap = bitmaps[k];
    if (!cells.empty())
        afterCellChange(collection, cells[0]);
}

} // namespace

// paths is taken by value and sorted, so the file-name order decides which cell each image fills,
// and the caller's list is not reordered.
bool importSequenceBitmaps(Collection& collection, int sequence, std::vector<std::string> paths,
                           AssignOrder order, bool crop, const ReplacePaletteQuestion& ask,
                           std::vector<CollectionBitmap*>& added, std::string& error,
                           const TrueColourQuestion& askTrueColour) {
    added.clear();
    if (!checkSequence(collection, sequence, error))
        return false;
    const std::vector<CellPosition> cells = sequenceCells(collection, sequence, order);
    // The number of files must equal the number of editable cells exactly before anything is
    // loaded.
    if (paths.size() != cells.size()) {
        error = cellCountMessage(int(paths.size()), int(cells.size()));
        return false;
    }
    std::sort(paths.begin(), paths.end());
    std::vector<MediaFile> files;
    const BitmapsFit fits = addedBitmapsFit(collection);
    if (!loadBitmapImages(collection, paths, crop, askTrueColour, files, error, nullptr, fits))
        return false;
    uint64_t bytes = 0;
    for (const MediaFile& file : files)
        bytes += uint64_t(file.width()) * file.height() * 2;
    // fits returns an empty string when the count and size are acceptable, and a message
    // otherwise.
    error = fits(files.size(), bytes);
    if (!error.empty())
        return false;
    for (const MediaFile& file : files) {
        CollectionBitmap* bitmap = importBitmap(collection, file, nullptr, ask, error);
        if (!bitmap)
            return false; // the bitmaps before it stay, unassigned
        added.push_back(bitmap);
    }
    // Cells are filled only after every import has succeeded; added lists the new bitmaps in cell
    // order.
    assignInOrder(collection, cells, added);
    return true;
}

bool importSequencePlate(Collection& collection, int sequence, const std::string& path,
                         std::vector<CollectionBitmap*>& added, std::string& error,
                         const TrueColourQuestion& askTrueColour) {
    added.clear();
    if (!checkSequence(collection, sequence, error))
        return false;
    const std::vector<CellPosition> cells =
        sequenceCells(collection, sequence, AssignOrder::ViewsThenFrames);
    MediaFile file(path);
    if (!loadPlateImage(collection, file, askTrueColour, error))
        return false;
    std::vector<std::unique_ptr<CollectionBitmap>> cut;
    std::array<uint8_t, 768> merged;
    if (!cutPlate(collection, file, cut, merged, error))
        return false;
    // Null pieces are dropped before counting, so only real images have to match the cells.
    std::erase(cut, nullptr);
    if (cut.size() != cells.size()) {
        error = "Invalid number of images in plate. It must contain exactly " +
                countText(cells.size(), "image.", "images.");
        return false;
    }
    if (!platePiecesFit(collection, cut, fileNameOf(path), error))
        return false;
    // The palette is replaced only after every check has passed, so a refused plate leaves the
    // palette and bitmaps alone. Ownership of each piece then moves into collection.bitmaps, and
    // added keeps raw pointers to them.
    collection.palette = merged;
    for (auto& bitmap : cut) {
        added.push_back(bitmap.get());
        collection.bitmaps.push_back(std::move(bitmap));
    }
    assignInOrder(collection, cells, added);
    return true;
}

bool replaceSequenceAlphas(Collection& collection, int sequence, std::vector<std::string> paths,
                           AssignOrder order, std::string& error,
                           const TrueColourQuestion& askTrueColour) {
    if (!checkSequence(collection, sequence, error))
        return false;
    const std::vector<CellPosition> cells = sequenceCells(collection, sequence, order);
    // Every cell must already show a bitmap before the file count is checked.
    if (!everyCellShowsABitmap(collection, cells, error))
        return false;
    if (paths.size() != cells.size()) {
        error = cellCountMessage(int(paths.size()), int(cells.size()));
        return false;
    }
    std::sort(paths.begin(), paths.end());
    // Applied to copies first, one per bitmap (a bitmap shown by several cells takes the
    // last of its files), so a file of the wrong size changes nothing.
    std::map<CollectionBitmap*, CollectionBitmap> copies;
    std::vector<MediaFile> files;
    if (!loadAlphaImages(paths, askTrueColour, files, error))
        return false;
    for (size_t k = 0; k < cells.size(); ++k) {
        CollectionBitmap* bitmap = cellBitmap(collection, cells[k]);
        // The bitmap is copied only the first time it is met; later cells that show it apply their
        // alpha to the same copy.
        auto it = copies.try_emplace(bitmap, *bitmap).first;
        if (!applyAlphaMask(it->second, files[k], error))
            return false;
    }
    // Only pixels and flags are written back, and only once every file has been applied.
    for (auto& [bitmap, copy] : copies) {
        bitmap->pixels = std::move(copy.pixels);
        bitmap->flags = copy.flags;
    }
    return true;
}

bool replaceSequenceAlphasFromPlate(Collection& collection, int sequence, const std::string& path,
                                    std::string& error, const TrueColourQuestion& askTrueColour) {
    if (!checkSequence(collection, sequence, error))
        return false;
    const std::vector<CellPosition> cells =
        sequenceCells(collection, sequence, AssignOrder::ViewsThenFrames);
    if (!everyCellShowsABitmap(collection, cells, error))
        return false;
    // An alpha plate is read for its values: one whose palette happens to be the grey ramp
    // is read as greyscale and is as good.
    MediaFile file(path);
    if (!loadAlphaPlateImage(file, askTrueColour, error))
        return false;
    std::vector<CollectionBitmap*> bitmaps;
    // The list follows cell order, so a bitmap shown by several cells appears several times.
    for (const CellPosition& cell : cells)
        bitmaps.push_back(cellBitmap(collection, cell));
    return applyAlphaPlate(collection, file, bitmaps, error);
}

// ---- Exports ----

std::vector<SequenceExportFile> sequenceExportFiles(const Sequence& sequence, bool alpha,
                                                    const std::string& extension) {
    std::vector<SequenceExportFile> files;
    // Only editable views that show a bitmap give a file, in frame order and then view order.
    const int u = sequence.editableViews();
    for (size_t f = 0; f < sequence.frames.size(); ++f) {
        const SequenceFrame& frame = sequence.frames[f];
        for (int v = 0; v < u && v < int(frame.views.size()); ++v) {
            const CollectionBitmap* bitmap = frame.views[size_t(v)].bitmap;
            if (!bitmap)
                continue;
            char name[64];
            // Frame and view numbers are zero-padded to two digits: frame 3, view 1 with alpha
            // gives "Frame #03, view #01 alpha" before the extension.
            std::snprintf(name, sizeof name, "Frame #%02d, view #%02d%s", int(f), v,
                          alpha ? " alpha" : "");
            files.push_back({name + extension, bitmap, int(f), v});
        }
    }
    return files;
}

bool exportSequenceBitmaps(const Collection& collection, const Sequence& sequence,
                           const std::string& folderIn, bool alpha, const std::string& extension,
                           std::vector<std::string>& written, std::string& error) {
    written.clear();
    const std::vector<SequenceExportFile> files = sequenceExportFiles(sequence, alpha, extension);
    // Nothing to write is an error, so no folder is created for an empty sequence.
    if (files.empty()) {
        error = "Sequence '" + sequence.name + "' shows no bitmap; there is nothing to export.";
        return false;
    }
    const std::string folder = normaliseFolderPath(folderIn);
    if (!makeFolders(folder)) {
        error = "'" + folder + "': the folder cannot be created";
        return false;
    }
    for (const SequenceExportFile& file : files) {
        const Image image =
            alpha ? alphaToImage(*file.bitmap) : bitmapToImage(collection, *file.bitmap);
        // The file name is appended directly to the normalised folder.
        const std::string path = folder + file.fileName;
        // Stops at the first failure; written then lists only the files already written.
        if (!writeImageFile(path, image, error))
            return false;
        written.push_back(path);
    }
    return true;
}

std::vector<const CollectionBitmap*> sequencePlateBitmaps(const Sequence& sequence) {
    // One entry per frame per editable view, null where there is no bitmap, so every piece keeps
    // its place in the plate grid.
    std::vector<const CollectionBitmap*> cells;
    const int u = sequence.editableViews();
    for (const SequenceFrame& frame : sequence.frames)
        for (int v = 0; v < u; ++v)
            cells.push_back(v < int(frame.views.size()) ? frame.views[size_t(v)].bitmap : nullptr);
    return cells;
}

bool exportSequencePlate(const Collection& collection, const Sequence& sequence,
                         const std::string& path, bool alpha, std::string& error) {
    // The last number passed is the editable view count raised to at least 1, matching the number
    // of entries each frame adds to the list.
    return exportPlate(collection, sequencePlateBitmaps(sequence), path, alpha,
                       std::max(1, sequence.editableViews()), error);
}

} // namespace kel
