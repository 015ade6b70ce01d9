/*
 * Runs the Tools menu's whole-folder commands and the windows they open. collectWithProgress scans
 * for detail texture ids inside a LongWork, whose callback updates a ProgressWindow and puts the
 * current path in the window title. buildDtexAddonCommand then asks for the add-on fields with
 * AddonDialog, checks them again to get the numeric priority, and builds inside a DelayedProgress.
 * dumpDtexListCommand refills the single DtexDumpWindow held in gDump.
 * recursiveImageConversionCommand turns the chosen file filter into a target format and converts
 * inside a LongWork. Each progress scope is closed before any message box opens.
 */
#include "editors/windows/addontoolwindows.h"

#include <algorithm>
#include <memory>

#include "ui/button.h"
#include "ui/filedialogs.h"
#include "ui/hooks.h"
#include "ui/messagebox.h"
#include "ui/progresswindow.h"
#include "ui/root.h"
#include "ui/textfield.h"
#include "ui/textwindow.h"

namespace kel {

namespace {

constexpr int32_t kAddonDialogWidth = 448;
constexpr int32_t kRowMargin = 4;
// Labels fill the strip to the left of this x, and every control starts at it.
constexpr int32_t kControlLeft = 72;
constexpr int32_t kHelpRows = 9; // the whole help text, with no scroll bar
const char* const kAddonHelp =
    "The priority field of an add-on plugin defines its load ordering compared to other "
    "add-ons.\n\nAn add-on with a high priority will load after (and so override) an add-on "
    "with a low priority.\n\nIf you are not explicitly trying to override or not override some "
    "other add-on, you should not change this number from the default value of 100.";

// The title changes only when the UI hooks provide a setter; otherwise the call does nothing.
void setWindowTitle(const std::string& title) {
    if (uiHooks().setWindowTitle)
        uiHooks().setWindowTitle(title);
}

// Long work with a progress window and the file it is at in the window title; the title
// is "Kel" again afterwards, whatever happened.
class LongWork {
  public:
    explicit LongWork(const char* title) : window_(new ProgressWindow(title)) {}
    ~LongWork() {
        window_->finish();
        setWindowTitle("Kel");
    }
    // The callback captures this, so it may only be called while the LongWork exists. Both callers
    // make the whole call to the work inside the LongWork's scope.
    ToolProgress progress() {
        return [this](size_t done, size_t total, const std::string& path) {
            if (!path.empty())
                setWindowTitle("Processing... " + path);
            // The ProgressWindow's answer to update is handed back to the work as the callback's
            // own result.
            return window_->update(done, total, path);
        };
    }

  private:
    ProgressWindow* window_;
};

void showMessage(const ToolMessage& message) {
    // An empty text is a cancelled scan: nothing to say.
    if (!message.text.empty())
        messageBox(message.title.c_str(), message.text.c_str(), {"OK"});
}

// Fills ids and returns false on failure or cancel. The inner scope destroys the LongWork, which
// closes the progress window and restores the title, before showMessage can open a box.
bool collectWithProgress(std::vector<uint32_t>& ids) {
    ToolMessage failure;
    bool ok;
    {
        LongWork work("Scanning Detail Maps");
        ok = collectDtexIds(ids, failure, work.progress());
    }
    if (!ok)
        showMessage(failure);
    return ok;
}

// The text window of "Dump Dtex List"; one at a time, refilled by the next dump.
class DtexDumpWindow : public TextWindow {
  public:
    DtexDumpWindow() : TextWindow(kFlags | kMinimiseButton, "Dtex Dump Text", 320, 400) {}
    ~DtexDumpWindow() override;
};

// The one dump window, or null. The destructor resets it, so the next dump after a close builds a
// new window.
DtexDumpWindow* gDump = nullptr;

DtexDumpWindow::~DtexDumpWindow() {
    // Only the window that gDump points at clears it; any other DtexDumpWindow leaves the pointer
    // alone.
    if (gDump == this)
        gDump = nullptr;
}

} // namespace

// The dialog starts with height 0. Its real client size is set below, once the height of a
// one-line field is known.
AddonDialog::AddonDialog() : OkCancelDialog("Build Add-on plugin", kAddonDialogWidth, 0) {
    auto makeField = [&](const char* title, const std::string& text, const char* hint,
                         size_t limit) {
        auto* f = new TextField(this, kFieldText);
        f->setTitle(title);
        f->setMaxLength(limit);
        f->setText(text);
        f->setPlaceholder(hint);
        f->setVisible(true);
        // Enter in a field is OK, as everywhere in a dialog.
        f->entered.connect([this](const Event*) { press(1); }, this);
        return f;
    };
    // The name and url start empty, their hints greyed inside them: nothing the user did
    // not type is taken as a name.
    name_ = makeField("Add-on Name", "", "<addon name>", 31);
    url_ = makeField("Add-on URL", "", "<addon url>", 63);
    // The priority starts with the decimal text of the default value and has no hint.
    priority_ = makeField("Add-on Priority", std::to_string(kDefaultAddonPriority), "", 6);
    // The row unit is the height of a one-line text field.
    const int32_t unit = name_->frame().height();
    // Worked: with a 22-pixel unit and a 30-pixel OK button, the client height is 11*22 + 20 + 30
    // + 2*kDialogMargin = 292 + 2*kDialogMargin.
    setClientSize(kAddonDialogWidth,
                  11 * unit + 20 + okButton()->frame().height() + 2 * kDialogMargin);
    const int32_t controlWidth = kAddonDialogWidth - kControlLeft - kRowMargin;
    int32_t y = kRowMargin;
    // row puts a wrapping label at the left and the control to its right at the same y. y then
    // advances by one unit plus the margin, whatever the control's height. The tall help row comes
    // last, so no later row depends on its height.
    auto row = [&](const char* text, Widget* control, int32_t height) {
        auto* label = new TextField(this, kFieldWrappingLabel);
        label->setText(text);
        label->setTitle(text);
        label->setFrame(rectXYWH(kRowMargin, y, kControlLeft - 2 * kRowMargin, unit));
        label->setVisible(true);
        control->setFrame(rectXYWH(kControlLeft, y, controlWidth, height));
        y += unit + kRowMargin;
    };
    row("Name:", name_, unit);
    row("URL:", url_, unit);
    row("Priority:", priority_, unit);
    auto* help = new TextField(this, kFieldWrappingLabel);
    help->setTitle("Add-on Help");
    help->setText(kAddonHelp);
    help->setVisible(true);
    row("Help:", help, kHelpRows * unit);
    // Tab cycles from the name to the url, then the priority, then back to the name.
    name_->linkTab(url_);
    url_->linkTab(priority_);
    priority_->linkTab(name_);
    setFocusChild(name_);
    // Lays the children out for the final client size.
    resized();
}

// Returns 1 to let OK close the dialog, and 0 to keep it open. The priority result is not needed
// here; showAddonDialog's callers validate again to get it.
int AddonDialog::accept() {
    int priority = 0;
    const AddonFields typed = fields();
    const std::string invalid = validateAddonFields(typed, priority);
    if (invalid.empty())
        return 1;
    messageBox("Error", invalid.c_str(), {"OK"});
    // The user goes on at the first field to mend.
    int ignored = 0;
    // Each check keeps one typed field and puts fixed text in the other two. If the check with the
    // typed name fails, the name is focused; otherwise the url is tested the same way; if neither
    // fails, the priority is focused.
    TextField* first = !validateAddonFields({typed.name, "-", "100"}, ignored).empty()  ? name_
                       : !validateAddonFields({"-", typed.url, "100"}, ignored).empty() ? url_
                                                                                        : priority_;
    first->setFocus(kFocusProgram);
    // Selecting the whole text means the next keystroke replaces the rejected value.
    first->selectAll();
    return 0;
}

AddonFields AddonDialog::fields() const {
    return {name_->text(), url_->text(), priority_->text()};
}

// fields is written only when run returns 1, the value accept gives for OK. The dialog is closed
// either way, after its texts have been read.
bool showAddonDialog(AddonFields& fields) {
    auto* dialog = new AddonDialog();
    const bool accepted = dialog->run() == 1;
    if (accepted)
        fields = dialog->fields();
    dialog->close(0);
    return accepted;
}

void buildDtexAddonCommand() {
    std::vector<uint32_t> ids;
    if (!collectWithProgress(ids))
        return;
    AddonFields fields;
    if (!showAddonDialog(fields))
        return;
    int priority = 0;
    // The dialog hands back text only. This call turns the priority text into a number, and it
    // still rejects invalid input if the dialog let it through.
    const std::string invalid = validateAddonFields(fields, priority);
    if (!invalid.empty()) {
        messageBox("Error", invalid.c_str(), {"OK"});
        return;
    }
    ToolMessage message;
    {
        // Closed before the box: the progress window is modal.
        DelayedProgress progress("Building the Add-on");
        buildDtexAddon(ids, fields.name, fields.url, priority, message, progress.callback());
    }
    showMessage(message);
}

void dumpDtexListCommand() {
    // messageBox gives the index of the pressed button. Any answer except the first ("Ok") ends
    // the command.
    if (messageBox("Info",
                   "Click OK to generate a list of dtex tags used by dmaps in the local folder. "
                   "(This may take several seconds)",
                   {"Ok", "Cancel"}) != 0)
        return;
    std::vector<uint32_t> ids;
    if (!collectWithProgress(ids))
        return;
    // An open dump window is reused and refilled; a new one is created only when none exists.
    if (!gDump)
        gDump = new DtexDumpWindow();
    gDump->fill(dtexListTitle(ids), dtexListText(ids));
    gDump->present();
}

Widget* dtexDumpWindow() {
    return gDump;
}

TextField* dtexDumpField() {
    return gDump ? gDump->field() : nullptr;
}

void recursiveImageConversionCommand() {
    std::string folder;
    int format = 0;
    // A single option row, "Mode:", whose choices pair a label with a value; 1 means alpha only.
    std::vector<OptionList> options(1);
    options[0].label = "Mode:";
    options[0].choices = {{"Full", 0}, {"Alpha Only", 1}};
    if (!chooseFolderDialog("Choose a folder", folder, &format, &options, kImageFiles))
        return;
    // The chosen filter of the image kind names the target format by its extension.
    const std::vector<DialogFilter>& filters = fileKindFilters(kImageFiles);
    // format is the index of the chosen filter. An index outside the filter list, or an extension
    // with no known format, gives None, and the command ends without a message.
    const MediaFormat target = format >= 0 && size_t(format) < filters.size()
                                   ? formatFromExtension(filterExtension(filters[size_t(format)]))
                                   : MediaFormat::None;
    if (target == MediaFormat::None)
        return;
    const ImageConversionMode mode =
        options[0].choices[size_t(std::clamp(options[0].chosen, 0, 1))].second == 1
            ? ImageConversionMode::AlphaOnly
            : ImageConversionMode::Full;
    ImageConversionResult result;
    {
        LongWork work("Converting Images");
        result = convertImagesRecursive(folder, target, mode, work.progress());
    }
    // The summary box opens only after the LongWork scope has closed the progress window.
    messageBox("Operation complete", imageConversionSummary(result).c_str(), {"OK"});
}

} // namespace kel
