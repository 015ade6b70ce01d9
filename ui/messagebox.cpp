/*
 * Builds and runs modal message and input boxes, each with a title, either a wrapping message or
 * an editable text field, an optional check box and a centred row of at most four buttons. The
 * constructor lays everything out from measured widths, wires each button's click and the field's
 * Enter to press, and links a tab ring. press copies the field text and check state back to the
 * caller's storage, records the index and ends the modal loop. run shows the box, waits, closes it
 * and returns that index. The free functions build a box, log the question and the answer to the
 * test trace, and return the pressed button's index.
 */
#include "ui/messagebox.h"

#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/dispatch.h"
#include "ui/testtrace.h"
#include "ui/textfield.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kel {

MessageBox::MessageBox(const char* title, const char* message,
                       const std::vector<std::string>& labels, std::string* text,
                       const char* checkLabel, bool* checked, int cancel)
    : Widget(kTitleBar | kShadow | kThinBorder | kBackground | kLayer1, nullptr), text_(text),
      checked_(checked) {
    Widget::setTitle(title);
    // Labels past the fourth get no button.
    const size_t count = std::min<size_t>(labels.size(), 4);
    // A cancel index outside the buttons falls back to the last button, or to 0 when there are
    // none: three labels with cancel -1 give 2.
    cancel_ = cancel >= 0 && size_t(cancel) < count ? cancel : std::max(int(count) - 1, 0);
    int32_t buttonsWidth = 0, buttonHeight = 0;
    for (size_t i = 0; i < count; ++i) {
        Button* b = new Button(kVisible, this, labels[i].c_str());
        // Each button is its label's width plus padding, but no narrower than the minimum.
        const int32_t width = std::max(b->textWidth(labels[i].c_str()) + kMessageButtonPadding,
                                       kMessageButtonMinWidth);
        b->setClientWidth(width);
        b->setUserData(intptr_t(i));
        b->clicked.connect([this](intptr_t index) { press(int(index)); }, this);
        // The row's width is the sum of the buttons' widths plus one gap between each pair.
        buttonsWidth += b->frame().width() + (i ? kMessageButtonGap : 0);
        buttonHeight = std::max(buttonHeight, b->frame().height());
        buttons_.push_back(b);
    }

    int32_t contentWidth = 0, contentHeight = 0;
    // An input box shows the field instead of any message.
    if (text) {
        field_ = new TextField(this, kFieldText, kVisible);
        field_->setText(*text);
        // The whole text starts selected, so that typing replaces it.
        field_->selectAll();
        // Enter in the field presses the first button.
        field_->entered.connect([this](const Event*) { press(0); }, this);
        // The field is as wide as its text plus 8, clamped between 128 and the maximum text width.
        contentWidth = std::max<int32_t>(
            std::min(field_->textWidth(text->c_str()) + 8, kMessageMaxTextWidth), 128);
    } else if (message && *message) {
        label_ = new TextField(this, kFieldWrappingLabel, kVisible);
        label_->setText(message);
        contentWidth = std::min(label_->textWidth(message), kMessageMaxTextWidth);
    }
    int32_t checkWidth = 0;
    // The check box appears only when both a label and somewhere to store its state are given.
    if (checkLabel && checked) {
        check_ = new CheckBox(kVisible | kEnabled, this, checkLabel);
        check_->setChecked(*checked);
        check_->fitToTitle();
        checkWidth = check_->frame().width();
    }
    // The field or label, the check box and the button row all share the widest of the three
    // widths.
    const int32_t inner = std::max({contentWidth, buttonsWidth, checkWidth});
    if (field_) {
        contentHeight = field_->frame().height();
        field_->setFrame(rectXYWH(kMessageMargin, kMessageMargin, inner, contentHeight));
    } else if (label_) {
        // The label's own layout decides its height, so that no line is cut off.
        contentHeight = std::max(label_->contentHeight(inner), label_->lineHeight());
        label_->setFrame(rectXYWH(kMessageMargin, kMessageMargin, inner, contentHeight));
    }
    // The check box sits on its own line below the content, at its left edge.
    if (check_) {
        // A 16-pixel gap separates the check box from any content above it, and with no content it
        // starts at the margin; contentHeight then reaches down to its bottom.
        const int32_t top = kMessageMargin + contentHeight + (contentHeight ? 16 : 0);
        check_->setFrame(
            rectXYWH(kMessageMargin, top, check_->frame().width(), check_->frame().height()));
        contentHeight = top + check_->frame().height() - kMessageMargin;
    }
    const bool hasContent = field_ || label_ || check_;
    const int32_t width = inner + 2 * kMessageMargin;
    // The 24-pixel gap between the content and the buttons exists only when there is content.
    const int32_t height =
        contentHeight + (hasContent ? 24 : 0) + buttonHeight + 2 * kMessageMargin;
    setClientSize(width, height);

    // The row of buttons, centred below the content.
    int32_t x = (width - buttonsWidth) / 2;
    const int32_t y = kMessageMargin + contentHeight + (hasContent ? 24 : 0);
    for (Button* b : buttons_) {
        b->setFrame(rectXYWH(x, y, b->frame().width(), b->frame().height()));
        x += b->frame().width() + kMessageButtonGap;
    }
    // Tab walks the field and the buttons.
    std::vector<Widget*> chain;
    if (field_)
        chain.push_back(field_);
    chain.insert(chain.end(), buttons_.begin(), buttons_.end());
    // After the buttons, so that the first button keeps the focus and Enter its meaning.
    if (check_)
        chain.push_back(check_);
    // The chain closes into a ring, and a single widget gets no link to itself.
    for (size_t i = 0; chain.size() > 1 && i < chain.size(); ++i)
        chain[i]->linkTab(chain[(i + 1) % chain.size()]);
    // The field gets the focus when present, otherwise the first button.
    setFocusChild(chain.empty() ? nullptr : chain[0]);
}

void MessageBox::press(int index) {
    // Indices outside the buttons are ignored.
    if (index < 0 || index >= int(buttons_.size()))
        return;
    // The caller's text and check state are written back on every press, including Escape's press
    // of the cancelling button.
    if (text_ && field_)
        *text_ = field_->text();
    if (checked_ && check_)
        *checked_ = check_->isOn();
    result_ = index;
    pressed_ = true;
    // A press while the box is not modal only records the result.
    if (isModal(this))
        endModal(index);
}

int MessageBox::keyEvent(const Event& event) {
    // Escape presses the cancelling button; a box without buttons passes it on.
    if (event.pressed() && event.key() == kKeyEscape && !buttons_.empty()) {
        press(cancel_);
        return 1;
    }
    return Widget::keyEvent(event);
}

int MessageBox::run() {
    setVisible(true);
    centre();
    if (focusChild())
        focusChild()->setFocus(kFocusProgram);
    const int result = runModal(this, 1 | 4);
    // The box is closed when the loop ends, whatever the answer.
    close(0);
    // A loop that ended without a press (no more input) answers like the cancelling
    // button, the cautious one of every box ("Don't Quit", "Cancel").
    if (!pressed_)
        return cancel_;
    return result;
}

namespace {

// Runs a box, telling the test trace what it asked and what was answered.
int runTraced(MessageBox* box, const char* title, const char* text,
              const std::vector<std::string>& labels) {
    if (testTraceOn())
        traceMessageBox(title ? title : "", text ? text : "", labels);
    const int answer = box->run();
    if (testTraceOn())
        traceAnswer(title ? title : "",
                    answer >= 0 && size_t(answer) < labels.size() ? labels[size_t(answer)] : "");
    return answer;
}

} // namespace

int messageBox(const char* title, const char* message, const std::vector<std::string>& labels,
               int cancelButton) {
    auto* box = new MessageBox(title, message, labels, nullptr, nullptr, nullptr, cancelButton);
    return runTraced(box, title, message, labels);
}

int messageBox(const char* title, const char* message, const std::vector<std::string>& labels,
               const char* checkLabel, bool& checked) {
    auto* box = new MessageBox(title, message, labels, nullptr, checkLabel, &checked);
    return runTraced(box, title, message, labels);
}

int messageBox(const char* title, const char* message, std::initializer_list<const char*> labels,
               int cancelButton) {
    std::vector<std::string> list;
    // Null labels become empty button labels.
    for (const char* l : labels)
        list.push_back(l ? l : "");
    return messageBox(title, message, list, cancelButton);
}

int inputBox(const char* title, std::string& text, const char* first, const char* second) {
    std::vector<std::string> labels;
    // Only the labels given become buttons; Enter in the field answers 0.
    if (first)
        labels.push_back(first);
    if (second)
        labels.push_back(second);
    auto* box = new MessageBox(title, nullptr, labels, &text);
    // The trace shows the text as it was before editing, since the question is traced before the
    // box runs.
    return runTraced(box, title, text.c_str(), labels);
}

void errorBox(const char* format, ...) {
    // Text longer than 1024 characters is cut off by vsnprintf, which always terminates the
    // buffer.
    char text[1025];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    messageBox("Error", text, {"OK"});
}

} // namespace kel
