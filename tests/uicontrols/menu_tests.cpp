// Pop-up menus and the menu bar: placement, keys, mouse, submenus, nested modal loops.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "ui/button.h"
#include "ui/menu.h"
#include "ui/messagebox.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test starts from this pop-up: Open (10), a separator, Disabled (11, not enabled), Save (12)
// and More (13). Items added with `more` as parent go into `more->submenu`, as Inner One (20) and
// Inner Two (21).
struct Menus : ::testing::Test {
    UiHarness ui;
    Menu* popup = nullptr;
    MenuItem* more = nullptr;
    void SetUp() override {
        popup = newMenu(false);
        addMenuItem(popup, "Open", nullptr, 10, true);
        addMenuSeparator(popup, nullptr);
        addMenuItem(popup, "Disabled", nullptr, 11, false);
        addMenuItem(popup, "Save", nullptr, 12, true);
        more = addMenuItem(popup, "More", nullptr, 13, true);
        addMenuItem(popup, "Inner One", more, 20, true);
        addMenuItem(popup, "Inner Two", more, 21, true);
    }
    // Puts the pointer on the middle of the item's frame, with the halves rounded down by integer
    // division.
    void pointAt(MenuItem* item) {
        ui.moveTo((item->frame().left + item->frame().right) / 2,
                  (item->frame().top + item->frame().bottom) / 2);
    }
};

} // namespace

TEST_F(Menus, GeometryOfItemsAndPlacementAroundThePoint) {
    // Items are the line height plus 4 tall and separators 4. The width fits the longest label,
    // "Disabled" with 8 glyphs, plus 36, but is never under 64. The height is four items, one
    // separator and the margin above and below.
    const int32_t itemHeight = kLineHeight + 4;
    EXPECT_EQ(popup->items()[0]->frame().height(), itemHeight);
    EXPECT_EQ(popup->items()[1]->frame().height(), 4);
    EXPECT_EQ(popup->client().width(), std::max(64, 8 * kGlyphAdvance + 36));
    EXPECT_EQ(popup->client().height(), 4 * itemHeight + 4 + 2 * kMenuMargin);

    // `left` and `up` say which edge of the menu should sit on the point. Near the right or bottom
    // of the screen, as at (1020, 760), the menu flips leftward or upward to stay on screen.
    struct Case {
        int32_t x, y;
        bool left, up;
    } cases[] = {{100, 100, false, false},
                 {1020, 760, true, true},
                 {1020, 10, true, false},
                 {10, 760, false, true}};
    for (const Case& c : cases) {
        // The script runs inside popUpMenu's modal loop. Escape ends that loop, so every case
        // returns -1.
        ui.script([&] {
            const Rect f = popup->frame();
            EXPECT_EQ(c.left ? f.right : f.left, c.x);
            EXPECT_EQ(c.up ? f.bottom : f.top, c.y);
            ui.key(kKeyEscape);
        });
        EXPECT_EQ(popUpMenu(popup, c.x, c.y), -1);
    }
}

TEST_F(Menus, KeysSkipSeparatorsAndDisabledItemsAndEnterSubmenus) {
    ui.script([this] {
        ui.key(kKeyDown); // Open
        ui.key(kKeyDown); // Save (separator and disabled skipped)
        EXPECT_EQ(popup->highlighted()->commandId, 12);
        ui.key(kKeyDown); // More
        // Right on More opens its submenu with its first item (20) highlighted. Left closes it
        // again. Right, Down and Enter then choose 21, which the outer popUpMenu returns.
        ui.key(kKeyRight);
        ASSERT_NE(popup->openSubmenu(), nullptr);
        EXPECT_EQ(popup->openSubmenu()->highlighted()->commandId, 20);
        ui.key(kKeyLeft);
        EXPECT_EQ(popup->openSubmenu(), nullptr);
        ui.key(kKeyRight);
        ui.key(kKeyDown);
        ui.key(kKeyEnter);
    });
    EXPECT_EQ(popUpMenu(popup, 100, 100), 21);

    // Typing a letter goes to the next item that begins with it.
    ui.script([this] {
        // In this second run 'S' jumps straight to Save. 'O' then searches on from Save, passes
        // More and wraps to Open.
        ui.key('S');
        EXPECT_EQ(popup->highlighted()->commandId, 12);
        ui.key('O');
        ui.key(kKeyEnter);
    });
    EXPECT_EQ(popUpMenu(popup, 100, 100), 10);
}

// An open menu answers the arrow keys, Enter and Escape, whether it was opened by the
// program, by a click, or has a submenu the mouse opened.
TEST_F(Menus, ArrowKeysEnterAndEscapeChooseOrDismiss) {
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        bool hoverMore; // the mouse rests on "More" first, opening its submenu
        int32_t result;
    } cases[] = {
        {"Down, Enter: the first item", {kKeyDown, kKeyEnter}, false, 10},
        {"Down twice skips the separator and the disabled item",
         {kKeyDown, kKeyDown, kKeyEnter},
         false,
         12},
        {"Up from nothing: the last item, whose submenu Enter opens",
         {kKeyUp, kKeyEnter, kKeyEnter},
         false,
         20},
        {"Right enters the submenu, Down moves in it",
         {kKeyUp, kKeyRight, kKeyDown, kKeyEnter},
         false,
         21},
        {"Left leaves the submenu", {kKeyUp, kKeyRight, kKeyLeft, kKeyUp, kKeyEnter}, false, 12},
        {"Down wraps to the top", {kKeyUp, kKeyDown, kKeyEnter}, false, 10},
        {"Escape dismisses", {kKeyDown, kKeyEscape}, false, -1},
        {"Enter on nothing chooses nothing", {kKeyEnter, kKeyEscape}, false, -1},
        {"a submenu the mouse opened: Down enters it", {kKeyDown, kKeyDown, kKeyEnter}, true, 21},
        {"a submenu the mouse opened: Escape", {kKeyEscape}, true, -1},
    };
    // Every path must end with the menu hidden, whether it ended with a choice, by Escape or
    // through a submenu.
    for (const Case& c : cases) {
        ui.script([&] {
            if (c.hoverMore) {
                pointAt(more);
                // One step lets the hover open More's submenu before any key is sent.
                ui.step();
                ASSERT_NE(popup->openSubmenu(), nullptr) << c.what;
            }
            // Keys stop going out once the menu has closed. In "Enter on nothing", Enter leaves
            // the menu open, so the Escape after it is still delivered.
            for (int32_t k : c.keys)
                if (isModal(popup))
                    ui.key(k);
        });
        EXPECT_EQ(popUpMenu(popup, 100, 100), c.result) << c.what;
        EXPECT_FALSE(popup->isVisible()) << c.what;
    }
}

// With every item disabled, neither Down with Enter nor a click on an item ends the loop. Only
// Escape does, giving -1.
TEST_F(Menus, AMenuOfDisabledItemsCanOnlyBeDismissed) {
    Menu* dead = newMenu(false);
    addMenuItem(dead, "A", nullptr, 1, false);
    addMenuItem(dead, "B", nullptr, 2, false);
    ui.script([&] {
        ui.key(kKeyDown);
        ui.key(kKeyEnter);
        EXPECT_TRUE(isModal(dead));
        ui.clickAt(dead->items()[0]->frame().left + 5, dead->items()[0]->frame().top + 5);
        EXPECT_TRUE(isModal(dead));
        ui.key(kKeyEscape);
    });
    EXPECT_EQ(popUpMenu(dead, 50, 50), -1);
}

// Hovering More opens its submenu. Hovering Inner Two then highlights it, and the click chooses 21
// and hides both menus.
TEST_F(Menus, MouseOpensSubmenusAndChooses) {
    ui.script([this] {
        pointAt(more);
        ASSERT_NE(popup->openSubmenu(), nullptr);
        MenuItem* two = more->submenu->items()[1];
        pointAt(two);
        EXPECT_EQ(more->submenu->highlighted(), two);
        ui.click(two);
    });
    EXPECT_EQ(popUpMenu(popup, 100, 100), 21);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(more->submenu->isVisible());
}

// The button lies at (200, 150), away from a menu opened at (10, 10). The click outside closes the
// menu with -1. The two steps after that let the same click reach the button, and exactly one
// press is counted.
TEST_F(Menus, AClickOutsideDismissesAndReachesWhatLiesBelow) {
    Widget* window = makeWindow(300, 200);
    auto* button = new Button(kVisible, window, "Below");
    button->setFrame(rectXYWH(200, 150, 80, 24));
    int clicks = 0;
    button->clicked.connect([&](intptr_t) { ++clicks; });
    ui.script([&] { ui.click(button); });
    EXPECT_EQ(popUpMenu(popup, 10, 10), -1);
    ui.step();
    ui.step();
    EXPECT_EQ(clicks, 1);
}

// The close request ends the menu with -1. Over the following steps the quit hook is asked once,
// not again each step.
TEST_F(Menus, AQuitRequestCancelsAnOpenMenu) {
    int asked = 0;
    uiHooks().quitQuery = [&] {
        ++asked;
        return 0;
    };
    ui.script([] { inputCloseRequest(); });
    EXPECT_EQ(popUpMenu(popup, 100, 100), -1);
    for (int i = 0; i < 5; ++i)
        ui.step();
    EXPECT_EQ(asked, 1);
}

// The bar's width matches the screen width of 1024, and "File" is 4 glyphs plus 8. Items added
// under `file` or `edit` go into those items' submenus.
TEST_F(Menus, MenuBarRunsWhileOpenAndReportsTheChoice) {
    Menu* bar = newMenu(true);
    MenuItem* file = addMenuItem(bar, "File", nullptr, 1, true);
    MenuItem* edit = addMenuItem(bar, "Edit", nullptr, 2, true);
    addMenuItem(bar, "Open", file, 100, true);
    addMenuItem(bar, "Exit", file, 101, true);
    addMenuItem(bar, "Undo", edit, 200, true);
    setMenuBar(bar);
    EXPECT_EQ(bar->frame().width(), 1024);
    EXPECT_EQ(file->frame().width(), 4 * kGlyphAdvance + 8);
    std::vector<int32_t> chosen;
    bar->chosen.connect([&](MenuItem* i) { chosen.push_back(i->commandId); });

    // Hovering a bar at rest only highlights.
    pointAt(edit);
    EXPECT_EQ(bar->highlighted(), edit);
    EXPECT_EQ(bar->openSubmenu(), nullptr);

    // This script runs once the click on File below has made the bar modal with File's submenu
    // open.
    ui.script([&] {
        EXPECT_TRUE(isModal(bar));
        ASSERT_EQ(bar->openSubmenu(), file->submenu);
        // Below the bar, at the item's left edge, 4 pixels up from the bar's bottom.
        EXPECT_EQ(file->submenu->frame().left, file->frame().left);
        EXPECT_EQ(file->submenu->frame().top, bar->frame().bottom - 4);
        ui.key(kKeyDown);
        // Open has no submenu of its own, so Right moves across the bar.
        ui.key(kKeyRight); // no submenu: the next bar item opens
        EXPECT_EQ(bar->openSubmenu(), edit->submenu);
        ui.key(kKeyRight); // wraps to File
        EXPECT_EQ(bar->openSubmenu(), file->submenu);
        ui.key(kKeyDown);
        ui.key(kKeyEnter);
    });
    // The bar reports its choice through the `chosen` signal, here Exit (101), and then leaves its
    // modal state.
    ui.click(file);
    EXPECT_EQ(chosen, (std::vector<int32_t>{101}));
    EXPECT_FALSE(isModal(bar));

    // Removes the bar so that it does not carry into later tests.
    setMenuBar(nullptr);
}

// The outer script runs inside the message box's loop. Inside that script, popUpMenu runs a second
// loop for the inner script, whose Down and Enter choose Open (10). After the menu returns, the
// box is still modal, and "No" gives 1. Once both loops end the depth is back to 0.
TEST_F(Menus, MenusNestInsideOtherModalLoops) {
    int32_t fromMenu = 0;
    ui.script([&] {
        // While the box waits, a pop-up menu runs its own loop on top of it.
        ui.script([this] {
            ui.key(kKeyDown);
            ui.key(kKeyEnter);
        });
        fromMenu = popUpMenu(popup, 300, 300);
        EXPECT_TRUE(isModal(findWidget("Question")));
        ui.click(findWidget("No"));
    });
    EXPECT_EQ(messageBox("Question", "Pick", {"Yes", "No"}), 1);
    EXPECT_EQ(fromMenu, 10);
    EXPECT_EQ(modalDepth(), 0);
}
