/*
 * Turns a text payload into editor text whose line breaks are all '\n', and turns edited text back
 * into a payload. textFromPayload records in TextLayout the original bytes, the trailing zero
 * bytes, the line end used most and the text as shown. payloadFromText returns the original bytes
 * when the text is unchanged, and otherwise writes every break with that one line end and restores
 * the trailing zeros.
 */
#include "editors/textconvert.h"

#include <array>

namespace kel {

namespace {

// Line end kinds in the order they are first preferred on a tie.
enum LineEndKind { kEndCr, kEndCrLf, kEndLf, kEndNul, kEndKinds };

// There is no entry for kEndNul; a lone zero byte cannot be given as a C string, so it is assigned
// separately below.
const char* const kLineEndBytes[kEndKinds] = {"\r", "\r\n", "\n"};

} // namespace

std::string textFromPayload(const std::vector<uint8_t>& payload, TextLayout& layout) {
    layout = TextLayout();
    layout.original = payload;
    size_t end = payload.size();
    // Trailing zeros are set aside. For example, "ab\n\0\0" leaves end at 3 and 2 trailing NULs.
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
        // A CR LF pair counts once as kEndCrLf, and the loop skips its LF.
        if (c == '\r' && i + 1 < end && payload[i + 1] == '\n') {
            lineBreak(kEndCrLf, i);
            ++i;
        } else if (c == '\r') {
            lineBreak(kEndCr, i);
        } else if (c == '\n') {
            lineBreak(kEndLf, i);
        } else if (c == 0) {
            // A zero byte inside the text counts as a line break.
            lineBreak(kEndNul, i);
        } else {
            text.push_back(char(c));
        }
    }
    // The most used line end wins; on a tie the one that came first.
    int best = -1;
    for (int kind = 0; kind < kEndKinds; ++kind) {
        if (counts[kind] == 0)
            continue;
        // If one CR is at offset 2 and one LF at offset 5, both counts are 1 and CR wins because
        // it was seen first.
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
    // An unchanged text gives back the exact original bytes, mixed line ends included. An empty
    // original is always rebuilt.
    if (text == layout.shown && !layout.original.empty())
        return layout.original;
    std::vector<uint8_t> payload;
    payload.reserve(text.size() + layout.trailingNuls.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF typed into the text becomes one line end, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            payload.insert(payload.end(), layout.lineEnd.begin(), layout.lineEnd.end());
        } else {
            payload.push_back(uint8_t(c));
        }
    }
    payload.insert(payload.end(), layout.trailingNuls.begin(), layout.trailingNuls.end());
    return payload;
}

} // namespace kel
