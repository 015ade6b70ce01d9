/*
 * A window that shows one cell (sequence, frame, view) of a collection. A side panel holds display
 * options, background, zoom, the sequence, frame and view choices and frame stepping, and a
 * SequenceCanvas draws the cell and takes drags and keys. The viewer keeps the current cell, the
 * one shown before it (for the contrail and repainting) and the address of its sequence, which
 * refresh uses to follow that sequence when the list moves and to close when it is gone. Choice
 * lists are filled and chosen under updating_, so their chosen signals do not feed back into
 * showCell. Edits go through the editor, which then refreshes every viewer; the free functions at
 * the end keep all viewers in one static list for the pages.
 */
#include "collections/windows/sequenceviewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "collections/huechange.h"
#include "collections/windows/bitmapdraw.h"
#include "collections/windows/collectioneditor.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/combobox.h"
#include "ui/dispatch.h"
#include "ui/hooks.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

namespace {

// Every open viewer of every editor; a viewer takes itself out when it goes.
std::vector<SequenceViewer*>& openViewers() {
    // One list shared by every editor; the interface functions below pick out a given editor's
    // viewers by comparing editor().
    static std::vector<SequenceViewer*> viewers;
    return viewers;
}

// Indexed by ViewerOption, since the constructor turns each check box's index into the option it
// sets.
const char* const kOptionTitles[kViewerOptionCount] = {
    "Show Reg Point", "Show Key Point", "Show Selection Box",   "Show Origin",        "Show Bitmap",
    "Show Shadow",    "Show Contrail",  "Horizontal Mirroring", "Vertical Mirroring",
};
// "Show Origin" and "Show Contrail" start cleared, and so do the mirrorings.
constexpr bool kOptionDefaults[kViewerOptionCount] = {true, true,  true,  false, true,
                                                      true, false, false, false};
// Indexed like kViewerBackgrounds; setBackground accepts only 0 to 2.
const char* const kBackgroundTitles[] = {"Black Background", "Grey Background", "White Background"};

constexpr int32_t kMargin = 8;
constexpr int32_t kPanelWidth = 190;
// Vertical step between option rows in the side panel.
constexpr int32_t kRow = 20;
constexpr int32_t kChoiceHeight = 18;

// A 24 x 24 button showing a colour.
class ColourButton : public Button {
  public:
    // Draws a dark frame with the colour inset one pixel, or two while pressed, so a press looks
    // sunk.
    ColourButton(Widget* parent, const char* title, std::array<uint8_t, 3> colour)
        : Button(kVisible | kEnabled, parent, title), colour_(colour) {}
    void draw() override {
        if (!beginDraw(false))
            return;
        const Rect r{0, 0, frame().width(), frame().height()};
        fillRect(r, 40, 40, 40, 255);
        fillRect(r.inset(looksPressed() ? 2 : 1), colour_[0], colour_[1], colour_[2], 255);
        endDraw();
    }

  private:
    std::array<uint8_t, 3> colour_;
};

Widget* makeLabel(Widget* parent, const char* text) {
    auto* label = new TextField(parent, kFieldWrappingLabel, kVisible);
    label->setText(text);
    label->setTitle(text);
    return label;
}

// Floors the position, rounds the size with a minimum of 1, and shifts by the origin to client
// coordinates. For example, x 10.6 with width 2.4 and origin 3 gives left 7 and width 2; a width
// of 0.3 gives 1.
Rect snapped(const ViewerRect& r, int32_t originX, int32_t originY) {
    const auto left = int32_t(std::floor(r.x)) - originX;
    const auto top = int32_t(std::floor(r.y)) - originY;
    return rectXYWH(left, top, std::max<int32_t>(int32_t(std::lround(r.width)), 1),
                    std::max<int32_t>(int32_t(std::lround(r.height)), 1));
}

// Exclusive-or of the rectangle's own mirroring with the viewer's: a horizontally mirrored
// rectangle with Horizontal Mirroring on gets no horizontal bit.
uint32_t mirrorBits(const ViewerRect& r, bool extraX, bool extraY) {
    return ((r.mirrorX != extraX) ? uint32_t(kMirrorHorizontal) : 0u) |
           ((r.mirrorY != extraY) ? uint32_t(kMirrorVertical) : 0u);
}

// A point marker: a 3 x 3 square in a colour with a one-pixel grey border.
void drawMarker(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    // A 5 x 5 grey square with the 3 x 3 colour square centred on it leaves a one-pixel border on
    // each side.
    fillRect(rectXYWH(x - 2, y - 2, 5, 5), 90, 90, 90, 255);
    fillRect(rectXYWH(x - 1, y - 1, 3, 3), r, g, b, 255);
}

} // namespace

// ---- The viewer ----------------------------------------------------------------------

SequenceViewer::SequenceViewer(CollectionEditor& editor, const CellPosition& cell)
    : Widget(kTitleBar | kThickBorder | kResizable | kBackground | kCloseButton | kMaximiseButton |
                 kMinimiseButton | kShadow,
             nullptr),
      editor_(&editor), cell_(cell), previous_(cell) {
    // The sequence's address, kept so refresh can find it again after the list is reordered.
    identity_ = sequenceAt(editor.collection(), cell.sequence);
    for (size_t i = 0; i < kViewerOptionCount; ++i) {
        auto* box = new CheckBox(kVisible | kEnabled, this, kOptionTitles[i]);
        box->setChecked(kOptionDefaults[i]);
        box->clicked.connect(
            [this, i](intptr_t) { setOption(ViewerOption(i), options_[i]->isOn()); }, this);
        options_[i] = box;
    }
    labels_[0] = makeLabel(this, "Background:");
    for (size_t i = 0; i < 3; ++i) {
        auto* button = new ColourButton(this, kBackgroundTitles[i], kViewerBackgrounds[i]);
        button->clicked.connect([this, i](intptr_t) { setBackground(int(i)); }, this);
        backgroundButtons_[i] = button;
    }
    labels_[1] = makeLabel(this, "Zoom:");
    zoomChoice_ = new ComboBox(this, false, kVisible | kEnabled);
    zoomChoice_->setTitle("Zoom");
    for (int percent : kZoomChoices) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", percent);
        ListItem* item = zoomChoice_->addItem(text, percent);
        // Each item's user data is its percentage; 100% starts chosen, matching the default zoom_.
        if (percent == 100)
            zoomChoice_->choose(item);
    }
    zoomChoice_->chosen.connect(
        [this](ListItem* item) {
            // updating_ is set while the code itself chooses items, so only the user's choice sets
            // the zoom.
            if (item && !updating_)
                setZoom(int(item->userData));
        },
        this);
    labels_[2] = makeLabel(this, "Sequence:");
    sequenceChoice_ = new ComboBox(this, false, kVisible | kEnabled);
    sequenceChoice_->setTitle("Sequence");
    labels_[3] = makeLabel(this, "Frame:");
    frameChoice_ = new ComboBox(this, false, kVisible | kEnabled);
    frameChoice_->setTitle("Frame");
    labels_[4] = makeLabel(this, "View:");
    viewChoice_ = new ComboBox(this, false, kVisible | kEnabled);
    viewChoice_->setTitle("View");
    sequenceChoice_->chosen.connect(
        [this](ListItem* item) {
            // Another sequence starts at frame 0, view 0.
            if (item && !updating_)
                showCell({int(item->userData), 0, 0});
        },
        this);
    frameChoice_->chosen.connect(
        [this](ListItem* item) {
            if (item && !updating_)
                showCell({cell_.sequence, int(item->userData), cell_.view});
        },
        this);
    viewChoice_->chosen.connect(
        [this](ListItem* item) {
            if (item && !updating_)
                showCell({cell_.sequence, cell_.frame, int(item->userData)});
        },
        this);
    previousButton_ = new Button(kVisible | kEnabled, this, "<");
    previousButton_->clicked.connect([this](intptr_t) { stepFrame(-1); }, this);
    nextButton_ = new Button(kVisible | kEnabled, this, ">");
    nextButton_->clicked.connect([this](intptr_t) { stepFrame(1); }, this);
    animateButton_ = new Button(kVisible | kEnabled, this, "Animate");
    animateButton_->clicked.connect([this](intptr_t) { setAnimating(!animating_); }, this);
    canvas_ = new SequenceCanvas(*this, this);

    // Registered before the first fill, so the pages see the viewer as open from construction on.
    openViewers().push_back(this);
    // The client width leaves 420 pixels for the canvas beside the panel and its margins.
    setClientSize(kPanelWidth + 3 * kMargin + 420, 500);
    fillChoices();
    updateTitle();
    layout();
    centre();
}

SequenceViewer::~SequenceViewer() {
    auto& viewers = openViewers();
    // Also removes the viewer when it is deleted without closing; after closed() this erase finds
    // nothing.
    viewers.erase(std::remove(viewers.begin(), viewers.end(), this), viewers.end());
}

bool SequenceViewer::option(ViewerOption which) const {
    return options_[size_t(which)]->isOn();
}

void SequenceViewer::setOption(ViewerOption which, bool on) {
    // setChecked runs only when the state differs; the canvas is redrawn either way.
    if (options_[size_t(which)]->isOn() != on)
        options_[size_t(which)]->setChecked(on);
    canvas_->invalidateClient();
}

// Zooms not in kZoomChoices are ignored. The combo box is moved silently, so its chosen handler
// does not call setZoom again.
void SequenceViewer::setZoom(int percent) {
    if (std::find(std::begin(kZoomChoices), std::end(kZoomChoices), percent) ==
        std::end(kZoomChoices))
        return;
    zoom_ = percent;
    const int index = int(std::find(std::begin(kZoomChoices), std::end(kZoomChoices), percent) -
                          std::begin(kZoomChoices));
    chooseSilently(zoomChoice_, index);
    canvas_->invalidateClient();
}

void SequenceViewer::setBackground(int index) {
    if (index < 0 || index >= 3)
        return;
    background_ = kViewerBackgrounds[index];
    canvas_->invalidateClient();
}

// Does nothing when the index has no item or the item is already chosen; updating_ stops the
// chosen handlers from reacting.
void SequenceViewer::chooseSilently(ComboBox* box, int index) {
    ListView* list = box->list();
    ListItem* item = list ? list->rowItem(index) : nullptr;
    if (!item || box->chosenItem() == item)
        return;
    updating_ = true;
    box->choose(item);
    updating_ = false;
}

void SequenceViewer::showCell(CellPosition cell) {
    if (!editor_)
        return;
    const Collection& collection = editor_->collection();
    // The view is wrapped here: a step left from view 0 must not read as the position
    // that stands for a frame's shadow (view -1).
    if (const Sequence* sequence = sequenceAt(collection, cell.sequence))
        cell.view = wrapIndex(cell.view, sequence->header.viewCount);
    // A cell that cannot be made valid leaves the viewer unchanged.
    if (!wrapCellPosition(collection, cell))
        return;
    const bool sequenceChanged = cell.sequence != cell_.sequence;
    // previous_ moves only on a real change, so showing the same cell again keeps the contrail.
    if (!(cell == cell_))
        previous_ = cell_;
    cell_ = cell;
    identity_ = sequenceAt(collection, cell.sequence);
    // After a sequence change, previous_ equals the new cell, so the contrail never shows another
    // sequence's bitmap, and all lists are refilled. Otherwise only the chosen frame and view
    // move.
    if (sequenceChanged) {
        previous_ = cell_;
        fillChoices();
    } else {
        chooseSilently(frameChoice_, cell_.frame);
        chooseSilently(viewChoice_, cell_.view);
    }
    updateTitle();
    canvas_->invalidateClient();
}

// Ignored while animating. Out-of-range frames are left to showCell's wrapping.
void SequenceViewer::stepFrame(int delta) {
    if (!animating_)
        showCell({cell_.sequence, cell_.frame + delta, cell_.view});
}

void SequenceViewer::stepView(int delta) {
    if (!animating_)
        showCell({cell_.sequence, cell_.frame, cell_.view + delta});
}

// The start time and frame are recorded, so tick derives the frame from elapsed time rather than
// from how many ticks arrived.
void SequenceViewer::setAnimating(bool on) {
    if (animating_ == on)
        return;
    animating_ = on;
    animationStart_ = uiClock();
    animationStartFrame_ = cell_.frame;
    animateButton_->setTitle(on ? "Stop" : "Animate");
    updateEnabled();
}

// While animating, the controls that change the cell or the mirroring are disabled; the other
// options and the background stay usable.
void SequenceViewer::updateEnabled() {
    for (Widget* w : std::initializer_list<Widget*>{
             zoomChoice_, sequenceChoice_, frameChoice_, viewChoice_, previousButton_, nextButton_,
             options_[size_t(ViewerOption::MirrorHorizontal)],
             options_[size_t(ViewerOption::MirrorVertical)]})
        w->setEnabled(!animating_);
}

void SequenceViewer::tick() {
    Widget::tick();
    // Nothing happens here unless the sequence plays: an idle viewer costs nothing.
    if (!animating_ || !editor_)
        return;
    const Sequence* sequence = sequenceAt(editor_->collection(), cell_.sequence);
    if (!sequence || sequence->frames.empty())
        return;
    const double elapsed = uiClock() - animationStart_;
    // The frame is computed from the time since the animation started, counted from the frame it
    // started on and bounded by the sequence's frame count.
    const int frame = animationFrame(animationStartFrame_, ticksElapsed(elapsed),
                                     sequence->header.ticksPerFrame, int(sequence->frames.size()));
    // The frame being left becomes previous_ for the contrail, and only the content area is
    // repainted.
    if (frame != cell_.frame) {
        previous_ = cell_;
        cell_.frame = frame;
        chooseSilently(frameChoice_, frame);
        updateTitle();
        canvas_->invalidateContent();
    }
    // Nothing changes before the next frame is due: the loop may rest until then.
    requestStepAt(animationStart_ + elapsed +
                  secondsToNextFrame(elapsed, sequence->header.ticksPerFrame));
}

// Rebuilds all three lists under updating_, so the choose calls do not reach showCell. Without a
// sequence, the frame and view lists stay empty.
void SequenceViewer::fillChoices() {
    if (!editor_)
        return;
    const Collection& collection = editor_->collection();
    const Sequence* sequence = sequenceAt(collection, cell_.sequence);
    updating_ = true;
    sequenceChoice_->removeAllItems();
    for (int s = 0; s < collection.sequenceCount(); ++s) {
        ListItem* item = sequenceChoice_->addItem(collection.sequences[size_t(s)]->name.c_str(), s);
        if (s == cell_.sequence)
            sequenceChoice_->choose(item);
    }
    frameChoice_->removeAllItems();
    viewChoice_->removeAllItems();
    if (sequence) {
        for (int f = 0; f < int(sequence->frames.size()); ++f) {
            ListItem* item = frameChoice_->addItem(frameChoiceText(f).c_str(), f);
            if (f == cell_.frame)
                frameChoice_->choose(item);
        }
        const int views = sequence->header.viewCount;
        for (int v = 0; v < views; ++v) {
            ListItem* item = viewChoice_->addItem(viewAngleText(v, views).c_str(), v);
            if (v == cell_.view)
                viewChoice_->choose(item);
        }
    }
    updating_ = false;
}

void SequenceViewer::updateTitle() {
    const Sequence* sequence =
        editor_ ? sequenceAt(editor_->collection(), cell_.sequence) : nullptr;
    // With no sequence, or no editor, the title stays as it was.
    if (sequence)
        setTitle(viewerTitle(*sequence, cell_.frame, cell_.view).c_str());
}

void SequenceViewer::refresh() {
    if (!editor_)
        return;
    const Collection& collection = editor_->collection();
    // Sequences may have moved: the viewer follows its own by identity.
    if (sequenceAt(collection, cell_.sequence) != identity_) {
        // Each sequence has a distinct address, so at most one match is found.
        int found = -1;
        for (int s = 0; s < collection.sequenceCount(); ++s)
            if (collection.sequences[size_t(s)].get() == identity_)
                found = s;
        if (found < 0) {
            close(0);
            return;
        }
        // previous_ moves with it, so the contrail stays within the same sequence.
        cell_.sequence = previous_.sequence = found;
    }
    // A cell that cannot be wrapped is kept as it is. previous_ falls back to the current cell
    // when it cannot be wrapped or lies in another sequence.
    wrapCellPosition(collection, cell_);
    if (!wrapCellPosition(collection, previous_) || previous_.sequence != cell_.sequence)
        previous_ = cell_;
    fillChoices();
    updateTitle();
    canvas_->invalidateClient();
}

// editor_ is cleared before closing, and each method that uses the editor checks it first, so
// nothing reaches the editor afterwards.
void SequenceViewer::detach() {
    animating_ = false;
    editor_ = nullptr;
    close(0);
}

void SequenceViewer::changed(bool dragMove) {
    if (!editor_)
        return;
    // The editor refreshes every viewer, this one among them.
    editor_->collectionChanged(nullptr, CollectionChange::Sequences, dragMove);
}

// Stops animation, leaves the list and drops the editor, so the destructor's own removal later
// finds nothing.
void SequenceViewer::closed() {
    animating_ = false;
    auto& viewers = openViewers();
    viewers.erase(std::remove(viewers.begin(), viewers.end(), this), viewers.end());
    editor_ = nullptr;
    Widget::closed();
}

bool SequenceViewer::handleEvent(Widget* target, const Event& event) {
    // Control+S saves the collection from its viewers too.
    if (event.type() == kEventKey && event.pressed() &&
        (event.key() == 'S' || event.key() == 's') && (event.keyModifiers() & kModControl) &&
        editor_) {
        editor_->saveCommand();
        return true;
    }
    // Control with Z or Y goes to the editor's keyEvent, and the event counts as handled only when
    // the editor took it.
    if (event.type() == kEventKey && event.pressed() && (event.keyModifiers() & kModControl) &&
        (event.key() == 'Z' || event.key() == 'Y') && editor_)
        return editor_->keyEvent(event) != 0;
    return Widget::handleEvent(target, event);
}

void SequenceViewer::resized() {
    Widget::resized();
    layout();
}

// Guards a resize that arrives before the canvas exists.
void SequenceViewer::layout() {
    if (!canvas_)
        return;
    const int32_t w = client().width(), h = client().height();
    int32_t y = kMargin;
    const int32_t x = kMargin;
    for (CheckBox* box : options_) {
        box->setFrame(rectXYWH(x, y, kPanelWidth, 16));
        y += kRow;
    }
    y += 4;
    labels_[0]->setFrame(rectXYWH(x, y + 4, 80, 16));
    for (size_t i = 0; i < 3; ++i)
        backgroundButtons_[i]->setFrame(rectXYWH(x + 84 + int32_t(i) * 30, y, 24, 24));
    y += 32;
    ComboBox* boxes[] = {zoomChoice_, sequenceChoice_, frameChoice_, viewChoice_};
    for (size_t i = 0; i < 4; ++i) {
        labels_[i + 1]->setFrame(rectXYWH(x, y + 1, 70, 16));
        // An open combo box keeps its frame until it closes.
        if (!boxes[i]->isOpen())
            boxes[i]->setFrame(rectXYWH(x + 72, y, kPanelWidth - 72, kChoiceHeight));
        y += kRow + 4;
    }
    y += 4;
    previousButton_->setFrame(rectXYWH(x, y, 40, 22));
    nextButton_->setFrame(rectXYWH(x + 44, y, 40, 22));
    animateButton_->setFrame(rectXYWH(x + 88, y, 69, 22));
    // The canvas fills what the panel leaves, at least 1 x 1. In the initial 634-pixel client,
    // left is 206 and the canvas is 634 - 206 - 8 = 420 wide.
    const int32_t left = kPanelWidth + 2 * kMargin;
    canvas_->setFrame(
        rectXYWH(left, kMargin, std::max(w - left - kMargin, 1), std::max(h - 2 * kMargin, 1)));
}

// ---- The canvas ----------------------------------------------------------------------

SequenceCanvas::SequenceCanvas(SequenceViewer& viewer, Widget* parent)
    : Widget(kVisible | kEnabled | kFocusable, parent), viewer_(viewer) {
    setTitle("Sequence Canvas");
}

// The cell is laid out around the canvas centre plus the pan offset, in the client coordinates
// that layoutViewerCell is given.
double SequenceCanvas::referenceX() const {
    return client().left + client().width() / 2 + panX_;
}

double SequenceCanvas::referenceY() const {
    return client().top + client().height() / 2 + panY_;
}

ViewerLayout SequenceCanvas::currentLayout() const {
    if (!viewer_.editor())
        return {};
    return layoutViewerCell(viewer_.editor()->collection(), viewer_.cell(), referenceX(),
                            referenceY(), viewer_.zoomPercent());
}

// The part of the canvas the current cell covers: bitmap, shadow, the previous cell's bitmap, the
// selection box and the three markers. invalidateContent repaints only this part.
Rect SequenceCanvas::contentArea() const {
    CollectionEditor* editor = viewer_.editor();
    const ViewerLayout layout = currentLayout();
    if (!editor || !layout.hasBitmap)
        return {};
    auto marker = [](double x, double y) {
        // The same 5 x 5 square that drawMarker fills.
        return rectXYWH(int32_t(std::floor(x)) - 2, int32_t(std::floor(y)) - 2, 5, 5);
    };
    Rect area = snapped(layout.bitmap, 0, 0);
    if (layout.hasShadow)
        area = area.united(snapped(layout.shadow, 0, 0));
    // The previous cell's bitmap is included so its contrail gets repainted too.
    const ViewerLayout old = layoutViewerCell(editor->collection(), viewer_.previousCell(),
                                              referenceX(), referenceY(), viewer_.zoomPercent());
    if (old.hasBitmap)
        area = area.united(snapped(old.bitmap, 0, 0));
    area = area.united({int32_t(std::floor(layout.boxLeft)), int32_t(std::floor(layout.boxTop)),
                        int32_t(std::floor(layout.boxRight)) + 1,
                        int32_t(std::floor(layout.boxBottom)) + 1});
    area = area.united(marker(layout.regX, layout.regY));
    area = area.united(marker(layout.keyX, layout.keyY));
    area = area.united(marker(layout.originX, layout.originY));
    // A pixel more on every side: a scaled bitmap's edge may round either way.
    return area.inset(-1);
}

// Before the first draw, the whole client is repainted. Afterwards, both the area drawn last time
// and the new one are invalidated, so the old frame is erased and the new one drawn.
void SequenceCanvas::invalidateContent() {
    if (!drawn_) {
        invalidateClient();
        return;
    }
    invalidate(drawnArea_.intersected(client()));
    invalidate(contentArea().intersected(client()));
}

void SequenceCanvas::drawBackground() {
    if (!beginDraw(true))
        return;
    // The viewer's background colour fills the whole canvas.
    const auto& c = viewer_.background();
    fillRect(rectXYWH(0, 0, client().width(), client().height()), c[0], c[1], c[2], 255);
    endDraw();
}

void SequenceCanvas::draw() {
    CollectionEditor* editor = viewer_.editor();
    // Recorded before anything is drawn, even when nothing will be, so the next invalidateContent
    // clears exactly this area.
    drawnArea_ = contentArea();
    drawn_ = true;
    if (!editor || !beginDraw(true))
        return;
    const Collection& collection = editor->collection();
    // Positions are checked here, at every draw: what the cell showed may have been
    // deleted, cropped or replaced since the last one.
    const ViewerLayout layout = currentLayout();
    const FrameView* view = viewAt(collection, viewer_.cell());
    if (!layout.hasBitmap || !view || !view->bitmap) {
        endDraw();
        return;
    }
    const int32_t ox = client().left, oy = client().top;
    const bool mirrorX = viewer_.option(ViewerOption::MirrorHorizontal);
    const bool mirrorY = viewer_.option(ViewerOption::MirrorVertical);
    // The preview palette is used, so the collection's hue changes show in the viewer as well.
    const std::array<uint8_t, 768> palette = previewPalette(collection);
    const Sequence& sequence = *collection.sequences[size_t(viewer_.cell().sequence)];

    // The shadow is drawn first, under everything else, and ignores the viewer's mirroring
    // options.
    if (viewer_.option(ViewerOption::Shadow) && layout.hasShadow) {
        const FrameShadow& shadow = sequence.frames[size_t(viewer_.cell().frame)].shadow;
        if (shadow.bitmap)
            drawCollectionBitmap(palette, *shadow.bitmap, snapped(layout.shadow, ox, oy),
                                 mirrorBits(layout.shadow, false, false));
    }
    if (viewer_.option(ViewerOption::Contrail)) {
        const CellPosition& before = viewer_.previousCell();
        const FrameView* previous = viewAt(collection, before);
        // The contrail is skipped when the previous cell shows the same view record and the bitmap
        // is drawn, because the bitmap would cover it exactly. Otherwise it is a half-transparent
        // white silhouette.
        const bool sameRecord = previous == view && viewer_.option(ViewerOption::Bitmap);
        if (previous && previous->bitmap && !sameRecord) {
            const ViewerLayout old = layoutViewerCell(collection, before, referenceX(),
                                                      referenceY(), viewer_.zoomPercent());
            if (old.hasBitmap)
                drawCollectionBitmapSilhouette(*previous->bitmap, snapped(old.bitmap, ox, oy),
                                               mirrorBits(old.bitmap, mirrorX, mirrorY), 255, 255,
                                               255, 128);
        }
    }
    if (viewer_.option(ViewerOption::Bitmap))
        drawCollectionBitmap(palette, *view->bitmap, snapped(layout.bitmap, ox, oy),
                             mirrorBits(layout.bitmap, mirrorX, mirrorY));
    if (viewer_.option(ViewerOption::SelectionBox)) {
        const auto l = int32_t(std::floor(layout.boxLeft)) - ox;
        const auto r = int32_t(std::floor(layout.boxRight)) - ox;
        const auto t = int32_t(std::floor(layout.boxTop)) - oy;
        const auto b = int32_t(std::floor(layout.boxBottom)) - oy;
        // Four one-pixel edges in half-transparent yellow, using Rect's left, top, right, bottom
        // form; the side edges leave out the corners the top and bottom already cover.
        fillRect({l, t, r + 1, t + 1}, 255, 255, 0, 128);
        fillRect({l, b, r + 1, b + 1}, 255, 255, 0, 128);
        fillRect({l, t + 1, l + 1, b}, 255, 255, 0, 128);
        fillRect({r, t + 1, r + 1, b}, 255, 255, 0, 128);
    }
    if (viewer_.option(ViewerOption::RegPoint))
        drawMarker(int32_t(std::floor(layout.regX)) - ox, int32_t(std::floor(layout.regY)) - oy, 0,
                   170, 0);
    if (viewer_.option(ViewerOption::KeyPoint))
        drawMarker(int32_t(std::floor(layout.keyX)) - ox, int32_t(std::floor(layout.keyY)) - oy,
                   255, 0, 0);
    if (viewer_.option(ViewerOption::Origin)) {
        const auto x = int32_t(std::floor(layout.originX)) - ox;
        const auto y = int32_t(std::floor(layout.originY)) - oy;
        // The origin is a 5-pixel blue cross centred on the origin point.
        fillRect(rectXYWH(x - 2, y, 5, 1), 85, 85, 255, 255);
        fillRect(rectXYWH(x, y - 2, 1, 5), 85, 85, 255, 255);
    }
    endDraw();
}

// Up and down step the frame, left and right the view; with Shift the arrows nudge the
// registration instead, with Control and Alt choosing the scope. Other keys and key releases go to
// Widget.
int SequenceCanvas::keyEvent(const Event& event) {
    if (!event.pressed())
        return Widget::keyEvent(event);
    const int32_t mods = event.keyModifiers();
    int dx = 0, dy = 0;
    switch (event.key()) {
    case kKeyLeft:
        dx = -1;
        break;
    case kKeyRight:
        dx = 1;
        break;
    case kKeyUp:
        dy = -1;
        break;
    case kKeyDown:
        dy = 1;
        break;
    default:
        return Widget::keyEvent(event);
    }
    CollectionEditor* editor = viewer_.editor();
    if (!editor)
        return 1;
    if (mods & kModShift) {
        // Moves the bitmap one pixel, as a drag would.
        const DragScope scope = dragScope(mods & kModControl, mods & kModAlt);
        if (nudgeRegistration(editor->collection(), viewer_.cell(), dx, dy, scope))
            viewer_.changed();
        return 1;
    }
    if (dy)
        viewer_.stepFrame(dy);
    else
        viewer_.stepView(dx);
    return 1;
}

void SequenceCanvas::mouseButton(const Event& event) {
    // A press during a pan or drag is ignored. Button 1 starts a pan from the current offset;
    // button 0 hit-tests the shown parts and starts a drag.
    if (!event.pressed() || mode_ != Mode::None)
        return;
    setFocus(kFocusClick);
    CollectionEditor* editor = viewer_.editor();
    if (!editor)
        return;
    if (event.button() == 1) {
        mode_ = Mode::Pan;
        panStartX_ = panX_;
        panStartY_ = panY_;
        // If the drag cannot start, the mode goes back to None, so later presses are not ignored.
        if (!startDrag(nullptr))
            mode_ = Mode::None;
        return;
    }
    if (event.button() != 0)
        return;
    ViewerShown shown;
    shown.keyPoint = viewer_.option(ViewerOption::KeyPoint);
    shown.selectionBox = viewer_.option(ViewerOption::SelectionBox);
    shown.bitmap = viewer_.option(ViewerOption::Bitmap);
    shown.shadow = viewer_.option(ViewerOption::Shadow);
    DragTarget target;
    if (!hitTestViewer(currentLayout(), shown, event.x(), event.y(), target))
        return;
    CellPosition cell = viewer_.cell();
    const int32_t mods = event.mouseModifiers();
    // The editor is told before beginDrag edits anything.
    editor->beginDragChanges();
    drag_ = beginDrag(editor->collection(), cell, target,
                      dragScope(mods & kModControl, mods & kModAlt), viewer_.zoomPercent());
    if (!drag_.valid)
        return;
    mode_ = Mode::Drag;
    if (!startDrag(nullptr))
        mode_ = Mode::None;
}

void SequenceCanvas::trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    CollectionEditor* editor = viewer_.editor();
    // Offsets are measured from the press, not from the last move: a pan starting at 5 with the
    // mouse 12 pixels right gives 17.
    if (mode_ == Mode::Pan) {
        panX_ = panStartX_ + (x - startX);
        panY_ = panStartY_ + (y - startY);
        invalidateClient();
    } else if (mode_ == Mode::Drag && editor && phase != 0) {
        if (updateDrag(editor->collection(), drag_, x - startX, y - startY))
            viewer_.changed(true);
    }
    if (phase == 2)
        mode_ = Mode::None;
}

// ---- The interface the pages use -----------------------------------------------------

void openSequenceViewer(CollectionEditor& editor, int sequence, int frame, int view) {
    const CellPosition cell{sequence, frame, view};
    // Negative views are refused before validity is checked. An existing viewer is reused only
    // when it belongs to the same editor and shows this exact cell.
    if (view < 0 || !cellPositionValid(editor.collection(), cell))
        return;
    for (SequenceViewer* viewer : openViewers())
        if (viewer->editor() == &editor && viewer->cell() == cell) {
            viewer->raise();
            return;
        }
    auto* viewer = new SequenceViewer(editor, cell);
    viewer->setVisible(true);
    viewer->raise();
    viewer->canvas()->setFocus(kFocusProgram);
}

// A negative sequence matches any viewer of the editor.
bool hasOpenSequenceViewer(const CollectionEditor& editor, int sequence) {
    for (const SequenceViewer* viewer : openViewers())
        if (viewer->editor() == &editor && (sequence < 0 || viewer->cell().sequence == sequence))
            return true;
    return false;
}

void refreshSequenceViewers(CollectionEditor& editor) {
    // Iterates a copy, because refresh may close a viewer, and closing removes it from the list.
    for (SequenceViewer* viewer : std::vector<SequenceViewer*>(openViewers()))
        if (viewer->editor() == &editor)
            viewer->refresh();
}

void closeSequenceViewers(CollectionEditor& editor) {
    // Iterates a copy, because detach closes the viewer, which removes it from the list.
    for (SequenceViewer* viewer : std::vector<SequenceViewer*>(openViewers()))
        if (viewer->editor() == &editor)
            viewer->detach();
}

} // namespace kel
