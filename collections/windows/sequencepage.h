// The "Sequences" page of the collection editor: a table of the collection's sequences by
// name, in collection order, with New, Duplicate, Rename and Delete (also the Delete key),
// dragging a row to reorder, and the sequence windows opened from it. Rows are positions
// in the collection re-read at every refresh; the page keeps no pointer into it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "collections/windows/collectioneditor.h"
#include "collections/windows/pagerows.h"
#include "collections/windows/sequencewindow.h"

namespace kel {

class Menu;
class RowView;

class SequencePage : public CollectionPage {
  public:
    explicit SequencePage(CollectionEditor& editor);
    ~SequencePage() override;

    void refresh() override;
    bool hasOpenWindows() const override;
    void closeWindows() override;
    void resized() override;

    RowView* table() const { return table_; }
    int rowCount() const { return collection().sequenceCount(); }
    std::string rowName(int row) const;
    std::vector<int> selectedRows() const;
    void selectRows(const std::vector<int>& rows);

    // --- Commands, as the context menu and the keys run them.
    void newSequence();
    void duplicate();
    void rename();
    void removeSelected();
    // Dropping row `row` at insertion line `line`: the sequence moves to the position of
    // the one at line (after the last one below the last row).
    void moveRow(int row, int line);
    // Opens (or brings forward) the window of a row's sequence.
    SequenceWindow* openWindow(int row);
    const std::vector<SequenceWindow*>& windows() const { return windows_; }

    Menu* buildContextMenu();
    void menuChosen(int32_t id);
    void showContextMenu(int32_t x, int32_t y);

  private:
    class Rows : public PageRows<SequencePage> {
      public:
        using PageRows::PageRows;
        std::string label(RowId row) const override;
        std::string cellText(RowId row, int32_t column) const override;
        bool isSelected(RowId row) const override;
        void setSelected(RowId row, bool selected) override;
        CellEdit beginEdit(RowId row, int32_t column) const override;
        bool endEdit(RowId row, int32_t column, const std::string& text) override;
    };

    // After a change of the list: rows again, windows follow, the editor is told.
    void changed(const std::vector<int>& select);
    void rebuildRows();

    RowView* table_ = nullptr;
    Rows model_{*this};
    std::vector<const Sequence*> selected_; // compared, never read through
    std::vector<SequenceWindow*> windows_;
};

} // namespace kel
