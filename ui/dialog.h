// The OK/Cancel dialog that other dialogs derive from: a window with "OK" (result 1) and
// "Cancel" (result 0), 64 pixels wide, at the bottom right. Derived dialogs put their
// controls in contentRect() and override accept and mayDismiss.
#pragma once

#include "ui/widget.h"

namespace kel {

class Button;

class OkCancelDialog : public Widget {
  public:
    OkCancelDialog(const char* title, int32_t clientWidth, int32_t clientHeight);

    // Operations appended after the widget's.
    // Called when OK is pressed; 0 refuses (a beep, and the dialog stays open).
    virtual int accept();
    // Called after either button; 0 keeps the dialog open with a beep, otherwise it hides
    // and its modal loop ends with the button's result.
    virtual int mayDismiss(int result);

    // Centres the dialog and runs it modally; 1 for OK, 0 for Cancel.
    int run();
    void press(int result);

    // The client area above the buttons (client coordinates).
    Rect contentRect() const;
    Button* okButton() const { return ok_; }
    Button* cancelButton() const { return cancel_; }

    void resized() override;
    int keyEvent(const Event& event) override;

  private:
    Button* ok_ = nullptr;
    Button* cancel_ = nullptr;
};

OkCancelDialog* newOkCancelDialog(const char* title, int32_t clientWidth, int32_t clientHeight);

constexpr int32_t kDialogButtonWidth = 64;
constexpr int32_t kDialogMargin = 8;

} // namespace kel
