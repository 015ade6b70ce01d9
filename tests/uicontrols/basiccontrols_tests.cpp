// Buttons, check boxes, text fields and the undo history, driven by synthetic input.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "base/log.h"
#include "ui/repaint.h"

#include "base/undo.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/colourswatch.h"
#include "ui/filedialogs.h"
#include "ui/skin.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test gets a fresh harness and a window from makeWindow to parent its controls; members are
// built in declaration order, so the harness exists before the window.
struct Fixture : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow();
};

// An 80 by 20 button at (10, 10) whose clicked signal bumps *clicks; the lambda keeps only the
// pointer, so the int must outlive the button.
Button* makeButton(Widget* parent, bool toggle, int* clicks) {
    auto* b = new Button(kVisible, parent, "Press");
    b->setToggle(toggle);
    b->setFrame(rectXYWH(10, 10, 80, 20));
    b->clicked.connect([clicks](intptr_t) { ++*clicks; });
    return b;
}

// Middle of the client area, rounded down by integer division.
int32_t centreX(Widget* w) {
    return (w->client().left + w->client().right) / 2;
}
int32_t centreY(Widget* w) {
    return (w->client().top + w->client().bottom) / 2;
}

} // namespace

TEST_F(Fixture, MouseClicksOnPushAndToggleButtons) {
    struct Case {
        bool toggle;
        int32_t initial;
        bool releaseOver;
        int32_t stateWhilePressed;
        int32_t final;
        int clicks;
    } cases[] = {
        {false, kButtonUp, true, kButtonPressedOff, kButtonUp, 1},
        {false, kButtonUp, false, kButtonUp, kButtonUp, 0},
        {true, kButtonUp, true, kButtonPressedOff, kButtonOn, 1},
        {true, kButtonOn, true, kButtonPressedOn, kButtonUp, 1},
        {true, kButtonOn, false, kButtonOn, kButtonOn, 0},
        {true, kButtonUp, false, kButtonUp, kButtonUp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toggle << c.initial << c.releaseOver);
        int clicks = 0;
        Button* b = makeButton(window, c.toggle, &clicks);
        b->setState(c.initial, true);
        ui.pressAt(centreX(b), centreY(b));
        if (c.releaseOver) {
            EXPECT_EQ(b->state(), c.stateWhilePressed);
            ui.releaseAt(centreX(b), centreY(b));
        } else {
            // Moving off while held puts the button back in its state before the press, so the
            // release away from it neither changes the state nor clicks.
            ui.moveTo(500, 500);
            EXPECT_EQ(b->state(), c.stateWhilePressed);
            ui.releaseAt(500, 500);
        }
        EXPECT_EQ(b->state(), c.final);
        EXPECT_EQ(clicks, c.clicks);
        // Each case's button is closed and deleted before the next, so the next button at the same
        // place gets the press.
        b->close(0);
        processDeletions();
    }
}

TEST_F(Fixture, KeyboardPressesAndReleasesTheFocusedButton) {
    int clicks = 0;
    Button* push = makeButton(window, false, &clicks);
    push->setFocus(kFocusProgram);
    // Space down presses the button, which stays pressed until the space key comes up.
    ui.keyDown(' ');
    EXPECT_EQ(push->state(), kButtonPressedOff);
    // inputKey(' ', false) feeds only the release, and step delivers it, which clicks.
    inputKey(' ', false);
    ui.step();
    EXPECT_EQ(push->state(), kButtonUp);
    EXPECT_EQ(clicks, 1);
    // Enter clicks at once, with no pressed state to wait through.
    ui.key(kKeyEnter);
    EXPECT_EQ(clicks, 2);

    // Another key while pressed lets the button up without a click.
    ui.keyDown(' ');
    // Q arriving while Space is held cancels the press.
    ui.key('Q');
    EXPECT_EQ(push->state(), kButtonUp);
    // The late Space release then finds nothing pressed and fires no click.
    inputKey(' ', false);
    ui.step();
    EXPECT_EQ(clicks, 2);

    int toggles = 0;
    Button* toggle = makeButton(window, true, &toggles);
    toggle->setFocus(kFocusProgram);
    // A toggle flips on each full Space press and fires each time.
    ui.key(' ');
    EXPECT_EQ(toggle->state(), kButtonOn);
    ui.key(' ');
    EXPECT_EQ(toggle->state(), kButtonUp);
    EXPECT_EQ(toggles, 2);

    // Losing the focus while pressed ends the press without a click.
    ui.keyDown(' ');
    EXPECT_EQ(toggle->state(), kButtonPressedOff);
    // The focus moving to the push button by a click ends the toggle's press.
    push->setFocus(kFocusClick);
    EXPECT_EQ(toggle->state(), kButtonUp);
    EXPECT_EQ(toggles, 2);
    // The pending Space release is still sent so no key is left down for later steps.
    inputKey(' ', false);
    ui.step();
}

TEST_F(Fixture, SetStateFiresOnlyForClicksAndToggles) {
    int clicks = 0;
    Button* push = makeButton(window, false, &clicks);
    // A push button cannot hold kButtonOn, so setState leaves it up.
    push->setState(kButtonOn, false);
    EXPECT_EQ(push->state(), kButtonUp);
    // With true, setState(kButtonOn) on a push button counts as one click; the following call with
    // false fires nothing.
    push->setState(kButtonOn, true);
    push->setState(kButtonUp, false);
    EXPECT_EQ(clicks, 1);
    auto* box = new CheckBox(kVisible, window, "Flag");
    int changes = 0;
    box->clicked.connect([&](intptr_t) { ++changes; });
    // Keeps the box's own size and only moves it.
    box->setFrame(rectXYWH(10, 40, box->frame().width(), box->frame().height()));
    ui.click(box);
    EXPECT_TRUE(box->isOn());
    ui.click(box);
    EXPECT_FALSE(box->isOn());
    EXPECT_EQ(changes, 2);
    // The box is as wide as the mark, the gap and the title.
    int32_t markWidth = 0, markHeight = 0;
    pieceSize(12, markWidth, markHeight);
    // The width adds up as the mark's width, an 8-pixel gap and four glyphs of "Flag" at
    // kGlyphAdvance each.
    EXPECT_EQ(box->client().width(), markWidth + 8 + 4 * kGlyphAdvance);
}

// A colour chooser that answers from a queue and keeps what each dialog started with.
struct StandInColours : DialogBackend {
    // The file dialog is not used here and reports 0.
    int runFileDialog(const FileDialogRequest&, FileDialogResult&) override { return 0; }
    // Records the colour the dialog opened with, then takes the next queued answer: an empty queue
    // returns 0, as a cancel, otherwise the answer is written into rgb and 1 returned.
    int runColourDialog(uint8_t rgb[3]) override {
        started.push_back({rgb[0], rgb[1], rgb[2]});
        if (answers.empty())
            return 0;
        const ColourSwatch::Colour answer = answers.front();
        // Erasing the front keeps answers in the order they were queued.
        answers.erase(answers.begin());
        std::copy(answer.begin(), answer.end(), rgb);
        return 1;
    }
    std::vector<ColourSwatch::Colour> started, answers; // an answer {} cancels
};

TEST_F(Fixture, ColourSwatchAsksTheChooserPresetToItsColour) {
    StandInColours chooser;
    ScopedDialogBackend scoped(&chooser);
    // Starts at {10, 20, 30}, the colour the first dialog must be preset to.
    auto* swatch = new ColourSwatch(kVisible | kEnabled, window, "Swatch", {10, 20, 30});
    swatch->setFrame(rectXYWH(10, 10, 42, 20));
    std::vector<ColourSwatch::Colour> fired;
    swatch->changed.connect([&](ColourSwatch* s) { fired.push_back(s->colour()); });
    const ColourSwatch::Colour red{200, 0, 0}, blue{0, 0, 255};
    // A click, Space and Enter each ask; a cancelled chooser and the same colour change
    // nothing and fire nothing.
    struct Case {
        int32_t key; // 0: a click
        bool answered;
        ColourSwatch::Colour answer, after;
        bool fires;
    } cases[] = {
        {0, true, red, red, true},
        {' ', false, {}, red, false},
        {kKeyEnter, true, red, red, false},
        {kKeyEnter, true, blue, blue, true},
    };
    // before tracks the swatch's colour, which each dialog must open with.
    ColourSwatch::Colour before = swatch->colour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const size_t firedBefore = fired.size();
        // An unanswered case leaves the queue empty, so the chooser returns 0 as a cancel and the
        // colour stays red.
        if (c.answered)
            chooser.answers.push_back(c.answer);
        if (c.key) {
            swatch->setFocus(kFocusProgram);
            ui.key(c.key);
        } else {
            ui.click(swatch);
        }
        ASSERT_FALSE(chooser.started.empty());
        EXPECT_EQ(chooser.started.back(), before);
        EXPECT_EQ(swatch->colour(), c.after);
        EXPECT_EQ(fired.size(), firedBefore + (c.fires ? 1 : 0));
        before = swatch->colour();
    }
    // Four cases, four dialogs: the cancelled one opened too.
    EXPECT_EQ(chooser.started.size(), 4u);
    // An owner that chooses itself gets only the click.
    swatch->setChoosesOnClick(false);
    int clicks = 0;
    swatch->clicked.connect([&](intptr_t) { ++clicks; });
    ui.click(swatch);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(chooser.started.size(), 4u);
    // setColour from code changes the colour without firing changed, so fired keeps its two
    // entries.
    swatch->setColour(red);
    EXPECT_EQ(swatch->colour(), red);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(Fixture, TypingIsTestedPerMode) {
    struct Case {
        int32_t kind;
        std::string typed;
        std::string text;
        int beeps;
    } cases[] = {
        {kFieldUnsigned, "12a", "12", 1},
        {kFieldUnsigned, "123456789012", "12345678901", 1},
        {kFieldUnsigned, "-1", "1", 1},
        {kFieldReal, "-3.5e", "-3.5", 1},
        {kFieldReal, "123456789", "12345678", 1},
        {kFieldText, "Kel, a tag editor", "Kel, a tag editor", 0},
        {kFieldMultiLine, "any thing", "any thing\t", 0},
    };
    // Unsigned fields keep at most 11 characters and real ones 8, as the second and fifth cases
    // show; each refused character beeps once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* field = new TextField(window, c.kind, kVisible);
        field->setFrame(rectXYWH(10, 10, 200, 40));
        field->setFocus(kFocusProgram);
        ui.beeps = 0;
        ui.type(c.typed);
        ui.key(kKeyTab); // a tab character: refused outside multi-line text
        EXPECT_EQ(field->text(), c.text);
        // For "12a" in an unsigned field, the 'a' beeps once and the refused tab once, 2 in all.
        EXPECT_EQ(ui.beeps, c.beeps + (c.kind != kFieldMultiLine ? 1 : 0));
        field->close(0);
        processDeletions();
    }
}

TEST_F(Fixture, ARefusedKeyRingsTheBellOrElseFlashesTheFieldAndLogsNothing) {
    auto* field = new TextField(window, kFieldUnsigned, kVisible);
    field->setFrame(rectXYWH(10, 10, 200, 40));
    field->setFocus(kFocusProgram);
    // Cleared so the check at the end sees only what this test logged.
    clearLog();
    // The bell sounds: that is all.
    ui.beeps = 0;
    ui.type("a");
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(flashingWidget(), nullptr);
    // No bell: the field flashes for a moment, and is drawn again when the flash ends.
    ui.bellSounds = false;
    ui.type("b");
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(flashingWidget(), field);
    ui.now += kFlashSeconds / 2;
    ui.step();
    EXPECT_EQ(flashingWidget(), field);
    // A further full flash time later, one and a half in all, the flash has ended.
    ui.now += kFlashSeconds;
    ui.step();
    EXPECT_EQ(flashingWidget(), nullptr);
    ui.type("c");
    EXPECT_EQ(flashingWidget(), field);
    // Closing during a flash must drop the flashing pointer so nothing refers to the deleted
    // field.
    field->close(0);
    processDeletions();
    EXPECT_EQ(flashingWidget(), nullptr) << "a closed field is forgotten";
    for (const std::string& channel : logChannelNames())
        EXPECT_EQ(logChannelText(channel), "") << channel;
}

TEST_F(Fixture, NumberFormattingFitsTheField) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3.25, "3.25"},
        {2, "2.0"},
        {123456789, "invalid ???"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e300, "invalid ???"},
        {99999.0, "99999.0"},
        {123456.0, "123456.0"},
        {1234567.0, "invalid ???"},
    };
    auto* field = new TextField(window, kFieldReal, kVisible);
    for (const Case& c : cases) {
        field->setNumber(c.value);
        EXPECT_EQ(field->text(), c.text) << c.value;
    }
}

TEST_F(Fixture, IntegersAreReadInSixtyFourBitsAndRefusedOutOfRange) {
    auto* field = new TextField(window, kFieldUnsigned, kVisible);
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {{"0", 0},          {"4294967295", 4294967295LL},
                 {"4294967296", 0}, {"99999999999", 0},
                 {"", 0},           {"12", 12}};
    // integer() gives 0 for an empty text and for any value above 4294967295, the largest unsigned
    // 32-bit number, though it reads in 64 bits.
    for (const Case& c : cases) {
        field->setText(c.text);
        EXPECT_EQ(field->integer(), c.value) << c.text;
    }
    int64_t v = 0;
    field->setText("70000");
    // integerIn returns false outside the range; 65535 is the inclusive upper bound, accepted and
    // written to v.
    EXPECT_FALSE(field->integerIn(0, 65535, v));
    field->setText("65535");
    EXPECT_TRUE(field->integerIn(0, 65535, v));
    EXPECT_EQ(v, 65535);
    // A value too large even for 64 bits fails whatever the range.
    field->setText("99999999999999999999999");
    EXPECT_FALSE(field->integerIn(INT64_MIN, INT64_MAX, v));
}

TEST_F(Fixture, LosingTheFocusByUserNormalisesNumbers) {
    auto* real = new TextField(window, kFieldReal, kVisible);
    auto* whole = new TextField(window, kFieldUnsigned, kVisible);
    auto* other = new TextField(window, kFieldText, kVisible);
    real->setText("-");
    whole->setText("99999999999");
    real->setFocus(kFocusProgram);
    other->setFocus(kFocusProgram); // programmatic: left alone
    EXPECT_EQ(real->text(), "-");
    real->setFocus(kFocusProgram);
    // A click moving the focus away normalises the lone "-" to "0.0".
    other->setFocus(kFocusClick);
    EXPECT_EQ(real->text(), "0.0");
    whole->setFocus(kFocusProgram);
    // Tab counts as a user move too: 99999999999, out of range, becomes "0".
    other->setFocus(kFocusTab);
    EXPECT_EQ(whole->text(), "0");
}

TEST_F(Fixture, EnterCommitsSingleLineFieldsAndBreaksMultiLineOnes) {
    auto* single = new TextField(window, kFieldText, kVisible);
    auto* multi = new TextField(window, kFieldSelectableMultiLine, kVisible);
    int entered = 0;
    // entered passes the Enter event itself, so it is not null here.
    single->entered.connect([&](const Event* e) {
        EXPECT_NE(e, nullptr);
        ++entered;
    });
    single->setFocus(kFocusProgram);
    ui.type("ab");
    ui.key(kKeyEnter);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(single->text(), "ab");
    multi->setFocus(kFocusProgram);
    ui.type("ab");
    // In a multi-line field Enter inserts a line break instead of committing.
    ui.key(kKeyEnter);
    ui.type("c");
    EXPECT_EQ(multi->text(), "ab\nc");
}

TEST_F(Fixture, CaretKeysSelectionAndClipboard) {
    auto* field = new TextField(window, kFieldText, kVisible);
    field->setFrame(rectXYWH(10, 10, 200, 20));
    field->setFocus(kFocusProgram);
    ui.type("hello world");
    ui.key(kKeyHome);
    EXPECT_EQ(field->caret(), 0u);
    // Two Shift+Right from Home select the first two characters.
    ui.key(kKeyRight, kModShift);
    ui.key(kKeyRight, kModShift);
    EXPECT_EQ(field->selectedText(), "he");
    ui.key('C', kModControl);
    EXPECT_EQ(ui.clipboard, "he");
    ui.key(kKeyEnd);
    // The paste at End inserts after the text, replacing nothing.
    ui.key('V', kModControl);
    EXPECT_EQ(field->text(), "hello worldhe");
    // Select all then cut empties the field and puts its whole text on the clipboard.
    ui.key('A', kModControl);
    ui.key('X', kModControl);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(ui.clipboard, "hello worldhe");

    // Pasting is tested like typing.
    auto* number = new TextField(window, kFieldUnsigned, kVisible);
    number->setFocus(kFocusProgram);
    ui.clipboard = "12x";
    ui.beeps = 0;
    // One bad character refuses the whole paste with a single beep; nothing is inserted.
    ui.key('V', kModControl);
    EXPECT_EQ(number->text(), "");
    EXPECT_EQ(ui.beeps, 1);
    ui.clipboard = "42";
    ui.key('V', kModControl);
    EXPECT_EQ(number->text(), "42");
}

TEST_F(Fixture, EveryCharacterTheGameSetHoldsCanBeTypedInEveryTextField) {
    // Typed as a keyboard gives them (code points); stored in the game's character set.
    const std::string typed = "\xC3\x89lan \xC3\xBC"
                              "ber Stra\xC3\x9F"
                              "e \xE2\x82\xAC"; // Élan über Straße €
    const std::string stored = "\x83lan \x9f"
                               "ber Stra\xa7"
                               "e \xdb";
    // Each text kind is checked the same way, from a fresh field.
    for (int32_t kind : {kFieldText, kFieldLongText, kFieldMultiLine, kFieldSelectableMultiLine}) {
        SCOPED_TRACE(kind);
        auto* field = new TextField(window, kind, kVisible);
        field->setFrame(rectXYWH(10, 10, 300, 40));
        field->setFocus(kFocusProgram);
        ui.beeps = 0;
        // Each character here is one the game's set holds, so none beeps.
        ui.type(typed);
        EXPECT_EQ(field->text(), stored);
        EXPECT_EQ(ui.beeps, 0);
        // What the game's set cannot hold beeps, as a refused key does, and changes nothing.
        ui.type("\xE4\xB8\x80\xF0\x9F\x98\x80\xC5\x82"); // a CJK letter, an emoji, l-stroke
        EXPECT_EQ(field->text(), stored);
        // Three characters, three beeps: each one is refused on its own.
        EXPECT_EQ(ui.beeps, 3);
        field->close(0);
        processDeletions();
    }
}

TEST_F(Fixture, APasteRefusedForItsLengthSaysSo) {
    auto* field = new TextField(window, kFieldText, kVisible);
    field->setFrame(rectXYWH(10, 10, 200, 20));
    field->setMaxLength(31);
    field->setFocus(kFocusProgram);
    struct Case {
        std::string before; // the field's text, all of it selected when selectAll
        bool selectAll;
        size_t pasted;
        std::string message; // "" when the paste is taken
    } cases[] = {
        {"", false, 40, "The text is 40 characters long; at most 31 fit here."},
        {"hello", true, 32, "The text is 32 characters long; at most 31 fit here."},
        {"hello", false, 30,
         "The text is 30 characters long; at most 26 more fit here, 31 in all."},
        {"hello", false, 26, ""},
        {"", false, 31, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        field->setText(c.before);
        if (c.selectAll)
            field->selectAll();
        else
            field->select(c.before.size(), c.before.size());
        ui.boxes.clear();
        ui.clipboard = std::string(c.pasted, 'x');
        ui.key('V', kModControl);
        if (c.message.empty()) {
            EXPECT_TRUE(ui.boxes.empty());
            // A taken paste replaces the selection: with all selected only the pasted text
            // remains.
            EXPECT_EQ(field->text().size(), (c.selectAll ? 0 : c.before.size()) + c.pasted);
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].title, "Error");
            EXPECT_EQ(ui.boxes[0].text, c.message);
            EXPECT_EQ(field->text(), c.before) << "nothing is cut";
        }
    }
    // A multi-line field of 9,999 characters, and a text refused for its characters too:
    // that is a beep, as typing it would be.
    auto* lines = new TextField(window, kFieldMultiLine, kVisible);
    lines->setFocus(kFocusProgram);
    ui.boxes.clear();
    // Multi-line fields hold 9,999 characters; 30003 is refused, and the message writes both
    // counts with thousands separators.
    ui.clipboard = std::string(30003, 'y');
    ui.key('V', kModControl);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "The text is 30,003 characters long; at most 9,999 fit here.");
    EXPECT_EQ(lines->text(), "");
    field->setFocus(kFocusProgram);
    field->setText("");
    ui.boxes.clear();
    ui.beeps = 0;
    // The newline is refused in a single-line field; a text refused for a character beeps instead
    // of showing a box, even though its 41 characters exceed 31.
    ui.clipboard = std::string(40, 'z') + "\n";
    ui.key('V', kModControl);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.beeps, 1);
}

TEST_F(Fixture, UndoAndRedoOfTyping) {
    auto* field = new TextField(window, kFieldMultiLine, kVisible);
    field->setFocus(kFocusProgram);
    ui.type("abc");
    // Backspace is its own undo step, separate from the typing.
    ui.key(kKeyBackspace);
    EXPECT_EQ(field->text(), "ab");
    ui.key('Z', kModControl);
    EXPECT_EQ(field->text(), "abc");
    // The three typed characters undo as one step.
    ui.key('Z', kModControl);
    EXPECT_EQ(field->text(), "");
    ui.key('Z', kModControl); // at the start: nothing
    EXPECT_EQ(field->text(), "");
    ui.key('Y', kModControl);
    EXPECT_EQ(field->text(), "abc");
    // A new edit drops what could have been redone.
    ui.type("d");
    ui.key('Y', kModControl);
    EXPECT_EQ(field->text(), "abcd");
}

// A window that counts the undo and redo keys that reach it, as an editor's would.
struct UndoWindow : Widget {
    // A null parent puts the window under layer 0, with a 400 by 300 frame at (50, 50).
    UndoWindow() : Widget(kVisible | kBackground, nullptr) { setFrame(rectXYWH(50, 50, 400, 300)); }
    // Only pressed keys with Control count: Control+Z without Shift is an undo, Control+Y or
    // Control+Shift+Z a redo, and anything else returns 0, left unclaimed.
    int keyEvent(const Event& e) override {
        if (!e.pressed() || !(e.keyModifiers() & kModControl))
            return 0;
        if (e.key() == 'Z' && !(e.keyModifiers() & kModShift))
            ++undos;
        else if (e.key() == 'Y' || e.key() == 'Z')
            ++redos;
        else
            return 0;
        return 1;
    }
    int undos = 0, redos = 0;
};

// A single-line field undoes only its typing not yet applied; once Enter or leaving the
// field applied it, Control+Z and Control+Y (or Control+Shift+Z) go on to the window.
TEST_F(Fixture, ASingleLineFieldUndoesOnlyTypingNotYetApplied) {
    auto* owner = new UndoWindow;
    auto* field = new TextField(owner, kFieldUnsigned, kVisible);
    auto* other = new TextField(owner, kFieldText, kVisible);
    std::vector<std::string> applied;
    field->applied.connect([&](TextField* f) { applied.push_back(f->text()); });
    field->setText("0");
    field->setFocus(kFocusProgram);
    // Selecting all makes the typing replace "0".
    field->selectAll();
    ui.type("100");
    EXPECT_TRUE(field->hasUnappliedEdit());
    // Control+Z undoes the typing inside the field, so the window sees no undo.
    ui.key('Z', kModControl);
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(owner->undos, 0);
    // Control+Shift+Z redoes it there as well.
    ui.key('Z', kModControl | kModShift);
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(owner->redos, 0);
    ui.key(kKeyEnter);
    EXPECT_EQ(applied, std::vector<std::string>{"100"});
    EXPECT_FALSE(field->hasUnappliedEdit());
    // Applied: the keys are the window's, and the text stays.
    ui.key('Z', kModControl);
    ui.key('Y', kModControl);
    ui.key('Z', kModControl | kModShift);
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(owner->undos, 1);
    EXPECT_EQ(owner->redos, 2);

    // Leaving the field applies as Enter does; leaving it unchanged applies nothing.
    ui.type("5");
    other->setFocus(kFocusClick);
    EXPECT_EQ(applied, (std::vector<std::string>{"100", "1005"}));
    // Focusing and leaving without typing applies nothing.
    field->setFocus(kFocusClick);
    other->setFocus(kFocusClick);
    EXPECT_EQ(applied.size(), 2u);
    field->setFocus(kFocusClick);
    // Back in the field with nothing unapplied, Control+Z is the window's again, and the text
    // stays.
    ui.key('Z', kModControl);
    EXPECT_EQ(owner->undos, 2);
    EXPECT_EQ(field->text(), "1005");

    // A multi-line field's undo is its own, always.
    auto* multi = new TextField(owner, kFieldMultiLine, kVisible);
    multi->setFocus(kFocusProgram);
    // Even with nothing typed, the multi-line field keeps Control+Z from the window.
    ui.key('Z', kModControl);
    EXPECT_EQ(owner->undos, 2);
    owner->close(0);
}

// A field with a range refuses a value outside it at Enter and on leaving, naming the
// field and the range, and goes back to the applied value; nothing is applied.
TEST_F(Fixture, ARangedFieldRefusesValuesOutsideNamingTheRange) {
    ui.unexpectedBoxFails = true;
    auto* field = new TextField(window, kFieldUnsigned, kVisible);
    auto* other = new TextField(window, kFieldText, kVisible);
    field->setRange(0, 100, "Min % Saturation:");
    field->setText("20");
    int entered = 0;
    std::vector<std::string> applied;
    field->entered.connect([&](const Event*) { ++entered; });
    field->applied.connect([&](TextField* f) { applied.push_back(f->text()); });
    const std::string refusal = "\"Min % Saturation:\" must be a number from 0 to 100.";
    struct Case {
        const char* typed;
        bool byEnter;
        const char* shown; // afterwards
        bool refused;
    };
    const Case cases[] = {
        {"150", true, "20", true}, {"100", true, "100", false}, {"101", false, "100", true},
        {"0", false, "0", false},  {"", true, "", false},       {"7", false, "7", false},
        {"", false, "0", false},
    };
    // Each case empties the field, types, then commits by Enter or by leaving; an empty text
    // passes, kept empty by Enter but shown as 0 after leaving.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus(kFocusClick);
        field->selectAll();
        ui.key(kKeyDelete);
        ui.type(c.typed);
        const size_t boxes = ui.boxes.size(), before = applied.size();
        if (c.refused)
            ui.answer("OK");
        if (c.byEnter)
            ui.key(kKeyEnter);
        else
            other->setFocus(kFocusClick);
        // scriptDone confirms every queued answer was used, so each expected refusal box did
        // appear.
        ASSERT_TRUE(ui.scriptDone());
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_FALSE(field->hasUnappliedEdit());
        if (c.refused) {
            ASSERT_EQ(ui.boxes.size(), boxes + 1);
            EXPECT_EQ(ui.boxes.back().title, "Error");
            EXPECT_EQ(ui.boxes.back().text, refusal);
            EXPECT_EQ(applied.size(), before);
        } else {
            EXPECT_EQ(ui.boxes.size(), boxes);
            ASSERT_EQ(applied.size(), before + 1);
            EXPECT_EQ(applied.back(), c.shown);
        }
    }
    // Of the three Enters only "150" was refused; "100" and the empty text passed.
    EXPECT_EQ(entered, 2); // the Enters that passed
}

TEST_F(Fixture, TabFocusSelectsAllAndClicksPlaceTheCaret) {
    auto* first = new TextField(window, kFieldText, kVisible);
    auto* second = new TextField(window, kFieldText, kVisible);
    first->setFrame(rectXYWH(10, 10, 200, 20));
    second->setFrame(rectXYWH(10, 40, 200, 20));
    // The two fields link to each other, so Tab from first reaches second.
    first->linkTab(second);
    second->linkTab(first);
    second->setText("selected");
    first->setFocus(kFocusProgram);
    // Focus by Tab selects the whole text.
    ui.key(kKeyTab);
    EXPECT_TRUE(second->isFocused());
    EXPECT_EQ(second->selectedText(), "selected");

    // Text starts 2 pixels in; a click at the middle of the fourth glyph lands after it.
    const int32_t x0 = second->client().left + 2;
    // Three glyphs in plus 5 pixels is inside the fourth glyph; the click puts the caret after it,
    // at 4, and clears the selection Tab made.
    ui.clickAt(x0 + 3 * kGlyphAdvance + 5, centreY(second));
    EXPECT_EQ(second->caret(), 4u);
    EXPECT_FALSE(second->hasSelection());

    // Dragging selects, also beyond the field, while the press lasts.
    ui.script([&] {
        EXPECT_TRUE(isModal(second));
        ui.moveTo(x0 + 3 * kGlyphAdvance + 1, 900);
        ui.releaseAt(x0 + 3 * kGlyphAdvance + 1, 900);
    });
    ui.pressAt(x0 + 1, centreY(second));
    // After the release the field is no longer modal.
    EXPECT_FALSE(isModal(second));
    // From 1 pixel into the first glyph to 1 pixel into the fourth selects three characters,
    // "sel".
    EXPECT_EQ(second->selectedText(), "sel");
}

TEST(UndoHistory, AddUndoRedoAndClear) {
    std::string log;
    struct Action : UndoAction {
        // Each action writes its name into log, lower case on undo, upper case on redo and ~ when
        // destroyed, so log records the order of calls.
        Action(std::string& l, char n) : log(l), name(n) {}
        ~Action() override { log += '~'; }
        void redo() override { log += char(toupper(name)); }
        void undo() override { log += name; }
        std::string& log;
        char name;
    };
    UndoHistory h;
    // undo returns 0 when there is nothing to undo.
    EXPECT_EQ(h.undo(), 0);
    h.add(std::make_unique<Action>(log, 'a'));
    h.add(std::make_unique<Action>(log, 'b'));
    // Undoes b, then a, then fails; the redo replays a, giving "baA".
    EXPECT_EQ(h.undo(), 1);
    EXPECT_EQ(h.undo(), 1);
    EXPECT_EQ(h.undo(), 0);
    EXPECT_EQ(h.redo(), 1);
    EXPECT_EQ(log, "baA");
    // Adding after an undo destroys the undone action.
    h.add(std::make_unique<Action>(log, 'c'));
    EXPECT_EQ(log, "baA~");
    // a and c remain, and nothing is left to redo.
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.redo(), 0);
    // clear destroys both remaining actions, adding two more ~.
    h.clear();
    EXPECT_EQ(log, "baA~~~");
    EXPECT_FALSE(h.canUndo());
}
