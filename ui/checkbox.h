// A check box: a toggle button drawn as a box with a mark, its title to the right.
#pragma once

#include "ui/button.h"

namespace kel {

class CheckBox : public Button {
  public:
    CheckBox(uint32_t flags, Widget* parent, const char* title);
    void draw() override;
    void fitToTitle() override;
    void setChecked(bool on, bool silent = true) { setState(on ? kButtonOn : kButtonUp, silent); }
};

} // namespace kel
