#include "tagstore/windows/archivebrowser.h"

#include <algorithm>
#include <cstdio>

#include "base/charmap.h"
#include "base/fileutil.h"
#include "tagstore/localops.h"
#include "tagstore/windows/tagcopieswindow.h"
#include "tagstore/windows/taginfo.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/progresswindow.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/splitter.h"
#include "ui/textfield.h"
#include "ui/windowplacement.h"

namespace kel {

namespace {

// The game folder as the title bar names it: a relative one ("./", the program's own
// folder) is named in full, so that the user can tell which folder is open.
std::string shownGameFolder() {
    std::string folder = codexGameFolder();
    if (folder.empty() || folder[0] == '/')
        return folder;
    while (folder.rfind("./", 0) == 0)
        folder.erase(0, 2);
    if (folder == ".")
        folder.clear();
    return currentFolder() + folder;
}

constexpr uint32_t kBrowserFlags = kVisible | kEnabled | kTitleBar | kShadow | kThickBorder |
                                   kResizable | kBackground | kCloseButton | kMaximiseButton |
                                   kMinimiseButton;
constexpr int32_t kMinimumPart = 128;
constexpr int32_t kLeftPart = 196;
constexpr int32_t kTopPart = 384;
constexpr int32_t kDefaultWidth = 960;
constexpr int32_t kDefaultHeight = 640;
const char* const kPlacementKey = "ArchiveBrowserPlacement";

ArchiveBrowser* gBrowser = nullptr;
ArchiveBrowserServices gServices;
bool gListenerInstalled = false;

// The right part of the window: the filter field over the tag tree.
class TreePane : public Widget {
  public:
    explicit TreePane(Widget* parent) : Widget(kVisible | kEnabled, parent) {}
    void resized() override {
        Widget* field = firstChild();
        Widget* tree = field ? field->nextSibling() : nullptr;
        if (!field || !tree)
            return;
        const int32_t h = field->frame().height();
        field->setFrame(rectXYWH(0, 0, client().width(), h));
        tree->setFrame(
            rectXYWH(0, h + 2, client().width(), std::max(0, client().height() - h - 2)));
    }
};

void raiseWindow(Widget* window) {
    window->setVisible(true);
    window->raise();
    window->setFocus(kFocusProgram);
}

} // namespace

void setArchiveBrowserServices(ArchiveBrowserServices services) {
    gServices = std::move(services);
}

ArchiveBrowser::ArchiveBrowser() : Widget(kBrowserFlags & ~kVisible, nullptr) {
    setTitle("Archive Browser");
    setUserData(kArchiveBrowserWindowId);
    // Left and right; the left part is split again into the active list (top) and the
    // inactive list (bottom). Every part keeps at least 128 pixels.
    outer_ = new Splitter(kVisible | kEnabled, this);
    outer_->setTitle("Browser Splitter");
    inner_ = new Splitter(kVisible | kEnabled, outer_);
    inner_->setTitle("Archive Lists Splitter");
    inner_->setLayout(true, 0);
    // Rows are drawn in light colours (white, orange, and both halved for dimmed rows), so
    // the views have a dark ground.
    activeList_ =
        new RowView(kListMultiSelect | kListDarkGround, kVisible | kEnabled, inner_, &activeRows_);
    activeList_->setTitle("Active Archives List");
    inactiveList_ = new RowView(kListMultiSelect | kListDarkGround, kVisible | kEnabled, inner_,
                                &inactiveRows_);
    inactiveList_->setTitle("Inactive Archives List");
    treePane_ = new TreePane(outer_);
    treePane_->setTitle("Tag Tree Pane");
    filterField_ = new TextField(treePane_, kFieldText, kVisible | kEnabled);
    filterField_->setTitle("Tag Filter");
    filterField_->setMaxLength(64);
    filterField_->setPlaceholder("Filter by name, group or id (Control+F)");
    tree_ = new RowView(kListTree | kListTable | kListMultiSelect | kListHeader | kListDarkGround,
                        kVisible | kEnabled, treePane_, &model_);
    tree_->setTitle("Tag Tree");
    for (int c = 0; c < kTagColumnCount; ++c)
        tree_->addViewColumn(tagColumnTitle(c), tagColumnPixelWidth(c), 0, false);
    tree_->setSortOrder(BrowserModel::defaultSortOrder());
    inner_->setPane(0, activeList_, kMinimumPart);
    inner_->setPane(1, inactiveList_, kMinimumPart);
    outer_->setPane(0, inner_, kMinimumPart);
    outer_->setPane(1, treePane_, kMinimumPart);
    // Typing in the tree finds rows; the filter is reached with Control+F, Tab or a click.
    treePane_->setFocusChild(tree_);
    filterField_->linkTab(tree_);
    tree_->linkTab(filterField_);
    // Applied as the user types.
    filterField_->changed.connect([this](TextField*) { filterChanged(); }, this);
    // The game folder the browser shows (the Codex is reloaded, and the browser made anew,
    // whenever it changes).
    setTitleDetail(fromUtf8(shownGameFolder()));

    model_.hooks.ask = [](const std::string& title, const std::string& text,
                          const std::vector<std::string>& buttons) {
        return messageBox(title.c_str(), text.c_str(), buttons);
    };
    model_.hooks.chooseFolder = [](const std::string& title, std::string& folder) {
        if (!gServices.chooseFolder)
            return false;
        return gServices.chooseFolder(title, folder);
    };
    model_.hooks.openTag = [](TagEntry* entry) {
        if (gServices.openTag)
            gServices.openTag(entry);
    };
    model_.hooks.showInfo = [](TagEntry* entry) {
        if (auto* open = codexFindAttachment<TagInfoWindow>(entry, AttachmentKind::InfoWindow))
            raiseWindow(open);
        else
            openTagInfoWindow(entry);
    };
    model_.hooks.showCopies = [](TagEntry* entry) { showTagCopies(entry); };
    model_.hooks.progress = [](const std::string& title) -> std::unique_ptr<ProgressDisplay> {
        return std::make_unique<DelayedProgress>(title);
    };
    model_.hooks.changed = [this] { modelChanged(); };

    // Selecting in the active list decides the tags shown: the tree is refreshed once per
    // change of selection.
    activeList_->selectionChanged.connect([this](RowView*) { model_.refresh(); });
    inactiveList_->selectionChanged.connect([this](RowView*) { modelChanged(); });
    activeList_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { archiveListMenu(true, at.first, at.second); });
    inactiveList_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { archiveListMenu(false, at.first, at.second); });
    tree_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { tagTreeMenu(at.first, at.second); });
    tree_->rowActivated.connect([this](RowId row) {
        if (collecting_)
            activated_.push_back(BrowserModel::tagOf(row));
        else
            model_.openRow(BrowserModel::tagOf(row));
    });
    tree_->deleteRequested.connect([this](RowView*) { model_.deleteSelection(); });

    // The saved placement (clamped to the screen), else the default size at the next
    // cascade position.
    if (!getPrefPlacement(*this, kPlacementKey, true)) {
        // Sized to the area below the menu bar, where the window lives.
        int32_t sw = 0, sh = 0;
        screenSize(sw, sh);
        if (parent()) {
            sw = parent()->client().width();
            sh = parent()->client().height();
        }
        int32_t x = 0, y = 0;
        cascadePosition(x, y);
        const int32_t w = std::min(kDefaultWidth, std::max(400, sw - x - 8));
        const int32_t h = std::min(kDefaultHeight, std::max(300, sh - y - 8));
        setFrame({x, y, x + w, y + h});
    }
    resized();
    outer_->setPosition(kLeftPart);
    inner_->setPosition(kTopPart);
    model_.create();
    tick();
    fitActiveList();
}

ArchiveBrowser::~ArchiveBrowser() {
    if (gBrowser == this)
        gBrowser = nullptr;
}

// --- The archive lists as row models --------------------------------------------

const std::vector<ArchiveRow>& ArchiveBrowser::ArchiveList::rows() const {
    return active_ ? model_.activeRows() : model_.inactiveRows();
}

const ArchiveRow* ArchiveBrowser::ArchiveList::at(RowId row) const {
    const size_t index = reinterpret_cast<uintptr_t>(row) - 1;
    return index < rows().size() ? &rows()[index] : nullptr;
}

void ArchiveBrowser::ArchiveList::children(RowId parent, std::vector<RowId>& out) const {
    if (parent)
        return;
    for (size_t i = 0; i < rows().size(); ++i)
        out.push_back(reinterpret_cast<RowId>(i + 1));
}

std::string ArchiveBrowser::ArchiveList::label(RowId row) const {
    const ArchiveRow* r = at(row);
    return r ? r->label : std::string();
}

bool ArchiveBrowser::ArchiveList::isSelected(RowId row) const {
    const ArchiveRow* r = at(row);
    return r && r->selected;
}

void ArchiveBrowser::ArchiveList::setSelected(RowId row, bool selected) {
    model_.setArchiveSelected(active_, reinterpret_cast<uintptr_t>(row) - 1, selected);
}

void ArchiveBrowser::ArchiveList::selectedRows(std::vector<RowId>& out) const {
    for (size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].selected)
            out.push_back(reinterpret_cast<RowId>(i + 1));
}

void ArchiveBrowser::modelChanged() {
    // Laid out once per frame(), however many notifications a command caused.
    layoutPending_ = true;
    if (activeList_) {
        activeRows_.rowsChanged();
        inactiveRows_.rowsChanged();
    }
    invalidateClient();
}

void ArchiveBrowser::tick() {
    if (!layoutPending_)
        return;
    layoutPending_ = false;
    activeList_->relayout();
    inactiveList_->relayout();
    if (activeList_->rowCount() != activeCount_)
        fitActiveList();
    tree_->relayout();
    // The current row stays in view (a row hidden by a collapse is not opened again).
    if (tree_->indexOf(tree_->currentRow()) >= 0)
        tree_->ensureRowVisible(tree_->currentRow());
}

void ArchiveBrowser::fitActiveList() {
    // The active list shows all of its rows when the window allows (the splitter keeps
    // both lists at least 128 pixels).
    activeCount_ = int32_t(model_.activeRows().size());
    const int32_t wanted = activeCount_ * activeList_->rowHeight() + 2 * borderWidth() + 4;
    inner_->setPosition(std::max(kMinimumPart, wanted));
}

void ArchiveBrowser::resized() {
    if (outer_)
        outer_->setFrame({0, 0, client().width(), client().height()});
}

int32_t ArchiveBrowser::leftWidth() const {
    return outer_->position();
}

int32_t ArchiveBrowser::topHeight() const {
    return inner_->position();
}

void ArchiveBrowser::closed() {
    setPrefPlacement(*this, kPlacementKey);
    if (gBrowser == this)
        gBrowser = nullptr;
}

int ArchiveBrowser::keyEvent(const Event& event) {
    // The Control shortcuts of the tag commands work anywhere in the window; the other
    // keys of the tree (Enter, Delete, arrows) only when the tree has the focus.
    if (event.pressed() && (event.keyModifiers() & kModControl)) {
        switch (event.key()) {
        case 'O':
        case 'I':
        case 'K':
        case 'D':
        case 'L':
        case 'T':
        case 'Z':
        case 'Y':
            model_.commandKey(event.key(), event.keyModifiers());
            return 1;
        case 'F':
            filterField_->setFocus(kFocusProgram);
            filterField_->selectAll();
            return 1;
        default:
            break;
        }
    }
    return Widget::keyEvent(event);
}

bool ArchiveBrowser::filesDropped(const std::vector<std::string>& paths) {
    std::string refused, failed;
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::string why;
        TagHeader header;
        TagImport result = codexImportTagFile(path, false, &why, &header);
        if (result == TagImport::HasLocal) {
            const std::string question = "'" + header.nameString() +
                                         "' already has a file in the local folder. Replace it "
                                         "with '" +
                                         name + "'?";
            if (messageBox("Replace Local Tag?", question.c_str(), {"Replace", "Skip"}) != 0)
                continue;
            result = codexImportTagFile(path, true, &why);
        }
        if (result == TagImport::NotATagFile)
            refused += "\n" + name;
        else if (result == TagImport::Failed)
            failed += "\n" + name + ": " + why;
    }
    // The new rows show at once.
    codexProcessLocalChanges(true);
    if (!refused.empty())
        messageBox("Error",
                   ("These files are not tag files and were not copied:" + refused).c_str(),
                   {"OK"});
    if (!failed.empty())
        messageBox("Error", ("These tag files could not be copied:" + failed).c_str(), {"OK"});
    return true;
}

bool ArchiveBrowser::handleEvent(Widget* target, const Event& event) {
    const bool press = event.type() == kEventKey && event.pressed();
    if (target == filterField_ && press) {
        switch (event.key()) {
        case kKeyEscape:
            // Clears the filter and gives the keyboard back to the tree.
            filterField_->setText("");
            filterChanged();
            tree_->setFocus(kFocusProgram);
            return true;
        case kKeyDown:
        case kKeyTab:
            // To the first row the filter shows.
            if (model_.filtering())
                selectFirstShownRow();
            tree_->setFocus(kFocusProgram);
            return true;
        case kKeyEnter:
            // Opens the first row the filter shows (an empty filter opens nothing).
            tree_->setFocus(kFocusProgram);
            if (model_.filtering() && !(event.keyModifiers() & kModRepeat)) {
                selectFirstShownRow();
                model_.openSelection();
            }
            return true;
        default:
            break;
        }
    }
    if (target == tree_ && press && event.key() == kKeyEnter) {
        // Enter activates every selected row: groups open or close as the tree does it,
        // and the tags open as one command, so that those without an editor are told of
        // in one message.
        collecting_ = true;
        activated_.clear();
        tree_->handleEvent(tree_, event);
        collecting_ = false;
        const std::vector<const TagRow*> rows = std::move(activated_);
        activated_.clear();
        model_.openRows(rows);
        return true;
    }
    return Widget::handleEvent(target, event);
}

void ArchiveBrowser::filterChanged() {
    model_.setFilter(filterField_->text());
    // The tag commands (Control+I, K, L, Delete) act on the selection: it follows the
    // filter to the first row it shows, and never holds a row it hides.
    if (model_.filtering())
        selectFirstShownRow();
    tree_->setEmptyText(model_.filtering() && !firstShownRow()
                            ? "No tags match '" + filterField_->text() + "'"
                            : std::string());
}

RowId ArchiveBrowser::firstShownRow() {
    const int32_t count = tree_->rowCount();
    for (int32_t i = 0; i < count; ++i)
        if (BrowserModel::tagOf(tree_->rowAt(i)))
            return tree_->rowAt(i);
    return count ? tree_->rowAt(0) : nullptr;
}

void ArchiveBrowser::selectFirstShownRow() {
    if (RowId row = firstShownRow()) {
        tree_->selectRow(row, false);
        tree_->ensureRowVisible(row);
    } else if (model_.clearSelected()) {
        tree_->selectionChanged.fire(tree_);
        invalidateClient();
    }
}

void ArchiveBrowser::archiveListMenu(bool activeList, int32_t x, int32_t y) {
    std::vector<PopupItem> items = {
        {"Default Working Set", true, false},
        {activeList ? "Deactivate Selection" : "Activate Selection",
         model_.canMoveSelection(activeList), false},
        {"Disassemble Archive", model_.canDisassemble(activeList), false},
    };
    switch (popupChoice(x, y, items)) {
    case 0:
        model_.defaultWorkingSet();
        break;
    case 1:
        if (activeList)
            model_.deactivateSelection();
        else
            model_.activateSelection();
        break;
    case 2:
        model_.disassembleSelection(activeList);
        break;
    default:
        break;
    }
}

void ArchiveBrowser::tagTreeMenu(int32_t x, int32_t y) {
    const bool tag = model_.hasSelectedTag();
    // The keys as they are named on this desktop.
    std::vector<PopupItem> items = {
        {"Open (Enter)", tag, false},
        {"Get Info (Control+I)", tag, false},
        {"Copy To Local (Control+K)", tag, false},
        {"Duplicate (Control+D)", tag, false},
        {"Delete (Delete)", tag, false},
        {"Toggle Hidden Groups (Control+T)", true, true},
        {"Show Copies (Control+L)", tag, true},
    };
    switch (popupChoice(x, y, items)) {
    case 0:
        model_.openSelection();
        break;
    case 1:
        model_.infoSelection();
        break;
    case 2:
        model_.copySelectionToLocal();
        break;
    case 3:
        model_.duplicateSelection();
        break;
    case 4:
        model_.deleteSelection();
        break;
    case 5:
        model_.toggleHiddenGroups();
        break;
    case 6:
        model_.copiesOfSelection();
        break;
    default:
        break;
    }
}

// --- The one browser -------------------------------------------------------------

ArchiveBrowser* archiveBrowser() {
    return gBrowser;
}

ArchiveBrowser* showArchiveBrowser() {
    if (!gBrowser)
        gBrowser = new ArchiveBrowser();
    codexProcessLocalChanges(true);
    raiseWindow(gBrowser);
    gBrowser->tree()->setFocus(kFocusProgram);
    return gBrowser;
}

void storeArchiveBrowserPlacement() {
    if (gBrowser)
        setPrefPlacement(*gBrowser, kPlacementKey);
}

void closeArchiveBrowser() {
    ArchiveBrowser* browser = gBrowser;
    if (!browser)
        return;
    gBrowser = nullptr;
    browser->model().hooks = {};
    browser->close(0);
}

CodexListener& archiveBrowserListener() {
    struct Forward : CodexListener {
        void codexChanged(CodexChange change, TagEntry* entry) override {
            if (gBrowser)
                gBrowser->model().notify(entry, change);
        }
    };
    static Forward listener;
    return listener;
}

void installArchiveBrowser() {
    if (!gListenerInstalled) {
        codexAddListener(&archiveBrowserListener());
        gListenerInstalled = true;
    }
    CodexReloadHooks hooks;
    hooks.beforeScan = [] {
        closeArchiveBrowser();
        codexAddListener(&archiveBrowserListener());
    };
    hooks.afterScan = [] {
        if (rootExists())
            showArchiveBrowser();
    };
    // A big game folder takes seconds to read; the window keeps drawing meanwhile.
    hooks.progress = []() -> std::unique_ptr<ProgressDisplay> {
        if (!rootExists())
            return nullptr;
        return std::make_unique<DelayedProgress>("Loading the Game Folder", false);
    };
    setCodexReloadHooks(std::move(hooks));
}

bool reloadCodexWithWindows() {
    // Unloading stops at the first tag in use; refuse before anything is dropped.
    if (codexCountAttachments() != 0)
        return false;
    // The browser's rows point into the index: it goes first.
    closeArchiveBrowser();
    codexReload();
    return true;
}

bool writeArchiveBrowserListing(const std::string& path, bool withColour) {
    ArchiveBrowser* browser = archiveBrowser();
    if (!browser)
        return false;
    // Bytes outside 0x20 to 0x7E, and the backslash itself, as \xNN, as kel-tool prints them.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer,
                          c >= 0x20 && c <= 0x7E && c != '\\' ? "%c" : "\\x%02x", c);
            out += buffer;
        }
        return out;
    };
    std::string text;
    browser->model().updateFilter();
    for (const GroupRow* group : browser->model().groups())
        for (const TagRow* row : group->tags) {
            if (!row->matches)
                continue;
            text += escaped(tagCodeString(group->group)) + '\t' +
                    escaped(tagCodeString(row->header.subgroupId)) + '\t' +
                    escaped(row->header.nameString());
            if (withColour) {
                char colour[16];
                std::snprintf(colour, sizeof colour, "\t%06x", unsigned(row->colour));
                text += colour;
            }
            text += '\n';
        }
    return replaceFileAtomically(path, [&](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

} // namespace kel
