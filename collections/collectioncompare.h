// A collection saved against the collection read back from what was saved: the check of a
// save's read-back (tagstore/readback.h). Compares everything the payload keeps, in the
// form the writer keeps it: names cut to 63 characters, reserved fields as zero, the
// indexes and flag bits the writer recomputes, and pixels as their stored form gives
// them back (alpha in steps of 16 for 16-bit bitmaps, 0 or 255 for 8-bit ones, nothing
// outside the runs of run-length rows). A placeholder kept unread is compared by the body
// it keeps. What only the editor holds (the used marks, the extents) is not compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "collections/collection.h"
#include "tagstore/readback.h"

namespace kel {

// "" when readBack holds what writing saved gave the payload, else the first difference
// in words ("bitmap 12 'walk 3': width 5000 read back as 256"). saved is the collection
// as writeCollection left it (it rebuilds mirrored views and hue masks in place).
std::string collectionDifference(const Collection& saved, const Collection& readBack);

// The read-back check of a save of collection: decodes the payload read back with the
// reader that opening uses (bitmaps included) and compares it with the collection.
// collection must outlive the check.
TagReadBack collectionReadBack(const Collection& collection);

} // namespace kel
