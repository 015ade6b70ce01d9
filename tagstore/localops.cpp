#include "tagstore/localops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/safefile.h"
#include "tagstore/archive.h"
#include "tagstore/tagfile.h"

namespace kel {

namespace {

// Copies the source's payload into a tag file being written for target.
bool copyPayload(TagEntry* source, TagEntry* target, TagHeader header, bool takeSourceHeader) {
    TagHeader sourceHeader;
    std::FILE* in = codexOpenForReading(source, &sourceHeader);
    if (!in)
        return false;
    bool ok = false;
    if (std::FILE* out = codexBeginWrite(target, header)) {
        const bool copied = copyFileBytes(in, out, uint64_t(sourceHeader.size));
        ok = codexFinishWrite(target, takeSourceHeader ? &sourceHeader : nullptr, copied);
    }
    codexCloseReading(source);
    return ok;
}

} // namespace

bool codexCopyToLocal(TagEntry* entry) {
    if (!entry || entry->localInstance || !codexHasWinningInstance(entry))
        return false;
    return copyPayload(entry, entry, codexGetHeader(entry), false);
}

TagEntry* codexDuplicateTag(TagEntry* entry, std::string* error) {
    if (!entry || !codexHasWinningInstance(entry)) {
        if (error)
            *error = "the tag has no stored copy to duplicate.";
        return nullptr;
    }
    const TagHeader source = codexGetHeader(entry);
    const std::string name = source.nameString();
    TagHeader header;
    TagEntry* copy = nullptr;
    for (int n = 0; n <= 100 && !copy; ++n) {
        // The name gives way to the suffix: cut after it, every candidate of a long name
        // would end in the same characters and only the first copy could be made.
        const std::string suffix = n == 0 ? " copy" : " copy " + std::to_string(n);
        std::string base = name.substr(0, kTagNameSize - 1 - suffix.size());
        while (!base.empty() && base.back() == ' ')
            base.pop_back();
        copy = codexCreateTag(entry->group, base + suffix, &header);
    }
    if (!copy) {
        if (error)
            *error = "every name for a copy (\"copy\" to \"copy 100\") is taken.";
        return nullptr;
    }
    if (copyPayload(entry, copy, header, true))
        return copy;
    // The new tag was never written: discard it rather than leave an in-memory tag that
    // no editor holds.
    if (copy->localInstance && copy->localInstance->kind == InstanceKind::Memory) {
        // Detaching the last user is what discards a never-saved tag.
        TagAttachment holder;
        codexAttach(copy, AttachmentKind::Editor, &holder);
        codexDetach(copy, AttachmentKind::Editor, &holder);
    }
    if (error)
        *error = "the copy could not be written to the local folder.";
    return nullptr;
}

bool codexLocalFileIsGone(const TagEntry* entry) {
    return entry && entry->localInstance && entry->localInstance->kind == InstanceKind::Local &&
           !pathExists(tagFilePath(entry->group, entry->localInstance->fileName));
}

bool codexDeleteLocalTag(TagEntry* entry, TrashedFile* trashed, std::string* error) {
    if (!entry || !entry->attachments.empty() || !entry->localInstance ||
        entry->localInstance->kind != InstanceKind::Local)
        return false;
    TrashedFile where;
    std::string why;
    const bool ok =
        moveToTrash(tagFilePath(entry->group, entry->localInstance->fileName), where, why);
    if (trashed)
        *trashed = where;
    if (error)
        *error = why;
    codexSetChanged();
    return ok;
}

bool codexRestoreDeletedTag(const TrashedFile& trashed, std::string* error) {
    std::string why;
    const bool ok = restoreFromTrash(trashed, why);
    if (error)
        *error = why;
    codexSetChanged();
    return ok;
}

std::string codexTagNameProblem(const std::string& name) {
    if (name.empty())
        return "A tag's name must not be empty.";
    if (name.size() > kTagNameSize - 1)
        return "'" + name + "' is " + std::to_string(name.size()) +
               " characters long; a tag's name holds at most " + std::to_string(kTagNameSize - 1) +
               ".";
    return {};
}

std::string codexRenameProblem(const TagEntry* entry, const std::string& newName) {
    if (std::string problem = codexTagNameProblem(newName); !problem.empty())
        return problem;
    if (!entry)
        return "There is no such tag.";
    const std::string name = sanitizedTagName(newName);
    for (const TagEntry* other : codexListLocalTags())
        if (other != entry && other->group == entry->group &&
            other->localInstance->header.nameString() == name)
            return "Another tag in the local folder is named '" + name + "' already.";
    // A file of that name in either form that is not this tag's own: another tag's file
    // whose header names it otherwise, or a file that is no tag. Never replaced.
    const std::string folder = tagFolderPath(entry->group);
    const TagInstance* local = entry->localInstance;
    const std::string own =
        local && local->kind == InstanceKind::Local ? local->fileName : std::string();
    if (!folder.empty())
        for (const std::string& fileName : {tagFileName(name), legacyTagFileName(name)})
            if (fileName != own && pathExists(folder + fileName))
                return "The local folder holds a file named '" + name + "' already.";
    return {};
}

std::string codexNewIdProblem(const TagEntry* entry, SubgroupId newId) {
    if (!entry || newId == kNoSubgroupId || newId == entry->subgroupId)
        return {};
    const TagEntry* other = codexFindEntry(entry->group, newId);
    if (other && other->localInstance)
        return "A tag with the specified group and subgroup combination already exists in the "
               "local folder.";
    return {};
}

namespace {

// Renames a local tag's file after its new name and writes its new header, or changes
// nothing. The header is written through the file opened before the rename, and a failed
// write moves the file back, so that a tag never ends with a name its file does not have.
TagEntry* changeLocalTagInfo(TagEntry* entry, SubgroupId newId, const std::string* newName,
                             std::string* error) {
    auto fail = [&](const std::string& why) -> TagEntry* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (entry->localInstance->kind != InstanceKind::Local)
        return fail("The tag has not been saved yet."); // an in-memory tag has no file
    const TagGroupCode group = entry->group;
    TagHeader header = entry->localInstance->header;
    const std::string oldName = header.nameString();
    const std::string oldPath = tagFilePath(group, entry->localInstance->fileName);
    std::string fileName = entry->localInstance->fileName, path = oldPath;
    if (newName) {
        sanitizeTagName(*newName, header);
        // A file named after the old name in the game's bytes moves to the UTF-8 name; a
        // file whose name is not the tag's keeps it unless the name changes.
        if (header.nameString() != oldName || fileName == legacyTagFileName(oldName)) {
            fileName = tagFileName(header.nameString());
            path = tagFilePath(group, fileName);
        }
    }
    if (newId != kNoSubgroupId)
        header.subgroupId = newId;
    std::FILE* file = openRegularFile(oldPath, "rb+");
    if (!file)
        return fail("'" + oldName + "': its file cannot be opened: " + std::strerror(errno) + ".");
    if (path != oldPath && !renameNoReplace(oldPath, path)) {
        const int saved = errno;
        std::fclose(file);
        return fail("'" + oldName + "' cannot be renamed: " + std::strerror(saved) + ".");
    }
    bool ok = std::fseek(file, 0, SEEK_SET) == 0 && writeTagHeader(file, header);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        const int saved = errno;
        if (path != oldPath)
            renameNoReplace(path, oldPath);
        codexProcessLocalChanges(true);
        return fail("'" + oldName + "': its file cannot be written: " + std::strerror(saved) + ".");
    }
    // With the same id the watch then finds the file known under its new name; with a new
    // id it sees the old tag go and the new one come.
    if (newId == kNoSubgroupId || newId == entry->subgroupId) {
        entry->localInstance->fileName = fileName;
        entry->localInstance->header = header;
    }
    codexProcessLocalChanges(true);
    TagEntry* result = codexFindTag(group, header.subgroupId);
    return result ? result : fail("'" + oldName + "': the changed tag cannot be found.");
}

} // namespace

TagEntry* codexChangeTagInfo(TagEntry* entry, SubgroupId newId, const std::string* newName,
                             ArchivedRename archived, std::string* error) {
    auto fail = [&](const std::string& why) -> TagEntry* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!entry)
        return fail("There is no such tag.");
    if (newId == kNoSubgroupId && !newName)
        return entry;
    // Every refusal comes before anything is written, so that a refused rename of an
    // archived tag leaves no local copy behind.
    if (newName)
        if (const std::string problem = codexRenameProblem(entry, *newName); !problem.empty())
            return fail(problem);
    if (entry->localInstance)
        return changeLocalTagInfo(entry, newId, newName, error);
    if (!codexHasWinningInstance(entry))
        return fail("The tag has no stored copy.");

    const std::string name = codexGetHeader(entry).nameString();
    if (archived == ArchivedRename::KeepId &&
        (newId == kNoSubgroupId || newId == entry->subgroupId)) {
        // The local copy keeps the id and so overrides the archived tag; it is written
        // under its new name at once.
        TagHeader header = codexGetHeader(entry);
        if (newName)
            sanitizeTagName(*newName, header);
        if (!copyPayload(entry, entry, header, false)) {
            const std::string why = codexWriteError();
            return fail("'" + name + "': the local copy could not be written" +
                        (why.empty() ? std::string(".") : ": " + why + "."));
        }
        codexProcessLocalChanges(true);
        return codexFindTag(entry->group, entry->subgroupId);
    }
    // A separate duplicate with an id of its own, which then gets the name and id asked
    // for; the archived tag stays the one the game uses.
    std::string why;
    TagEntry* copy = codexDuplicateTag(entry, &why);
    codexProcessLocalChanges(true);
    if (!copy || !copy->localInstance)
        return fail("'" + name + "': the local copy could not be made: " + why);
    TagEntry* result = changeLocalTagInfo(copy, newId, newName, error);
    if (!result) {
        codexDeleteLocalTag(copy);
        codexProcessLocalChanges(true);
    }
    return result;
}

TagImport codexImportTagFile(const std::string& path, bool replace, std::string* error,
                             TagHeader* headerOut) {
    auto fail = [&](TagImport result, const std::string& why) {
        if (error)
            *error = why;
        return result;
    };
    const size_t slash = path.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    FileStatus status;
    if (!fileStatus(path, status) || status.isFolder())
        return fail(TagImport::NotATagFile, "not a file");
    TagHeader header;
    if (!readLocalTagFileAt(path, fileName, nullptr, header) || !tagGroupRow(header.group))
        return fail(TagImport::NotATagFile, "not a tag file");
    if (headerOut)
        *headerOut = header;
    TagEntry* entry = codexFindEntry(header.group, header.subgroupId);
    std::string target;
    if (entry && entry->localInstance && entry->localInstance->kind == InstanceKind::Local) {
        if (!replace)
            return fail(TagImport::HasLocal, "the tag already has a local file");
        if (!entry->attachments.empty())
            return fail(TagImport::Failed, "the tag is open in Kel");
        target = tagFilePath(header.group, entry->localInstance->fileName);
    } else {
        const std::string folder = tagFolderPath(header.group, true);
        if (folder.empty())
            return fail(TagImport::Failed, "its group's folder cannot be made");
        // Named in UTF-8; a name is taken in either form (an earlier version's file named in
        // the game's bytes is another tag's too).
        const std::string name = header.nameString();
        const std::string utf8 = tagFileName(name), legacy = legacyTagFileName(name);
        std::string suffix;
        for (int n = 2; pathExists(folder + utf8 + suffix) || pathExists(folder + legacy + suffix);
             ++n)
            suffix = " " + std::to_string(n);
        target = folder + utf8 + suffix;
    }
    if (normaliseFolderPath(path) == normaliseFolderPath(target))
        return fail(TagImport::Failed, "it is already that tag's local file");
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return fail(TagImport::Failed, "it cannot be read");
    noteFileAccess(FileAccess::Read, path);
    const bool ok = replaceFileAtomically(
        target, [&](std::FILE* out) { return copyFileBytes(in, out, status.fullSize); });
    std::fclose(in);
    if (!ok)
        return fail(TagImport::Failed, "the copy could not be written");
    codexSetChanged();
    return TagImport::Copied;
}

} // namespace kel
