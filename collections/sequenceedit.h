// What the "Sequences" page and the sequence window do to a collection, as data
// operations without a window: the list commands (new, duplicate, rename, delete,
// move), the header fields with their real bounds, frames and views, mirroring, shadow
// flips, assigning and clearing cells, importing bitmaps and plates into the cells,
// replacing their alphas, and the files of the four exports.
//
// Windows keep positions (sequence, frame, view), never pointers into the collection:
// a delete, a crop or a resize elsewhere can free or move what a pointer would name.
// cellPositionValid tells whether a kept position still refers to something.
//
// Every operation that changes views of a sequence with "Use Mirroring" rebuilds its
// mirrored views before it returns, and writing a collection rebuilds them again, so they
// are never stale. Refusals change nothing and say why in error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collections/bitmapedit.h"
#include "collections/collection.h"
#include "collections/collectionlimits.h"
#include "collections/imageimport.h"

namespace kel {

// Frame shadow flags.
enum : uint32_t {
    kShadowLight = 0x01,          // the shadow is light
    kShadowFlipHorizontal = 0x02, // drawn mirrored left to right
    kShadowFlipVertical = 0x04,   // drawn mirrored top to bottom
};

// ---- Positions ----

constexpr int kShadowCell = -1; // the view of a position that stands for the frame's shadow

// A cell of a sequence: a view of a frame, or (view kShadowCell) the frame's shadow.
struct CellPosition {
    int sequence = 0;
    int frame = 0;
    int view = 0;
    bool operator==(const CellPosition&) const = default;
};

// Null when out of range.
Sequence* sequenceAt(const Collection& collection, int index);
// True when the sequence, its frame and its view (or shadow) exist now.
bool cellPositionValid(const Collection& collection, const CellPosition& cell);
// The records of a valid position; null otherwise (and for the other kind of cell).
FrameView* viewAt(const Collection& collection, const CellPosition& cell);
FrameShadow* shadowAt(const Collection& collection, const CellPosition& cell);
// The bitmap a cell shows now, or null (also for a position that is no longer valid).
// Windows ask this at every draw instead of keeping the pointer.
CollectionBitmap* cellBitmap(const Collection& collection, const CellPosition& cell);
// value modulo count, never negative; 0 when count < 1.
int wrapIndex(int value, int count);
// The viewer's rule: frame and view brought into range by a non-negative modulo (a
// shadow position keeps its view). False, and the position unchanged, when its sequence
// no longer exists.
bool wrapCellPosition(const Collection& collection, CellPosition& cell);

// ---- The sequence list ----

// At most this many frames, and frame views, in all the sequences of a collection: the
// file refers to them by 16-bit index with 65535 for none.
constexpr int64_t kMaxCollectionFrames = kCollectionLimits.frames;
constexpr int64_t kMaxCollectionFrameViews = kCollectionLimits.frameViews;

// "New Sequence": appends a sequence named "New Sequence" (one frame of one view, the
// default header). The index, or -1 when the collection could not be written with it.
int addNewSequence(Collection& collection, std::string& error);
// "Duplicate": inserts a copy named "<name> copy" (63 characters at most) right after the
// source: header, frames with their views and shadows, extents. The new index, or -1.
int duplicateSequence(Collection& collection, int index, std::string& error);
// "<name> copy", cut at 63 characters.
std::string copyName(const std::string& name);
// Stores the name cut at a NUL and at 63 characters; true when it changed.
bool renameSequence(Sequence& sequence, const std::string& name);
// Removes the sequences at the given indexes; old index -> new index (-1 for removed).
IndexMap deleteSequences(Collection& collection, const std::vector<int>& indexes);
// Moves the sequence at from to the position of the one at target (after the last when
// target is the count) by the collection's move rule. Empty when nothing moved.
IndexMap moveSequenceTo(Collection& collection, int from, int target);
// The page's messages.
std::string sequenceOpenMessage(const Sequence& sequence);
std::string deleteSequencesQuestion(int count);

// ---- Header fields ----

enum class FieldChange { Unchanged, Changed, Refused };

enum class SequenceField { TicksPerFrame, KeyFrame, TransferPeriod, LoopFrame };
uint16_t sequenceField(const Sequence& sequence, SequenceField field);
// 16-bit fields: a value outside 0-65535 is refused (never wrapped).
FieldChange setSequenceField(Sequence& sequence, SequenceField field, int64_t value,
                             std::string& error);

// The most frames the sequence may have with views views (or views with frames frames)
// so that the collection can still be written. At least 1 only when the rest of the
// collection leaves room.
int64_t maxFrameCount(const Collection& collection, const Sequence& sequence, int64_t views);
int64_t maxViewCount(const Collection& collection, const Sequence& sequence, int64_t frames);
// "Frames:" and "Views:": a value below 1 stores 1; a value above the limit above is
// refused with a message that names it. Existing cells keep their records; new views get
// the default registration point (the selection box's top-left corner) and no bitmap;
// new frames get new views and an empty shadow. Mirrored views and the extents follow.
FieldChange setFrameCount(Collection& collection, Sequence& sequence, int64_t value,
                          std::string& error);
FieldChange setViewCount(Collection& collection, Sequence& sequence, int64_t value,
                         std::string& error);

// "Mode:": the choices in order and the transfer mode each stores.
struct TransferModeChoice {
    const char* label;
    uint16_t mode;
};
extern const TransferModeChoice kTransferModeChoices[6];
// The choice showing a stored mode, or -1 for a mode no choice stores.
int transferModeChoice(uint16_t mode);
bool setTransferModeChoice(Sequence& sequence, int choice);

// Sound tag fields: the first four characters, padded with spaces, first character most
// significant; an empty text stores 0xFFFFFFFF (none). soundTagText shows an id as the
// field does (trailing spaces left out; "" for none).
constexpr uint32_t kNoSoundTag = 0xFFFFFFFF;
uint32_t soundTagFromText(const std::string& text);
std::string soundTagText(uint32_t id);

// "Use Mirroring" (kSequenceMirroring) and "No Rotation" (kSequenceNoRotation). True when
// the flag changed; mirrored views are rebuilt.
bool setSequenceFlag(Sequence& sequence, uint32_t flag, bool on);

// ---- Mirroring and extents ----

// The edited view that mirrored view view copies, or -1 when view is edited itself.
int mirrorSource(const Sequence& sequence, int view);
// Rebuilds every mirrored view of the sequence from its source: a copy with view flag bit
// 0 toggled and registration x replaced by (bitmap width - x). Nothing for a sequence
// without "Use Mirroring".
void rebuildMirroredViews(Sequence& sequence);
// The same for every sequence, and the extents recomputed: after any change to bitmaps
// (replace, crop, delete) and before saving.
void rebuildSequences(Collection& collection);

// ---- Texts ----

// 360 * view / views, in whole degrees.
int viewAngle(int view, int viewCount);
// "%d" and the degree sign of the game's character set (0xA1): the Views table's
// headings and the viewer's view choices.
std::string viewAngleText(int view, int viewCount);
std::string frameChoiceText(int frame); // "Frame %u"
// The viewer's title: "<name> (Frame f @ a°)".
std::string viewerTitle(const Sequence& sequence, int frame, int view);
// "<name> plate" or "<name> alpha plate": the default names of the plate dialogs.
std::string sequencePlateName(const Sequence& sequence, bool alpha);

// ---- Cells ----

enum class AssignOrder {
    ViewsThenFrames, // frame 0 views 0 ... u - 1, then frame 1, ...
    FramesThenViews, // view 0 frames 0 ... n - 1, then view 1, ...
};
// The n x u edited view cells of a sequence in the given order (empty when the sequence
// does not exist).
std::vector<CellPosition> sequenceCells(const Collection& collection, int sequence,
                                        AssignOrder order);

// Drops on the Views table. A bitmap goes on an edited view cell and a shadow (a greyscale
// bitmap) on a shadow cell; anything else is refused (false). True when the cell changed.
bool canAssignBitmap(const Collection& collection, const CellPosition& cell,
                     const CollectionBitmap* bitmap);
bool assignCellBitmap(Collection& collection, const CellPosition& cell, CollectionBitmap* bitmap);
// A cell dropped on another of its kind: the bitmap, and the flags, registration point and
// key point of a view, or the flags and offsets of a shadow. True when the target changed.
bool copyCell(Collection& collection, const CellPosition& from, const CellPosition& to);
// The Delete key: the cells show no bitmap. Returns the number of cells that changed.
int clearCells(Collection& collection, const std::vector<CellPosition>& cells);

// "Selected Shadow": enabled when the selection is exactly one shadow cell with a bitmap.
bool shadowMenuEnabled(const Collection& collection, const std::vector<CellPosition>& selection);
// Toggles one of the kShadow* flags of a shadow cell; false when the cell is not one.
bool toggleShadowFlag(Collection& collection, const CellPosition& cell, uint32_t flag);
// "Toggle Shadow is Light (set)" or "... (not set)".
std::string lightShadowMenuText(const FrameShadow& shadow);

// ---- Imports into the cells ----

// "%d bitmaps were selected, expected %d" (files chosen, cells).
std::string cellCountMessage(int files, int cells);

// "Import Sequence Bitmaps" in views-then-frames or frames-then-views order: exactly one
// file per edited view cell, every file loaded and checked before any is imported, and
// room for them all in the collection. Files pair with the cells in the byte order of
// their paths. A file whose colours do not fit and whose question is declined stops the
// import: the bitmaps imported before it stay in the collection, unassigned. added gets
// the new bitmaps. True-colour files are converted when askTrueColour agrees
// (loadBitmapImages; a "Cancel" changes nothing and leaves error empty).
bool importSequenceBitmaps(Collection& collection, int sequence, std::vector<std::string> paths,
                           AssignOrder order, bool crop, const ReplacePaletteQuestion& ask,
                           std::vector<CollectionBitmap*>& added, std::string& error,
                           const TrueColourQuestion& askTrueColour = {});
// "From Plate": the plate's bitmaps are cut and counted before anything changes; they must
// number exactly the edited view cells. A refusal leaves no new bitmap and the palette as
// it was. The cut bitmaps are assigned in views-then-frames order. A true-colour plate is
// converted when askTrueColour agrees (loadPlateImage).
bool importSequencePlate(Collection& collection, int sequence, const std::string& path,
                         std::vector<CollectionBitmap*>& added, std::string& error,
                         const TrueColourQuestion& askTrueColour = {});
// "Replace Sequence Alphas": every edited view cell must show a bitmap and there must be
// one greyscale file per cell, each of its cell's bitmap's size, all checked before any
// alpha changes. Files pair with the cells in the byte order of their paths. True-colour
// files are converted when askTrueColour agrees (loadAlphaImages).
bool replaceSequenceAlphas(Collection& collection, int sequence, std::vector<std::string> paths,
                           AssignOrder order, std::string& error,
                           const TrueColourQuestion& askTrueColour = {});
// "From Plate": the same every-bitmap rule, then the alpha plate onto the cells' bitmaps in
// views-then-frames order (nothing changes unless every cell fits). A true-colour plate
// is converted when askTrueColour agrees (loadAlphaPlateImage).
bool replaceSequenceAlphasFromPlate(Collection& collection, int sequence, const std::string& path,
                                    std::string& error,
                                    const TrueColourQuestion& askTrueColour = {});

// ---- Exports ----

// "Sequence Bitmaps" / "Sequence Alphas": one file per edited view cell that shows a
// bitmap, "Frame #ff, view #vv" (plus " alpha") and the extension (with its dot).
struct SequenceExportFile {
    std::string fileName;
    const CollectionBitmap* bitmap = nullptr;
    int frame = 0;
    int view = 0;
};
std::vector<SequenceExportFile> sequenceExportFiles(const Sequence& sequence, bool alpha,
                                                    const std::string& extension);
// Writes them into folder (made when missing). written gets the paths. A sequence that
// shows no bitmap is refused.
bool exportSequenceBitmaps(const Collection& collection, const Sequence& sequence,
                           const std::string& folder, bool alpha, const std::string& extension,
                           std::vector<std::string>& written, std::string& error);
// "Sequence Bitmaps Plate" / "Sequence Alphas Plate": the edited view cells frame by
// frame (an empty cell is a 0 x 0 bitmap), one frame per band.
std::vector<const CollectionBitmap*> sequencePlateBitmaps(const Sequence& sequence);
bool exportSequencePlate(const Collection& collection, const Sequence& sequence,
                         const std::string& path, bool alpha, std::string& error);

} // namespace kel
