/*
 * Edits a text tag in one multi-line field. Loading decodes the payload into the field and
 * remembers it as the saved text. Each change then compares the field with that text to set the
 * modified mark. Saving encodes the field with the layout recorded at load. The Codex then reads
 * the written bytes back, and readBackDifference compares them with the field.
 */
#include "editors/windows/texteditor.h"

#include <algorithm>

#include "ui/textfield.h"

namespace kel {

TextEditor::TextEditor(TagEntry* entry) : TagEditor(entry) {
    field_ = new TextField(this, kFieldMultiLine);
    field_->setMaxLength(kTextEditorLimit);
    field_->setVisible(true);
    // Typing, undo and redo: modified while the text is not the one on disk (or the disk
    // holds another program's newer file, which the window's version is to replace).
    field_->changed.connect(
        [this](TextField*) { setModified(diskIsNewer() || field_->text() != savedText_); }, this);
    // The field takes the keyboard whenever the window is given it.
    setFocusChild(field_);
    // Lays the field out over the client area before the window gets its first size.
    resized();
}

void TextEditor::resized() {
    if (field_)
        field_->setFrame(rectXYWH(0, 0, client().width(), client().height()));
    TagEditor::resized();
}

int TextEditor::readData(std::FILE* file, TagHeader& header) {
    std::vector<uint8_t> payload;
    if (!readPayload(file, header, payload))
        return 0;
    if (payload.empty())
        return loadFailed("Codex", "the text is empty (a payload of 0 bytes)");
    const std::string text = textFromPayload(payload, layout_);
    // The limit is raised to a longer loaded text, so that setText does not cut it.
    field_->setMaxLength(std::max(kTextEditorLimit, text.size()));
    field_->setText(text);
    field_->scrollTo(kScrollVertical, 0);
    // Taken from the field, not from text, so that the changed handler compares the field with its
    // own form of the text.
    savedText_ = field_->text();
    return 1;
}

int TextEditor::save() {
    const std::string text = field_->text();
    // The field's text is taken before saving. On failure savedText_ keeps its old value, so the
    // window stays modified.
    const int result = TagEditor::save();
    if (result)
        savedText_ = text;
    return result;
}

int TextEditor::writeData(std::FILE* file, TagHeader&) {
    const std::string& text = field_->text();
    if (text.empty())
        return saveFailed("Codex", "the text is empty, and an empty tag is not saved");
    const std::vector<uint8_t> payload = payloadFromText(text, layout_);
    // A payload too large or written short fails without a reason of its own, so the base save
    // reports the Codex's error.
    if (payload.empty() || payload.size() > size_t(INT32_MAX) ||
        std::fwrite(payload.data(), 1, payload.size(), file) != payload.size())
        return 0;
    // A successful save returns the byte count. It is never 0 here, because empty payloads were
    // refused above.
    return int(std::min<size_t>(payload.size(), INT32_MAX));
}

std::string TextEditor::readBackDifference(const TagHeader&, const uint8_t* payload, size_t size) {
    TextLayout readLayout;
    // Decoded with a fresh layout, as a later load would read it, and compared with the field as
    // it would read back under the current layout.
    const std::string readBack =
        textFromPayload(std::vector<uint8_t>(payload, payload + size), readLayout);
    return textDifference(textAsReadBack(field_->text(), layout_), readBack);
}

const std::vector<TagGroupCode>& textEditorGroups() {
    static const std::vector<TagGroupCode> groups = {kGroupDialogStringList, kGroupText,
                                                     kGroupStringList, makeTagCode("temp")};
    return groups;
}

TagEditor* makeTextEditor(TagEntry* entry) {
    TagEditor* editor = new TextEditor(entry);
    // The field follows the client area through resized.
    editor->setClientSize(640, 480);
    return editor;
}

} // namespace kel
