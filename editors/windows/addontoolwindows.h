// The Tools menu's whole-folder commands with their windows: "Build Dtex Add-on" with the
// "Build Add-on plugin" dialog, "Dump Dtex List" with its read-only text window, and
// "Recursive Image Conversion". The work itself is editors/addontools; long work shows a
// ProgressWindow and names the file it is at in the application window's title.
#pragma once

#include <string>

#include "editors/addontools.h"
#include "ui/dialog.h"

namespace kel {

class TextField;

// The "Build Add-on plugin" dialog: name, url, priority and the help text. The name and
// url start empty with their hints greyed in them. OK checks the fields with
// validateAddonFields: invalid ones are listed in an "Error" box and the dialog stays open
// at the first of them; accepting hands back the fields as typed.
class AddonDialog : public OkCancelDialog {
  public:
    AddonDialog();
    int accept() override;
    TextField* nameField() const { return name_; }
    TextField* urlField() const { return url_; }
    TextField* priorityField() const { return priority_; }
    AddonFields fields() const;

  private:
    TextField* name_ = nullptr;
    TextField* url_ = nullptr;
    TextField* priority_ = nullptr;
};

// Runs the dialog; false on Cancel.
bool showAddonDialog(AddonFields& fields);

// The commands (main menu identifiers 10205, 10204, 10206).
void buildDtexAddonCommand();
void dumpDtexListCommand();
void recursiveImageConversionCommand();

// The open "Dtex Dump" window, or null.
class Widget;
Widget* dtexDumpWindow();
// Its text field.
TextField* dtexDumpField();

} // namespace kel
