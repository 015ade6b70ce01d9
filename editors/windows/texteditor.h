// The plain text editor of the dialog string lists, text, string lists and templates:
// one multi-line text field filling the window. What the field shows and how it is
// written back is textconvert.h. Control+Z undoes, Control+Y or Control+Shift+Z redoes;
// the window is marked modified exactly while the text differs from the saved one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editors/textconvert.h"
#include "editors/windows/tageditor.h"

namespace kel {

class TextField;

// The field's length limit: the tag format's, not a smaller one of ours. A payload holds
// at most 2^31 - 1 bytes, and a line break may be written as two (CR LF), so any text of
// this length can be saved; a paste of a long text is taken whole.
constexpr size_t kTextEditorLimit = size_t(INT32_MAX) / 2;

class TextEditor : public TagEditor {
  public:
    explicit TextEditor(TagEntry* entry);

    void resized() override;
    int writeData(std::FILE* file, TagHeader& header) override;
    int readData(std::FILE* file, TagHeader& header) override;
    // Remembers the text saved, so that undoing back to it clears the modified mark.
    int save() override;
    bool canSave() const override { return true; }
    std::string editorKind() const override { return "Text Editor"; }
    std::string readBackDifference(const TagHeader& header, const uint8_t* payload,
                                   size_t size) override;

    TextField* field() const { return field_; }

  private:
    TextField* field_ = nullptr;
    TextLayout layout_;
    std::string savedText_; // the text as last loaded or saved
};

// The groups the text editor edits: dialog string lists, text, string lists, templates.
const std::vector<TagGroupCode>& textEditorGroups();
// The text editor's factory: a TextEditor for the tag, its client area 640 by 480.
TagEditor* makeTextEditor(TagEntry* entry);

} // namespace kel
