/*
 * Builds and runs the modal dialog that edits one DetailAttributes value. It shows a list of every
 * detail-texture tag, with "<no tag>" first, a colour swatch, a description field and, only when
 * the starting value has a scale, a scale field. ids runs parallel to the list: each item stores
 * its index into ids as user data, so chosenId can map the selection back to a tag id.
 * editDetailAttributes reads every control after run returns and before close, and writes
 * attributes only on OK with a selection.
 */
#include "editors/windows/detailattributes.h"

#include <optional>
#include <vector>

#include "base/numberrange.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"
#include "ui/colourswatch.h"
#include "ui/dialog.h"
#include "ui/font.h"
#include "ui/listview.h"
#include "ui/messagebox.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

namespace {

constexpr size_t kDescriptionLength = kDetailDescriptionLength;
const char* const kScaleLabel = "Scale:";

class DetailAttributesDialog : public OkCancelDialog {
  public:
    // The size is fixed at 384 by 248. The list takes all but the bottom 64 pixels, where the
    // swatch row sits 56 up and the description row 28 up.
    explicit DetailAttributesDialog(const DetailAttributes& start)
        : OkCancelDialog("Edit Detail Texture Attributes", 384, 248) {
        const Rect content = contentRect();
        list = new ListView(0, kEnabled | kVisible, this);
        list->setFrame({content.left, content.top, content.right, content.bottom - 64});
        // ids[0] means no texture, which matches the user data 0 of the first list item.
        ids.push_back(kNoDetailTexture);
        ListItem* none = list->addItem(nullptr, 0, 0, "<no tag>");
        ListItem* current = none;
        for (TagEntry* entry : codexListTags(kGroupDetailTexture)) {
            ids.push_back(entry->subgroupId);
            // Worked: the third tag listed is pushed as ids[3], and its item gets user data 3.
            ListItem* item = list->addItem(nullptr, 0, intptr_t(ids.size() - 1),
                                           codexGetHeader(entry).nameString().c_str());
            // If no tag has the starting id, the selection stays on "<no tag>".
            if (entry->subgroupId == start.textureId)
                current = item;
        }
        list->relayout();
        list->selectItem(current, false);
        list->setCurrentItem(current);
        list->ensureVisible(current);
        swatch = new ColourSwatch(kEnabled | kVisible, this, "Highlight Color",
                                  {start.colour.r, start.colour.g, start.colour.b});
        swatch->setFrame(rectXYWH(content.left + 120, content.bottom - 56, 48, 20));
        // A one-line field the user types in (a wrapping label here took no typing).
        field = new TextField(this, kFieldText);
        field->entered.connect([this](const Event*) { press(1); }, this);
        field->setMaxLength(kDescriptionLength);
        field->setText(start.description);
        field->setFrame(
            rectXYWH(content.left + 120, content.bottom - 28, content.width() - 124, 22));
        field->setVisible(true);
        field->setTitle("Description");
        if (start.scale) {
            // The scale field exists only when start carries a scale, and every other scale step
            // tests for it.
            scale = new TextField(this, kFieldUnsigned);
            scale->setTitle("Scale");
            scale->setMaxLength(3);
            scale->setInteger(*start.scale);
            // Typing outside the range is refused as in every number field.
            scale->setRange(kDetailScaleMin, kDetailScaleMax, kScaleLabel);
            scale->setFrame(rectXYWH(content.right - 68, content.bottom - 56, 64, 20));
            scale->entered.connect([this](const Event*) { press(1); }, this);
            scale->setVisible(true);
            // Kept so that a refused value can be replaced by the one the dialog opened with.
            startScale = *start.scale;
        }
    }
    // A scale outside 1..256 is refused, as every number field of the editors refuses
    // one: the range named in an "Error" box, the field back to the value it had.
    int accept() override {
        // Without a scale field there is nothing to check, and OK always closes.
        if (!scale)
            return 1;
        // Typing not yet applied is tested by the field, which says why it refuses.
        if (!scale->applyEdit())
            return 0;
        // chosenScale is written only here, so after run it holds the last accepted value.
        if (scale->integerIn(kDetailScaleMin, kDetailScaleMax, chosenScale))
            return 1;
        const std::string message =
            numberRangeMessage(kScaleLabel, kDetailScaleMin, kDetailScaleMax);
        scale->setInteger(startScale);
        messageBox("Error", message.c_str(), {"OK"});
        scale->setFocus(kFocusProgram);
        scale->selectAll();
        return 0;
    }
    // The three labels are drawn directly rather than as widgets. Their rectangles share the y
    // offsets of the controls they name, so moving a control needs the matching change here.
    void draw() override {
        OkCancelDialog::draw();
        if (!beginDraw(true))
            return;
        const Rect content = contentRect();
        setTextColour(false);
        drawText("Highlight Color:", 0, kTextCentreVertically,
                 rectXYWH(content.left, content.bottom - 56, 116, 20));
        drawText("Description:", 0, kTextCentreVertically,
                 rectXYWH(content.left, content.bottom - 28, 116, 22));
        // The scale label sits 56 pixels to the left of the scale field, on the swatch row.
        if (scale)
            drawText(kScaleLabel, 0, kTextCentreVertically,
                     rectXYWH(content.right - 68 - 56, content.bottom - 56, 52, 20));
        endDraw();
    }
    // The chosen texture id, or none without a selection.
    std::optional<uint32_t> chosenId() const {
        const std::vector<ListItem*>& selected = list->selection();
        if (selected.empty())
            return std::nullopt;
        // Only the first selected item counts. Its user data is its index into ids.
        return ids[size_t(selected.front()->userData)];
    }

    ListView* list = nullptr;
    ColourSwatch* swatch = nullptr;
    TextField* field = nullptr;
    TextField* scale = nullptr; // only for a palette entry
    // startScale restores a refused entry. chosenScale is read by editDetailAttributes after run
    // returns.
    int64_t startScale = 0, chosenScale = 0;
    std::vector<uint32_t> ids;
};

} // namespace

// Everything is read from the dialog before close(0) and only applied afterwards. Cancel or an
// empty selection still reads the values but then discards them.
bool editDetailAttributes(DetailAttributes& attributes) {
    auto* dialog = new DetailAttributesDialog(attributes);
    const int result = dialog->run();
    const std::optional<uint32_t> id = dialog->chosenId();
    const ColourSwatch::Colour colour = dialog->swatch->colour();
    // substr limits the description to the maximum length even if the field holds more.
    const std::string description = dialog->field->text().substr(0, kDescriptionLength);
    // Without a scale field the incoming scale passes through unchanged. Worked: an
    // automatic-texturing row with no scale leaves with no scale.
    std::optional<int> scale = attributes.scale;
    if (dialog->scale)
        scale = int(dialog->chosenScale);
    dialog->close(0);
    if (result != 1 || !id)
        return false;
    attributes = {*id, {colour[0], colour[1], colour[2]}, description, scale};
    return true;
}

} // namespace kel
