// Message boxes: the modal window with a title, an optional message (or a one-line text
// field) and one to four buttons, whose result is the index of the pressed button.
// Every question and refusal of the program goes through these.
#pragma once

#include "ui/widget.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace kel {

class Button;
class CheckBox;
class TextField;

class MessageBox : public Widget {
  public:
    // At most four labels are taken. text: an input box's field (in and out), or null.
    // checkLabel and checked: a check box below the message, ticked as *checked says, its
    // state written back when a button is pressed; or none. cancel: the index of the
    // cancelling button (the answer that changes nothing), or kLastButton for the last
    // one, where every box of the program puts it.
    MessageBox(const char* title, const char* message, const std::vector<std::string>& labels,
               std::string* text, const char* checkLabel = nullptr, bool* checked = nullptr,
               int cancel = kLastButton);

    static constexpr int kLastButton = -1;

    // Centres the box, runs it modally (keys to the box, the screen dimmed) and closes it.
    // Returns the pressed button's index; when the loop ended without a press, the
    // cancelling button's (the cautious answer).
    int run();
    // Presses button index as the user would (Enter in the field presses the first).
    void press(int index);
    // Escape presses the cancelling button ("Cancel", "Don't Quit", "No"); Enter presses
    // the button that has the keyboard, at first the default one (the first).
    int keyEvent(const Event& event) override;

    const std::vector<Button*>& buttons() const { return buttons_; }
    // The index of the cancelling button (0 in a box without buttons).
    int cancelIndex() const { return cancel_; }
    TextField* field() const { return field_; }
    CheckBox* checkBox() const { return check_; }

  private:
    std::vector<Button*> buttons_;
    TextField* field_ = nullptr;
    TextField* label_ = nullptr;
    CheckBox* check_ = nullptr;
    std::string* text_ = nullptr;
    bool* checked_ = nullptr;
    int cancel_ = 0;
    int result_ = 0;
    bool pressed_ = false;
};

// Layout numbers, fixed by the look of every box.
constexpr int32_t kMessageButtonMinWidth = 96;
constexpr int32_t kMessageButtonPadding = 32;
constexpr int32_t kMessageButtonGap = 24;
constexpr int32_t kMessageMaxTextWidth = 512;
constexpr int32_t kMessageMargin = 32;

// cancelButton: the index of the button Escape presses, when it is not the last one.
int messageBox(const char* title, const char* message, std::initializer_list<const char*> labels,
               int cancelButton = MessageBox::kLastButton);
int messageBox(const char* title, const char* message, const std::vector<std::string>& labels,
               int cancelButton = MessageBox::kLastButton);
// A box with a check box (an option of the answer, such as "Dither") between the message
// and the buttons; checked in and out.
int messageBox(const char* title, const char* message, const std::vector<std::string>& labels,
               const char* checkLabel, bool& checked);
// Asks for one line of text; the edited text is written back when a button is pressed.
int inputBox(const char* title, std::string& text, const char* first, const char* second);
// Formats at most 1024 characters and shows them in an "Error" box with "OK".
void errorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The quit question: a box titled "Quit Kel" that asks "Really Quit Kel?" in its text, with
// "Quit" and "Don't Quit"; then every window
// of layer 0 is asked to close, front to back, and the first refusal stops the quit.
// Returns 1 when quitting may go on. Installed as the toolkit's quit hook.
int quitQuery();

} // namespace kel
