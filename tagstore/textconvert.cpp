/*
 * Converts between the payload bytes of a text tag and the LF-only text the editor shows. It keeps
 * enough in TextLayout to write the bytes back unchanged, or with the line end the payload used
 * most. textFromPayload must run first: it fills the layout that payloadFromText and
 * textAsReadBack both read. Both of those return the loaded bytes or the shown text unchanged when
 * the text was not edited. textAsReadBack predicts what reloading a saved payload would show, and
 * textDifference puts the first mismatch with a real read-back into words.
 */
#include "tagstore/textconvert.h"

#include <array>

namespace kel {

namespace {

// Line end kinds in the order they are first preferred on a tie.
enum LineEndKind { kEndCr, kEndCrLf, kEndLf, kEndNul, kEndKinds };

// Holds only three entries: kEndNul has no string here because "\0" as a C string is empty, so the
// NUL line end is set on its own.
const char* const kLineEndBytes[kEndKinds] = {"\r", "\r\n", "\n"};

} // namespace

std::string textFromPayload(const std::vector<uint8_t>& payload, TextLayout& layout) {
    layout = TextLayout();
    layout.original = payload;
    size_t end = payload.size();
    // Trailing NULs are stripped before the scan, so they never count as NUL line ends; for
    // example, "a\rb\0\0" gives the text "a\nb" with two trailing NULs.
    while (end > 0 && payload[end - 1] == 0)
        --end;
    layout.trailingNuls.assign(payload.size() - end, '\0');

    std::string text;
    text.reserve(end);
    std::array<size_t, kEndKinds> counts{};
    std::array<size_t, kEndKinds> firstSeen{};
    firstSeen.fill(SIZE_MAX);
    auto lineBreak = [&](LineEndKind kind, size_t at) {
        ++counts[kind];
        if (firstSeen[kind] == SIZE_MAX)
            firstSeen[kind] = at;
        text.push_back('\n');
    };
    for (size_t i = 0; i < end; ++i) {
        const uint8_t c = payload[i];
        // CR LF is tested before a lone CR, so the pair counts as one break and its LF is skipped.
        if (c == '\r' && i + 1 < end && payload[i + 1] == '\n') {
            lineBreak(kEndCrLf, i);
            ++i;
        } else if (c == '\r') {
            lineBreak(kEndCr, i);
        } else if (c == '\n') {
            lineBreak(kEndLf, i);
        } else if (c == 0) {
            // A NUL inside the text ends a line just as CR does, so empty strings keep their
            // place.
            lineBreak(kEndNul, i);
        } else {
            text.push_back(char(c));
        }
    }
    // The most used line end wins; on a tie the one that came first.
    int best = -1;
    // For example, "a\rb\nc\n" counts one CR and two LFs, so LF wins; with one of each, the one
    // seen first wins. A payload with no line end keeps the default CR.
    for (int kind = 0; kind < kEndKinds; ++kind) {
        if (counts[kind] == 0)
            continue;
        if (best < 0 || counts[kind] > counts[best] ||
            (counts[kind] == counts[best] && firstSeen[kind] < firstSeen[best]))
            best = kind;
    }
    if (best == kEndNul)
        layout.lineEnd.assign(1, '\0');
    else if (best >= 0)
        layout.lineEnd = kLineEndBytes[best];
    layout.shown = text;
    return text;
}

std::vector<uint8_t> payloadFromText(const std::string& text, const TextLayout& layout) {
    // An empty original always takes the rebuild path, even for unchanged text.
    if (text == layout.shown && !layout.original.empty())
        return layout.original;
    std::vector<uint8_t> payload;
    payload.reserve(text.size() + layout.trailingNuls.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A typed or pasted CR LF becomes one line end, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            payload.insert(payload.end(), layout.lineEnd.begin(), layout.lineEnd.end());
        } else {
            payload.push_back(uint8_t(c));
        }
    }
    // The trailing NULs go after all of the text, so an edit never moves them.
    payload.insert(payload.end(), layout.trailingNuls.begin(), layout.trailingNuls.end());
    return payload;
}

std::string textAsReadBack(const std::string& text, const TextLayout& layout) {
    if (text == layout.shown && !layout.original.empty())
        return layout.shown;
    // With NUL line ends, a reload treats NULs at the end as trailing padding, so the line breaks
    // at the end of the text vanish.
    const bool nulEnds = layout.lineEnd.size() == 1 && layout.lineEnd[0] == '\0';
    std::string out;
    out.reserve(text.size());
    size_t keep = 0; // the length up to the last character not written as a NUL byte
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.push_back('\n');
            if (!nulEnds)
                keep = out.size();
        } else if (c == '\0') {
            // A NUL typed into the text is written as a byte and reads back as a break; it never
            // advances keep, so at the end it is dropped.
            out.push_back('\n');
        } else {
            out.push_back(c);
            keep = out.size();
        }
    }
    // For example, with NUL line ends, "a\nb\n" has keep 3 and reads back as "a\nb".
    out.resize(keep);
    return out;
}

namespace {

// Up to 24 characters of text from at, quoted, with line breaks shown as \n.
std::string excerpt(const std::string& text, size_t at) {
    if (at >= text.size())
        return "the end of the text";
    std::string out = "'";
    // Stops after 24 characters; an LF is shown as the two characters \n so that the message stays
    // on one line.
    for (size_t i = at; i < text.size() && i < at + 24; ++i)
        out += text[i] == '\n' ? std::string("\\n") : std::string(1, text[i]);
    return out + "'";
}

} // namespace

std::string textDifference(const std::string& meant, const std::string& readBack) {
    if (meant == readBack)
        return {};
    size_t at = 0;
    // If one text is a prefix of the other, at becomes the shorter length, and the excerpt of the
    // shorter text says "the end of the text".
    while (at < meant.size() && at < readBack.size() && meant[at] == readBack[at])
        ++at;
    size_t line = 1, lineStart = 0;
    // Line and character are 1-based and counted over the characters of meant before at.
    for (size_t i = 0; i < at; ++i)
        if (meant[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return "line " + std::to_string(line) + ", character " + std::to_string(at - lineStart + 1) +
           ": " + excerpt(meant, at) + " read back as " + excerpt(readBack, at);
}

} // namespace kel
