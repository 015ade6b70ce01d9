// Text for the user to read, select and copy: a multi-line field that shows all of the
// program's text it is given (nothing is cut at a length), either filling a window of its
// own (TextWindow) or placed by its owner (textView, as the log viewer's channels are).
// What is typed into it changes only what is shown, never a file.
#pragma once

#include <cstdint>
#include <string>

#include "ui/widget.h"

namespace kel {

class TextField;

// A hidden selectable multi-line field titled title, child of parent, without a length
// limit; the owner sets its frame and shows it.
TextField* textView(Widget* parent, const std::string& title);

class TextWindow : public Widget {
  public:
    // Resizable, closable and maximisable; add kMinimiseButton where wanted.
    static constexpr uint32_t kFlags = kTitleBar | kShadow | kThickBorder | kResizable |
                                       kBackground | kCloseButton | kMaximiseButton;

    // A hidden window of client size width by height, filled by a field titled fieldTitle.
    TextWindow(uint32_t flags, const std::string& fieldTitle, int32_t width, int32_t height);

    // Titles the window and shows text from its first line.
    void fill(const std::string& title, const std::string& text);
    // Shows the window, raises it and gives it the keyboard; the first time it is placed
    // at the next cascade position, afterwards it stays where the user left it.
    void present();
    TextField* field() const { return field_; }

    void resized() override;
    // Escape closes the window: it holds nothing that could be lost.
    int keyEvent(const Event& event) override;

  private:
    TextField* field_ = nullptr;
    bool placed_ = false;
};

} // namespace kel
