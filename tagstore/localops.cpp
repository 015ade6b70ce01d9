#include "tagstore/localops.h"

#include <cstdio>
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

TagEntry* codexChangeTagInfo(TagEntry* entry, SubgroupId newId, const std::string* newName) {
    if (!entry)
        return nullptr;
    if (newId == kNoSubgroupId && !newName)
        return entry;
    if (!entry->localInstance) {
        entry = codexDuplicateTag(entry);
        codexProcessLocalChanges(true);
        if (!entry || !entry->localInstance)
            return nullptr;
    }
    if (entry->localInstance->kind != InstanceKind::Local)
        return nullptr; // an in-memory tag has no file to change yet
    const TagGroupCode group = entry->group;
    TagHeader header = entry->localInstance->header;
    std::string path = tagFilePath(group, entry->localInstance->fileName);
    if (newName) {
        sanitizeTagName(*newName, header);
        const std::string newPath = tagFilePath(group, header.nameString());
        if (newPath != path) {
            if (!renameNoReplace(path, newPath))
                return nullptr;
            // With the same id the watcher then finds the file known under its new name;
            // with a new id it sees the old name go and the new tag come.
            if (newId == kNoSubgroupId || newId == entry->subgroupId)
                entry->localInstance->fileName = header.nameString();
            path = newPath;
        }
    }
    std::FILE* file = openRegularFile(path, "rb+");
    if (!file)
        return nullptr;
    if (newId != kNoSubgroupId)
        header.subgroupId = newId;
    const bool ok = std::fseek(file, 0, SEEK_SET) == 0 && writeTagHeader(file, header);
    const bool closed = std::fclose(file) == 0;
    codexProcessLocalChanges(true);
    if (!ok || !closed)
        return nullptr;
    return codexFindTag(group, header.subgroupId);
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
        const std::string base = sanitizedTagName(header.nameString());
        target = folder + base;
        FileStatus taken;
        for (int n = 2; fileStatus(target, taken); ++n)
            target = folder + base + " " + std::to_string(n);
    }
    if (normaliseFolderPath(path) == normaliseFolderPath(target))
        return fail(TagImport::Failed, "it is already that tag's local file");
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return fail(TagImport::Failed, "it cannot be read");
    const bool ok = replaceFileAtomically(
        target, [&](std::FILE* out) { return copyFileBytes(in, out, status.fullSize); });
    std::fclose(in);
    if (!ok)
        return fail(TagImport::Failed, "the copy could not be written");
    codexSetChanged();
    return TagImport::Copied;
}

} // namespace kel
