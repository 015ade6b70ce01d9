// The row views of the archive browser and the log viewer: a plain list of text rows,
// the tag tree with its column header, and a small pop-up choice for context menus.
// Each draws only the rows that are visible; nothing is laid out per row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/scrollview.h"

namespace kel {

class BrowserModel;

// A list of text rows owned by its owner, who is told about clicks and keys and decides
// what they select.
class RowList : public ScrollView {
  public:
    struct Row {
        std::string label;
        bool selected = false;
        uint32_t colour = 0xFFFFFF; // 0xRRGGBB
    };

    RowList(Widget* parent, const char* title);

    // Replaces the rows (the owner's model is the truth; this is what is drawn).
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    int32_t rowHeight() const;
    // The row at a screen position, or -1.
    long rowAt(int32_t x, int32_t y) const;
    void ensureVisible(long row);

    // A left press on a row (or -1 on empty space) with the mouse modifiers.
    std::function<void(long row, int32_t modifiers)> pressed;
    // A right press at a screen position.
    std::function<void(int32_t x, int32_t y)> contextRequested;
    // A key with the focus; true when used.
    std::function<bool(int32_t key, int32_t modifiers)> keyPressed;

    void draw() override;
    void resized() override;
    void contentMouseButton(const Event& event) override;
    void mouseButton(const Event& event) override;
    int keyEvent(const Event& event) override;

  private:
    void relayout();
    std::vector<Row> rows_;
};

// The tag tree: a header row with the column titles ("%s {%d}": title and sort rank),
// then the model's lines with an expander on group lines.
class TagTreeView : public ScrollView {
  public:
    TagTreeView(Widget* parent, BrowserModel& model);

    int32_t rowHeight() const;
    // The line under a screen position, or -1; the header is not a line.
    long lineAt(int32_t x, int32_t y) const;
    // The column whose header cell is under a screen position, or -1.
    int columnAt(int32_t x, int32_t y) const;
    // Lays the scroll ranges out again after the model changed.
    void relayout();
    void ensureVisible(long line);

    // A right press at a screen position.
    std::function<void(int32_t x, int32_t y)> contextRequested;

    void draw() override;
    void resized() override;
    void contentMouseButton(const Event& event) override;
    void mouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    int keyEvent(const Event& event) override;
    int charEvent(const Event& event) override;

    // Lines drawn by the last draw (the benchmark checks that only visible rows are).
    size_t lastDrawnLines() const { return lastDrawn_; }

  private:
    int32_t totalWidth() const;
    BrowserModel& model_;
    size_t lastDrawn_ = 0;
};

// One entry of a pop-up choice.
struct PopupItem {
    std::string label;
    bool enabled = true;
    bool separatorBefore = false;
};

// Shows the items as a pop-up menu at a screen position and waits modally for a choice: the
// index of the chosen enabled item, or -1 when the user clicks elsewhere or presses
// Escape. Tests answer it as a user would, through the toolkit's pop-up menu.
int popupChoice(int32_t x, int32_t y, const std::vector<PopupItem>& items);

} // namespace kel
