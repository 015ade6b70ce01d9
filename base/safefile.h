// Opening game files without blocking, and the one case-insensitive folder resolver of the
// game folder. Temporary files beside a target live in base/fileutil.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/fileutil.h" // the temporary files and renameNoReplace

namespace kel {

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
