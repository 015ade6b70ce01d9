// The sequence window: one per sequence, the sequence's header fields and its "Views"
// table of frames by edited views, with the shadow of each frame in the first column.
//
// The window keeps the sequence's position (and its address, compared and never read
// through) and every cell as a (sequence, frame, view) position checked at each draw, so a
// bitmap deleted or cropped elsewhere, or a sequence moved, never leaves it holding a
// dangling pointer. Fields apply their text when the user presses Enter or leaves the
// field, never half-typed: retyping "12" as "8" does not pass through "1", and each applied
// field is one undo step of the editor. Control+Z and Control+Y that no field takes undo
// and redo the editor's steps.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "collections/sequenceedit.h"
#include "ui/celltable.h"
#include "ui/gridview.h"
#include "ui/widget.h"

namespace kel {

class CheckBox;
class ComboBox;
class CollectionEditor;
class CollectionPage;
class Menu;
class TextField;

// A cell of a Views table dragged out: its position in its collection.
struct SequenceCellPayload : GridDragPayload {
    static constexpr int kKind = 0x43454C4C; // 'CELL'
    SequenceCellPayload(const Collection& collection, const CellPosition& cell)
        : collection(&collection), cell(cell) {}
    int kind() const override { return kKind; }
    Rect imageRect(int32_t x, int32_t y) const override;
    void drawAt(int32_t x, int32_t y) override;
    const Collection* collection; // the editor outlives any drag started in it
    CellPosition cell;
};

// The context menu's commands.
enum class SequenceCellCommand {
    FlipShadowHorizontal,
    FlipShadowVertical,
    ToggleShadowLight,
    ImportViewsThenFrames,
    ImportFramesThenViews,
    ImportPlate,
    AlphasViewsThenFrames,
    AlphasFramesThenViews,
    AlphasPlate,
    ExportBitmaps,
    ExportBitmapsPlate,
    ExportAlphas,
    ExportAlphasPlate,
    ExportAnimation, // "Export Animation...": the chosen view's frames as an animated GIF
};

// The header fields, for tests and the keyboard.
enum class SequenceWindowField {
    Name,
    Frames,
    Views,
    TicksPerFrame,
    KeyFrame,
    TransferPeriod,
    LoopFrame,
    FirstSound,
    KeySound,
    LastSound,
};
constexpr size_t kSequenceWindowFieldCount = 10;

class SequenceWindow : public Widget {
  public:
    // page: where changes are reported from.
    SequenceWindow(CollectionEditor& editor, CollectionPage& page, int sequence);
    ~SequenceWindow() override;

    // The sequence shown, or null once it has gone (the window then closes at its tick).
    Sequence* sequence() const;
    int sequenceIndex() const { return index_; }
    // After the collection changed elsewhere: finds the sequence again (it may have
    // moved), re-reads the fields and rebuilds the table.
    void refresh();
    // The editor is going: the window forgets it and closes.
    void detach();
    std::function<void(SequenceWindow*)> onClosed;

    TextField* field(SequenceWindowField which) const { return fields_[size_t(which)]; }
    CheckBox* mirroring() const { return mirroring_; }
    CheckBox* noRotation() const { return noRotation_; }
    // "Show Shadow": whether "Export Animation..." draws each frame's shadow under it, as
    // the viewer's check box of that name draws it. On when the window opens; the window's
    // own, not stored in the sequence.
    CheckBox* showShadow() const { return showShadow_; }
    // The view "Export Animation..." writes: that of the first selected view cell, else 0.
    int animationView() const;
    ComboBox* mode() const { return mode_; }
    CellTable* table() const { return table_; }
    // Applies a field's text as Enter or leaving the field does.
    void applyField(SequenceWindowField which);

    // The position a table cell stands for.
    CellPosition cellPosition(const TableCell& cell) const;
    // The cells' text: the bitmap's name or "<no bitmap>".
    std::string cellText(const TableCell& cell) const;
    std::vector<CellPosition> selectedPositions() const;

    Menu* buildContextMenu();
    void menuChosen(int32_t id);
    void runCommand(SequenceCellCommand command);
    void showContextMenu(int32_t x, int32_t y);
    void deleteSelectedCells();
    // A drop on a cell: a bitmap or shadow from a bitmap page, or another cell.
    bool acceptDrop(DragPayload* payload, const TableCell& cell, bool drop);

    // Control+S saves the collection from here too.
    bool handleEvent(Widget* target, const Event& event) override;
    int keyEvent(const Event& event) override;
    // Typing not yet applied is applied before the window closes.
    int canClose(int reason) override;
    void resized() override;
    void tick() override;
    void closed() override;

  private:
    Collection& collection() const;
    void layout();
    void readFields();
    void rebuildTable();
    // After a change: the table (rebuilt when the shape changed), the editor, the viewers.
    void changed(bool structural);
    void drawCell(const TableCell& cell, const Rect& rect);
    void importBitmaps(AssignOrder order);
    void importPlate();
    void replaceAlphas(AssignOrder order);
    void replaceAlphasFromPlate();
    void exportFiles(bool alpha);
    void exportPlate(bool alpha);
    void exportAnimation();

    CollectionEditor* editor_;
    CollectionPage* page_;
    int index_;
    const Sequence* identity_; // compared, never dereferenced
    std::array<TextField*, kSequenceWindowFieldCount> fields_{};
    std::vector<TextField*> labels_;
    CheckBox* mirroring_ = nullptr;
    CheckBox* noRotation_ = nullptr;
    CheckBox* showShadow_ = nullptr;
    ComboBox* mode_ = nullptr;
    TextField* modeLabel_ = nullptr;
    TextField* viewsLabel_ = nullptr;
    CellTable* table_ = nullptr;
    std::array<uint8_t, 768> palette_{};
    bool reading_ = false;
};

} // namespace kel
