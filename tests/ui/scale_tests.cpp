#include <gtest/gtest.h>

// The interface scale: the choice of the scale, units against device pixels, and a change
// of the scale with windows open.
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/cursor.h"
#include "ui/hooks.h"
#include "ui/root.h"
#include "ui/scale.h"

namespace kel {
namespace {

using test::makeTitledWindow;
using test::UiHarness;

// Puts the scale back to 1 for the tests that follow.
struct ScaleGuard {
    ~ScaleGuard() {
        setInterfaceScale(1);
        setDeviceSize(0, 0);
    }
};

TEST(InterfaceScale, TheEnvironmentThenThePreferenceThenTheMonitorChoose) {
    struct Case {
        const char* environment;
        std::string preference;
        float monitor;
        int scale;
        bool complaint;
    };
    const Case cases[] = {
        {nullptr, "", 1.0f, 1, false},     // nothing set, a plain monitor
        {nullptr, "auto", 2.0f, 2, false}, // the monitor's content scale
        {nullptr, "", 1.49f, 1, false},    // rounded to the nearest whole number
        {nullptr, "", 1.5f, 2, false},
        {nullptr, "", 2.6f, 3, false},
        {nullptr, "", 4.0f, 3, false},  // at most 3
        {nullptr, "", 0.5f, 1, false},  // at least 1
        {nullptr, "", 0.0f, 1, false},  // unknown
        {nullptr, "3", 1.0f, 3, false}, // the preference over the monitor
        {"2", "3", 1.0f, 2, false},     // the environment over the preference
        {"auto", "3", 2.0f, 2, false},  // the environment asks for the monitor's
        {"", "3", 1.0f, 3, false},      // an empty variable counts as not set
        {"4", "3", 1.0f, 3, true},      // a wrong variable is said and left aside
        {"two", "", 2.0f, 2, true},
        {nullptr, "0", 2.0f, 2, true}, // a wrong preference: the monitor's
        {nullptr, " 2 ", 1.0f, 2, false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(chooseInterfaceScale(c.environment, c.preference, c.monitor, error), c.scale)
            << (c.environment ? c.environment : "(unset)") << " / '" << c.preference << "' / "
            << c.monitor;
        EXPECT_EQ(!error.empty(), c.complaint) << error;
    }
}

TEST(InterfaceScale, DevicePixelsBecomeUnitsRoundedDown) {
    ScaleGuard guard;
    setInterfaceScale(2);
    EXPECT_EQ(unitsFromDevice(0), 0);
    EXPECT_EQ(unitsFromDevice(1), 0);
    EXPECT_EQ(unitsFromDevice(201.9), 100);
    EXPECT_EQ(deviceFromUnits(100), 200);
    setInterfaceScale(3);
    EXPECT_EQ(unitsFromDevice(8), 2);
    EXPECT_EQ(unitsFromDevice(9), 3);
    setInterfaceScale(7);
    EXPECT_EQ(interfaceScale(), 3);
    setInterfaceScale(0);
    EXPECT_EQ(interfaceScale(), 1);
}

TEST(InterfaceScale, RowsFromTheBottomLeaveTheSpareDeviceRowsBelowTheScreen) {
    ScaleGuard guard;
    // 767 device rows at scale 2: a screen of 383 units, one spare row at the bottom.
    setInterfaceScale(2);
    setDeviceSize(1024, 767);
    EXPECT_EQ(deviceRowFromBottom(383, 383), 1);
    EXPECT_EQ(deviceRowFromBottom(0, 383), 767);
    EXPECT_EQ(deviceRowFromBottom(100, 383), 567);
}

TEST(InterfaceScale, ThePlatformsSizeAndPointerAreDividedByTheScale) {
    ScaleGuard guard;
    UiHarness ui;
    setInterfaceScale(2);
    deviceResized(2048, 1537);
    int32_t w = 0, h = 0;
    screenSize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // A button at units (100, 100) to (200, 130) takes a click at device pixels inside
    // (200, 200) to (400, 260), and only there.
    Widget* window = test::makeWindow(400, 300);
    auto* button = new Button(kVisible, window, "Press");
    button->setFrame({50, 50, 150, 80});
    int clicks = 0;
    button->clicked.connect([&](intptr_t) { ++clicks; }, &ui);
    ui.settle();
    const Rect f = button->frame();
    for (const auto& [x, y, inside] : std::vector<std::tuple<double, double, bool>>{
             {f.left * 2.0 + 1, f.top * 2.0 + 1, true},
             {f.right * 2.0 - 1, f.bottom * 2.0 - 1, true},
             {f.right * 2.0 + 1, f.top * 2.0 + 1, false},
             {f.left * 2.0 - 1, f.top * 2.0 + 1, false}}) {
        const int before = clicks;
        inputDeviceMousePosition(x, y);
        ui.settle();
        ui.press();
        ui.release();
        ui.settle();
        ui.advance(1);
        EXPECT_EQ(clicks - before, inside ? 1 : 0) << x << ", " << y;
    }
}

TEST(InterfaceScale, AChangeKeepsEachWindowsPlaceOnTheScreenAndItsSizeInUnits) {
    ScaleGuard guard;
    UiHarness ui({.width = 2048, .height = 1536});
    setDeviceSize(2048, 1536);
    Widget* normal = makeTitledWindow("Normal", {512, 300, 912, 600});
    Widget* wide = makeTitledWindow("Wide", {100, 100, 1900, 400}, kThickBorder | kResizable);
    Widget* full = makeTitledWindow("Full", {10, 10, 300, 300}, kThickBorder | kResizable);
    full->maximiseToggle();
    const Rect normalBefore = normal->frame();
    ui.settle();

    changeInterfaceScale(2);
    EXPECT_EQ(interfaceScale(), 2);
    int32_t w = 0, h = 0;
    screenSize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    const Rect layer = rootOf(0)->client();
    // Same share of the screen (the same device pixels), same size in units.
    EXPECT_NEAR(normal->frame().left * 2, normalBefore.left, 2);
    EXPECT_NEAR(normal->frame().top * 2, normalBefore.top, 2);
    EXPECT_EQ(normal->frame().width(), normalBefore.width());
    EXPECT_EQ(normal->frame().height(), normalBefore.height());
    // A resizable window wider than the new screen is brought onto it.
    EXPECT_GE(wide->frame().left, layer.left);
    EXPECT_LE(wide->frame().right, layer.right);
    // A maximised window fills the new screen.
    EXPECT_EQ(full->frame(), layer);

    // Back to 1: the places come back (within the rounding of one unit), and the pointer's
    // shape is shown again, at the size of the scale.
    std::vector<CursorShape> shown;
    uiHooks().setCursor = [&](CursorShape shape) { shown.push_back(shape); };
    setCursor(CursorShape::ResizeHorizontal);
    changeInterfaceScale(1);
    uiHooks().setCursor = nullptr;
    // (afterwards the pointer's place over the new layout may choose another shape)
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], CursorShape::ResizeHorizontal);
    EXPECT_EQ(shown[1], CursorShape::ResizeHorizontal);
    EXPECT_NEAR(normal->frame().left, normalBefore.left, 2);
    EXPECT_NEAR(normal->frame().top, normalBefore.top, 2);
    EXPECT_EQ(full->frame(), rootOf(0)->client());
}

} // namespace
} // namespace kel
