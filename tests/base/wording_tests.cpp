// Counts and failure texts as the user reads them.
#include "base/percentcode.h"
#include "base/wording.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(Wording, CountsTakeTheWordForOneOrForSeveral) {
    EXPECT_EQ(countText(0, "file", "files"), "0 files");
    EXPECT_EQ(countText(1, "file", "files"), "1 file");
    EXPECT_EQ(countText(2, "file", "files"), "2 files");
    EXPECT_EQ(countText(1, "bitmap was", "bitmaps were"), "1 bitmap was");
}

TEST(Wording, AReasonIsNamedOnce) {
    EXPECT_EQ(namedReason("credits", "truncated sound"), "'credits': truncated sound");
    EXPECT_EQ(namedReason("credits", "'credits': truncated sound"), "'credits': truncated sound");
    // Another file's name is not this one's.
    EXPECT_EQ(namedReason("credits", "'credit': x"), "'credits': 'credit': x");
    EXPECT_EQ(unnamedReason("a.png", "'a.png': The PNG file is truncated."),
              "The PNG file is truncated.");
    EXPECT_EQ(unnamedReason("a.png", "The PNG file is truncated."), "The PNG file is truncated.");
}

TEST(Wording, FailuresSayWhatThenWhyNamingTheFileOnce) {
    struct Case {
        const char *what, *name, *reason, *expected;
    } cases[] = {
        // The reader's own line (as logged) follows the program's sentence.
        {"The tag could not be loaded.", "credits", "truncated sound: 3 blocks",
         "The tag could not be loaded.\n'credits': truncated sound: 3 blocks"},
        // A reason that names the file already is not named twice.
        {"The tag could not be loaded.", "credits", "'credits': truncated sound: 3 blocks",
         "The tag could not be loaded.\n'credits': truncated sound: 3 blocks"},
        // A sentence that names the file: the reason follows without the name.
        {"'a.png': An error occurred while reading the image data.", "a.png",
         "'a.png': The PNG file is truncated.",
         "'a.png': An error occurred while reading the image data.\nThe PNG file is truncated."},
        // The same words twice are said once.
        {"'a.png': The file is not of the right format.", "a.png",
         "'a.png': The file is not of the right format.",
         "'a.png': The file is not of the right format."},
        // No reason known: the sentence, named.
        {"The tag could not be loaded.", "credits", "", "'credits': The tag could not be loaded."},
        // Nothing to name (the clipboard is not a file).
        {"Detail texture could not be created.", "", "The clipboard holds no image.",
         "Detail texture could not be created.\nThe clipboard holds no image."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText(c.what, c.name, c.reason), c.expected) << c.what << " / " << c.reason;
}

// %HH escapes: what is encoded decodes to every byte again; a '%' without two hex digits
// fails a strict decode and stays as it is in a lenient one.
TEST(PercentCode, EncodedBytesComeBackAndBrokenEscapesAreTold) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    const std::string encoded =
        percentEncode(all, [](unsigned char c) { return c < 0x20 || c == '%' || c >= 0x7f; });
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_NE(encoded.find("%25"), std::string::npos);
    std::string decoded;
    ASSERT_TRUE(percentDecode(encoded, decoded, true));
    EXPECT_EQ(decoded, all);
    ASSERT_TRUE(percentDecode("a%2fb%2F", decoded, true));
    EXPECT_EQ(decoded, "a/b/");
    for (const char* broken : {"%", "a%4", "%4g", "%zz1"}) {
        EXPECT_FALSE(percentDecode(broken, decoded, true)) << broken;
        EXPECT_TRUE(percentDecode(broken, decoded, false));
        EXPECT_EQ(decoded, broken);
    }
}

} // namespace
} // namespace kel
