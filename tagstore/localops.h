// Operations on the local folder, the only place where Kel changes tags: copying a tag
// there, duplicating, deleting and changing a tag's id or name. Archives are never
// modified.
#pragma once

#include <cstdint>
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

// Why a text cannot be a tag's name, as a sentence, or "" when it can: empty, or longer
// than 31 characters (refused with the limit named, never cut).
std::string codexTagNameProblem(const std::string& name);
// Why the entry cannot be renamed to newName, as a sentence naming the name, or "" when it
// can: codexTagNameProblem, another local tag of its group has that name, or the local
// folder holds a file named so (in UTF-8 or in the game's bytes) that is not the tag's own.
std::string codexRenameProblem(const TagEntry* entry, const std::string& newName);

// Why the entry cannot take the id, or "" when it can: another tag of its group with that
// id has a local file (a second one would be refused by the Codex as a duplicate).
std::string codexNewIdProblem(const TagEntry* entry, SubgroupId newId);

// What changing the name of a tag that lies only in archives makes.
enum class ArchivedRename : uint8_t {
    KeepId, // a local copy with the same id, which overrides the archived tag
    NewId,  // a separate duplicate with an id made from its name; the archived tag stays
};

// Changes the id (0xFFFFFFFF: keep) and the name (none: keep) of a local tag. A tag that
// lies only in archives is first copied to the local folder as archived says (a new id
// asked for always makes a duplicate). The name's rules (codexRenameProblem) are checked
// before anything is written. A local file is renamed to the UTF-8 form of its new name
// (also a file that an earlier version named in the game's bytes); renaming never replaces
// an existing file. Returns the entry that now holds the tag, or null with the reason in
// error (a sentence, when error is given) and nothing changed.
TagEntry* codexChangeTagInfo(TagEntry* entry, SubgroupId newId, const std::string* newName,
                             ArchivedRename archived = ArchivedRename::NewId,
                             std::string* error = nullptr);

} // namespace kel
