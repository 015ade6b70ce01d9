/*
 * Shows one child page at a time under a row of tabs, one tab per child in the order the children
 * were added. Adding a child appends a tab and hides the page, and select shows a page, hides the
 * previous one and fires changed. The tab rectangles are recomputed from the pages' titles before
 * every hit test and every draw and on each tick, so later title changes are followed. Control
 * with the arrow or Tab keys steps through the pages.
 */
#include "ui/tabview.h"

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/skin.h"
#include "ui/toolkitstate.h"

#include <algorithm>

namespace kel {

namespace {
constexpr int32_t kTabCap = 8; // the tab pieces' end caps; tabs overlap by this much
constexpr int32_t kFirstTabX = 8;
} // namespace

TabView::TabView(uint32_t flags, Widget* parent) : Widget(flags, parent) {}

int32_t TabView::tabRowHeight() const {
    int32_t w = 0, h = 0;
    pieceSize(kSkinTab, w, h);
    // The row is tall enough for the tab piece and for a line of text with 6 px to spare.
    return std::max(h, lineHeight() + 6);
}

Rect TabView::pageRect() const {
    return {kSkinSmallGap, tabRowHeight() + kSkinSmallGap, client().width() - kSkinSmallGap,
            client().height() - kSkinSmallGap};
}

int32_t TabView::indexOf(const Widget* page) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].page == page)
            return int32_t(i);
    return -1;
}

void TabView::layoutTabs() {
    computeTabs();
    invalidateClient();
}

void TabView::computeTabs() {
    int32_t x = kFirstTabX;
    const int32_t h = tabRowHeight();
    for (Tab& t : tabs_) {
        const char* label = t.page->title();
        const int32_t width = textWidth(label ? label : "");
        // Each tab is its label width plus two caps, and the next tab starts one cap before this
        // one ends. Example: a 40 px label gives a tab from 8 to 64 with its label at 16..56, and
        // the next tab starts at 56.
        t.label = rectXYWH(x + kTabCap, 0, width, h);
        t.tab = rectXYWH(x, 0, width + 2 * kTabCap, h);
        x = t.tab.right - kTabCap;
    }
}

void TabView::placePage(Widget* page) {
    const Rect r = pageRect();
    // A client too small for a page gives the page an empty frame.
    page->setFrame(r.right > r.left && r.bottom > r.top ? r : Rect{});
}

void TabView::childAdded(Widget* child) {
    Widget::childAdded(child);
    tabs_.push_back({{}, {}, child});
    layoutTabs();
    child->setVisible(false);
    placePage(child);
    // The first page added becomes current; later pages stay hidden until selected.
    if (current_ < 0)
        select(0);
}

void TabView::childRemoved(Widget* child) {
    // The index is looked up before the base class handles the removal.
    const int32_t index = indexOf(child);
    Widget::childRemoved(child);
    if (index < 0)
        return;
    tabs_.erase(tabs_.begin() + index);
    // The current index follows its page; a removed current page gives way to the one
    // before it (or the new first one), so that a page is shown while any is left.
    if (tabs_.empty()) {
        current_ = -1;
    } else if (index < current_) {
        --current_;
    } else if (index == current_) {
        // Example: with three tabs and the last one current, removing it selects index 1. Clearing
        // current_ first makes select treat this as a change and fire changed.
        current_ = -1;
        select(std::max(index - 1, 0));
    }
    layoutTabs();
}

void TabView::select(int32_t index) {
    if (index < 0 || index >= int32_t(tabs_.size()))
        return;
    // Selecting the current page again still places, shows and focuses it, but fires nothing.
    if (Widget* old = currentPage(); old && index != current_)
        old->setVisible(false);
    Widget* page = tabs_[size_t(index)].page;
    placePage(page);
    page->setVisible(true);
    page->setFocus(kFocusProgram);
    if (index != current_) {
        current_ = index;
        invalidateClient();
        changed.fire(index);
    }
}

void TabView::resized() {
    Widget::resized();
    if (Widget* page = currentPage())
        placePage(page);
}

bool TabView::handleEvent(Widget* target, const Event& e) {
    // Every key pressed in the view or a descendant passes here first.
    if (e.type() == kEventKey && !tabs_.empty()) {
        const int32_t mods = e.keyModifiers();
        if (e.pressed() && (mods & kModControl)) {
            const bool shift = mods & kModShift;
            int direction = 0;
            if (e.key() == kKeyRight || (e.key() == kKeyTab && !shift))
                direction = 1;
            else if (e.key() == kKeyLeft || (e.key() == kKeyTab && shift))
                direction = -1;
            if (direction) {
                const int32_t n = int32_t(tabs_.size());
                // The steps wrap around: with three tabs and the first one current, going back
                // gives ((0 - 1) % 3 + 3) % 3 = 2. With no current page, the first one counts as
                // current.
                select(((std::max(current_, 0) + direction) % n + n) % n);
                return true;
            }
        }
    }
    return Widget::handleEvent(target, e);
}

void TabView::tick() {
    // A page added through its constructor gets its frame and title after childAdded;
    // keep the shown page in place and the tabs fitted to the titles.
    Widget* page = currentPage();
    if (page && page->localFrame() != pageRect())
        placePage(page);
    // computeTabs never changes the number of tabs, so before and tabs_ have the same length.
    const std::vector<Tab> before = tabs_;
    computeTabs();
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].tab != before[i].tab) {
            invalidateClient();
            break;
        }
}

void TabView::mouseButton(const Event& event) {
    if (!event.pressed())
        return;
    computeTabs();
    const int32_t x = event.x() - client().left, y = event.y() - client().top;
    // Overlapping tabs are hit tested from the top down, in drawing order: first the current tab,
    // where a click does nothing, then the lower indexes, which are drawn over higher ones.
    if (current_ >= 0 && tabs_[size_t(current_)].tab.contains(x, y))
        return;
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].tab.contains(x, y)) {
            select(int32_t(i));
            return;
        }
}

void TabView::draw() {
    if (!beginDraw(true))
        return;
    computeTabs();
    auto drawTab = [&](const Tab& t, bool current) {
        glColor4ub(255, 255, 255, 255); // pieces take the current colour
        drawPieceThreeSlice(current ? kSkinTabCurrent : kSkinTab, t.tab, kTabCap);
        setTextColour(false);
        const char* label = t.page->title();
        kel::drawText(font(), label ? label : "", 0, kTextCentre | kTextCentreVertically, t.label);
    };
    // The tabs are drawn from last to first, so each tab's right cap covers the next tab's left
    // cap; the current tab is drawn last, above both of its neighbours.
    for (size_t i = tabs_.size(); i-- > 0;)
        if (int32_t(i) != current_)
            drawTab(tabs_[i], false);
    if (current_ >= 0)
        drawTab(tabs_[size_t(current_)], true);
    const int32_t top = tabRowHeight();
    glColor4ub(255, 255, 255, 255);
    // The page frame starts at the bottom of the tab row and fills the rest of the client.
    kel::drawFrame({0, top, client().width(), client().height()}, 2);
    endDraw();
}

} // namespace kel
