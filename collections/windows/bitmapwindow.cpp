/*
 * Lets windows refer to a collection's bitmaps without trusting a pointer, builds the bitmap
 * window on that, and holds the open-bitmap guard. A BitmapPosition pairs an index with the
 * address found there when it was taken; bitmap() answers only while both still agree, follow()
 * remaps the index after moves and deletes, and find() searches by address after an undo. A
 * BitmapWindow sizes itself from its bitmap, passes keys to its editor, and closes itself at a
 * tick once bitmap() yields null. It reports its end through onClosed whether closed or destroyed,
 * and detach() cuts it off from an editor that is going.
 */
#include "collections/windows/bitmapwindow.h"

#include <algorithm>

#include "collections/windows/bitmapdraw.h"
#include "collections/windows/collectioneditor.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/skin.h"

namespace kel {

BitmapPosition::BitmapPosition(const Collection& collection, int index)
    : index_(index), identity_(collection.bitmapAt(index)) {}

CollectionBitmap* BitmapPosition::bitmap(const Collection& collection) const {
    CollectionBitmap* at = collection.bitmapAt(index_);
    // A null from bitmapAt, or a different address now at that index, both give null, so a moved
    // or deleted bitmap is never handed out.
    return at && at == identity_ ? at : nullptr;
}

void BitmapPosition::follow(const IndexMap& map) {
    // An empty map means nothing moved, and a position already gone (-1) stays gone. With the map
    // {2, 0, -1}, index 0 becomes 2, index 2 becomes -1 and drops its identity, and index 5,
    // beyond the map, also becomes -1.
    if (map.empty() || index_ < 0)
        return;
    index_ = size_t(index_) < map.size() ? map[size_t(index_)] : -1;
    if (index_ < 0)
        identity_ = nullptr;
}

void BitmapPosition::find(const Collection& collection) {
    // Nothing to search for when the identity is gone, or when the position still holds it.
    if (!identity_ || bitmap(collection))
        return;
    index_ = collection.indexOf(identity_);
    if (index_ < 0)
        identity_ = nullptr;
}

namespace {

constexpr int32_t kSmallestSide = 250;

} // namespace

BitmapWindow::BitmapWindow(CollectionEditor& editor, int index)
    : Widget(kTitleBar | kThickBorder | kResizable | kBackground | kDarkBackground | kCloseButton |
                 kMaximiseButton | kMinimiseButton | kShadow,
             nullptr),
      editor_(&editor), collection_(&editor.collection()), position_(editor.collection(), index) {
    // No control here takes the keyboard: a click gives it to the window itself, so that
    // the editor's keys (save, undo, redo) work from it.
    addFlags(kFocusable);
    const CollectionBitmap* shown = collection_->bitmapAt(index);
    setTitle(shown ? shown->name.c_str() : "");
    int32_t screenWidth = 0, screenHeight = 0;
    screenSize(screenWidth, screenHeight);
    // Each side is at least 250, then capped at the screen less a margin. A 100 x 800 bitmap on a
    // 600-high screen gets 250 wide and min(800, max(250, 504)) = 504 high.
    int32_t width = std::max<int32_t>(kSmallestSide, shown ? shown->width : 0);
    int32_t height = std::max<int32_t>(kSmallestSide, shown ? shown->height : 0);
    // Within the screen: a larger bitmap is drawn scaled down to fit.
    if (screenWidth > 0)
        width = std::min(width, std::max<int32_t>(kSmallestSide, screenWidth - 64));
    if (screenHeight > 0)
        height = std::min(height, std::max<int32_t>(kSmallestSide, screenHeight - 96));
    setClientSize(width, height);
    centre();
}

BitmapWindow::~BitmapWindow() {
    // Destroyed without being closed (the toolkit going down): the page forgets it all
    // the same.
    if (auto told = std::move(onClosed))
        told(this);
}

// After this, keyEvent returns 0, bitmap() returns null, and the window no longer reports its end
// to the page.
void BitmapWindow::detach() {
    onClosed = nullptr;
    editor_ = nullptr;
    collection_ = nullptr;
}

int BitmapWindow::keyEvent(const Event& event) {
    return editor_ ? editor_->keyEvent(event) : 0;
}

CollectionBitmap* BitmapWindow::bitmap() const {
    return collection_ ? position_.bitmap(*collection_) : nullptr;
}

void BitmapWindow::tick() {
    Widget::tick();
    // The state check keeps a window that is already closing from being closed again at each tick.
    if (windowState() != kStateClosed && !bitmap())
        close(0);
}

void BitmapWindow::closed() {
    if (auto told = std::move(onClosed))
        told(this);
    Widget::closed();
}

void BitmapWindow::drawBackground() {
    if (!beginDraw(true))
        return;
    // A checked ground shows where the bitmap is transparent.
    const int32_t w = client().width(), h = client().height(), square = 8;
    for (int32_t y = 0; y < h; y += square)
        for (int32_t x = 0; x < w; x += square) {
            // Alternates by 8-pixel cell. At x = 8, y = 0 the sum of cell numbers is 1, so that
            // square is the lighter 96.
            const uint8_t v = ((x / square + y / square) & 1) ? 96 : 72;
            fillRect(rectXYWH(x, y, square, square), v, v, v, 255);
        }
    endDraw();
}

void BitmapWindow::draw() {
    const CollectionBitmap* shown = bitmap();
    if (!shown || !beginDraw(true))
        return;
    const Rect area{0, 0, client().width(), client().height()};
    Rect target;
    // A 20 x 10 bitmap in a 250 x 250 area gets factor min(12, 25) = 12, so it is drawn at 240 x
    // 120 at (5, 65). A bitmap larger than the area goes to fitBitmapRect instead.
    if (shown->width <= area.width() && shown->height <= area.height()) {
        // Enlarged by the largest whole factor that fits, so every pixel stays a square.
        const int32_t factor =
            std::max(1, std::min(area.width() / shown->width, area.height() / shown->height));
        const int32_t w = shown->width * factor, h = shown->height * factor;
        target = rectXYWH((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    } else
        target = fitBitmapRect(shown->width, shown->height, area);
    drawCollectionBitmap(*collection_, *shown, target, 0);
    endDraw();
}

bool bitmapsClosedFor(const CollectionEditor& editor, const std::vector<CollectionBitmap*>& bitmaps,
                      const char* doing) {
    // Each bitmap is asked of every existing page through showsBitmap. Null entries are passed
    // over, and the first hit shows the message and stops the check.
    for (const CollectionBitmap* bitmap : bitmaps)
        for (size_t id = 0; id < kCollectionPageCount; ++id) {
            const CollectionPage* page = editor.page(CollectionPageId(id));
            if (page && bitmap && page->showsBitmap(bitmap)) {
                errorBox("The bitmap \"%s\" is currently open. Please close it before %s.",
                         bitmap->name.c_str(), doing);
                return false;
            }
        }
    return true;
}

} // namespace kel
