// The archive browser: Kel's window onto the Codex. The active and inactive archive
// lists decide the working set and which tags the tag tree shows; the tree lists them by
// group with every header field in columns, and offers the tag commands.
//
// There is at most one browser. Its rows hold TagEntry pointers, so it is closed before
// the Codex index is freed (reloadCodexWithWindows) and follows the Codex's
// notifications while it is open.
#pragma once

#include <functional>
#include <string>

#include "tagstore/windows/browsermodel.h"
#include "ui/rowview.h"
#include "ui/widget.h"

namespace kel {

class Splitter;
class TextField;

// What the browser needs from the application, installed at start-up; tests install
// stand-ins. Empty members fall back to plain behaviour (see each).
struct ArchiveBrowserServices {
    // The folder chooser; false when cancelled. Empty: nothing can be chosen.
    std::function<bool(const std::string& title, std::string& folder)> chooseFolder;
    // Opens the tag's editor through the editor registry (openEditor), or raises the open
    // one. Empty: tags do not open (the browser cannot make an editor window itself).
    std::function<void(TagEntry* entry)> openTag;
};
void setArchiveBrowserServices(ArchiveBrowserServices services);

constexpr intptr_t kArchiveBrowserWindowId = 6511;

class ArchiveBrowser : public Widget {
  public:
    ArchiveBrowser();
    ~ArchiveBrowser() override;

    BrowserModel& model() { return model_; }
    RowView* activeList() const { return activeList_; }
    RowView* inactiveList() const { return inactiveList_; }
    RowView* tree() const { return tree_; }
    // The filter field above the tag tree (Control+F; Escape clears it). Typing selects the
    // first tag the filter shows, so that the tag commands work on it at once; Down or Tab
    // moves the keyboard to it, Enter opens it.
    TextField* filterField() const { return filterField_; }
    // Pixels of the left part and of the active list (the dividers).
    int32_t leftWidth() const;
    int32_t topHeight() const;

    // The context menus, as the right button shows them (x, y: where).
    void archiveListMenu(bool activeList, int32_t x, int32_t y);
    void tagTreeMenu(int32_t x, int32_t y);

    void resized() override;
    void closed() override;
    // Brings the lists and the tree's scroll range up to date after model changes.
    void tick() override;
    int keyEvent(const Event& event) override;
    bool handleEvent(Widget* target, const Event& event) override;
    // Tag files dropped from the desktop are copied into the local folder; other files are
    // refused with a message naming them.
    bool filesDropped(const std::vector<std::string>& paths) override;

  private:
    // One archive list as the row view sees it: row ids are indices plus one, so that a
    // refilled list leaves no dangling id behind.
    class ArchiveList : public RowModel {
      public:
        ArchiveList(BrowserModel& model, bool active) : model_(model), active_(active) {}
        void children(RowId parent, std::vector<RowId>& out) const override;
        std::string label(RowId row) const override;
        std::string cellText(RowId row, int32_t) const override { return label(row); }
        bool isSelected(RowId row) const override;
        void setSelected(RowId row, bool selected) override;
        void selectedRows(std::vector<RowId>& out) const override;

      private:
        const std::vector<ArchiveRow>& rows() const;
        const ArchiveRow* at(RowId row) const;
        BrowserModel& model_;
        bool active_;
    };

    void modelChanged();
    void fitActiveList();
    void filterChanged();
    // The first tag row the tree shows (a group row when no tag row shows), or null.
    RowId firstShownRow();
    // Selects that row alone and brings it into view; with none, clears the selection.
    void selectFirstShownRow();

    BrowserModel model_;
    ArchiveList activeRows_{model_, true};
    ArchiveList inactiveRows_{model_, false};
    RowView* activeList_ = nullptr;
    RowView* inactiveList_ = nullptr;
    RowView* tree_ = nullptr;
    Widget* treePane_ = nullptr; // the filter field over the tree
    TextField* filterField_ = nullptr;
    Splitter* outer_ = nullptr; // archive lists | tag tree
    Splitter* inner_ = nullptr; // active list over inactive list
    int32_t activeCount_ = -1;  // rows of the active list when it was last fitted
    bool layoutPending_ = false;
    // While Enter activates the selected rows: the tag rows, opened afterwards as one
    // command.
    bool collecting_ = false;
    std::vector<const TagRow*> activated_;
};

// The open browser, or null.
ArchiveBrowser* archiveBrowser();
// Creates the browser when there is none, processes the local folder (forced), shows it
// and brings it to the front.
ArchiveBrowser* showArchiveBrowser();
// Closes the browser now: its rows are dropped at once and the window is queued for
// deletion. Stores its placement.
void closeArchiveBrowser();
// Stores the open browser's placement as closing it does, for a program that ends without
// closing its windows (on a quit signal); nothing when no browser is open.
void storeArchiveBrowserPlacement();
// The browser's Codex listener (registered once by installArchiveBrowser).
CodexListener& archiveBrowserListener();
// Installs the listener and the Codex's reload hooks (close before, show after).
void installArchiveBrowser();
// Reloads the Codex from MythPath: refused (false) while any tag is in use; otherwise
// closes the browser before the index is freed, reloads and shows a new browser.
bool reloadCodexWithWindows();

// Writes what the open browser's tree lists, one line per tag row: group, id and name,
// TAB-separated and in the form `kel-tool list` prints them, so that a script can compare
// the two; withColour adds the row's colour as a fourth field, six hexadecimal digits
// (ff9000: orange, a tag with a local file). False when no browser is open or the file
// cannot be written.
bool writeArchiveBrowserListing(const std::string& path, bool withColour = false);

} // namespace kel
