// The text of the text-like groups and the bytes they are stored as.
#include "tagstore/textconvert.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

// Copies each char as one byte, so a string built with an explicit length keeps its embedded NULs.
std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// One stored payload, the text textFromPayload should show for it, and the line end it should
// record in the layout.
struct Case {
    const char* what;
    std::string payload;
    std::string shown;
    // The separator expected in TextLayout.lineEnd; for NUL-separated payloads it is a
    // one-character string holding '\0'.
    std::string lineEnd;
    bool exactWithoutOriginal; // the conversion alone restores the bytes
};

// Payloads as the game and other tools store them. Strings with NULs are built with
// an explicit length.
const Case kCases[] = {
    {"game line ends", "Line one\rLine two\r", "Line one\nLine two\n", "\r", true},
    {"empty strings keep their place", "a\r\rb\r\r", "a\n\nb\n\n", "\r", true},
    {"CR LF", "a\r\nb\r\n", "a\nb\n", "\r\n", true},
    {"LF", "a\nb", "a\nb", "\n", true},
    {"NUL separated", std::string("a\0b\0", 4), "a\nb", std::string(1, '\0'), true},
    {"trailing NULs kept", std::string("x\ry\r\0\0", 6), "x\ny\n", "\r", true},
    {"no line end", "single", "single", "\r", true},
    {"Mac Roman bytes", "caf\x8e\r\xa5\r", "caf\x8e\n\xa5\n", "\r", true},
    {"mixed ends", std::string("a\r\n\0b", 5), "a\n\nb", "\r\n", false},
    {"LF CR is two ends", "a\n\rb", "a\n\nb", "\n", false},
    {"only NULs", std::string("\0\0", 2), "", "\r", true},
};

// Each case is read, checked, then written back; with the layout just read, even the mixed cases
// must give their bytes back exactly.
TEST(TextConvert, ShowsEveryLineAndRestoresTheBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TextLayout layout;
        const std::string shown = textFromPayload(bytes(c.payload), layout);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(layout.lineEnd, c.lineEnd);
        // An unchanged text is written back byte for byte.
        EXPECT_EQ(payloadFromText(shown, layout), bytes(c.payload));
        if (c.exactWithoutOriginal) {
            // Emptying original and giving a shown text that matches no case leaves only lineEnd
            // and the rest of the layout to rebuild the bytes.
            TextLayout converted = layout;
            converted.original.clear();
            converted.shown = "\x01never";
            EXPECT_EQ(payloadFromText(shown, converted), bytes(c.payload));
        }
    }
}

// Written text takes the line end the tag was read with: "a\rb\r" edited to "a\nb\nc\n" is written
// as "a\rb\rc\r".
TEST(TextConvert, EditedTextKeepsTheTagsConventions) {
    struct Edit {
        const char* what;
        std::string payload;
        std::string edited;
        std::string expected;
    } edits[] = {
        {"a line added", "a\rb\r", "a\nb\nc\n", "a\rb\rc\r"},
        {"CR LF kept", "a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
        {"NUL separators and end kept", std::string("a\0b\0", 4), "a\nb\nc",
         std::string("a\0b\0c\0", 6)},
        {"trailing NULs kept", std::string("x\r\0\0\0", 5), "x\ny\n",
         std::string("x\ry\r\0\0\0", 7)},
        {"pasted CR LF is one line end", "a\r", "a\r\nb\rc\n", "a\rb\rc\r"},
        {"a new tag ends lines with CR", "", "one\ntwo", "one\rtwo"},
        {"the game's line end wins over a stray one", "a\rb\rc\nd", "a\nb\n", "a\rb\r"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        TextLayout layout;
        // Only the layout matters here; the shown text is discarded because the edited text
        // replaces it.
        textFromPayload(bytes(e.payload), layout);
        EXPECT_EQ(payloadFromText(e.edited, layout), bytes(e.expected));
    }
}

TEST(TextConvert, UndoingAnEditRestoresTheOriginalBytes) {
    const std::string payload("a\r\n\0b", 5); // mixed: the conversion alone would change it
    TextLayout layout;
    const std::string shown = textFromPayload(bytes(payload), layout);
    // Appending and then removing a character gives text equal to shown in content but built anew,
    // so the mixed bytes must still come back.
    std::string text = shown + "x";
    text.pop_back();
    EXPECT_EQ(payloadFromText(text, layout), bytes(payload));
}

TEST(TextConvert, WhatASaveReadsBackAsIsTheTextItWasMadeFrom) {
    // For every payload and every edit of it, the text that reading the written payload
    // gives is what the read-back of a save compares with: textAsReadBack.
    const std::string edits[] = {"",           "new\n",  "x\r\ny\rz\n\n", std::string("a\0b", 3),
                                 "tail\n\n\n", "caf\x8e"};
    // Every case is paired with every edit, giving 11 × 6 = 66 round trips, including edits with
    // CR, CR LF and a NUL.
    for (const Case& c : kCases)
        for (const std::string& edit : edits) {
            SCOPED_TRACE(std::string(c.what) + " + '" + edit + "'");
            TextLayout layout;
            const std::string text = textFromPayload(bytes(c.payload), layout) + edit;
            TextLayout readLayout;
            // Write with the reader's layout, then read the result with a fresh layout, as a save
            // followed by a reopen would.
            const std::string back = textFromPayload(payloadFromText(text, layout), readLayout);
            EXPECT_EQ(textAsReadBack(text, layout), back);
            EXPECT_EQ(textDifference(textAsReadBack(text, layout), back), "");
        }
}

TEST(TextConvert, ADifferenceIsNamedByLineAndCharacter) {
    EXPECT_EQ(textDifference("one\ntwo\nthree", "one\ntwo\nthreE"),
              "line 3, character 5: 'e' read back as 'E'");
    EXPECT_EQ(textDifference("a\nb", "a\nb\nc"),
              "line 2, character 2: the end of the text read back as '\\nc'");
}

} // namespace
} // namespace kel
