// The sequence viewer: one window per (sequence, frame, view) cell of a collection editor,
// showing the cell enlarged, animating the sequence and dragging its points. Viewers keep
// positions in the collection, never pointers into it, and check them at each draw.
#pragma once

#include <array>
#include <cstdint>

#include "collections/sequencedrag.h"
#include "ui/widget.h"

namespace kel {

class Button;
class CheckBox;
class ComboBox;
class CollectionEditor;
class SequenceCanvas;
struct Sequence;

// Opens the viewer of the cell, or brings the open one forward; nothing when the cell is
// not in the collection.
void openSequenceViewer(CollectionEditor& editor, int sequence, int frame, int view);
// Whether a viewer of the editor shows the sequence (-1: any sequence).
bool hasOpenSequenceViewer(const CollectionEditor& editor, int sequence = -1);
// After any change of the editor's sequences (or of the bitmaps they show): every viewer
// checks its cell again and redraws.
void refreshSequenceViewers(CollectionEditor& editor);
// The editor is closing: its viewers close with it.
void closeSequenceViewers(CollectionEditor& editor);

// The check boxes, in the order they are shown.
enum class ViewerOption {
    RegPoint,
    KeyPoint,
    SelectionBox,
    Origin,
    Bitmap,
    Shadow,
    Contrail,
    MirrorHorizontal,
    MirrorVertical,
};
constexpr size_t kViewerOptionCount = 9;

// "Background:": black, grey 128 and white.
constexpr std::array<uint8_t, 3> kViewerBackgrounds[] = {
    {0, 0, 0}, {128, 128, 128}, {255, 255, 255}};

class SequenceViewer : public Widget {
  public:
    SequenceViewer(CollectionEditor& editor, const CellPosition& cell);
    ~SequenceViewer() override;

    CollectionEditor* editor() const { return editor_; }
    // The cell shown now (the frame moves while animating).
    const CellPosition& cell() const { return cell_; }
    // The cell shown before the last step or frame change (the contrail's).
    const CellPosition& previousCell() const { return previous_; }
    int zoomPercent() const { return zoom_; }
    bool option(ViewerOption option) const;
    const std::array<uint8_t, 3>& background() const { return background_; }
    bool animating() const { return animating_; }
    SequenceCanvas* canvas() const { return canvas_; }
    CheckBox* optionBox(ViewerOption option) const { return options_[size_t(option)]; }
    ComboBox* zoomChoice() const { return zoomChoice_; }
    ComboBox* sequenceChoice() const { return sequenceChoice_; }
    ComboBox* frameChoice() const { return frameChoice_; }
    ComboBox* viewChoice() const { return viewChoice_; }
    Button* previousButton() const { return previousButton_; }
    Button* nextButton() const { return nextButton_; }
    Button* animateButton() const { return animateButton_; }
    Button* backgroundButton(int index) const { return backgroundButtons_[size_t(index)]; }

    // What the controls do.
    void setOption(ViewerOption option, bool on);
    void setZoom(int percent);
    void setBackground(int index);
    // Shows another cell (wrapped into range); the shown cell becomes the previous one.
    void showCell(CellPosition cell);
    void stepFrame(int delta);
    void stepView(int delta);
    // "Animate" / "Stop".
    void setAnimating(bool on);

    // The collection changed: finds its sequence again (by identity, after a move), wraps
    // the frame and view into range, rebuilds the choices and redraws. Closes the viewer
    // when its sequence has gone.
    void refresh();
    // The editor is going: the viewer forgets it and closes.
    void detach();
    // The editor has a change to report (a nudge, or with dragMove one move of a drag).
    void changed(bool dragMove = false);

    // Control+S saves the collection; Control+Z, Control+Y undo and redo in it.
    bool handleEvent(Widget* target, const Event& event) override;
    void tick() override;
    void resized() override;
    void closed() override;

  private:
    void layout();
    void fillChoices();
    void updateTitle();
    void updateEnabled();
    void chooseSilently(ComboBox* box, int index);

    CollectionEditor* editor_;
    CellPosition cell_;
    CellPosition previous_;
    const Sequence* identity_ = nullptr; // compared, never dereferenced
    int zoom_ = 100;
    std::array<uint8_t, 3> background_ = kViewerBackgrounds[1];
    bool animating_ = false;
    double animationStart_ = 0;
    int animationStartFrame_ = 0;
    bool updating_ = false;

    std::array<CheckBox*, kViewerOptionCount> options_{};
    std::array<Button*, 3> backgroundButtons_{};
    ComboBox* zoomChoice_ = nullptr;
    ComboBox* sequenceChoice_ = nullptr;
    ComboBox* frameChoice_ = nullptr;
    ComboBox* viewChoice_ = nullptr;
    Button* previousButton_ = nullptr;
    Button* nextButton_ = nullptr;
    Button* animateButton_ = nullptr;
    std::array<Widget*, 5> labels_{};
    SequenceCanvas* canvas_ = nullptr;
};

// The drawing area: the cell around a reference point at its centre (panned by dragging
// with the right button), the layers drawn in order (shadow, contrail, bitmap, selection
// box, registration point, key point, origin), and the left-button drags with their
// Control and Alt variants. Arrow keys step the frame and view; with Shift they nudge the
// registration point.
class SequenceCanvas : public Widget {
  public:
    SequenceCanvas(SequenceViewer& viewer, Widget* parent);

    // The reference point in screen coordinates.
    double referenceX() const;
    double referenceY() const;
    int32_t panX() const { return panX_; }
    int32_t panY() const { return panY_; }
    // Where the shown cell is drawn now, in screen coordinates.
    ViewerLayout currentLayout() const;
    // The part of the canvas (screen coordinates) that draw may cover for the shown cell,
    // whatever the options: the bitmap, the shadow, the contrail, the selection box and the
    // markers. Empty without a bitmap.
    Rect contentArea() const;
    // The shown cell changed and nothing else did (the next frame of the animation):
    // redraws only what the last draw covered and what the new cell will cover.
    void invalidateContent();

    void draw() override;
    void drawBackground() override;
    // The background colour fills the whole client: nothing behind it needs drawing.
    bool opaqueClient() const override { return true; }
    int keyEvent(const Event& event) override;
    void mouseButton(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;

  private:
    SequenceViewer& viewer_;
    // contentArea as the last draw saw it; drawn_ once draw has run.
    Rect drawnArea_;
    bool drawn_ = false;
    int32_t panX_ = 0, panY_ = 0;
    enum class Mode { None, Drag, Pan } mode_ = Mode::None;
    SequenceDrag drag_;
    int32_t panStartX_ = 0, panStartY_ = 0;
};

} // namespace kel
