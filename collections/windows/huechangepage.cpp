/*
 * Lists a collection's hue change records and edits each one in its own top-level window.
 * HueChangePage rebuilds its list from the collection after each structural edit; each row's user
 * data is its index, and the selection is restored by record pointer. The page also keeps the list
 * of open windows. Each HueChangeWindow stores only its record's pointer as an identity and looks
 * it up in the collection on each use, so a deleted record reads as null and its window closes at
 * the next rebuild. Window edits go through the record's setters, and only a reported change
 * reaches the page and the editor.
 */
#include "collections/windows/huechangepage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "collections/huechange.h"
#include "collections/windows/collectionpages.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/colourswatch.h"
#include "ui/combobox.h"
#include "ui/filedialogs.h"
#include "ui/listview.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

namespace {

// The positions are the record's useAs values, which are also stored as the combo items' user
// data. The titles' order, start, median then end, matches HueMarker(i) as used in refresh.
const char* const kUseAsChoices[] = {"None", "Primary Color", "Secondary Color"};
const char* const kMarkerTitles[] = {"Start Hue:", "Median Hue:", "End Hue:"};

// Where the marker stands, in degrees, with the degree sign of the game's character set
// (so an end hue stored as 65535 reads 360).
std::string degreesText(uint16_t hue) {
    return std::to_string(barXFromHue(hue)) + "\xA1";
}

uint16_t markerHue(const HueChange& record, HueMarker marker) {
    switch (marker) {
    case HueMarker::Start:
        return record.startHue;
    case HueMarker::Median:
        return record.medianHue;
    case HueMarker::End:
        return record.endHue;
    }
    // Reached only for a value outside the three markers.
    return 0;
}

} // namespace

// ---- The hue bar ---------------------------------------------------------------------

HueBar::HueBar(Widget* parent, std::function<HueChange*()> record,
               std::function<void(bool first)> changed)
    : Widget(kVisible | kEnabled, parent), record_(std::move(record)),
      changed_(std::move(changed)) {
    setTitle("Hue Bar");
}

// The median starts as best, and another marker wins only if it is strictly closer, so ties go to
// the median first and then to start over end. For example, with start and median both at column
// 10 and x = 12, the median is picked. With no record, the median is returned.
HueMarker HueBar::markerNear(int32_t x) const {
    const HueChange* record = record_();
    if (!record)
        return HueMarker::Median;
    HueMarker best = HueMarker::Median;
    int bestDistance = std::abs(barXFromHue(record->medianHue) - x);
    for (HueMarker marker : {HueMarker::Start, HueMarker::End}) {
        const int distance = std::abs(barXFromHue(markerHue(*record, marker)) - x);
        if (distance < bestDistance) {
            best = marker;
            bestDistance = distance;
        }
    }
    return best;
}

void HueBar::draw() {
    const HueChange* record = record_();
    if (!record || !beginDraw(true))
        return;
    const int32_t h = client().height();
    // Leaves 5-pixel strips above and below the colour band for the tick heads.
    const int32_t band = h - 10;
    // One column per degree at full saturation and value; the affected range is shown
    // full height, the rest dimmed.
    for (int32_t x = 0; x < kWidth && x < client().width(); ++x) {
        const Rgb16 c = hsvToRgb({hueFromBarX(x), 65535, 65535, 0});
        // When the end hue is 65535, the final column also counts as in range, so an end at 360
        // lights the last column.
        const bool inRange = hueInRange(hueFromBarX(x), record->startHue, record->endHue) ||
                             (record->endHue == 65535 && x == kWidth - 1);
        const uint8_t dim = inRange ? 255 : 110;
        // Each 16-bit channel is cut to 8 bits by >> 8 and then scaled by dim. A full channel
        // outside the range gives 255 * 110 / 255 = 110.
        fillRect(rectXYWH(x, 5, 1, band), uint8_t((c.red >> 8) * dim / 255),
                 uint8_t((c.green >> 8) * dim / 255), uint8_t((c.blue >> 8) * dim / 255), 255);
    }
    // Markers: start and end as white ticks above and below, the median as a black one.
    auto tick = [&](uint16_t hue, uint8_t v) {
        // Clamped so that an end hue of 65535 is drawn inside the bar. The median is drawn last,
        // so it stays on top when markers overlap.
        const int32_t x = std::min(barXFromHue(hue), kWidth - 1);
        fillRect(rectXYWH(x - 2, 0, 5, 5), v, v, v, 255);
        fillRect(rectXYWH(x, 0, 1, h), v, v, v, 255);
        fillRect(rectXYWH(x - 2, h - 5, 5, 5), v, v, v, 255);
    };
    tick(record->startHue, 255);
    tick(record->endHue, 255);
    tick(record->medianHue, 0);
    endDraw();
}

void HueBar::mouseButton(const Event& event) {
    if (!event.pressed() || event.button() != 0 || !record_())
        return;
    const int32_t x = event.x() - client().left;
    // The nearest marker is chosen at the press and kept for the whole drag.
    dragging_ = markerNear(x);
    first_ = true;
    // The press itself may move the marker to the pointer. first_ is cleared only once a move is
    // actually reported.
    if (HueChange* record = record_(); record && dragHueMarker(*record, dragging_, x)) {
        changed_(first_);
        first_ = false;
    }
    // After this, mouse moves arrive in trackMouse until the button is released.
    startDrag(nullptr);
}

void HueBar::trackMouse(int32_t, int32_t, int32_t x, int32_t, int phase) {
    HueChange* record = record_();
    // Phase 0 moves nothing. Other phases move the dragged marker to the pointer's bar column, and
    // changed_ gets true only for the drag's first real move.
    if (!record || phase == 0)
        return;
    if (dragHueMarker(*record, dragging_, x - client().left)) {
        changed_(first_);
        first_ = false;
    }
}

// ---- The window ----------------------------------------------------------------------

HueChangeWindow::HueChangeWindow(HueChangePage& page, HueChange* hueChange)
    : Widget(kTitleBar | kThickBorder | kBackground | kCloseButton | kMinimiseButton | kShadow,
             nullptr),
      page_(&page), identity_(hueChange) {
    // The window has no parent widget. Its title is the record's name, and the constructor's
    // closing refresh fills every control from the record.
    setTitle(hueChange->nameString().c_str());
    auto label = [this](const char* text, Rect at) {
        auto* field = new TextField(this, kFieldWrappingLabel, kVisible);
        field->setText(text);
        field->setFrame(at);
        return field;
    };
    constexpr int32_t x = 10;
    label("Name:", rectXYWH(x, 12, 60, 16));
    name_ = new TextField(this, kFieldText, kVisible | kEnabled);
    name_->setTitle("Name");
    name_->setMaxLength(kItemNameLength);
    name_->setFrame(rectXYWH(x + 64, 10, 300, 18));
    label("Affected Hue Range:", rectXYWH(x, 40, 200, 16));
    // The bar reads its record through the window's lookup on each use, so it stops drawing once
    // the record is gone.
    bar_ = new HueBar(
        this, [this] { return this->hueChange(); },
        [this](bool first) {
            // The moves of one drag of a marker make one undo step.
            if (page_ && first)
                page_->editor().beginDragChanges();
            refresh();
            if (page_)
                page_->hueChangeChanged(identity_, true);
        });
    bar_->setFrame(rectXYWH(x, 60, HueBar::kWidth, HueBar::kHeight));
    for (size_t i = 0; i < 3; ++i) {
        // The three marker labels stand 124 pixels apart. Their text is set in refresh; the titles
        // give each label an accessible name.
        markerLabels_[i] = label("", rectXYWH(x + int32_t(i) * 124, 92, 120, 16));
        markerLabels_[i]->setTitle(kMarkerTitles[i]);
    }
    label("Min % Saturation:", rectXYWH(x, 120, 120, 16));
    saturation_ = new TextField(this, kFieldUnsigned, kVisible | kEnabled);
    saturation_->setTitle("Min % Saturation");
    saturation_->setMaxLength(3);
    saturation_->setRange(0, kMaxSaturationPercent, "Min % Saturation:");
    saturation_->setFrame(rectXYWH(x + 124, 118, 26, 18));
    label("Use As:", rectXYWH(x, 148, 60, 16));
    useAs_ = new ComboBox(this, false, kVisible | kEnabled);
    useAs_->setTitle("Use As");
    for (int i = 0; i < 3; ++i)
        useAs_->addItem(kUseAsChoices[i], i);
    useAs_->setFrame(rectXYWH(x + 64, 146, 150, 18));
    reversed_ = new CheckBox(kVisible | kEnabled, this, "Reversed Hue Change");
    reversed_->setFrame(rectXYWH(x, 176, 200, 16));
    replacement_ = new CheckBox(kVisible | kEnabled, this, "Replacement Color:");
    replacement_->setFrame(rectXYWH(x, 202, 150, 16));
    // The swatch shows the stored colour; a click chooses through the record, which
    // may go away while the chooser is open.
    swatch_ = new ColourSwatch(kVisible | kEnabled, this, "Replacement Color Swatch", {0, 0, 0});
    // A click goes to chooseReplacementColour rather than to the swatch's own chooser.
    swatch_->setChoosesOnClick(false);
    swatch_->setFrame(rectXYWH(x + 156, 200, 42, 20));

    // Texts are applied at Enter or on leaving the field, each as one undo step; until
    // then Control+Z undoes the typing.
    name_->applied.connect(
        [this](TextField*) {
            HueChange* record = this->hueChange();
            // updating_ is true while refresh writes to the controls, so refresh's own changes are
            // not written back to the record.
            if (updating_ || !record)
                return;
            // The rename reports whether the stored name changed. On no change, refresh puts the
            // stored form back in the field.
            if (renameHueChange(*record, name_->text())) {
                setTitle(record->nameString().c_str());
                changed();
            } else {
                refresh(); // a name cut at 63 characters shows as stored
            }
        },
        this);
    saturation_->applied.connect(
        [this](TextField*) {
            HueChange* record = this->hueChange();
            int64_t percent = 0; // an empty field reads as 0, as the field's range does
            if (updating_ || !record ||
                (!saturation_->text().empty() &&
                 !saturation_->integerIn(0, kMaxSaturationPercent, percent)))
                return;
            // A value equal to the stored one is not a change, and the refresh tidies how the
            // field shows it.
            if (setMinSaturationPercent(*record, int(percent)))
                changed();
            else
                refresh(); // "050" shows as the stored 50
        },
        this);
    useAs_->chosen.connect(
        [this](ListItem* item) {
            HueChange* record = this->hueChange();
            // item->userData is the useAs value given to the combo in the constructor.
            if (!updating_ && record && item && setUseAs(*record, int(item->userData)))
                changed();
        },
        this);
    reversed_->clicked.connect(
        [this](intptr_t) {
            HueChange* record = this->hueChange();
            if (!updating_ && record && setReversed(*record, reversed_->isOn()))
                changed();
        },
        this);
    replacement_->clicked.connect(
        [this](intptr_t) {
            HueChange* record = this->hueChange();
            if (!updating_ && record && setReplacementEnabled(*record, replacement_->isOn()))
                changed();
        },
        this);
    swatch_->clicked.connect([this](intptr_t) { chooseReplacementColour(); }, this);

    // The bar's width plus a 10-pixel margin on each side.
    setClientSize(HueBar::kWidth + 20, 232);
    refresh();
    centre();
}

HueChangeWindow::~HueChangeWindow() {
    // page_ is null once the window has been detached or has closed, so the page is told at most
    // once.
    if (page_)
        page_->windowClosed(this);
}

// Null when detached or when the identity is no longer among the collection's records. identity_
// is only compared here, never read through.
HueChange* HueChangeWindow::hueChange() const {
    if (!page_)
        return nullptr;
    const Collection& collection = page_->collection();
    const int index = collection.indexOf(identity_);
    return index >= 0 ? collection.hueChanges[size_t(index)].get() : nullptr;
}

void HueChangeWindow::refresh() {
    const HueChange* record = hueChange();
    if (!record)
        return;
    // The controls' callbacks check updating_, so the setText, choose and setChecked calls below
    // cause no edits.
    updating_ = true;
    // Typing the user has not applied yet stays.
    auto show = [](TextField* field, const std::string& text) {
        if (!field->hasUnappliedEdit() && field->text() != text)
            field->setText(text);
    };
    show(name_, record->nameString());
    show(saturation_, std::to_string(percentFromMinSaturation(record->minSaturation)));
    for (size_t i = 0; i < 3; ++i)
        markerLabels_[i]->setText(std::string(kMarkerTitles[i]) + " " +
                                  degreesText(markerHue(*record, HueMarker(i))));
    // A useAs value of 3 or more leaves the combo as it is.
    if (record->useAs < 3)
        if (ListItem* item = useAs_->list()->rowItem(record->useAs);
            item && item != useAs_->chosenItem())
            useAs_->choose(item);
    reversed_->setChecked(isReversed(*record));
    replacement_->setChecked(replacementEnabled(*record));
    ColourSwatch::Colour colour;
    replacementColour(*record, colour[0], colour[1], colour[2]);
    swatch_->setColour(colour);
    updating_ = false;
    invalidateClient();
}

void HueChangeWindow::chooseReplacementColour() {
    HueChange* record = hueChange();
    if (!record)
        return;
    // The chooser works on a copy of the stored colour.
    uint8_t rgb[3];
    replacementColour(*record, rgb[0], rgb[1], rgb[2]);
    if (!chooseColour(rgb))
        return;
    // The chooser may have let the collection go (the editor closed meanwhile).
    record = hueChange();
    if (record && setReplacementColour(*record, rgb[0], rgb[1], rgb[2]))
        changed();
}

// Refreshing the window first means the page and editor see the record as the window now shows it.
void HueChangeWindow::changed() {
    refresh();
    if (page_)
        page_->hueChangeChanged(identity_);
}

void HueChangeWindow::detach() {
    // page_ is cleared before closing, so closed and the destructor do not call back into a page
    // that is closing its windows.
    page_ = nullptr;
    close(0);
}

bool HueChangeWindow::handleEvent(Widget* target, const Event& event) {
    // Control+S saves the collection from its hue change windows too.
    if (event.type() == kEventKey && event.pressed() &&
        (event.key() == 'S' || event.key() == 's') && (event.keyModifiers() & kModControl) &&
        page_) {
        page_->editor().saveCommand();
        return true;
    }
    return Widget::handleEvent(target, event);
}

int HueChangeWindow::keyEvent(const Event& event) {
    // What the fields leave (Control+Z, Control+Y) is the editor's.
    return page_ ? page_->editor().keyEvent(event) : 0;
}

int HueChangeWindow::canClose(int reason) {
    // Applies pending typing in the focused field before closing, so it becomes an edit and is not
    // lost.
    applyFocusedField(this);
    return Widget::canClose(reason);
}

void HueChangeWindow::closed() {
    // page_ is cleared first, so the destructor does not report the window to the page a second
    // time.
    if (HueChangePage* page = page_) {
        page_ = nullptr;
        page->windowClosed(this);
    }
    Widget::closed();
}

// ---- The page ------------------------------------------------------------------------

HueChangePage::HueChangePage(CollectionEditor& editor) : CollectionPage(editor, "Hue Changes") {
    // Each item's user data is its record's index in the collection, set by rebuild.
    list_ = new ListView(kListMultiSelect | kListDragReorder, kVisible | kEnabled, this);
    list_->setTitle("Hue Changes List");
    list_->activated.connect(
        [this](ListItem* item) {
            if (item)
                openWindow(int(item->userData));
        },
        this);
    list_->itemMoved.connect(
        [this](std::pair<ListItem*, int32_t> move) {
            if (move.first)
                moveRow(int(move.first->userData), move.second);
        },
        this);
    list_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { showContextMenu(at.first, at.second); }, this);
    list_->deleteRequested.connect([this](RowView*) { remove(); }, this);
    // Gives the list its first frame.
    resized();
}

HueChangePage::~HueChangePage() {
    // Detaches every open window so none calls back into this page.
    closeWindows();
}

void HueChangePage::resized() {
    CollectionPage::resized();
    // Guarded for the time before the list exists.
    if (list_)
        list_->setFrame(
            rectXYWH(0, 0, std::max(client().width(), 1), std::max(client().height(), 1)));
}

int HueChangePage::rowCount() const {
    return list_->itemCount();
}

std::string HueChangePage::rowName(int row) const {
    const HueChange* record = hueChangeAt(collection(), row);
    return record ? record->nameString() : std::string();
}

std::vector<int> HueChangePage::selectedRows() const {
    // The selection's user data are row indexes. They are sorted ascending before going to the
    // commands and to deleteHueChanges.
    std::vector<intptr_t> values;
    list_->getSelection(nullptr, &values);
    std::vector<int> rows(values.begin(), values.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The first row that has an item becomes current and is selected alone; each later row is added to
// the selection. Rows with no item are skipped.
void HueChangePage::selectRows(const std::vector<int>& rows) {
    list_->clearSelection();
    bool first = true;
    for (int row : rows)
        if (ListItem* item = list_->rowItem(row)) {
            list_->selectItem(item, !first);
            if (first)
                list_->setCurrentItem(item);
            first = false;
        }
    list_->invalidateClient();
}

// The list is rebuilt from scratch in collection order. Selection is matched by record pointer, so
// a moved record stays selected at its new row.
void HueChangePage::rebuild(const std::vector<const HueChange*>& select) {
    const Collection& c = collection();
    list_->removeAllItems();
    std::vector<int> rows;
    for (int i = 0; i < c.hueChangeCount(); ++i) {
        const HueChange* record = c.hueChanges[size_t(i)].get();
        list_->addItem(nullptr, 0, i, record->nameString().c_str());
        if (std::find(select.begin(), select.end(), record) != select.end())
            rows.push_back(i);
    }
    list_->relayout();
    selectRows(rows);
    // Windows follow their records, and close when theirs has gone.
    for (HueChangeWindow* window : std::vector<HueChangeWindow*>(windows_)) {
        if (const HueChange* record = window->hueChange()) {
            if (record->nameString() != window->title())
                window->setTitle(record->nameString().c_str());
            window->refresh();
        } else {
            // Closed through the page, so that the page forgets it.
            window->close(0);
        }
    }
}

void HueChangePage::refresh() {
    // Rows are turned into record pointers before the rebuild, because the rebuild renumbers them.
    std::vector<const HueChange*> select;
    for (int row : selectedRows())
        if (const HueChange* record = hueChangeAt(collection(), row))
            select.push_back(record);
    rebuild(select);
}

void HueChangePage::changed(const std::vector<const HueChange*>& select) {
    rebuild(select);
    editor().collectionChanged(this, CollectionChange::HueChanges);
}

// Only the row's label is updated, with no rebuild, so the selection and the scroll position stay.
// dragMove goes on to the editor with the change.
void HueChangePage::hueChangeChanged(const HueChange* hueChange, bool dragMove) {
    // The list shows names only; the selection stays.
    if (ListItem* item = list_->rowItem(collection().indexOf(hueChange)))
        if (item->label != hueChange->nameString())
            list_->setLabel(item, hueChange->nameString().c_str());
    editor().collectionChanged(this, CollectionChange::HueChanges, dragMove);
}

void HueChangePage::newHueChange() {
    const int index = addNewHueChange(collection());
    // The new record is the only selected one afterwards.
    changed({hueChangeAt(collection(), index)});
}

void HueChangePage::duplicate() {
    const std::vector<int> rows = selectedRows();
    // Acts only when exactly one row is selected. A negative index means nothing was added.
    if (rows.size() != 1)
        return;
    const int index = duplicateHueChange(collection(), rows.front());
    if (index >= 0)
        changed({hueChangeAt(collection(), index)});
}

void HueChangePage::rename() {
    const std::vector<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    HueChange* record = hueChangeAt(collection(), rows.front());
    if (!record)
        return;
    std::string name = record->nameString();
    if (inputBox("Enter Hue Change Name", name, "OK", "Cancel") != 0)
        return;
    // The prompt ran modally: look the record up again.
    record = hueChangeAt(collection(), collection().indexOf(record));
    if (record && renameHueChange(*record, name))
        changed({record});
}

// Refuses the whole deletion if any selected record has a window open. Otherwise it asks for
// confirmation with the count, deletes the sorted rows and leaves nothing selected.
void HueChangePage::remove() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    for (int row : rows) {
        const HueChange* record = hueChangeAt(collection(), row);
        for (const HueChangeWindow* window : windows_)
            if (record && window->identity() == record) {
                messageBox("Error", hueChangeOpenMessage(*record).c_str(), {"OK"});
                return;
            }
    }
    if (messageBox("", deleteHueChangesQuestion(int(rows.size())).c_str(), {"Delete", "Cancel"}) !=
        0)
        return;
    deleteHueChanges(collection(), rows);
    changed({});
}

void HueChangePage::moveRow(int row, int line) {
    if (line < 0)
        return;
    const HueChange* record = hueChangeAt(collection(), row);
    const int target = std::min(line, collection().hueChangeCount());
    if (!record || moveHueChangeTo(collection(), row, target).empty())
        return;
    changed({record});
}

// At most one window per record: an existing window is raised and returned instead of opening
// another.
HueChangeWindow* HueChangePage::openWindow(int row) {
    HueChange* record = hueChangeAt(collection(), row);
    if (!record)
        return nullptr;
    for (HueChangeWindow* window : windows_)
        if (window->identity() == record) {
            window->raise();
            return window;
        }
    auto* window = new HueChangeWindow(*this, record);
    windows_.push_back(window);
    window->setVisible(true);
    window->raise();
    return window;
}

void HueChangePage::windowClosed(HueChangeWindow* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void HueChangePage::closeWindows() {
    // Detaching closes each window, so the loop runs over a copy and the list is cleared
    // afterwards.
    for (HueChangeWindow* window : std::vector<HueChangeWindow*>(windows_))
        window->detach();
    windows_.clear();
}

void HueChangePage::showContextMenu(int32_t x, int32_t y) {
    const size_t selected = selectedRows().size();
    // Rename and Duplicate need exactly one selected row, Delete needs at least one, and New Hue
    // Change is always available.
    const std::vector<PopupItem> items = {{"Rename", selected == 1, false},
                                          {"Duplicate", selected == 1, false},
                                          {"Delete", selected >= 1, false},
                                          {"New Hue Change", true, true}};
    switch (popupChoice(x, y, items)) {
    case 0:
        rename();
        break;
    case 1:
        duplicate();
        break;
    case 2:
        remove();
        break;
    case 3:
        newHueChange();
        break;
    default:
        break;
    }
}

CollectionPage* makeHueChangePage(CollectionEditor& editor) {
    return new HueChangePage(editor);
}

} // namespace kel
