/*
 * Shows and edits one tag's name and subgroup id in a small window that is the tag entry's
 * InfoWindow attachment, while the group, size and location rows are read-only labels. The
 * constructor attaches, builds five label and field rows, fills them from the Codex header through
 * showTag and shows the window at the cascade position. Each edit retitles the window through
 * refreshTitle, which compares the fields with the cached header_. apply checks the fields and
 * passes the change to codexChangeTagInfo, moving the attachment when the Codex returns another
 * entry. closed detaches and clears entry_, so the destructor's second call does nothing.
 */
#include "tagstore/windows/taginfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tagstore/localops.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/textfield.h"

namespace kel {

namespace {

constexpr uint32_t kInfoFlags =
    kEnabled | kTitleBar | kShadow | kThickBorder | kBackground | kCloseButton;
constexpr int32_t kWindowWidth = 400;
constexpr int32_t kLabelLeft = 4;
constexpr int32_t kLabelWidth = 90;
constexpr int32_t kFieldLeft = kLabelLeft + kLabelWidth + 12; // 106
constexpr int32_t kRowGap = 4;
// A tag name is a 32-byte field with its terminating NUL: 31 characters at most.
constexpr size_t kNameLimit = kTagNameSize - 1;

void errorMessage(const char* text) {
    messageBox("Error", text, {"OK"});
}

} // namespace

TagInfoWindow::TagInfoWindow(TagEntry* entry) : Widget(kInfoFlags, nullptr), entry_(entry) {
    codexAttach(entry_, AttachmentKind::InfoWindow, this);
    header_ = codexGetHeader(entry_);

    const char* labels[] = {
        "Tag Name:", "Tag Subgroup:", "Tag Group:", "Tag Size:", "Tag Location:"};
    TextField* fields[5] = {};
    // A line height below 12 counts as 12, plus 6 of padding; a line height of 16 gives rows 22
    // high.
    const int32_t rowHeight = std::max(lineHeight(), 12) + 6;
    setClientWidth(kWindowWidth);
    for (int i = 0; i < 5; ++i) {
        // With rows 22 high, row 0 starts at 4 and row 2 at 4 + 2 * 26 = 56.
        const int32_t top = kRowGap + i * (rowHeight + kRowGap);
        auto* label = new TextField(this, kFieldWrappingLabel);
        label->setText(labels[i]);
        label->setFrame({kLabelLeft, top, kLabelLeft + kLabelWidth, top + rowHeight});
        label->setVisible(true);
        // Only rows 0 and 1 (name and subgroup) are editable text fields.
        TextField* field = new TextField(this, i < 2 ? kFieldText : kFieldWrappingLabel);
        field->setFrame({kFieldLeft, top, kWindowWidth - kRowGap, top + rowHeight});
        field->setVisible(true);
        fields[i] = field;
    }
    name_ = fields[0];
    subgroup_ = fields[1];
    group_ = fields[2];
    size_ = fields[3];
    location_ = fields[4];
    name_->setTitle("Tag Name");
    subgroup_->setTitle("Tag Subgroup");
    name_->setMaxLength(kNameLimit);
    subgroup_->setMaxLength(4);
    // Tab moves between the two editable fields and back.
    name_->linkTab(subgroup_);
    subgroup_->linkTab(name_);
    name_->changed.connect([this](TextField*) { refreshTitle(); }, this);
    subgroup_->changed.connect([this](TextField*) { refreshTitle(); }, this);
    // Five rows and their gaps: with rows 22 high, 4 + 5 * 26 = 134.
    setClientHeight(kRowGap + 5 * (rowHeight + kRowGap));
    showTag();

    int32_t x = 0, y = 0;
    cascadePosition(x, y);
    setFrame({x, y, x + frame().width(), y + frame().height()});
    setVisible(true);
    raise();
    name_->setFocus(kFocusProgram);
}

TagInfoWindow::~TagInfoWindow() {
    closed();
}

void TagInfoWindow::showTag() {
    header_ = codexGetHeader(entry_);
    name_->setText(header_.nameString());
    subgroup_->setText(tagCodeString(header_.subgroupId));
    group_->setText(tagCodeString(header_.group));
    char size[32];
    std::snprintf(size, sizeof size, "%d", header_.size);
    size_->setText(size);
    location_->setText(codexHasWinningInstance(entry_) ? codexLocationName(entry_) : "");
    refreshTitle();
}

// The name is compared with the header over at most kTagNameSize bytes. A subgroup counts as
// changed only when it parses and differs, so subgroup text that does not parse does not add the
// "*" by itself.
bool TagInfoWindow::isModified() const {
    const std::string& name = name_->text();
    if (std::strncmp(name.c_str(), header_.name, kTagNameSize) != 0)
        return true;
    uint32_t id = 0;
    return parseTagCode(subgroup_->text(), id) && id != header_.subgroupId;
}

void TagInfoWindow::refreshTitle() {
    std::string title = "Tag Info: " + name_->text();
    if (isModified())
        title += "*";
    // The title is set only when its text differs, so typing that leaves it unchanged does not
    // reset it.
    const char* shown = this->title();
    if (!shown || title != shown)
        setTitle(title.c_str());
}

int TagInfoWindow::apply() {
    char text[192];
    header_ = codexGetHeader(entry_);
    // The window's own attachment is one, so any other attachment means the tag is in use
    // elsewhere, and the change is refused.
    if (entry_->attachments.size() > 1) {
        std::snprintf(text, sizeof text,
                      "Tag information for '%s' could not be updated because the tag is still "
                      "in use.",
                      header_.nameString().c_str());
        errorMessage(text);
        return 0;
    }
    uint32_t newId = 0;
    if (!parseTagCode(subgroup_->text(), newId)) {
        errorMessage("The subgroup id must be exactly 4 characters long.");
        return 0;
    }
    const std::string newName = name_->text();
    if (newName.empty()) {
        errorMessage("The name field must not be empty.");
        return 0;
    }
    // The id is checked even when unchanged, and before the name.
    if (const std::string problem = codexNewIdProblem(entry_, newId); !problem.empty()) {
        errorMessage(problem.c_str());
        return 0;
    }
    const bool nameChanged = std::strncmp(newName.c_str(), header_.name, kTagNameSize) != 0;
    if (nameChanged)
        if (const std::string problem = codexRenameProblem(entry_, newName); !problem.empty()) {
            errorMessage(problem.c_str());
            return 0;
        }
    // Renaming a tag that lies only in archives makes a local copy: one that keeps the id
    // overrides the archived tag, a duplicate with a new id leaves the game using the old one.
    ArchivedRename archived = ArchivedRename::NewId;
    // The question comes only when the name changes, the id stays and the tag has no local
    // instance.
    if (nameChanged && newId == header_.subgroupId && !entry_->localInstance) {
        const std::string question =
            "'" + header_.nameString() + "' lies only in archives. Renaming makes a local copy.";
        switch (messageBox("Rename", question.c_str(), {"Keep Its Id", "New Id", "Cancel"})) {
        case 0:
            archived = ArchivedRename::KeepId;
            break;
        case 1:
            break;
        default:
            return 0;
        }
    }
    std::string why;
    // kNoSubgroupId and a null name tell the Codex that this part is unchanged.
    TagEntry* result =
        codexChangeTagInfo(entry_, newId != header_.subgroupId ? newId : kNoSubgroupId,
                           nameChanged ? &newName : nullptr, archived, &why);
    if (!result) {
        errorMessage(why.empty() ? "The tag information could not be changed because of an error."
                                 : why.c_str());
        return 0;
    }
    // The window attaches to the returned entry before detaching from the old one, so at no step
    // is it without an attachment.
    if (result != entry_) {
        TagEntry* old = entry_;
        entry_ = result;
        codexAttach(entry_, AttachmentKind::InfoWindow, this);
        codexDetach(old, AttachmentKind::InfoWindow, this);
    }
    showTag();
    return 1;
}

int TagInfoWindow::canClose(int reason) {
    if (!isModified())
        return 1;
    switch (messageBox("Save?", "Do you wish to save your changes to the tag?",
                       {"Save", "Discard", "Cancel"})) {
    case 0:
        // A failed apply returns 0, so the window stays open with its edits.
        return apply();
    case 1:
        return 1;
    default:
        return 0;
    }
}

void TagInfoWindow::closed() {
    if (entry_) {
        codexDetach(entry_, AttachmentKind::InfoWindow, this);
        entry_ = nullptr;
    }
}

int TagInfoWindow::keyEvent(const Event& event) {
    // Control+S is consumed even when apply fails, since the failure has already shown its own
    // box.
    if (event.pressed() && event.key() == 'S' && (event.keyModifiers() & kModControl)) {
        apply();
        return 1;
    }
    return Widget::keyEvent(event);
}

TagInfoWindow* openTagInfoWindow(TagEntry* entry) {
    if (!entry)
        return nullptr;
    // A tag has one info window: an open one is shown, raised and focused instead of making
    // another.
    if (auto* open = codexFindAttachment<TagInfoWindow>(entry, AttachmentKind::InfoWindow)) {
        open->setVisible(true);
        open->raise();
        open->setFocus(kFocusProgram);
        return open;
    }
    return new TagInfoWindow(entry);
}

} // namespace kel
