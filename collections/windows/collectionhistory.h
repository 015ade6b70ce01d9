// The undo history of one collection editor, built on the toolkit's UndoHistory. Needs no
// display: it only reads and writes the Collection.
//
// The history keeps the collection's last recorded state as shared, immutable snapshots:
// one per bitmap, sequence and hue change, and one of the palette, flags and name. A step
// holds the states before and after it; a snapshot that a step did not change is shared
// with its neighbours, so a step costs what it changed (a renamed bitmap: one copy of that
// bitmap; a crop of every bitmap: a copy of each). Frame views and shadows refer to bitmaps
// in a snapshot by the bitmap's lineage (a number that follows one bitmap through its
// edits), never by address.
//
// Restoring a state keeps the objects that the state shows unchanged or changed in place
// (same lineage): their addresses stay, so windows open on them stay open. A bitmap,
// sequence or hue change that comes back after a delete is a new object; one that the
// state does not hold is freed, and every window on it closes as after any delete.
//
// Memory: the steps' bytes (what each step's snapshots hold beyond its neighbours') are
// capped; past the cap the oldest steps are dropped, always keeping the newest one. The
// recorded state itself (about one more copy of the collection) is not counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/undo.h"
#include "collections/collection.h"

namespace kel {

// The parts of a collection a step changed (bits).
enum : uint32_t {
    kHistoryBitmaps = 1,    // bitmaps: added, removed, replaced, renamed, moved, edited
    kHistorySequences = 2,  // sequences, their frames and views, what the views show
    kHistoryHueChanges = 4, // hue changes
    kHistoryPalette = 8,    // the colour table
    kHistoryFlags = 16,     // usage flags, the carried flags and the name
};

// The default cap on the steps' bytes: room for the undo of several crops of a large
// collection, small beside what the editor itself holds.
constexpr size_t kCollectionHistoryBytes = size_t(256) << 20;

class CollectionHistory {
  public:
    explicit CollectionHistory(Collection& collection);
    ~CollectionHistory();
    CollectionHistory(const CollectionHistory&) = delete;
    CollectionHistory& operator=(const CollectionHistory&) = delete;

    // Takes the collection as it is now as the start: no steps, the clean point here.
    void reset();
    // Records what changed since the last recorded state as one step and returns the
    // parts it changed (0: nothing changed, no step). With merge, a change that follows
    // one also recorded with merge, with nothing recorded, undone or redone between, is
    // folded into that step (the moves of one mouse drag make one step).
    uint32_t record(bool merge = false);
    // The next change recorded with merge starts a step of its own (a new drag begins).
    void endSeries() { lastMergeable_ = false; }
    // Restore the state before the current step / after the next one; the parts changed,
    // 0 when there is nothing to undo or redo. Changes not yet recorded are recorded first.
    uint32_t undo();
    uint32_t redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }

    // The state now is what the tag file holds (after a save). What the save itself
    // rewrote (data derived from the rest) makes no step.
    void markClean();
    // No state is the file's any more (recovered work taken in place of the loaded one):
    // undoing never clears the modified mark.
    void forgetClean() { clean_ = -1; }
    // Whether the recorded state is the clean one (false once the clean state was dropped
    // from the history or cut off by a new step after undoing past it).
    bool isClean() const { return clean_ == long(history_.position()); }

    size_t stepCount() const { return history_.size(); }
    size_t bytes() const { return bytes_; }
    size_t byteLimit() const { return limit_; }
    // Drops the oldest steps at once when they exceed the new cap.
    void setByteLimit(size_t bytes);

    struct State;

  private:
    class Step;
    // The collection as it stands, as snapshots (those of the recorded state where nothing
    // changed); the live objects behind them become the recorded ones.
    State capture();
    // Makes the collection show the state and takes it as recorded; the parts changed.
    uint32_t apply(const State& target);
    void trim();

    Collection& collection_;
    UndoHistory history_;
    std::unique_ptr<State> recorded_;
    // The live objects behind each snapshot of recorded_, index for index.
    std::vector<CollectionBitmap*> liveBitmaps_;
    std::vector<Sequence*> liveSequences_;
    std::vector<HueChange*> liveHueChanges_;
    std::vector<size_t> stepBytes_; // one per step of history_, oldest first
    size_t bytes_ = 0;
    size_t limit_ = kCollectionHistoryBytes;
    long clean_ = 0;           // the history position that matches the file; -1: none
    uint64_t nextLineage_ = 1; // 0 stands for "no bitmap" in a view
    bool lastMergeable_ = false;
    uint32_t applied_ = 0; // what the last undo or redo changed
};

} // namespace kel
