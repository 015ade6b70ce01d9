/*
 * A window whose client area is filled by one selectable multi-line text field showing the
 * program's text. fill sets the title and the text and scrolls back to the top. present cascades
 * the window only on its first call, then shows, raises and focuses it. Escape closes it only when
 * it has a close button.
 */
#include "ui/textwindow.h"

#include <limits>

#include "ui/root.h"
#include "ui/textfield.h"

namespace kel {

TextField* textView(Widget* parent, const std::string& title) {
    auto* field = new TextField(parent, kFieldSelectableMultiLine);
    field->setTitle(title.c_str());
    // The program's own text, shown whole: the limit is only for what a user types.
    field->setMaxLength(std::numeric_limits<size_t>::max());
    return field;
}

TextWindow::TextWindow(uint32_t flags, const std::string& fieldTitle, int32_t width, int32_t height)
    : Widget(flags, nullptr) {
    field_ = textView(this, fieldTitle);
    field_->setVisible(true);
    setFocusChild(field_);
    setClientSize(width, height);
    resized();
}

void TextWindow::fill(const std::string& title, const std::string& text) {
    setTitle(title.c_str());
    field_->setText(text);
    field_->scrollTo(kScrollVertical, 0);
}

void TextWindow::present() {
    // Only the first present picks a cascade position, keeping the current size; later calls keep
    // the frame as it is.
    if (!placed_) {
        int32_t x = 0, y = 0;
        cascadePosition(x, y);
        setFrame(rectXYWH(x, y, frame().width(), frame().height()));
        placed_ = true;
    }
    setVisible(true);
    raise();
    setFocus(kFocusProgram);
}

int TextWindow::keyEvent(const Event& event) {
    // Any other key, or Escape without a close button, goes to Widget.
    if (event.pressed() && event.key() == kKeyEscape && (flags() & kCloseButton)) {
        close(1);
        return 1;
    }
    return Widget::keyEvent(event);
}

void TextWindow::resized() {
    if (field_) // also called by setFrame while constructing
        field_->setFrame(rectXYWH(0, 0, client().width(), client().height()));
}

} // namespace kel
