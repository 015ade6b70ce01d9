// Operations on the local folder, the only place where Kel changes tags: copying a tag
// there, duplicating, deleting and changing a tag's id or name. Archives are never
// modified.
#pragma once

#include <string>

#include "base/trash.h"
#include "tagstore/codex.h"

namespace kel {

// Writes the winning copy as a file of the local folder; false when the entry already
// has a local instance or the copy fails (the previous state is kept).
bool codexCopyToLocal(TagEntry* entry);
// A new local tag with the payload of the entry, named "<name> copy" (or "<name> copy N",
// the first N from 1 to 100 whose name is free) and given an id made from that name. A
// long name is shortened so that the suffix fits within 31 characters. Null on failure,
// with the reason in error (a sentence, when error is given).
TagEntry* codexDuplicateTag(TagEntry* entry, std::string* error = nullptr);
// True when the entry's local copy is a file of the local folder that is no longer there
// (another program deleted or moved it, and the folder watch has not been read since).
bool codexLocalFileIsGone(const TagEntry* entry);
// Moves the entry's local file to the trash (base/trash.h: the desktop's, or Kel's folder
// of deleted files; for good without a trash); false when the entry is in use or has
// none, or the move failed (error, when given, says why). trashed tells where it went.
bool codexDeleteLocalTag(TagEntry* entry, TrashedFile* trashed = nullptr,
                         std::string* error = nullptr);
// Puts a deleted tag file back where it was, never over a file that took its place, and
// has the local folder processed at the next look; false with the reason.
bool codexRestoreDeletedTag(const TrashedFile& trashed, std::string* error = nullptr);
// A tag file from elsewhere (dropped on the browser) copied into the local folder.
enum class TagImport {
    Copied,      // written (the folder watch shows it)
    NotATagFile, // too short, no tag signature, or a group Kel does not know
    HasLocal,    // the tag already has a local file: only with replace
    Failed,      // the copy could not be written (error says why); nothing changed
};
// The file keeps its bytes; it is named after the tag's name in its group's folder (a
// taken name gets " 2", " 3"...) unless it replaces the tag's own local file. Written
// through a temporary file, so a failure leaves the folder as it was.
TagImport codexImportTagFile(const std::string& path, bool replace, std::string* error = nullptr,
                             TagHeader* header = nullptr);

// Changes the id (0xFFFFFFFF: keep) and the name (none: keep) of a local tag, duplicating
// an archive-only tag first. Renaming never replaces an existing file. Returns the entry
// that now holds the tag, or null.
TagEntry* codexChangeTagInfo(TagEntry* entry, SubgroupId newId, const std::string* newName);

} // namespace kel
