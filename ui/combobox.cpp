/*
 * Builds a combo box from three children: a text field or a press-to-open label, an arrow button
 * and a hidden list, and wires their signals to open, close and the type-ahead search. open grows
 * the box's own frame to hold the list above or below the field, then waits in runModal until
 * close shrinks it back, ends the loop and makes the list's current row the choice. The closing_
 * flag marks selections the box makes itself, so the relay to selectionChanged stays quiet for
 * them.
 */
#include "ui/combobox.h"

#include "ui/button.h"
#include "ui/dispatch.h"
#include "ui/listview.h"
#include "ui/root.h"
#include "ui/textfield.h"
#include "ui/toolkitstate.h"

#include <algorithm>

namespace kel {

namespace {

// The label of a box that cannot be typed into: a press on it opens the box.
class ComboLabel : public TextField {
  public:
    explicit ComboLabel(ComboBox* box) : TextField(box, kFieldWrappingLabel, kVisible), box_(box) {}
    void contentMouseButton(const Event& event) override {
        // Only a press of button 0 on a closed box opens it.
        if (event.pressed() && event.button() == 0 && !box_->isOpen())
            box_->open(false);
    }

  private:
    ComboBox* box_;
};

} // namespace

ComboBox::ComboBox(Widget* parent, bool editable, uint32_t flags)
    : Widget(flags, parent), editable_(editable) {
    if (editable)
        field_ = new TextField(this, kFieldText, kVisible);
    else
        field_ = new ComboLabel(this);
    field_->setTitle("ComboBox Textfield");
    button_ = new ArrowButton(kVisible, this);
    button_->setTitle("ComboBox Button");
    list_ = newList(kListKeepSelection | kListHoverSelect, 0, this);
    list_->setTitle("ComboBox List");
    // At least 16 pixels, so the 14-pixel arrow button fits inside the field's height.
    closedHeight_ = std::max(lineHeight(), 16);
    setClientSize(kComboDefaultWidth, closedHeight_);
    layoutClosed();

    button_->clicked.connect([this](intptr_t) {
        if (open_)
            close();
        else
            open(true);
    });
    list_->selectionChanged.connect([this](RowView*) {
        // Selections made while closed, or by choose and typed, are not reported.
        if (!open_ || closing_)
            return;
        if (ListItem* item = list_->currentItem())
            selectionChanged.fire(item);
    });
    list_->activated.connect([this](ListItem*) {
        if (open_)
            close();
    });
    if (editable_)
        field_->changed.connect([this](TextField*) { typed(); });
}

std::string ComboBox::text() const {
    return field_->text();
}

ListItem* ComboBox::addItem(const char* label, intptr_t userData) {
    return list_->addItemAndRelayout(nullptr, 0, userData, label);
}

void ComboBox::removeAllItems() {
    chosen_ = nullptr;
    list_->removeAllItems();
}

void ComboBox::layoutClosed() {
    const int32_t w = client().width();
    const int32_t h = closedHeight_;
    field_->setFrame({0, 0, std::max(w - kComboButtonWidth, 0), h});
    // The arrow is 14 pixels tall and centred in the field's height; with h = 20 it spans 3 to 17.
    button_->setFrame({std::max(w - kComboButtonWidth, 0), (h - 14) / 2, w, (h - 14) / 2 + 14});
}

void ComboBox::resized() {
    Widget::resized();
    if (!open_)
        layoutClosed();
}

void ComboBox::choose(ListItem* item) {
    chosen_ = item;
    if (item) {
        // Set around selectItem so the list's selectionChanged relay ignores this move.
        closing_ = true;
        list_->selectItem(item, false);
        closing_ = false;
        field_->setText(item->label);
    }
    chosen.fire(item);
}

void ComboBox::open(bool byButton) {
    if (open_)
        return;
    open_ = true;
    closedFrame_ = localFrame();
    button_->setState(kButtonPressedOff, true);
    // The list goes below the field, or above when there is more room there.
    const int32_t rows = std::clamp(list_->rowCount(), 1, std::max(rows_, 1));
    // The list holds between one and rows_ rows plus 4 pixels; with 3 items, rows_ = 8 and
    // 16-pixel rows, that is 52 pixels.
    const int32_t listHeight = rows * list_->rowHeight() + 4;
    const Rect screen = screenRect();
    const int32_t below = screen.bottom - client().bottom;
    const int32_t above = client().top - screen.top;
    // Room is measured between the box's client rect and the screen rect; the list opens upward
    // only when there is strictly more room above.
    const bool up = above > below;
    const int32_t w = closedFrame_.width();
    Rect grown = closedFrame_;
    if (up)
        grown.top -= listHeight;
    else
        grown.bottom += listHeight;
    setFrame(grown);
    const int32_t fieldTop = up ? listHeight : 0;
    field_->setFrame({0, fieldTop, w - kComboButtonWidth, fieldTop + closedHeight_});
    button_->setFrame({w - kComboButtonWidth, fieldTop + (closedHeight_ - 14) / 2, w,
                       fieldTop + (closedHeight_ - 14) / 2 + 14});
    const int32_t listTop = up ? 0 : closedHeight_;
    list_->setFrame({0, listTop, w - kComboButtonWidth, listTop + listHeight});
    list_->setVisible(true);
    list_->relayout();
    if (chosen_)
        list_->ensureVisible(chosen_);
    raise();
    if (window())
        window()->raise();
    if (editable_) {
        field_->setFocus(kFocusProgram);
        if (byButton)
            field_->selectAll();
    }
    // The shared flag outlives the box, so after runModal returns the code can tell whether the
    // box was destroyed before it touches open_.
    const std::shared_ptr<bool> alive = alive_;
    // Flags 1 and 2 make the modal handler pass keys and outside pointer events to the box, and
    // flag 8 lets a close request end this loop.
    runModal(this, 1 | 2 | 8);
    if (*alive && open_)
        close();
}

void ComboBox::close() {
    if (!open_)
        return;
    open_ = false;
    button_->setState(kButtonUp, true);
    list_->setVisible(false);
    // The frame saved by open is restored before layoutClosed, so the field and button fill the
    // closed height again.
    setFrame(closedFrame_);
    layoutClosed();
    // The current row is the choice; with none, the first row.
    ListItem* item = list_->currentItem();
    if (!item)
        item = list_->rowItem(0);
    // endModal is called only while this box is on the modal stack, because close can also run
    // after its loop has ended.
    if (isModal(this))
        endModal(item ? 1 : 0);
    if (item)
        choose(item);
}

void ComboBox::typed() {
    if (closing_)
        return;
    const std::string typed = field_->text();
    ListItem* match = nullptr;
    // The first row whose label begins with the typed text, compared case-insensitively, wins;
    // "ab" matches a row labelled "ABC".
    for (int32_t r = 0; r < list_->rowCount() && !match; ++r) {
        ListItem* item = list_->rowItem(r);
        if (item->label.size() >= typed.size() &&
            std::equal(typed.begin(), typed.end(), item->label.begin(), [](char a, char b) {
                return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
            }))
            match = item;
    }
    if (match) {
        closing_ = true; // selecting in the list must not rewrite what is being typed
        list_->selectItem(match, false);
        list_->ensureVisible(match);
        closing_ = false;
        selectionChanged.fire(match);
    }
    // Typing into a closed editable box opens it without selecting the text, so typing can
    // continue.
    if (!open_)
        open(false);
}

bool ComboBox::handleEvent(Widget* target, const Event& e) {
    // While open, the keys typed into the field steer the list.
    if (open_ && e.type() == kEventKey) {
        if (e.pressed()) {
            switch (e.key()) {
            case kKeyEscape:
            case kKeyEnter:
                close();
                return true;
            case kKeyUp:
            case kKeyDown:
            case kKeyPageUp:
            case kKeyPageDown:
                list_->keyEvent(e);
                // A label shows the row moved to at once, while an editable field keeps the typed
                // text.
                if (!editable_ && list_->currentItem())
                    field_->setText(list_->currentItem()->label);
                return true;
            default:
                break;
            }
        }
    }
    return Widget::handleEvent(target, e);
}

void ComboBox::mouseButton(const Event& event) {
    if (!event.pressed())
        return;
    // An outside press while open (the modal loop hands it here) closes the box; a press
    // on a closed label opens it.
    if (open_) {
        // Presses inside the grown frame are left to the children.
        if (!frame().contains(event.x(), event.y()))
            close();
        return;
    }
    open(false);
}

} // namespace kel
