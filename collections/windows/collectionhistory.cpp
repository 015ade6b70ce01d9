/*
 * Records a collection's edits as undo steps built from shared, immutable snapshots. capture
 * compares each live bitmap, sequence and hue change with the last recorded snapshot at the same
 * address and takes a new snapshot only where it differs. record compares that state with
 * recorded_ and either adds a Step holding both states or extends the last one. Undo and redo
 * first record pending edits, then a Step calls apply, which rebuilds only the changed sections
 * and re-links frame views to bitmaps by lineage. stepBytes_ runs parallel to the steps so that
 * trim can drop the oldest, and clean_ moves with those drops.
 */
#include "collections/windows/collectionhistory.h"

#include <cassert>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kel {

namespace {

// The lineage travels with the copy, so a restore can find the live bitmap it came from even after
// edits gave it new snapshots.
struct BitmapSnap {
    CollectionBitmap value;
    uint64_t lineage = 0;
};

// A sequence with what its views and frame shadows show as bitmap lineages (per frame: the
// views in order, then the shadow; 0 for none). The copy's bitmap pointers are never read.
struct SequenceSnap {
    Sequence value;
    // Example: two frames with three views each give eight entries, four per frame; apply reads
    // them back in the same order.
    std::vector<uint64_t> shown;
    uint64_t lineage = 0;
};

struct HueChangeSnap {
    HueChange value;
    uint64_t lineage = 0;
};

// The collection-wide fields, compared as a whole in capture, so one unchanged MiscSnap is shared
// by consecutive states.
struct MiscSnap {
    std::string name;
    uint32_t flags = 0;
    uint32_t usageFlags = 0;
    std::array<uint8_t, 768> palette{};

    bool operator==(const MiscSnap&) const = default;
};

// A section is held by a shared pointer, so an unchanged section is the same pointer in both
// states, and differences() compares pointers only.
template <class S> using Items = std::vector<std::shared_ptr<const S>>;
template <class S> using Section = std::shared_ptr<const Items<S>>;

template <class S> Section<S> emptySection() {
    return std::make_shared<const Items<S>>();
}

bool sameBitmap(const CollectionBitmap& a, const CollectionBitmap& b) {
    return a.name == b.name && a.width == b.width && a.height == b.height && a.flags == b.flags &&
           a.pixelSize == b.pixelSize && a.unread == b.unread && a.pixels == b.pixels;
}

template <class T> bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The frame block's shadow index is rewritten by every save: it is not part of the edit.
bool sameBlock(FrameBlock a, FrameBlock b) {
    // Both are copies, so zeroing their shadow index leaves the live objects untouched.
    a.shadowIndex = b.shadowIndex = 0;
    return sameBytes(a, b);
}

// A hue change's mask is worked out from the palette by every save: not part of the edit.
bool sameHueChange(HueChange a, HueChange b) {
    // Copies again: clearing both masks makes a mask-only difference count as no edit.
    std::memset(a.mask, 0, sizeof a.mask);
    std::memset(b.mask, 0, sizeof b.mask);
    return sameBytes(a, b);
}

bool sameSequence(const SequenceSnap& snap, const Sequence& live,
                  const std::vector<uint64_t>& shown) {
    const Sequence& s = snap.value;
    // The shown lineages come first: a view that now points at another bitmap, or at a bitmap
    // replaced by a new object with a new lineage, makes the sequence changed even when every
    // record's bytes are equal.
    if (snap.shown != shown || s.name != live.name || !sameBytes(s.header, live.header) ||
        !sameBytes(s.extents, live.extents) || s.frames.size() != live.frames.size())
        return false;
    for (size_t f = 0; f < s.frames.size(); ++f) {
        const SequenceFrame& a = s.frames[f];
        const SequenceFrame& b = live.frames[f];
        if (!sameBlock(a.block, b.block) || !sameBytes(a.shadow.record, b.shadow.record) ||
            a.views.size() != b.views.size())
            return false;
        for (size_t v = 0; v < a.views.size(); ++v)
            if (!sameBytes(a.views[v].record, b.views[v].record))
                return false;
    }
    return true;
}

// An estimate: the struct plus the name's and pixels' heap bytes. A bitmap named "walk" holding
// 4096 pixel bytes counts sizeof(BitmapSnap) + 4100.
size_t snapBytes(const BitmapSnap& s) {
    return sizeof(BitmapSnap) + s.value.name.size() + s.value.pixels.size();
}

// Each frame adds its own size and its views; the shown list adds one uint64_t per view and
// shadow.
size_t snapBytes(const SequenceSnap& s) {
    size_t bytes = sizeof(SequenceSnap) + s.value.name.size() + s.shown.size() * sizeof(uint64_t);
    for (const SequenceFrame& frame : s.value.frames)
        bytes += sizeof(SequenceFrame) + frame.views.size() * sizeof(FrameView);
    return bytes;
}

size_t snapBytes(const HueChangeSnap&) {
    return sizeof(HueChangeSnap);
}

// What two versions of a section hold apart from each other: the snapshots only one of
// them has, and both lists of references.
template <class S> size_t differenceBytes(const Section<S>& a, const Section<S>& b) {
    // The shared case: a section that a step did not touch costs nothing.
    if (a == b)
        return 0;
    std::unordered_set<const S*> inA, inB;
    for (const auto& s : *a)
        inA.insert(s.get());
    for (const auto& s : *b)
        inB.insert(s.get());
    // Both reference lists count in full. Example: three snapshots each, one replaced, gives six
    // pointer sizes plus the old and the new snapshot.
    size_t bytes = (a->size() + b->size()) * sizeof(std::shared_ptr<const S>);
    for (const auto& s : *a)
        if (!inB.count(s.get()))
            bytes += snapBytes(*s);
    for (const auto& s : *b)
        if (!inA.count(s.get()))
            bytes += snapBytes(*s);
    return bytes;
}

// The snapshots of a section as the live objects stand now: a snapshot of the recorded
// state is kept for every object that is unchanged (found by address and compared), a new
// one is taken of every other. An object changed in place keeps its lineage. Returns the
// recorded section itself when nothing changed.
template <class T, class S, class Same, class Take>
Section<S> recordSection(const std::vector<std::unique_ptr<T>>& live, const Section<S>& recorded,
                         const std::vector<T*>& recordedLive, std::vector<T*>& nowLive, Same same,
                         Take take, uint64_t& nextLineage) {
    // Maps each address recorded last time to its index in recorded, so an object is found after
    // other objects were inserted or removed.
    std::unordered_map<const T*, size_t> where;
    for (size_t i = 0; i < recordedLive.size(); ++i)
        where.emplace(recordedLive[i], i);
    auto items = std::make_shared<Items<S>>();
    items->reserve(live.size());
    nowLive.clear();
    // A section is reused only when the count and every index match. Reordering two bitmaps reuses
    // both snapshots but still yields a new section, so the move is a step.
    bool unchanged = live.size() == recorded->size();
    for (size_t i = 0; i < live.size(); ++i) {
        const T& object = *live[i];
        // nowLive is filled index for index with the new section; capture later stores it as the
        // live list of the recorded state.
        nowLive.push_back(live[i].get());
        const auto found = where.find(&object);
        const S* before = found == where.end() ? nullptr : (*recorded)[found->second].get();
        if (before && same(*before, object)) {
            items->push_back((*recorded)[found->second]);
            unchanged = unchanged && found->second == i;
        } else {
            // An object edited in place keeps its old lineage; an address not seen before gets the
            // next unused number.
            items->push_back(take(object, before ? before->lineage : nextLineage++));
            unchanged = false;
        }
    }
    return unchanged ? recorded : Section<S>(std::move(items));
}

// Makes the live list show the target section. An object whose snapshot the target holds
// stays as it is; one whose lineage it holds is set to the target's version in place; the
// others are made anew, and live objects the target lacks are freed.
template <class T, class S, class Assign>
void restoreSection(std::vector<std::unique_ptr<T>>& live, const Section<S>& recorded,
                    const Section<S>& target, std::vector<T*>& nowLive, Assign assign) {
    // Holds because undo and redo record first, so the live list is exactly what recorded_
    // describes.
    assert(live.size() == recorded->size());
    std::unordered_map<const S*, size_t> bySnap;
    std::unordered_map<uint64_t, size_t> byLineage;
    for (size_t i = 0; i < recorded->size(); ++i) {
        bySnap.emplace((*recorded)[i].get(), i);
        byLineage.emplace((*recorded)[i]->lineage, i);
    }
    // Objects left in old that no target snapshot claims are destroyed when old goes out of scope.
    std::vector<std::unique_ptr<T>> old = std::move(live);
    live.clear();
    live.reserve(target->size());
    nowLive.clear();
    for (const auto& snap : *target) {
        std::unique_ptr<T> object;
        // The old[] test skips an object already moved out, so two target entries never share one
        // object.
        if (const auto same = bySnap.find(snap.get()); same != bySnap.end() && old[same->second]) {
            object = std::move(old[same->second]);
        } else if (const auto kin = byLineage.find(snap->lineage);
                   kin != byLineage.end() && old[kin->second]) {
            // Same lineage, other version: assigning in place keeps the address, so windows open
            // on the object stay valid.
            object = std::move(old[kin->second]);
            assign(*object, *snap);
        } else {
            // No live counterpart, as with a bitmap that comes back after a delete: a new object
            // at a new address.
            object = std::make_unique<T>();
            assign(*object, *snap);
        }
        nowLive.push_back(object.get());
        live.push_back(std::move(object));
    }
}

} // namespace

struct CollectionHistory::State {
    Section<BitmapSnap> bitmaps = emptySection<BitmapSnap>();
    Section<SequenceSnap> sequences = emptySection<SequenceSnap>();
    Section<HueChangeSnap> hueChanges = emptySection<HueChangeSnap>();
    std::shared_ptr<const MiscSnap> misc = std::make_shared<const MiscSnap>();

    // The parts in which two states differ.
    uint32_t differences(const State& other) const {
        uint32_t parts = 0;
        if (bitmaps != other.bitmaps)
            parts |= kHistoryBitmaps;
        if (sequences != other.sequences)
            parts |= kHistorySequences;
        if (hueChanges != other.hueChanges)
            parts |= kHistoryHueChanges;
        if (misc != other.misc) {
            // The misc snapshot is split into the palette bit and the flags bit, which covers
            // name, flags and usage flags.
            if (misc->palette != other.misc->palette)
                parts |= kHistoryPalette;
            if (misc->name != other.misc->name || misc->flags != other.misc->flags ||
                misc->usageFlags != other.misc->usageFlags)
                parts |= kHistoryFlags;
        }
        return parts;
    }

    // The MiscSnap is counted twice when it differs, once for each version.
    size_t differenceBytes(const State& other) const {
        return kel::differenceBytes(bitmaps, other.bitmaps) +
               kel::differenceBytes(sequences, other.sequences) +
               kel::differenceBytes(hueChanges, other.hueChanges) +
               (misc == other.misc ? 0 : 2 * sizeof(MiscSnap));
    }
};

class CollectionHistory::Step : public UndoAction {
  public:
    Step(CollectionHistory& owner, State before, State after)
        : owner_(owner), before_(std::move(before)), after_(std::move(after)) {}
    // The parts that apply returns go to owner_.applied_, which is how CollectionHistory::undo and
    // redo learn what changed.
    void undo() override { owner_.applied_ = owner_.apply(before_); }
    void redo() override { owner_.applied_ = owner_.apply(after_); }
    size_t bytes() const { return before_.differenceBytes(after_); }
    // Used only by merging: the step's before state stays, and its after state becomes the newest
    // one.
    void setAfter(State after) { after_ = std::move(after); }

  private:
    CollectionHistory& owner_;
    State before_, after_;
};

CollectionHistory::CollectionHistory(Collection& collection)
    : collection_(collection), recorded_(std::make_unique<State>()) {
    reset();
}

CollectionHistory::~CollectionHistory() = default;

void CollectionHistory::reset() {
    history_.clear();
    stepBytes_.clear();
    bytes_ = 0;
    clean_ = 0;
    lastMergeable_ = false;
    *recorded_ = State();
    // With recorded_ and these lists empty, capture takes a new snapshot with a new lineage of
    // every object. nextLineage_ is not reset, so lineages keep rising across resets.
    liveBitmaps_.clear();
    liveSequences_.clear();
    liveHueChanges_.clear();
    *recorded_ = capture();
}

CollectionHistory::State CollectionHistory::capture() {
    State now;
    std::vector<CollectionBitmap*> bitmaps;
    // Bitmaps are captured first: the sequence snapshots below refer to the lineages assigned
    // here.
    now.bitmaps = recordSection(
        collection_.bitmaps, recorded_->bitmaps, liveBitmaps_, bitmaps,
        [](const BitmapSnap& snap, const CollectionBitmap& live) {
            return sameBitmap(snap.value, live);
        },
        [](const CollectionBitmap& live, uint64_t lineage) {
            return std::make_shared<const BitmapSnap>(BitmapSnap{live, lineage});
        },
        nextLineage_);

    std::unordered_map<const CollectionBitmap*, uint64_t> lineageOf;
    for (size_t i = 0; i < bitmaps.size(); ++i)
        lineageOf.emplace(bitmaps[i], (*now.bitmaps)[i]->lineage);
    auto shownBy = [&](const Sequence& sequence) {
        std::vector<uint64_t> shown;
        auto add = [&](const CollectionBitmap* bitmap) {
            // A null view, or one pointing at a bitmap outside the collection, is recorded as 0.
            const auto found = bitmap ? lineageOf.find(bitmap) : lineageOf.end();
            shown.push_back(found == lineageOf.end() ? 0 : found->second);
        };
        for (const SequenceFrame& frame : sequence.frames) {
            for (const FrameView& view : frame.views)
                add(view.bitmap);
            add(frame.shadow.bitmap);
        }
        return shown;
    };
    std::vector<Sequence*> sequences;
    now.sequences = recordSection(
        collection_.sequences, recorded_->sequences, liveSequences_, sequences,
        [&](const SequenceSnap& snap, const Sequence& live) {
            return sameSequence(snap, live, shownBy(live));
        },
        [&](const Sequence& live, uint64_t lineage) {
            return std::make_shared<const SequenceSnap>(SequenceSnap{live, shownBy(live), lineage});
        },
        nextLineage_);

    std::vector<HueChange*> hueChanges;
    now.hueChanges = recordSection(
        collection_.hueChanges, recorded_->hueChanges, liveHueChanges_, hueChanges,
        [](const HueChangeSnap& snap, const HueChange& live) {
            return sameHueChange(snap.value, live);
        },
        [](const HueChange& live, uint64_t lineage) {
            return std::make_shared<const HueChangeSnap>(HueChangeSnap{live, lineage});
        },
        nextLineage_);

    MiscSnap misc{collection_.name, collection_.flags, collection_.usageFlags, collection_.palette};
    now.misc = misc == *recorded_->misc ? recorded_->misc
                                        : std::make_shared<const MiscSnap>(std::move(misc));

    // The live lists are replaced only now, because each recordSection above still had to read the
    // old ones.
    liveBitmaps_ = std::move(bitmaps);
    liveSequences_ = std::move(sequences);
    liveHueChanges_ = std::move(hueChanges);
    return now;
}

uint32_t CollectionHistory::record(bool merge) {
    State now = capture();
    const uint32_t parts = recorded_->differences(now);
    if (!parts) {
        // The objects may have moved in memory without changing (nothing does so today).
        *recorded_ = std::move(now);
        return 0;
    }

    const size_t position = history_.position();
    // Merging needs a previous merged record, at least one step and no undone steps ahead.
    // Example: a drag's third move extends the step its first move made.
    if (merge && lastMergeable_ && position > 0 && position == history_.size()) {
        auto* last = static_cast<Step*>(history_.current());
        last->setAfter(now);
        bytes_ -= stepBytes_.back();
        stepBytes_.back() = last->bytes();
        bytes_ += stepBytes_.back();
        // The clean point was the state after this step, which the extended step no longer ends
        // in.
        if (clean_ == long(position))
            clean_ = -1;
    } else {
        // A new step cuts off the steps that were undone, and with them a clean point there.
        for (size_t i = position; i < stepBytes_.size(); ++i)
            bytes_ -= stepBytes_[i];
        stepBytes_.resize(position);
        if (clean_ > long(position))
            clean_ = -1;
        // Both states hold shared pointers, so the step pays only for the snapshots that differ.
        auto step = std::make_unique<Step>(*this, *recorded_, now);
        stepBytes_.push_back(step->bytes());
        bytes_ += stepBytes_.back();
        history_.add(std::move(step));
    }
    *recorded_ = std::move(now);
    lastMergeable_ = merge;
    trim();
    return parts;
}

uint32_t CollectionHistory::undo() {
    record();
    // After an undo, the next merged change starts a step of its own.
    lastMergeable_ = false;
    // applied_ is set only by Step::undo and redo, so zeroing it first makes the call return 0
    // unless a step ran.
    applied_ = 0;
    history_.undo();
    return applied_;
}

uint32_t CollectionHistory::redo() {
    record();
    lastMergeable_ = false;
    applied_ = 0;
    history_.redo();
    return applied_;
}

void CollectionHistory::markClean() {
    // Saving rewrote what is derived from the rest (mirrored views are rebuilt from their
    // sources): that is no step of its own.
    record();
    *recorded_ = capture();
    // The position after the last step is the one that now matches the file.
    clean_ = long(history_.position());
    lastMergeable_ = false;
}

void CollectionHistory::setByteLimit(size_t bytes) {
    limit_ = bytes;
    trim();
}

void CollectionHistory::trim() {
    // At least one step always stays. Example: limit 100 with steps of 60, 50 and 30 bytes drops
    // the 60-byte step and keeps 80 bytes. A clean_ of 2 becomes 1, and a clean_ of 0 becomes -1.
    while (bytes_ > limit_ && history_.size() > 1 && history_.dropOldest()) {
        bytes_ -= stepBytes_.front();
        stepBytes_.erase(stepBytes_.begin());
        // The clean point before the dropped step can no longer be reached.
        if (clean_ >= 0)
            --clean_;
    }
}

uint32_t CollectionHistory::apply(const State& target) {
    // Only the differing sections are rebuilt; an untouched section keeps its objects and their
    // addresses.
    const uint32_t parts = recorded_->differences(target);
    if (parts & kHistoryBitmaps)
        restoreSection(collection_.bitmaps, recorded_->bitmaps, target.bitmaps, liveBitmaps_,
                       [](CollectionBitmap& live, const BitmapSnap& snap) { live = snap.value; });
    if (parts & kHistorySequences)
        restoreSection(collection_.sequences, recorded_->sequences, target.sequences,
                       liveSequences_,
                       [](Sequence& live, const SequenceSnap& snap) { live = snap.value; });
    if (parts & kHistoryHueChanges)
        restoreSection(collection_.hueChanges, recorded_->hueChanges, target.hueChanges,
                       liveHueChanges_,
                       [](HueChange& live, const HueChangeSnap& snap) { live = snap.value; });
    // Index i of liveBitmaps_ matches target.bitmaps[i], because restoreSection filled it in
    // target order. So each lineage maps to the bitmap now standing for it, and every frame view
    // and shadow is pointed there again. A lineage of 0, or one absent from the target, becomes
    // null.
    if (parts & (kHistoryBitmaps | kHistorySequences)) {
        // Views follow the bitmaps by lineage: a bitmap made anew has a new address.
        std::unordered_map<uint64_t, CollectionBitmap*> bitmapOf;
        for (size_t i = 0; i < liveBitmaps_.size(); ++i)
            bitmapOf.emplace((*target.bitmaps)[i]->lineage, liveBitmaps_[i]);
        auto find = [&](uint64_t lineage) -> CollectionBitmap* {
            const auto found = bitmapOf.find(lineage);
            return found == bitmapOf.end() ? nullptr : found->second;
        };
        for (size_t i = 0; i < liveSequences_.size(); ++i) {
            const std::vector<uint64_t>& shown = (*target.sequences)[i]->shown;
            size_t next = 0;
            for (SequenceFrame& frame : liveSequences_[i]->frames) {
                for (FrameView& view : frame.views)
                    view.bitmap = find(shown[next++]);
                frame.shadow.bitmap = find(shown[next++]);
            }
        }
    }
    // Name, flags, usage flags and palette are restored together whenever either of their bits is
    // set.
    if (parts & (kHistoryPalette | kHistoryFlags)) {
        collection_.name = target.misc->name;
        collection_.flags = target.misc->flags;
        collection_.usageFlags = target.misc->usageFlags;
        collection_.palette = target.misc->palette;
    }
    *recorded_ = target;
    return parts;
}

} // namespace kel
