// The text of the four text-like tag groups (dialog string lists, text, string lists and
// templates) and the payload bytes they are stored as.
//
// The game ends lines with CR; tags made with other tools may use CR LF, LF or NUL
// instead, and many end in a run of NUL bytes. In the editor every line end shows as
// LF. Each line end of the payload (CR LF counts as one) ends exactly one line, so the
// empty strings of a string list keep their place and the strings after them keep their
// index. Trailing NUL bytes are not shown and are written back as they were; edited text
// is written with the line end the payload used most (CR for a payload without one).
// Text that was not changed is written back as the very bytes that were loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// What the editor needs to write a loaded payload back as the game expects it.
struct TextLayout {
    std::string lineEnd = "\r";    // written for every line break of edited text
    std::string trailingNuls;      // the payload's final run of NUL bytes, kept as it was
    std::vector<uint8_t> original; // the payload as loaded
    std::string shown;             // the text made from it
};

// The text shown for a payload; fills layout.
std::string textFromPayload(const std::vector<uint8_t>& payload, TextLayout& layout);

// The payload for the editor's text: the original bytes when the text is the one shown
// at load, else the text with every line break (LF, CR or CR LF as typed or pasted)
// written as layout.lineEnd, followed by layout.trailingNuls.
std::vector<uint8_t> payloadFromText(const std::string& text, const TextLayout& layout);

// The text that reading payloadFromText(text, layout) back gives: every line break as LF,
// and line breaks written as NUL bytes at the end dropped with the payload's trailing
// NULs. What a save's read-back is compared with.
std::string textAsReadBack(const std::string& text, const TextLayout& layout);
// "" when the two texts are equal, else where they first differ, in words ("line 3:
// 'abc' read back as 'abd'").
std::string textDifference(const std::string& meant, const std::string& readBack);

} // namespace kel
