// The bitmap window (one per bitmap, opened from a bitmap page) and the open-bitmap guard.
//
// A bitmap window never holds on to a bitmap by pointer alone: it keeps the bitmap's
// position in the collection, follows the index maps of moves and deletes, and checks at
// every draw that the position still holds the bitmap it was opened for (comparing the
// address, never reading through it). A window whose bitmap has gone closes itself.
// Sequence windows and viewers keep their bitmaps the same way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "collections/bitmapedit.h"
#include "ui/widget.h"

namespace kel {

class CollectionEditor;

// A position in a collection together with the bitmap it held when taken.
class BitmapPosition {
  public:
    BitmapPosition() = default;
    BitmapPosition(const Collection& collection, int index);

    int index() const { return index_; }
    // The bitmap, or null when the position no longer holds the one it was taken for.
    CollectionBitmap* bitmap(const Collection& collection) const;
    bool holds(const CollectionBitmap* bitmap) const { return bitmap && bitmap == identity_; }
    // After bitmaps were deleted or moved: where this one went (-1: it is gone).
    void follow(const IndexMap& map);
    // After a change that gave no index map (an undo): the position of the bitmap's
    // address in the collection, found by comparing addresses (-1: it is gone).
    void find(const Collection& collection);

  private:
    int index_ = -1;
    const CollectionBitmap* identity_ = nullptr; // compared, never dereferenced
};

class BitmapWindow : public Widget {
  public:
    // A floating window titled with the bitmap's name, its client area at least 250 x 250
    // and larger for larger bitmaps (within the screen), showing a bitmap of the editor's.
    BitmapWindow(CollectionEditor& editor, int index);
    ~BitmapWindow() override;

    const BitmapPosition& position() const { return position_; }
    void follow(const IndexMap& map) { position_.follow(map); }
    void find() { position_.find(*collection_); }
    // The page that opened the window forgets it (told when the window closes) and the
    // window forgets the collection (the editor is going).
    std::function<void(BitmapWindow*)> onClosed;
    void detach();
    // The bitmap shown, or null when it has gone (the window then closes at its next tick).
    CollectionBitmap* bitmap() const;

    void draw() override;
    void drawBackground() override;
    // Control+S, Control+Z and Control+Y (or Control+Shift+Z) are the editor's.
    int keyEvent(const Event& event) override;
    void tick() override;
    void closed() override;

  private:
    CollectionEditor* editor_;
    const Collection* collection_;
    BitmapPosition position_;
};

// The open-bitmap guard: while a window of the editor (bitmap window, sequence window or
// viewer) shows one of the bitmaps, says "The bitmap "%s" is currently open. Please close
// it before %s." (doing: "replacing", "cropping", "deleting") and returns false.
bool bitmapsClosedFor(const CollectionEditor& editor, const std::vector<CollectionBitmap*>& bitmaps,
                      const char* doing);

} // namespace kel
