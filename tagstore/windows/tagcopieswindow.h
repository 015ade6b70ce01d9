// "Show Copies": every stored copy of one tag (archives and the local file), which one
// wins and why, with three commands: open a copy read-only, compare it with the winner,
// and revert a local copy to the archived one by deleting the local file.
//
// The window keeps the tag's group and id, not its entry, and looks the entry up again
// whenever it acts, so that a reload or a deletion never leaves it pointing at nothing.
#pragma once

#include <string>
#include <vector>

#include "tagstore/tagcopies.h"
#include "ui/rowmodel.h"
#include "ui/widget.h"

namespace kel {

class Button;
class RowView;

class TagCopiesWindow : public Widget, public CodexListener {
  public:
    TagCopiesWindow(TagGroupCode group, SubgroupId id);
    ~TagCopiesWindow() override;

    TagGroupCode group() const { return group_; }
    SubgroupId id() const { return id_; }
    const std::vector<TagCopy>& copies() const { return copies_; }
    RowView* table() const { return table_; }
    // The selected copy's index in copies(), or -1.
    int selectedCopy() const;
    void selectCopy(int index);

    // Reads the copies again (the Codex told of a change to the tag).
    void refresh();
    // The commands of the buttons, on the selected copy.
    void openReadOnly();
    void compareWithWinner();
    void revertToArchived();

    void resized() override;
    void closed() override;
    // Escape closes the window.
    int keyEvent(const Event& event) override;
    void codexChanged(CodexChange change, TagEntry* entry) override;

  private:
    class Rows : public RowModel {
      public:
        explicit Rows(TagCopiesWindow& window) : window_(window) {}
        void children(RowId parent, std::vector<RowId>& out) const override;
        std::string label(RowId row) const override { return cellText(row, 1); }
        bool hasCells(RowId) const override { return true; }
        std::string cellText(RowId row, int32_t column) const override;
        bool isSelected(RowId row) const override;
        void setSelected(RowId row, bool selected) override;
        void selectedRows(std::vector<RowId>& out) const override;

      private:
        TagCopiesWindow& window_;
    };
    void updateButtons();
    std::string tagName() const;

    TagGroupCode group_;
    SubgroupId id_;
    std::vector<TagCopy> copies_;
    std::vector<bool> selected_;
    Rows rows_{*this};
    RowView* table_ = nullptr;
    Button* open_ = nullptr;
    Button* compare_ = nullptr;
    Button* revert_ = nullptr;
    bool listening_ = false;
};

// The open copies window of a tag raised, else a new one; null when the tag is unknown.
TagCopiesWindow* showTagCopies(TagEntry* entry);
// The copies window of a tag, or null.
TagCopiesWindow* tagCopiesWindowOf(TagGroupCode group, SubgroupId id);

// A new text window titled title showing text (selectable and copyable; no file behind it),
// at the next cascade position.
Widget* showTextWindow(const std::string& title, const std::string& text);

} // namespace kel
