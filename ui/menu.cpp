/*
 * Runs the menu bar and pop-up menus: it builds items and lazily created submenus, lays them out,
 * places submenus and pop-ups where most of them stays on screen, and drives them from keys and
 * the mouse. Submenus pass their events to the root menu, which walks the chain of open menus
 * (each menu's open_) to find the menu under the mouse, or the deepest one with a highlight for
 * keys. A bar runs modally only after a press on one of its items, and a pop-up runs modally from
 * popUpMenu. While running, finish records the choice on the root and ends the modal loop, and the
 * bar fires chosen only after the loop returns. popupChoice builds a one-off pop-up unless a
 * chooser has been installed.
 */
#include "ui/menu.h"

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/testtrace.h"

#include <algorithm>

namespace kel {

namespace {

// Folds only ASCII capitals to lower case by adding 32 ('A', 65, becomes 'a', 97); every other
// byte comes back unchanged, so letter matching ignores case.
int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Area of the part of r inside the screen, or 0 when they do not overlap; the product is taken in
// 64 bits so large rectangles cannot overflow a 32-bit int.
int64_t areaOnScreen(const Rect& r, const Rect& screen) {
    const Rect on = r.intersected(screen);
    return on.empty() ? 0 : int64_t(on.width()) * on.height();
}

} // namespace

Rect bestPlacement(const std::vector<Rect>& candidates, const Rect& screen) {
    Rect best;
    // Starting below zero makes the first candidate win even when none is on screen at all, and
    // the strict comparison keeps the earlier one on a tie. An empty list gives a default Rect.
    int64_t bestArea = -1;
    for (const Rect& r : candidates) {
        const int64_t a = areaOnScreen(r, screen);
        if (a > bestArea) {
            best = r;
            bestArea = a;
        }
    }
    return best;
}

MenuItem::MenuItem(Menu* owner, const char* label, int32_t id, bool enabled)
    : Widget(0, owner), commandId(id), menu(owner) {
    // A null label leaves the item without a title; addMenuSeparator passes null together with id
    // -1.
    if (label)
        setTitle(label);
    setEnabled(enabled);
}

// Submenus get no window flags and become children of the root menu; a bar is a layer-1 widget,
// and a pop-up root is also focusable with a shadow.
Menu::Menu(bool isBar, MenuItem* parentItem)
    : Widget(parentItem ? 0u : (isBar ? kLayer1 : kLayer1 | kFocusable | kShadow),
             parentItem ? parentItem->menu->rootMenu() : nullptr),
      bar_(isBar), root_(parentItem ? parentItem->menu->rootMenu() : this),
      parentItem_(parentItem) {
    if (!parentItem && !isBar)
        addFlags(kFocusable | kShadow);
    // A thin border sets a menu off against a page as light as its own panel.
    if (!isBar)
        addFlags(kThinBorder);
    setTitle(isBar ? "Menu Bar" : "Popup Menu");
    // Only the bar is shown at once; pop-ups and submenus stay hidden until they are run or
    // opened.
    if (isBar)
        setVisible(true);
}

Menu* newMenu(bool isBar) {
    // Laid out once while empty, so that even a menu without items has a size.
    Menu* m = new Menu(isBar);
    m->layoutItems();
    return m;
}

MenuItem* addMenuItem(Menu* menu, const char* label, MenuItem* parentItem, int32_t commandId,
                      bool enabled) {
    Menu* target = menu;
    bool newSubmenu = false;
    if (parentItem) {
        // The submenu is made when the first child is added under an item, so an item gets its
        // arrow only once it has children.
        newSubmenu = !parentItem->submenu;
        if (newSubmenu)
            parentItem->submenu = new Menu(false, parentItem);
        target = parentItem->submenu;
    }
    auto* item = new MenuItem(target, label, commandId, enabled);
    target->items_.push_back(item);
    target->layoutItems();
    // The arrow of a new submenu takes no room, but shows: redraw the menu it is in. A menu
    // bar shows no arrows, and a submenu rebuilt while the program runs (the Window menu,
    // at each change of a window title) leaves the bar as it was.
    if (newSubmenu && !parentItem->menu->isBar())
        parentItem->menu->layoutItems();
    return item;
}

MenuItem* addMenuSeparator(Menu* menu, MenuItem* parentItem) {
    return addMenuItem(menu, nullptr, parentItem, -1, true);
}

void Menu::layoutItems() {
    // Each row is the font's line height plus 4; with a line height of 14, a row is 18 pixels and
    // a bar 18 + 2 × 4 = 26.
    const int32_t lh = lineHeight();
    const int32_t itemHeight = lh + 4;
    if (bar_) {
        // Bar items sit side by side, each 8 pixels wider than its label.
        int32_t x = kMenuMargin;
        for (MenuItem* item : items_) {
            const int32_t w = item->textWidth(item->title() ? item->title() : "") + 8;
            item->setFrame(rectXYWH(x, kMenuMargin, w, itemHeight));
            x += w;
        }
        const Widget* p = parent();
        // The bar spans its parent's client width, or the screen's width when it has no parent,
        // and keeps its position.
        const int32_t width = p ? p->client().width() : screenRect().width();
        const Rect old = localFrame();
        setFrame(rectXYWH(old.left, old.top, width, itemHeight + 2 * kMenuMargin));
    } else {
        // A pop-up is as wide as its widest label plus 36, which leaves room at the right for a
        // submenu arrow or a tick, and never narrower than 64; every item spans that full width.
        int32_t width = 64;
        for (MenuItem* item : items_)
            if (!item->isSeparator())
                width = std::max(width, item->textWidth(item->title() ? item->title() : "") + 36);
        int32_t y = kMenuMargin;
        for (MenuItem* item : items_) {
            // Separators take 4 pixels; with rows of 18, an item, a separator and an item end at y
            // = 4 + 18 + 4 + 18 = 44, giving a client height of 48.
            const int32_t h = item->isSeparator() ? 4 : itemHeight;
            item->setFrame(rectXYWH(0, y, width, h));
            y += h;
        }
        const Rect old = localFrame();
        setClientSize(width, y + kMenuMargin);
        (void)old;
    }
    invalidateFrame();
}

void Menu::screenSizeChanged() {
    // Only a root bar follows the screen, since its width comes from its parent or the screen.
    if (bar_ && !parentItem_)
        layoutItems();
    Widget::screenSizeChanged();
}

MenuItem* Menu::itemAt(int32_t x, int32_t y) const {
    // Returns the first item whose frame contains the point, in the same coordinates that the menu
    // frames are tested in.
    for (MenuItem* item : items_)
        if (item->frame().contains(x, y))
            return item;
    return nullptr;
}

void Menu::highlight(MenuItem* item) {
    // Skipping an unchanged highlight avoids a redraw on every mouse move over the same item.
    if (item == highlighted_)
        return;
    highlighted_ = item;
    invalidateFrame();
}

bool Menu::rootRunning() {
    return root_->running_;
}

void Menu::placeSubmenu(MenuItem* item, Menu* sub) {
    // Laid out first, so that its size is known before a place is chosen.
    sub->layoutItems();
    const int32_t w = sub->frame().width(), h = sub->frame().height();
    Rect r;
    if (bar_) {
        // Under a bar, the submenu drops from the item's left edge, starting 4 pixels above the
        // bar's bottom.
        r = rectXYWH(item->frame().left, frame().bottom - 4, w, h);
    } else {
        const Rect f = item->frame();
        // Beside a menu item, the candidates are to its right, aligned with its top or its bottom,
        // then to its left in the same way; bestPlacement takes the one most on screen, the first
        // on a tie.
        r = bestPlacement({rectXYWH(f.right, f.top, w, h), rectXYWH(f.right, f.bottom - h, w, h),
                           rectXYWH(f.left - w, f.top, w, h),
                           rectXYWH(f.left - w, f.bottom - h, w, h)},
                          screenRect());
    }
    // Submenus are children of the root: place them in its client coordinates.
    const Widget* p = sub->parent();
    // Converted into the root's client coordinates, since submenus are the root's children.
    sub->setFrame(r.translated(p ? -p->client().left : 0, p ? -p->client().top : 0));
}

void Menu::openSubmenuOf(MenuItem* item, bool highlightFirst) {
    // Null items, items without a submenu and disabled items open nothing.
    if (!item || !item->submenu || !item->isEnabled())
        return;
    if (open_ != item->submenu) {
        // Any other submenu of this menu closes first, with everything open beneath it, so only
        // one chain of open menus exists.
        closeSubmenu();
        open_ = item->submenu;
        placeSubmenu(item, open_);
        open_->highlighted_ = nullptr;
        open_->setVisible(true);
        open_->raise();
        if (testTraceOn()) {
            std::vector<std::string> labels;
            for (const MenuItem* shown : open_->items())
                labels.push_back(shown->isSeparator() ? "-" : shown->title() ? shown->title() : "");
            traceMenu(item->title() ? item->title() : "", labels);
        }
    }
    highlight(item);
    // Keyboard opening lights the first choosable entry; clearing the highlight first makes step
    // start from the top even when the submenu was already open.
    if (highlightFirst) {
        open_->highlight(nullptr);
        open_->step(1);
    }
    invalidateFrame();
}

void Menu::closeSubmenu() {
    if (!open_)
        return;
    // Deeper levels close first, each losing its highlight, so a later reopening starts with
    // nothing lit.
    open_->closeSubmenu();
    open_->highlight(nullptr);
    open_->setVisible(false);
    open_ = nullptr;
    invalidateFrame();
}

void Menu::finish(MenuItem* item) {
    // The choice is kept on the root, whichever level it came from.
    Menu* r = root_;
    r->chosenItem_ = item;
    r->closeSubmenu();
    // During a modal run, the loop ends with the command id, or -1 when dismissed; the code that
    // started the run fires or returns the result after the loop.
    if (r->running_) {
        if (isModal(r))
            endModal(item ? item->commandId : -1);
        return;
    }
    // Outside a run, as when code chooses an item of a bar at rest, the highlight clears and the
    // signal fires at once.
    r->highlight(nullptr);
    if (item)
        r->chosen.fire(item);
}

void Menu::choose(MenuItem* item) {
    if (!item || !item->canChoose())
        return;
    // An item with a submenu is not a final choice: it opens its submenu with the first entry lit.
    if (item->submenu) {
        item->menu->openSubmenuOf(item, true);
        return;
    }
    finish(item);
}

void Menu::dismiss() {
    root_->finish(nullptr);
}

Menu* Menu::activeMenu() {
    // The deepest open menu that holds a highlighted item handles the keys.
    Menu* m = root_;
    while (m->open_ && m->open_->highlighted_)
        m = m->open_;
    return m;
}

Menu* Menu::menuAt(int32_t x, int32_t y) {
    std::vector<Menu*> chain;
    // The chain runs from the root to the deepest open submenu.
    for (Menu* m = root_; m; m = m->open_)
        chain.push_back(m);
    // Searching from the deepest level first lets a submenu that overlaps its parent take the
    // point.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isVisible() && (*it)->frame().contains(x, y))
            return *it;
    return nullptr;
}

void Menu::step(int direction) {
    const int n = int(items_.size());
    if (!n)
        return;
    // If the highlighted item appears more than once, the last index wins; with none lit, the
    // start is one before the first item going down, or one after the last going up.
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (items_[size_t(i)] == highlighted_)
            at = i;
    if (at < 0)
        at = direction > 0 ? -1 : n;
    for (int k = 0; k < n; ++k) {
        // The double modulo keeps negative steps in range: with three items, stepping up from 0
        // gives ((-1 % 3) + 3) % 3 = 2.
        at = ((at + direction) % n + n) % n;
        // Separators and disabled items are skipped; after n tries with nothing choosable, the
        // highlight stays as it was.
        if (items_[size_t(at)]->canChoose()) {
            highlight(items_[size_t(at)]);
            return;
        }
    }
}

int Menu::keyEvent(const Event& event) {
    if (!event.pressed())
        return 0;
    // Keys that reach a submenu are handled by the root, which knows the whole open chain.
    if (this != root_)
        return root_->keyEvent(event);
    // A menu that is not running, such as a bar at rest, lets keys pass.
    if (!running_)
        return 0;
    Menu* m = activeMenu();
    Menu* barMenu = root_->bar_ ? root_ : nullptr;
    // True when the active menu hangs directly from the bar, where Left and Right move to the
    // neighbouring bar item and open it.
    const bool belowBar = barMenu && m->parentMenu() == barMenu;
    const int32_t key = event.key();
    switch (key) {
    case kKeyEscape:
        dismiss();
        return 1;
    case kKeyEnter:
        if (m->highlighted_)
            choose(m->highlighted_);
        return 1;
    case kKeyLeft:
    case kKeyRight: {
        const int direction = key == kKeyRight ? 1 : -1;
        if (m->bar_) {
            // On the bar the highlight moves, and the neighbour's submenu opens only if one was
            // already open.
            const bool wasOpen = m->open_ != nullptr;
            m->step(direction);
            if (wasOpen)
                m->openSubmenuOf(m->highlighted_, true);
            return 1;
        }
        if (direction > 0 && m->highlighted_ && m->highlighted_->submenu) {
            m->openSubmenuOf(m->highlighted_, true);
            return 1;
        }
        if (belowBar) {
            barMenu->step(direction);
            barMenu->openSubmenuOf(barMenu->highlighted_, true);
            return 1;
        }
        // Deeper down, Left closes the active menu through its parent, which hands the keys back
        // to the parent.
        if (direction < 0 && m->parentMenu()) {
            m->parentMenu()->closeSubmenu();
            return 1;
        }
        return 1;
    }
    case kKeyUp:
    case kKeyDown:
        // On the bar only Down acts, opening the highlighted item's submenu.
        if (m->bar_) {
            if (key == kKeyDown)
                m->openSubmenuOf(m->highlighted_, true);
            return 1;
        }
        // With a submenu open but nothing in it highlighted, the arrows enter it.
        if (m->open_ && !m->open_->highlighted_) {
            m->open_->step(key == kKeyDown ? 1 : -1);
            return 1;
        }
        m->step(key == kKeyDown ? 1 : -1);
        return 1;
    default:
        break;
    }
    // Keys from 0x21 to 0x60 without Control or Alt jump to an item by its first letter, compared
    // with case folded.
    if (key > 0x20 && key < 0x61 && !(event.keyModifiers() & (kModControl | kModAlt))) {
        // The next item whose label begins with the letter.
        const int n = int(m->items_.size());
        int at = -1;
        for (int i = 0; i < n; ++i)
            if (m->items_[size_t(i)] == m->highlighted_)
                at = i;
        // The search starts after the highlighted item and wraps, so that item is tried last; with
        // four items and index 2 lit, the order is 3, 0, 1, 2. With nothing lit, it starts at
        // index 0.
        for (int k = 1; k <= n; ++k) {
            MenuItem* item = m->items_[size_t((at + k + n) % n)];
            const char* label = item->title();
            if (item->canChoose() && label &&
                lowerByte(uint8_t(label[0])) == lowerByte(uint8_t(key))) {
                m->highlight(item);
                // A matching item with a submenu opens it without lighting an entry; otherwise any
                // open submenu closes.
                if (item->submenu)
                    m->openSubmenuOf(item, false);
                else
                    m->closeSubmenu();
                break;
            }
        }
        return 1;
    }
    return 1; // a running menu swallows every other key
}

void Menu::mouseMove(const Event& event) {
    if (this != root_) {
        root_->mouseMove(event);
        return;
    }
    Menu* m = menuAt(event.x(), event.y());
    if (!m)
        return;
    MenuItem* item = m->itemAt(event.x(), event.y());
    // The menu counts as open while running, or while a submenu of the root is open.
    const bool open = running_ || open_;
    if (!open) {
        // A bar at rest only shows what is under the mouse.
        highlight(item && item->canChoose() ? item : nullptr);
        return;
    }
    // While open, moving over a separator, a disabled item or empty space keeps the current
    // highlight and submenus.
    if (!item || !item->canChoose())
        return;
    m->highlight(item);
    if (item->submenu)
        m->openSubmenuOf(item, false);
    else if (m->open_)
        m->closeSubmenu();
}

void Menu::mouseLeft() {
    // Only an idle root bar drops its hover highlight; while running, the highlight stays for the
    // keys.
    if (this == root_ && bar_ && !running_)
        highlight(nullptr);
}

void Menu::mouseButton(const Event& event) {
    if (this != root_) {
        root_->mouseButton(event);
        return;
    }
    if (!event.pressed())
        return;
    Menu* m = menuAt(event.x(), event.y());
    MenuItem* item = m ? m->itemAt(event.x(), event.y()) : nullptr;
    if (!m) {
        // A press outside every open menu matters only while running; a bar at rest ignores it.
        if (running_) {
            // Dismissed; the same press then goes to whatever lies under the mouse.
            dismiss();
            Event again = event;
            again.word[3] &= kModHorizontalWheel;
            postEvent(again);
        }
        return;
    }
    if (!item || !item->canChoose())
        return;
    if (item->submenu) {
        if (m->bar_ && m->open_ == item->submenu && running_) {
            dismiss(); // pressing the open bar item again closes the menu
            return;
        }
        // A press on an idle bar item opens its submenu and then starts the bar's modal run, which
        // returns only once the menu is finished or dismissed.
        m->openSubmenuOf(item, false);
        if (m->bar_ && !running_)
            runBar();
        return;
    }
    choose(item);
}

void Menu::runBar() {
    // The choice is cleared before the run, so that a dismissal leaves it null.
    running_ = true;
    chosenItem_ = nullptr;
    runModal(this, 1 | 2 | 8);
    running_ = false;
    closeSubmenu();
    highlight(nullptr);
    // The signal fires after the modal loop has ended, so listeners run outside it.
    if (chosenItem_)
        chosen.fire(chosenItem_);
}

int32_t popUpMenu(Menu* menu, int32_t x, int32_t y) {
    if (!menu)
        return -1;
    menu->layoutItems();
    const int32_t w = menu->frame().width(), h = menu->frame().height();
    // The candidates put the menu's top-left, bottom-left, top-right or bottom-right corner at (x,
    // y), preferred in that order on a tie.
    const Rect r = bestPlacement({rectXYWH(x, y, w, h), rectXYWH(x, y - h, w, h),
                                  rectXYWH(x - w, y, w, h), rectXYWH(x - w, y - h, w, h)},
                                 screenRect());
    const Widget* p = menu->parent();
    menu->setFrame(r.translated(p ? -p->client().left : 0, p ? -p->client().top : 0));
    menu->highlight(nullptr);
    menu->chosenItem_ = nullptr;
    // running_ makes finish end this modal loop; chosen never fires for a pop-up, whose command id
    // is returned instead.
    menu->running_ = true;
    menu->setVisible(true);
    runModal(menu, 1 | 2 | 8);
    menu->running_ = false;
    menu->closeSubmenu();
    menu->setVisible(false);
    return menu->chosenItem_ ? menu->chosenItem_->commandId : -1;
}

void Menu::draw() {
    if (!beginDraw(true))
        return;
    const int32_t w = client().width(), h = client().height();
    drawPieceTiled(bar_ ? kSkinMenuBar : kSkinMenuPanel, {0, 0, w, h});
    for (MenuItem* item : items_) {
        // Each item's frame is shifted by the client origin into the coordinates drawn in here.
        const Rect r = item->frame().translated(-client().left, -client().top);
        glColor4ub(255, 255, 255, 255); // pieces take the current colour
        if (item->isSeparator()) {
            drawPieceStretched(kSkinMenuSeparator, {r.left + 4, r.top + 1, r.right - 4, r.top + 3},
                               kPieceStretch);
            continue;
        }
        // An item also stays lit while its submenu is open, so the path to the pointer shows.
        const bool lit = item == highlighted_ || (item->submenu && item->submenu == open_);
        if (lit)
            drawPieceStretched(kSkinMenuHighlight, r, kPieceStretch);
        // The skin's menus are light: black labels, white on the highlight.
        if (!item->isEnabled())
            glColor4ub(128, 128, 128, 255);
        else
            setTextColour(lit);
        kel::drawText(font(), item->title() ? item->title() : "", 0, 0,
                      {r.left + 4, r.top + 2, r.right, r.bottom});
        if (!bar_ && item->submenu) {
            // A right-pointing triangle 4 pixels wide and 8 tall, 10 pixels in from the right
            // edge.
            const int32_t cx = r.right - 10, cy = (r.top + r.bottom) / 2;
            glBegin(GL_TRIANGLES);
            glVertex2i(cx, cy - 4);
            glVertex2i(cx, cy + 4);
            glVertex2i(cx + 4, cy);
            glEnd();
        } else if (!bar_ && item->checked) {
            // A tick, in the label's colour, where a submenu's arrow would be.
            const float cx = float(r.right - 14), cy = float(r.top + r.bottom) / 2.0f;
            // Saving the enable and line state lets the tick turn texturing off and widen lines
            // without changing later drawing.
            glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
            glDisable(GL_TEXTURE_2D);
            glLineWidth(2.0f);
            glBegin(GL_LINE_STRIP);
            glVertex2f(cx - 4.0f, cy);
            glVertex2f(cx - 1.0f, cy + 3.0f);
            glVertex2f(cx + 5.0f, cy - 4.0f);
            glEnd();
            glPopAttrib();
        }
    }
    endDraw();
}

// --- Pop-up choice ---------------------------------------------------------------

namespace {

PopupChooser& chooser() {
    // Created on first use and empty until a chooser is set.
    static PopupChooser installed;
    return installed;
}

} // namespace

void setPopupChooser(PopupChooser chooser_) {
    // Setting an empty function returns popupChoice to the toolkit's own menu.
    chooser() = std::move(chooser_);
}

int popupChoice(int32_t x, int32_t y, const std::vector<PopupItem>& items) {
    if (chooser())
        return chooser()(x, y, items);
    // The toolkit's pop-up menu, made for this one choice and closed afterwards.
    Menu* menu = newMenu(false);
    // Each item's command id is its index, and separators take id -1, so they do not shift the
    // result.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separatorBefore)
            addMenuSeparator(menu, nullptr);
        addMenuItem(menu, items[i].label.c_str(), nullptr, int32_t(i), items[i].enabled);
    }
    const int32_t result = popUpMenu(menu, x, y);
    // The menu is closed once the choice is known; it is not reused.
    menu->close(0);
    return result;
}

} // namespace kel
