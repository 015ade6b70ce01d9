// A program's help text, written once and printed two ways: as plain text for --help and as
// man page source, so that the man pages the build makes from it (cmake/ManPage.cmake)
// cannot drift from what the program says of itself.
#pragma once

#include <string>
#include <vector>

namespace kel {

// One entry of a help list: "--version" and what it does, "Control+S" and what it does.
struct HelpEntry {
    std::string term;
    std::string text; // sentences; paragraphs apart by "\n"
};

// Plain text for a terminal: each paragraph of `text` wrapped to `width` columns, every
// line indented by `indent` spaces.
std::string wrapHelpText(const std::string& text, int indent, int width = 79);

// Text as it stands in a man page: backslashes and minus signs escaped, a line that would
// begin with a control character ('.', '\'') kept as text; paragraphs ("\n") become .PP
// breaks at the indent of the list entry they stand in.
std::string roffText(const std::string& text);

// A man page list ("\n.TP\n.B term\ntext" per entry), the terms bold.
std::string roffList(const std::vector<HelpEntry>& entries);

} // namespace kel
