/*
 * Turns help text into terminal lines and man page source: wrapHelpText breaks each "\n"-separated
 * paragraph into indented lines of whole words, roffText escapes text for roff and turns each "\n"
 * into an .IP request, and roffList builds one .TP entry per HelpEntry, its term bold, from
 * roffText's output.
 */
#include "base/helptext.h"

namespace kel {

std::string wrapHelpText(const std::string& text, int indent, int width) {
    std::string out;
    size_t start = 0;
    // Using <= lets a last paragraph with no trailing "\n" be read; an empty paragraph (empty
    // text, a trailing or a doubled "\n") adds no line, not even a blank one.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t space = paragraph.find(' ', at);
            if (space == std::string::npos)
                space = paragraph.size();
            const std::string word = paragraph.substr(at, space - at);
            at = space + 1;
            if (word.empty())
                continue;
            // A word longer than the line stands on a line of its own, uncut.
            if (!line.empty() && indent + int(line.size() + 1 + word.size()) > width) {
                out += std::string(size_t(indent), ' ') + line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        if (!line.empty())
            out += std::string(size_t(indent), ' ') + line + "\n";
        start = end + 1;
    }
    return out;
}

std::string roffText(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (c == '\n') {
            out += "\n.IP\n";
            lineStart = true;
            continue;
        }
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        lineStart = false;
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string roffList(const std::vector<HelpEntry>& entries) {
    std::string out;
    for (const HelpEntry& e : entries)
        out += ".TP\n.B " + roffText(e.term) + "\n" + roffText(e.text) + "\n";
    return out;
}

} // namespace kel
