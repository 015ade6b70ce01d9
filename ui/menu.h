// Menus: the menu bar above the windows and pop-up menus. A menu is a widget of layer 1;
// its items are child widgets, and an item may hold a submenu of its own. Submenus are
// children of their root menu, so that while the root runs modally, every open level
// counts as inside it.
//
// A menu runs modally (keys and outside clicks go to it; a quit request cancels it)
// until an item is chosen or the menu is dismissed (Escape, a click outside).
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

class Menu;

class MenuItem : public Widget {
  public:
    MenuItem(Menu* menu, const char* label, int32_t commandId, bool enabled);

    // A negative id marks a separator.
    bool isSeparator() const { return commandId < 0; }
    bool canChoose() const { return isEnabled() && !isSeparator(); }

    int32_t commandId;
    Menu* menu;              // the menu that holds the item
    Menu* submenu = nullptr; // its own items, or null
    bool checked = false;    // marked as the current choice (a tick at its right)
};

class Menu : public Widget {
  public:
    // parentItem: the item whose submenu this is (null for a bar or a pop-up root).
    Menu(bool isBar, MenuItem* parentItem = nullptr);

    bool isBar() const { return bar_; }
    Menu* rootMenu() { return root_; }
    Menu* parentMenu() const { return parentItem_ ? parentItem_->menu : nullptr; }
    MenuItem* parentItem() const { return parentItem_; }
    Menu* openSubmenu() const { return open_; }
    MenuItem* highlighted() const { return highlighted_; }
    const std::vector<MenuItem*>& items() const { return items_; }

    // Sizes the items and the menu (a bar takes its parent's width).
    void layoutItems();
    MenuItem* itemAt(int32_t x, int32_t y) const;
    void highlight(MenuItem* item);
    // Opens the item's submenu next to it (closing any other one of this menu).
    void openSubmenuOf(MenuItem* item, bool highlightFirst);
    void closeSubmenu();
    // Chooses an item as a click or Enter would. Separators and disabled items refuse.
    void choose(MenuItem* item);
    // Ends the menu without a choice.
    void dismiss();

    // A bar that is not running modally tells these about the chosen item.
    Signal<MenuItem*> chosen;
    // The item chosen by the last modal run (null when dismissed).
    MenuItem* lastChosen() const { return chosenItem_; }

    void screenSizeChanged() override;
    void draw() override;
    int keyEvent(const Event& event) override;
    void mouseButton(const Event& event) override;
    void mouseMove(const Event& event) override;
    void mouseLeft() override;

  private:
    friend MenuItem* addMenuItem(Menu*, const char*, MenuItem*, int32_t, bool);
    friend int32_t popUpMenu(Menu*, int32_t, int32_t);
    Menu* activeMenu();
    Menu* menuAt(int32_t x, int32_t y);
    void step(int direction);
    void runBar();
    void placeSubmenu(MenuItem* item, Menu* sub);
    void finish(MenuItem* item);
    bool rootRunning();

    bool bar_;
    Menu* root_;
    MenuItem* parentItem_;
    Menu* open_ = nullptr;
    MenuItem* highlighted_ = nullptr;
    std::vector<MenuItem*> items_;
    MenuItem* chosenItem_ = nullptr;
    bool running_ = false;
};

constexpr int32_t kMenuMargin = 4;

Menu* newMenu(bool isBar);
// Appends an item to the menu, or with a parent item to that item's submenu, and lays
// the menu out again.
MenuItem* addMenuItem(Menu* menu, const char* label, MenuItem* parentItem, int32_t commandId,
                      bool enabled);
MenuItem* addMenuSeparator(Menu* menu, MenuItem* parentItem);
// Shows the menu at the corner position around (x, y) that keeps most of it on screen
// and runs it; the chosen item's command id, or -1 when dismissed.
int32_t popUpMenu(Menu* menu, int32_t x, int32_t y);
// Of the candidate rectangles, the one with the largest area on screen (the first on a
// tie).
Rect bestPlacement(const std::vector<Rect>& candidates, const Rect& screen);

// One entry of a pop-up choice.
struct PopupItem {
    std::string label;
    bool enabled = true;
    bool separatorBefore = false;
};

// Shows the items as a pop-up menu at a screen position and waits modally for a choice: the
// index of the chosen enabled item, or -1 when the user clicks elsewhere or presses
// Escape. A test installs a stand-in.
using PopupChooser = std::function<int(int32_t x, int32_t y, const std::vector<PopupItem>&)>;
int popupChoice(int32_t x, int32_t y, const std::vector<PopupItem>& items);
void setPopupChooser(PopupChooser chooser);

} // namespace kel
