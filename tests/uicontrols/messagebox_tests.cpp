// Message boxes, input boxes, the quit question and the OK/Cancel dialog, answered by a
// scripted user inside their modal loops.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/dialog.h"
#include "ui/messagebox.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

struct Boxes : ::testing::Test {
    UiHarness ui;
    // The user clicks the button with this label once the box is up.
    void willClick(const char* label) {
        ui.script([this, label] {
            Widget* b = findWidget(label);
            ASSERT_NE(b, nullptr) << label;
            ui.click(b);
        });
    }
};

// A window that may refuse to close.
struct Window : Widget {
    Window(bool refuse, std::vector<std::string>& log, const char* name)
        : Widget(kVisible | kTitleBar, nullptr), refuse(refuse), log(log) {
        setTitle(name);
        setFrame(rectXYWH(100, 100, 200, 100));
    }
    int canClose(int reason) override {
        log.push_back(title());
        return refuse ? 0 : Widget::canClose(reason);
    }
    bool refuse;
    std::vector<std::string>& log;
};

} // namespace

TEST_F(Boxes, MessageBoxReturnsThePressedButtonsIndex) {
    const char* labels[] = {"Save", "Discard", "Cancel"};
    for (int i = 0; i < 3; ++i) {
        willClick(labels[i]);
        EXPECT_EQ(messageBox("Save?", "Do you wish to save your changes to the tag?",
                             {"Save", "Discard", "Cancel"}),
                  i);
        processDeletions();
        EXPECT_EQ(findWidget("Save?"), nullptr); // closed and gone
    }
}

TEST_F(Boxes, AtMostFourButtonsAndTheWidthRule) {
    ui.script([] {
        auto* box = dynamic_cast<MessageBox*>(findWidget("Five"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->buttons().size(), 4u);
        EXPECT_EQ(findWidget("E"), nullptr);
        // Each button at least 96 wide, 24 apart, the box 64 wider than the row.
        int32_t row = 0;
        for (Button* b : box->buttons())
            row += b->frame().width();
        row += 3 * 24;
        EXPECT_EQ(box->buttons()[0]->frame().width(), 96);
        EXPECT_EQ(box->client().width(), row + 64);
        box->press(3);
    });
    EXPECT_EQ(messageBox("Five", "Hi", {"A", "B", "C", "D", "E"}), 3);
}

TEST_F(Boxes, EnterInAnInputBoxPressesTheFirstButtonAndWritesTheTextBack) {
    std::string text = "old";
    ui.script([this] {
        ui.key('A', kModControl);
        ui.type("new name");
        ui.key(kKeyEnter);
    });
    EXPECT_EQ(inputBox("Rename", text, "Rename", "Cancel"), 0);
    EXPECT_EQ(text, "new name");

    // The text starts selected, so typing replaces it.
    ui.script([this] { ui.type("X"); });
    willClick("Cancel");
    EXPECT_EQ(inputBox("Rename", text, "Rename", "Cancel"), 1);
    EXPECT_EQ(text, "X");
}

TEST_F(Boxes, ABoxLeftWithoutAnAnswerGivesTheLastButton) {
    ui.idleLimit = 5;
    EXPECT_EQ(messageBox("Really Quit Kel?", nullptr, {"Quit", "Don't Quit"}), 1);
}

TEST_F(Boxes, QuitQuestionClosesWindowsFrontToBackUntilARefusal) {
    std::vector<std::string> log;
    auto* back = new Window(false, log, "back");
    auto* middle = new Window(true, log, "middle");
    auto* front = new Window(false, log, "front");
    middle->raise();
    front->raise();
    (void)back;
    willClick("Don't Quit");
    EXPECT_EQ(quitQuery(), 0);
    EXPECT_TRUE(log.empty());

    willClick("Quit");
    EXPECT_EQ(quitQuery(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"front", "middle"}));
    EXPECT_EQ(findWidget("front"), nullptr);
    EXPECT_NE(findWidget("middle"), nullptr);
    EXPECT_NE(findWidget("back"), nullptr);

    middle->refuse = false;
    willClick("Quit");
    EXPECT_EQ(quitQuery(), 1);
    EXPECT_EQ(findWidget("back"), nullptr);
}

TEST_F(Boxes, TheQuitQuestionStandsInTheBoxsText) {
    ui.script([] {
        auto* box = dynamic_cast<MessageBox*>(findWidget("Quit Kel"));
        ASSERT_NE(box, nullptr);
        // The text is the wrapping label among the box's children.
        std::string text;
        for (Widget* w = box->firstChild(); w; w = w->nextSibling())
            if (auto* label = dynamic_cast<TextField*>(w))
                text = label->text();
        EXPECT_EQ(text, "Really Quit Kel?");
    });
    willClick("Don't Quit");
    EXPECT_EQ(quitQuery(), 0);
}

TEST_F(Boxes, CloseRequestWhileABoxIsOpenBeeps) {
    uiHooks().quitQuery = [] { return quitQuery(); };
    ui.script([] { inputCloseRequest(); });
    ui.script([this] { EXPECT_EQ(ui.beeps, 1); });
    willClick("OK");
    EXPECT_EQ(messageBox("Error", "Something", {"OK"}), 0);
    EXPECT_TRUE(isRunning());
}

TEST_F(Boxes, ErrorBoxFormatsIntoABoundedText) {
    std::string seen;
    ui.script([&] {
        auto* box = dynamic_cast<MessageBox*>(findWidget("Error"));
        ASSERT_NE(box, nullptr);
        for (Widget* c = box->firstChild(); c; c = c->nextSibling())
            if (auto* label = dynamic_cast<TextField*>(c))
                seen = label->text();
        box->press(0);
    });
    const std::string longName(3000, 'x');
    errorBox("'%s': The image is not 8-bit paletted.", longName.c_str());
    EXPECT_EQ(seen.size(), 1024u);
    EXPECT_EQ(seen.substr(0, 3), "'xx");
}

TEST_F(Boxes, OkCancelDialogAsksAcceptAndMayDismiss) {
    struct Dialog : OkCancelDialog {
        Dialog() : OkCancelDialog("Build Add-on plugin", 200, 100) {}
        int accept() override { return ++accepts > 1; }
        int mayDismiss(int result) override { return ++dismissChecks > 0; }
        int accepts = 0, dismissChecks = 0;
    };
    auto* d = new Dialog;
    ui.script([this, d] { ui.click(d->okButton()); }); // refused: stays open
    ui.script([this, d] {
        EXPECT_EQ(ui.beeps, 1);
        EXPECT_TRUE(d->isVisible());
        ui.click(d->okButton());
    });
    EXPECT_EQ(d->run(), 1);
    EXPECT_EQ(d->accepts, 2);
    EXPECT_FALSE(d->isVisible());

    ui.script([this, d] { ui.click(d->cancelButton()); });
    EXPECT_EQ(d->run(), 0);
    EXPECT_EQ(d->accepts, 2);
    ui.script([this] { ui.key(kKeyEscape); });
    EXPECT_EQ(d->run(), 0);
}

TEST_F(Boxes, KeysWalkTheButtonsAndPressTheFocusedOne) {
    struct Case {
        int tabs;
        bool back;
        int result;
    } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 2}, {3, false, 0}, {1, true, 2}};
    for (const Case& c : cases) {
        ui.script([this, c] {
            for (int i = 0; i < c.tabs; ++i)
                ui.key(kKeyTab, c.back ? kModShift : 0);
            ui.key(kKeyEnter);
        });
        EXPECT_EQ(messageBox("Save?", "Keys", {"Save", "Discard", "Cancel"}), c.result)
            << c.tabs << (c.back ? " back" : "");
    }
    // An input box starts in its field; Tab reaches the buttons.
    std::string text = "abc";
    ui.script([this] {
        ui.key(kKeyTab);
        ui.key(kKeyTab);
        ui.key(' ');
    });
    EXPECT_EQ(inputBox("Name", text, "OK", "Cancel"), 1);
    EXPECT_EQ(text, "abc");
}

TEST_F(Boxes, EscapePressesTheLastButton) {
    // From a button, and from an input box's field.
    ui.script([this] { ui.key(kKeyEscape); });
    EXPECT_EQ(messageBox("Rename", "Keys", {"Keep Its Id", "New Id", "Cancel"}), 2);
    std::string text = "abc";
    ui.script([this] {
        ui.type("def");
        ui.key(kKeyEscape);
    });
    EXPECT_EQ(inputBox("Name", text, "OK", "Cancel"), 1);
}

// Every kind of box the program asks: Escape gives the cancelling button, Enter the
// default (the first, where the keyboard starts).
TEST_F(Boxes, EscapeCancelsAndEnterGivesTheDefaultInEveryKindOfBox) {
    struct Case {
        const char* title;
        std::vector<std::string> buttons;
        int cancel; // the index given to the box (MessageBox::kLastButton: the last)
        bool input; // an input box (the keyboard starts in its field)
        int onEscape, onEnter;
    } cases[] = {
        {"Error", {"OK"}, MessageBox::kLastButton, false, 0, 0},
        {"Quit Kel", {"Quit", "Don't Quit"}, MessageBox::kLastButton, false, 1, 0},
        {"Save?", {"Save", "Discard", "Cancel"}, MessageBox::kLastButton, false, 2, 0},
        {"Confirm Deletion", {"Delete", "Don't Delete"}, MessageBox::kLastButton, false, 1, 0},
        {"File Changed", {"Reload", "Keep Mine"}, MessageBox::kLastButton, false, 1, 0},
        {"Replace Local Tag?", {"Replace", "Skip"}, MessageBox::kLastButton, false, 1, 0},
        {"Rename", {"Keep Its Id", "New Id", "Cancel"}, MessageBox::kLastButton, false, 2, 0},
        {"Four", {"A", "B", "C", "No"}, MessageBox::kLastButton, false, 3, 0},
        // "OK" changes nothing and comes first: marked as the cancelling button.
        {"Error", {"OK", "Close All"}, 0, false, 0, 0},
        {"Enter Name for Collection",
         {"Create Collection", "Cancel"},
         MessageBox::kLastButton,
         true,
         1,
         0},
    };
    for (const Case& c : cases) {
        for (int32_t key : {kKeyEscape, kKeyEnter}) {
            ui.script([this, key] { ui.key(key); });
            std::string text = "name";
            const int answer =
                c.input ? inputBox(c.title, text, c.buttons[0].c_str(), c.buttons[1].c_str())
                        : messageBox(c.title, "?", c.buttons, c.cancel);
            EXPECT_EQ(answer, key == kKeyEscape ? c.onEscape : c.onEnter)
                << c.title << (key == kKeyEscape ? ": Escape" : ": Enter");
            processDeletions();
            EXPECT_EQ(findWidget(c.title), nullptr) << c.title << " stayed open";
        }
        // A box the scripted user has no answer for gets the cautious one, as from Escape.
        if (!c.input) {
            EXPECT_EQ(messageBox(c.title, "?", c.buttons, c.cancel), c.onEscape) << c.title;
        }
        processDeletions();
    }
}

TEST_F(Boxes, TheMessageIsLaidOutWhollyInsideTheBox) {
    struct Case {
        std::string message;
        int lines;
    } cases[] = {
        {"Short", 1},
        {std::string(40, 'w'), 1},                              // wider than the buttons: one line
        {std::string(60, 'w') + " " + std::string(30, 'w'), 2}, // beyond 512 pixels: wrapped
    };
    for (const Case& c : cases) {
        ui.script([&] {
            auto* box = dynamic_cast<MessageBox*>(findWidget("Layout"));
            ASSERT_NE(box, nullptr);
            TextField* label = nullptr;
            for (Widget* w = box->firstChild(); w; w = w->nextSibling())
                if (auto* t = dynamic_cast<TextField*>(w))
                    label = t;
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->frame().height(), c.lines * kLineHeight) << c.message;
            // All of it in view: no scroll bar takes room from the text and wraps it again.
            EXPECT_FALSE(label->barShown(kScrollVertical)) << c.message;
            EXPECT_EQ(label->client().height(), label->frame().height()) << c.message;
            EXPECT_LE(label->frame().width(), 512);
            EXPECT_EQ(box->client().width(), std::max(label->frame().width(), int32_t(96)) + 64);
            box->press(0);
        });
        messageBox("Layout", c.message.c_str(), {"OK"});
    }
}

// A box with a check box ("Dither"): it starts as given, is ticked by a click or by Space
// once Tab has come to it after the buttons, and its state is written back whichever
// button is pressed; it lies between the message and the buttons, inside the box.
TEST_F(Boxes, ACheckBoxIsAnOptionOfTheAnswer) {
    bool dither = false;
    ui.script([this] {
        auto* box = dynamic_cast<MessageBox*>(findWidget("Convert"));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->checkBox(), nullptr);
        // Frames are in the root's coordinates, as the box's client area is.
        const Rect check = box->checkBox()->frame(), inside = box->client();
        EXPECT_GE(check.top, inside.top + 32 + 12) << "below the message's line";
        EXPECT_LE(check.bottom, box->buttons()[0]->frame().top);
        EXPECT_GE(check.left, inside.left);
        EXPECT_LE(check.right, inside.right);
        ui.click("Dither");
    });
    willClick("Go");
    EXPECT_EQ(messageBox("Convert", "Convert it?", {"Go", "Cancel"}, "Dither", dither), 0);
    EXPECT_TRUE(dither);
    // Keys: Enter presses the first button with the box as it was; Tab, Tab, Space ticks.
    ui.script([this] { ui.key(kKeyEnter); });
    EXPECT_EQ(messageBox("Convert", "Convert it?", {"Go", "Cancel"}, "Dither", dither), 0);
    EXPECT_TRUE(dither);
    ui.script([this] {
        ui.key(kKeyTab);
        ui.key(kKeyTab);
        ui.key(' ');
        ui.key(kKeyTab);
        ui.key(kKeyEnter);
    });
    EXPECT_EQ(messageBox("Convert", "Convert it?", {"Go", "Cancel"}, "Dither", dither), 0);
    EXPECT_FALSE(dither) << "Space on the check box untied it";
    willClick("Cancel");
    EXPECT_EQ(messageBox("Convert", "Convert it?", {"Go", "Cancel"}, "Dither", dither), 1);
    EXPECT_FALSE(dither);
}
