// The editor windows of tags: the base every editor derives from, the open and create
// operations, and the load and save protocol between an editor and the Codex.
//
// An editor edits one tag (its TagEntry, owned by the Codex) and, while it is shown, is
// that entry's AttachmentKind::Editor attachment:
// the attachment marks the tag as in use, so that it cannot be removed, renamed or
// replaced, and the game folder cannot be changed. There is never more than one editor
// per tag. A new tag that was never saved lives only in memory and disappears when its
// editor closes.
//
// Saving goes through a temporary file beside the tag's local file, which replaces it
// only when the whole payload was written; a failed save leaves the local file and
// every archived copy as they were and keeps the editor's changes and modified mark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tagstore/codex.h"
#include "ui/widget.h"

namespace kel {

// The flags of every editor window: a resizable window with the three title buttons.
constexpr uint32_t kEditorWindowFlags = kTitleBar | kShadow | kThickBorder | kResizable |
                                        kBackground | kCloseButton | kMaximiseButton |
                                        kMinimiseButton;

// What save returns when the user cancelled it: no failure, so no box says it failed.
constexpr int kSaveCancelled = -1;

class TagEditor : public Widget, public TagAttachment {
  public:
    // entry: the tag to edit, or null for a tag about to be created by createTag. The
    // window is created hidden on layer 0; show makes it visible.
    explicit TagEditor(TagEntry* entry, uint32_t flags = kEditorWindowFlags);
    ~TagEditor() override;

    // Asks "Save?" when modified; refuses on "Cancel" and on a failed save.
    int canClose(int reason) override;
    // Gives up the editor attachment (a never-saved new tag goes with it).
    void closed() override;
    // Control+S saves; any other key is left to the window.
    int keyEvent(const Event& event) override;

    // Operations appended after the widget's, in this order.
    // Writes the payload to file, positioned just behind the header; non-zero on success
    // (the number of payload bytes, or 1). The base cannot write and returns 0.
    virtual int writeData(std::FILE* file, TagHeader& header);
    // Writes the tag to the local folder through the Codex; 1 on success, 0 on failure
    // (saveFailed keeps why), kSaveCancelled when the user cancelled a question the save
    // asked (nothing written, nothing to report). Refused without touching the disk when
    // canSave is false.
    virtual int save();
    // Reads the payload of header.size bytes from file, positioned at the payload;
    // non-zero on success. Base: 0.
    virtual int readData(std::FILE* file, TagHeader& header);
    // Reads the tag through the Codex into the editor; non-zero on success. The header's
    // size has been checked against what the file holds before readData is called.
    virtual int load();
    // Creates a new tag of group with a cleaned-up name in memory (written to the local
    // folder on the first save) and binds the editor to it; non-zero on success.
    virtual int createTag(TagGroupCode group, const std::string& name);
    // The user chose "Discard" when asked to save; base: nothing, 1.
    virtual int discardChanges();
    // Attaches to the entry as its editor, moves to the next cascade position, shows,
    // raises and focuses the window.
    virtual void show();
    // Whether writeData can write this tag. Editors that override writeData override
    // this to return true; viewers keep false and every save of theirs is refused
    // before anything is written.
    virtual bool canSave() const;
    // The save's read-back (tagstore/readback.h): decodes the payload that writeData
    // wrote, read back from the file, with the decoder that readData uses, and compares
    // it with what the editor holds. "" when they agree, else the first difference in
    // words; the save is then refused and the old file stays. An editor that saves must
    // override it: the base cannot tell, and refuses.
    virtual std::string readBackDifference(const TagHeader& header, const uint8_t* payload,
                                           size_t size);

    // Recovery copies of unsaved work (recoverykeeper.h) ask these, appended last.
    // The header a save starts from, naming the tag the save writes (its group and id);
    // false when nothing can be saved now. Base: the editor's own tag when canSave.
    virtual bool recoveryHeader(TagHeader& header) const;
    // Writes the payload a save would write now, at the file's position, with the save's
    // own writer; non-zero on success. Changes nothing the window shows, for it may run on
    // a copy of the program in a child process. Not read back (readBackDifference): the
    // copy is only kept, and the save that later writes the same bytes checks them.
    // Base: writeData.
    virtual int writeRecoveryData(std::FILE* file, TagHeader& header);
    // The same writer detached from the window: it owns a copy of what it writes from,
    // taken now, so that it may run on another thread while the editing goes on (true on
    // success). Editors whose copy is cheap to take against the cost of writing it offer
    // one; the base offers none, and its copy is written in a child process or here.
    using DetachedWriter = std::function<bool(std::FILE* file, TagHeader& header)>;
    virtual DetachedWriter detachedRecoveryWriter() { return {}; }
    // Takes a recovered payload (the file at it, header.size bytes) as the window's content
    // in place of what was loaded; the undo history starts there. Base: readData.
    virtual int readRecoveredData(std::FILE* file, TagHeader& header);
    // A gesture (a stroke, a drag) is under way: no copy is taken in its middle.
    virtual bool gestureActive() const { return false; }
    // The kind of editor, as a recovery names it ("Text Editor").
    virtual std::string editorKind() const { return "Tag Editor"; }

    // The save command (Control+S, the "Save" answer, an editor's own command): saves,
    // reports a failure in an "Error" box and clears the modified mark on success; a save
    // the user cancelled shows nothing and keeps the mark. Returns 1 on success.
    int saveCommand();
    // Stores the flag and shows it as a "*" behind the tag's name in the title.
    void setModified(bool modified);
    bool isModified() const { return modified_; }
    // Counts the user's changes: each setModified(true) steps it.
    uint64_t changeCount() const { return changeCount_; }
    // A number no other editor of the run has (windows come and go at the same address).
    uint64_t serial() const { return serial_; }
    // Takes recovered bytes (readRecoveredData) and marks the window modified; non-zero on
    // success.
    int restoreRecovered(std::FILE* file, TagHeader& header);
    TagEntry* entry() const { return entry_; }
    const TagHeader& header() const { return header_; }
    // Whether a failed load already told the user why (its own box), so that opening
    // does not add the general "could not be loaded" one.
    bool loadFailureReported() const { return loadFailureReported_; }
    // Why the last load failed, as its log line says it ("'name': reason"); empty when
    // it did not fail or no reason is known.
    const std::string& loadError() const { return loadError_; }

    // The Codex saw the tag's local file change: askAboutChangedTagFiles compares it with
    // the file this window last read or wrote.
    void localFileMayHaveChanged() { diskCheckPending_ = true; }
    // Whether the file on disk is newer than the window's version (the user chose to keep
    // the window's): saving asks before replacing it.
    bool diskIsNewer() const { return diskIsNewer_; }

  protected:
    // Editors that read and write their tag by other means than load and save (a shared
    // object) call this after each read or write, so that their own file is not taken for
    // another program's change.
    void recordDiskVersion();
    // A failed load: keeps the reason, named after the tag, for the box openEditor
    // shows, and writes the same line to the log channel (none: already logged there).
    // Returns 0, for "return loadFailed(...)" in load and readData.
    int loadFailed(const char* channel, const std::string& reason);
    // readTagPayload, its failure taken as the load's.
    bool readPayload(std::FILE* file, const TagHeader& header, std::vector<uint8_t>& payload);
    // A failed save (writeData or an editor's own save): keeps the reason for the box the
    // save command shows and writes it, named after the tag, to the log channel (none:
    // already logged). Returns 0.
    int saveFailed(const char* channel, const std::string& reason);

    bool loadFailureReported_ = false;
    std::string loadError_;
    TagEntry* entry_ = nullptr;
    TagHeader header_;
    bool modified_ = false;

  private:
    // The local file's identity, size and time as this window last read or wrote it.
    struct DiskStamp {
        bool exists = false;
        uint64_t fileId = 0, size = 0;
        uint32_t seconds = 0, nanoseconds = 0;
        bool operator==(const DiskStamp&) const = default;
    };
    DiskStamp currentDiskStamp() const;
    void checkDisk();
    friend void askAboutChangedTagFiles();

    uint64_t changeCount_ = 0;
    uint64_t serial_ = 0;
    bool attached_ = false;
    bool asking_ = false; // the "Save?" box is open
    bool diskCheckPending_ = false;
    bool diskIsNewer_ = false;
    DiskStamp diskStamp_;
    std::string saveError_; // why the last save failed, "" when not known
};

// The open editor of a tag, raised to the front, else a new one made by its group's
// factory (the tag group table, filled by the program at start-up), loaded from the tag
// and shown. Null for a group without an editor and when loading fails, reported in one
// "Error" box that names the tag and says why ("The tag could not be loaded.\n'name': ...").
TagEditor* openEditor(TagEntry* entry);

// A new tag of group with the given name and its editor; null (reported in an "Error"
// box) when the name is too long for a tag (codexTagNameProblem), the group has no
// editor or the tag cannot be created.
TagEditor* newTag(TagGroupCode group, const std::string& name);

// The open editor of a tag, or null.
TagEditor* editorOf(const TagEntry* entry);

// For every editor whose tag file another program changed since it was read or written:
// asks whether to reload it ("Reload": a fresh window in the same place) or keep the
// window's version ("Keep Mine": the window is marked modified, and saving asks before
// replacing the newer file). The program calls it from its loop after processing the
// local folder's changes, outside any notification or frame.
void askAboutChangedTagFiles();

// Every editor window that exists, oldest first.
std::vector<TagEditor*> openEditors();

// For the quit path: asks every open editor, newest first, to close (each modified one
// asks "Save?"); those that agree close. Returns 0 at the first refusal, else 1.
int closeAllEditors();

// Reads header.size payload bytes from file after checking that the file holds them
// (a header may claim more than is there). Otherwise false, with the reason in error when
// given, else in a log line on "Codex".
bool readTagPayload(std::FILE* file, const TagHeader& header, std::vector<uint8_t>& payload,
                    std::string* error = nullptr);

} // namespace kel
