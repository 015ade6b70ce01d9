// The combo box: a text field (editable) or a label, a button at the right edge and a
// pop-up list below (or above) the field. While open, the box grows to hold the list and
// runs modally; closing makes the list's current item the chosen one.
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

#include <memory>
#include <string>

namespace kel {

class ArrowButton;
class ListView;
class TextField;
struct ListItem;

class ComboBox : public Widget {
  public:
    ComboBox(Widget* parent, bool editable, uint32_t flags = kVisible);
    ~ComboBox() override { *alive_ = false; }

    ListItem* addItem(const char* label, intptr_t userData);
    void removeAllItems();
    // Makes the item the chosen one (selected in the list, its label in the field).
    void choose(ListItem* item);
    ListItem* chosenItem() const { return chosen_; }
    std::string text() const;

    // byButton: the field's text is selected (editable boxes).
    void open(bool byButton);
    void close();
    bool isOpen() const { return open_; }

    TextField* field() const { return field_; }
    ArrowButton* button() const { return button_; }
    ListView* list() const { return list_; }
    bool isEditable() const { return editable_; }
    // Rows shown at most by the open list.
    void setVisibleRows(int32_t rows) { rows_ = rows; }

    // The owner hears of the list's selection changing while open, and of the choice.
    Signal<ListItem*> selectionChanged;
    Signal<ListItem*> chosen;

    bool handleEvent(Widget* target, const Event& event) override;
    void resized() override;
    void mouseButton(const Event& event) override;

  private:
    void layoutClosed();
    void typed();

    TextField* field_ = nullptr;
    ArrowButton* button_ = nullptr;
    ListView* list_ = nullptr;
    ListItem* chosen_ = nullptr;
    bool editable_;
    bool open_ = false;
    bool closing_ = false;
    int32_t rows_ = 8;
    int32_t closedHeight_ = 16;
    Rect closedFrame_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // false once destroyed
};

constexpr int32_t kComboDefaultWidth = 178;
constexpr int32_t kComboButtonWidth = 14;

} // namespace kel
