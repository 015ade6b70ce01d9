// Files written beside their target under a temporary name and moved into place only
// when everything went well, and the one case-insensitive folder resolver of the game
// folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kel {

// Prefix of the temporary files; the local folder watch ignores such names.
constexpr const char* kTemporaryPrefix = ".kel-tmp-";
bool isTemporaryName(const std::string& name);

// Creates and opens ("wb+") a new temporary file in the folder of target; the file
// gets the permissions a new file would get. Null when it cannot be created.
std::FILE* openTemporaryBeside(const std::string& target, std::string& tempPath);
// Flushes the file to the disk, closes it and moves it to target. With mayReplace an
// existing target is replaced in one step; without it an existing target makes the
// commit fail. On failure the temporary file is deleted and target is untouched.
bool commitTemporary(std::FILE* file, const std::string& tempPath, const std::string& target,
                     bool mayReplace);
// Closes (when open) and deletes a temporary file.
void discardTemporary(std::FILE* file, const std::string& tempPath);

// Renames without ever replacing an existing file, also against a racing creator.
bool renameNoReplace(const std::string& from, const std::string& to);

// Opens an existing regular file for reading ("rb") or updating ("rb+") without ever
// waiting: a named pipe, device or folder of that name is refused (null, and notRegular
// set when given) instead of blocking the program on open or read.
std::FILE* openRegularFile(const std::string& path, const char* mode, bool* notRegular = nullptr);

// True when a file or folder exists at path (symbolic links followed).
bool pathExists(const std::string& path);

// The folder `name` inside base (base ends in '/'). Each level of a name that holds '/'
// ("Quicktime/MP3") is resolved in turn: an existing folder whose name equals the level
// without regard to case wins (the exact spelling first, then the lower-case one, then
// the first in byte order); otherwise the level is named in lower case and, when create
// is set, created. Returns the folder path ending in '/', or "" when a folder could not
// be created. exists (optional) tells whether the whole path exists.
std::string resolveFolderNoCase(const std::string& base, const std::string& name, bool create,
                                bool* exists = nullptr);

} // namespace kel

namespace kel {
// Copies n bytes from the current position of from to the current position of to.
bool copyFileBytes(std::FILE* from, std::FILE* to, uint64_t n);
} // namespace kel
