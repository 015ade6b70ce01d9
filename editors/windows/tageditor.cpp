#include "editors/windows/tageditor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/wording.h"
#include "tagstore/localops.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/testtrace.h"

namespace kel {

namespace {

constexpr int32_t kKeyS = 83;

// Every editor that exists, oldest first; an editor leaves it in its destructor, so a
// pointer found here is always alive.
std::vector<TagEditor*>& editors() {
    static std::vector<TagEditor*> list;
    return list;
}

bool isLive(TagEditor* editor) {
    const auto& list = editors();
    return std::find(list.begin(), list.end(), editor) != list.end();
}

void showError(const std::string& text) {
    messageBox("Error", text.c_str(), {"OK"});
}

// Whether the file, positioned at the payload, holds the header's size in bytes: a
// header may claim more than is there, and nothing is allocated from it before this.
// Otherwise the reason, else "".
std::string payloadProblem(std::FILE* file, const TagHeader& header) {
    struct stat st;
    const long position = std::ftell(file);
    if (header.size >= 0 && position >= 0 && ::fstat(::fileno(file), &st) == 0 &&
        uint64_t(position) + uint64_t(header.size) <= uint64_t(st.st_size))
        return {};
    return "truncated tag: it claims " +
           countText(uint64_t(std::max(header.size, 0)), "payload byte", "payload bytes") +
           "; the file holds fewer";
}

TagEditor* makeEditor(TagGroupCode group, TagEntry* entry) {
    const TagGroupRow* row = tagGroupRow(group);
    return row && row->factory ? row->factory(entry) : nullptr;
}

// Tells the editor of a tag whose file changed. Our own saves come through here too; the
// editor tells them apart by the file's stamp, after the save recorded it.
class DiskListener : public CodexListener {
  public:
    void codexChanged(CodexChange change, TagEntry* entry) override {
        if (change != CodexChange::TagChanged && change != CodexChange::TagAdded)
            return;
        if (TagEditor* editor = editorOf(entry))
            editor->localFileMayHaveChanged();
    }
};

void listenForDiskChanges() {
    static DiskListener listener;
    static bool added = false;
    if (!added) {
        codexAddListener(&listener);
        added = true;
    }
}

} // namespace

// ---- TagEditor ---------------------------------------------------------------------

TagEditor::TagEditor(TagEntry* entry, uint32_t flags) : Widget(flags, nullptr), entry_(entry) {
    static uint64_t serials = 0;
    serial_ = ++serials;
    editors().push_back(this);
    listenForDiskChanges();
}

TagEditor::DiskStamp TagEditor::currentDiskStamp() const {
    DiskStamp stamp;
    if (!entry_ || !entry_->localInstance || entry_->localInstance->kind != InstanceKind::Local)
        return stamp;
    FileStatus status;
    if (!fileStatus(tagFilePath(entry_->group, entry_->localInstance->fileName), status))
        return stamp;
    stamp.exists = true;
    stamp.fileId = status.fileId;
    stamp.size = status.fullSize;
    stamp.seconds = status.modifyTime;
    stamp.nanoseconds = status.modifyNanoseconds;
    return stamp;
}

void askAboutChangedTagFiles() {
    // Each question runs the loop: look the editors up again after each.
    for (bool asked = true; asked;) {
        asked = false;
        for (TagEditor* editor : editors()) {
            if (!editor->diskCheckPending_ || editor->asking_ ||
                editor->windowState() == kStateClosed)
                continue;
            editor->diskCheckPending_ = false;
            editor->checkDisk();
            asked = true;
            break;
        }
    }
}

void TagEditor::checkDisk() {
    const DiskStamp now = currentDiskStamp();
    // A file that went away is written again by the next save; one we wrote ourselves
    // carries the stamp the save recorded.
    if (!now.exists || now == diskStamp_ || diskIsNewer_)
        return;
    const std::string question = "The tag file of '" + header_.nameString() +
                                 "' was changed by another program.\nReload it, or keep "
                                 "this window's version?";
    asking_ = true;
    const int answer = messageBox("File Changed", question.c_str(), {"Reload", "Keep Mine"});
    asking_ = false;
    if (!isLive(this) || windowState() == kStateClosed)
        return;
    if (answer == 0) {
        // A fresh window reads the file: every editor loads into a new one, and the old
        // one's unsaved changes are what the user chose to drop.
        TagEntry* entry = entry_;
        const Rect placement = frame();
        discardChanges();
        setModified(false);
        close(1);
        if (TagEditor* fresh = openEditor(entry))
            fresh->setFrame(placement);
        return;
    }
    diskIsNewer_ = true;
    setModified(true);
}

TagEditor::~TagEditor() {
    // Destroyed without being closed (the toolkit going down): still give up the tag.
    if (attached_ && entry_)
        codexDetach(entry_, AttachmentKind::Editor, this);
    std::erase(editors(), this);
}

int TagEditor::canClose(int reason) {
    if (windowState() == kStateClosed)
        return 1;
    // A second close request while the question is open (another Ctrl+W, a quit) waits
    // for the answer to the first.
    if (asking_)
        return 0;
    if (modified_) {
        const std::string question =
            "Do you wish to save your changes to '" + header_.nameString() + "'?";
        asking_ = true;
        const int answer = messageBox("Save?", question.c_str(), {"Save", "Discard", "Cancel"});
        asking_ = false;
        if (answer == 0) {
            if (!saveCommand())
                return 0;
        } else if (answer == 1) {
            discardChanges();
        } else {
            return 0;
        }
    }
    return Widget::canClose(reason);
}

void TagEditor::closed() {
    if (attached_ && entry_)
        codexDetach(entry_, AttachmentKind::Editor, this);
    attached_ = false;
    // The Codex may drop the entry once nobody uses it (a new tag never saved).
    entry_ = nullptr;
    Widget::closed();
}

int TagEditor::keyEvent(const Event& event) {
    if (event.type() == kEventKey && event.pressed() && event.key() == kKeyS &&
        (event.keyModifiers() & kModControl)) {
        saveCommand();
        return 1;
    }
    return Widget::keyEvent(event);
}

int TagEditor::writeData(std::FILE*, TagHeader&) {
    return 0;
}

bool TagEditor::canSave() const {
    return false;
}

std::string TagEditor::readBackDifference(const TagHeader&, const uint8_t*, size_t) {
    return "this editor cannot check what it writes";
}

int TagEditor::saveFailed(const char* channel, const std::string& reason) {
    saveError_ = reason;
    if (channel && !reason.empty())
        logMessage(0, channel, "%s\n", namedReason(header_.nameString(), reason).c_str());
    return 0;
}

int TagEditor::save() {
    saveError_.clear();
    if (!entry_)
        return 0;
    if (!canSave())
        return saveFailed(nullptr, "this window shows the tag but does not save it");
    std::FILE* file = codexBeginWrite(entry_, header_);
    if (!file) {
        saveError_ = codexWriteError();
        return 0;
    }
    errno = 0; // a writer that refuses its data leaves it so: no system error to report
    const int result = writeData(file, header_);
    // The Codex moves the new file into place only when everything was written; a
    // failure anywhere, the last flush included, leaves the old file.
    const TagReadBack check = [this](const TagHeader& header, const uint8_t* payload, size_t size) {
        return readBackDifference(header, payload, size);
    };
    if (!codexFinishWrite(entry_, &header_, result != 0, check) || result == 0) {
        // The writer's own reason, else the system's (or the read-back's).
        if (saveError_.empty())
            saveError_ = codexWriteError();
        return 0;
    }
    if (entry_->localInstance)
        header_ = entry_->localInstance->header;
    diskStamp_ = currentDiskStamp();
    diskIsNewer_ = false;
    return result;
}

void TagEditor::recordDiskVersion() {
    diskStamp_ = currentDiskStamp();
    diskIsNewer_ = false;
}

int TagEditor::readData(std::FILE*, TagHeader&) {
    return 0;
}

int TagEditor::loadFailed(const char* channel, const std::string& reason) {
    const std::string name = entry_ ? codexGetHeader(entry_).nameString() : header_.nameString();
    loadError_ = namedReason(name, reason);
    if (channel)
        logMessage(0, channel, "%s\n", loadError_.c_str());
    return 0;
}

bool TagEditor::readPayload(std::FILE* file, const TagHeader& header,
                            std::vector<uint8_t>& payload) {
    std::string error;
    if (readTagPayload(file, header, payload, &error))
        return true;
    loadFailed("Codex", error);
    return false;
}

int TagEditor::load() {
    loadError_.clear();
    if (!entry_)
        return 0;
    std::FILE* file = codexOpenForReading(entry_, &header_);
    if (!file)
        return loadFailed(nullptr, codexReadError()); // the Codex logged it
    const std::string problem = payloadProblem(file, header_);
    const int result = problem.empty() ? readData(file, header_) : loadFailed("Codex", problem);
    codexCloseReading(entry_);
    diskStamp_ = currentDiskStamp();
    diskIsNewer_ = false;
    return result;
}

int TagEditor::createTag(TagGroupCode group, const std::string& name) {
    TagEntry* entry = codexCreateTag(group, name, &header_);
    if (!entry)
        return 0;
    entry_ = entry;
    return 1;
}

int TagEditor::discardChanges() {
    return 1;
}

void TagEditor::show() {
    if (entry_ && !attached_) {
        codexAttach(entry_, AttachmentKind::Editor, this);
        attached_ = true;
    }
    int32_t x = 0, y = 0;
    cascadePosition(x, y);
    setFrame(rectXYWH(x, y, frame().width(), frame().height()));
    setVisible(true);
    raise();
    // A window without a control that takes the keyboard takes it itself, so that its
    // keys (Control+S) reach it.
    if (!focusChild())
        addFlags(kFocusable);
    setFocus(kFocusProgram);
}

int TagEditor::saveCommand() {
    // Another program's newer file is replaced only when the user says so.
    if (diskIsNewer_ ||
        (diskStamp_.exists && currentDiskStamp() != diskStamp_ && currentDiskStamp().exists)) {
        const std::string question = "The tag file of '" + header_.nameString() +
                                     "' on disk is newer than this window's version.\n"
                                     "Replace it?";
        asking_ = true;
        const int answer = messageBox("File Changed", question.c_str(), {"Replace", "Cancel"});
        asking_ = false;
        if (answer != 0)
            return 0;
    }
    saveError_.clear();
    const int saved = save();
    if (saved == kSaveCancelled)
        return 0;
    if (!saved) {
        // Say why: the writer's reason, or the system's (a full disk, a folder we may not
        // write).
        showError(failureText("The save operation could not be completed.", header_.nameString(),
                              saveError_));
        return 0;
    }
    setModified(false);
    if (testTraceOn())
        traceSaved(title() ? title() : "");
    return 1;
}

void TagEditor::setModified(bool modified) {
    modified_ = modified;
    if (modified)
        ++changeCount_;
    const std::string name = header_.nameString();
    setTitle((modified ? name + "*" : name).c_str());
}

// ---- Recovery of unsaved work -------------------------------------------------------

bool TagEditor::recoveryHeader(TagHeader& header) const {
    if (!entry_ || !canSave())
        return false;
    header = header_;
    header.group = entry_->group;
    header.subgroupId = entry_->subgroupId;
    return true;
}

int TagEditor::writeRecoveryData(std::FILE* file, TagHeader& header) {
    return writeData(file, header);
}

int TagEditor::readRecoveredData(std::FILE* file, TagHeader& header) {
    return readData(file, header);
}

int TagEditor::restoreRecovered(std::FILE* file, TagHeader& header) {
    loadError_.clear();
    const std::string problem = payloadProblem(file, header);
    if (!problem.empty())
        return loadFailed("Recovery", problem);
    if (!readRecoveredData(file, header))
        return 0;
    setModified(true);
    return 1;
}

// ---- Opening and creating ------------------------------------------------------------

TagEditor* editorOf(const TagEntry* entry) {
    if (!entry)
        return nullptr;
    return codexFindAttachment<TagEditor>(entry, AttachmentKind::Editor);
}

TagEditor* openEditor(TagEntry* entry) {
    if (!entry)
        return nullptr;
    if (TagEditor* open = editorOf(entry)) {
        open->raise();
        open->setFocus(kFocusProgram);
        return open;
    }
    TagEditor* editor = makeEditor(entry->group, entry);
    if (!editor)
        return nullptr;
    if (!editor->load()) {
        const bool reported = editor->loadFailureReported();
        const std::string reason = editor->loadError();
        delete editor;
        if (!reported)
            showError(failureText("The tag could not be loaded.",
                                  codexGetHeader(entry).nameString(), reason));
        return nullptr;
    }
    editor->setModified(false);
    editor->show();
    return editor;
}

TagEditor* newTag(TagGroupCode group, const std::string& name) {
    // A name the tag's 32-byte field cannot hold is refused, as renaming refuses it,
    // rather than cut.
    if (const std::string problem = codexTagNameProblem(name); !problem.empty()) {
        showError(problem);
        return nullptr;
    }
    TagEditor* editor = makeEditor(group, nullptr);
    if (!editor)
        return nullptr;
    if (!editor->createTag(group, name)) {
        delete editor;
        showError("The tag file '" + name + "' could not be created; It may already exist.");
        return nullptr;
    }
    editor->setModified(false);
    editor->show();
    return editor;
}

std::vector<TagEditor*> openEditors() {
    return editors();
}

int closeAllEditors() {
    // A "Save?" box runs the main loop, which may destroy editors closed meanwhile:
    // look each one up again before asking it.
    const std::vector<TagEditor*> list = editors();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TagEditor* editor = *it;
        if (!isLive(editor) || editor->windowState() == kStateClosed)
            continue;
        if (!editor->close(0))
            return 0;
    }
    return 1;
}

bool readTagPayload(std::FILE* file, const TagHeader& header, std::vector<uint8_t>& payload,
                    std::string* error) {
    payload.clear();
    std::string problem = payloadProblem(file, header);
    if (problem.empty()) {
        payload.resize(size_t(header.size));
        if (payload.empty() ||
            std::fread(payload.data(), 1, payload.size(), file) == payload.size())
            return true;
        problem = std::string("the payload could not be read (") +
                  (std::ferror(file) ? std::strerror(errno) : "the file ended early") + ")";
        payload.clear();
    }
    if (error)
        *error = problem;
    else
        logMessage(0, "Codex", "'%s': %s\n", header.nameString().c_str(), problem.c_str());
    return false;
}

} // namespace kel
