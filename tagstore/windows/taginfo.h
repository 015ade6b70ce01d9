// The tag information window: one tag's name, subgroup id, group, size and location,
// with the name and id editable. Changes go through codexChangeTagInfo, so they always
// act on the tag's file in the local folder.
//
// While open the window is the entry's AttachmentKind::InfoWindow attachment: the tag counts one
// use, and the archive browser finds the window to raise it instead of opening another.
#pragma once

#include <string>

#include "tagstore/codex.h"
#include "ui/widget.h"

namespace kel {

class TextField;

class TagInfoWindow : public Widget, public TagAttachment {
  public:
    explicit TagInfoWindow(TagEntry* entry);
    // Gives up the attachment when destroyed without closing (the root going away).
    ~TagInfoWindow() override;

    TagEntry* entry() const { return entry_; }
    TextField* nameField() const { return name_; }
    TextField* subgroupField() const { return subgroup_; }
    // The read-only fields: group, size and location.
    TextField* groupField() const { return group_; }
    TextField* sizeField() const { return size_; }
    TextField* locationField() const { return location_; }

    // The fields differ from the tag: another name (over at most 32 characters), or four
    // characters of subgroup id that read as another id.
    bool isModified() const;
    // Applies the fields (Control+S, or "Save" when closing). Each refusal is an "Error"
    // box; 1 on success.
    int apply();
    // "Tag Info: <name>", with "*" while modified.
    void refreshTitle();

    int canClose(int reason) override;
    void closed() override;
    int keyEvent(const Event& event) override;

  private:
    void showTag();
    TagEntry* entry_ = nullptr;
    TagHeader header_;
    TextField* name_ = nullptr;
    TextField* subgroup_ = nullptr;
    TextField* group_ = nullptr;
    TextField* size_ = nullptr;
    TextField* location_ = nullptr;
};

// Opens a window for a tag that has no information window yet, or raises the open one.
TagInfoWindow* openTagInfoWindow(TagEntry* entry);

} // namespace kel
