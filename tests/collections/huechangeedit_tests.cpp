/*
 * Exercises the hue-change editing helpers of a Collection. It covers list operations (add,
 * duplicate, rename, move, delete) with the old-to-new index maps they return, and setters that
 * report whether a field really changed. It also checks the mapping between 0–360 bar positions
 * and 16-bit stored hues, and marker drags that keep the median inside a start–end range that may
 * wrap through 0. Finally it checks the preview palette that enabled hue changes produce, applied
 * in list order. Each test builds its own Collection or HueChange, so no state is shared between
 * tests.
 */
#include <gtest/gtest.h>

#include "collections/huechange.h"
#include "collections/huechangeedit.h"

namespace kel {
namespace {

TEST(HueChangeList, NewDuplicateRenameDeleteMove) {
    Collection c;
    // The first hue change of an empty collection lands at index 0; the lines after it pin down
    // the default range and switch values that a new entry starts with.
    ASSERT_EQ(addNewHueChange(c), 0);
    const HueChange& fresh = *c.hueChanges[0];
    EXPECT_EQ(fresh.nameString(), "New Hue Change");
    EXPECT_EQ(fresh.startHue, 21846);
    EXPECT_EQ(fresh.endHue, 43691);
    EXPECT_EQ(fresh.medianHue, 32769);
    EXPECT_EQ(fresh.tail[0], 0);
    // A 61-character name is chosen so that the duplicate's " c" suffix brings it to 63
    // characters, the longest name kept according to the renames below.
    HueChange& team = *c.hueChanges[addNewHueChange(c)];
    EXPECT_TRUE(renameHueChange(team, std::string(61, 't')));
    team.replacement[1] = 200 * 256;
    team.tail[7] = 9;
    // A duplicate is appended after the last entry, not inserted next to its source, and carries
    // the replacement and tail fields along with the name.
    ASSERT_EQ(duplicateHueChange(c, 1), 2) << "appended";
    const HueChange& copy = *c.hueChanges[2];
    EXPECT_EQ(copy.nameString(), std::string(61, 't') + " c");
    EXPECT_EQ(copy.replacement[1], 200 * 256);
    EXPECT_EQ(copy.tail[7], 9);
    // With three entries, index 3 is past the end, so duplication is refused with -1 instead of an
    // index.
    EXPECT_EQ(duplicateHueChange(c, 3), -1);
    // The rows run in order on the same entry: renaming to the current name reports no change, a
    // 64-character name is cut to 63, and an embedded NUL ends the stored name at "a".
    struct Rename {
        std::string name, stored;
        bool changed;
    } renames[] = {{"red", "red", true},
                   {"red", "red", false},
                   {std::string(64, 'r'), std::string(63, 'r'), true},
                   {std::string("a\0b", 3), "a", true}};
    for (const Rename& r : renames) {
        EXPECT_EQ(renameHueChange(team, r.name), r.changed) << r.stored;
        EXPECT_EQ(team.nameString(), r.stored);
    }
    // The map gives each old index its new place: moving entry 0 to position 3 (one past the last)
    // sends it to 2 and shifts old entries 1 and 2 down to 0 and 1.
    EXPECT_EQ(moveHueChangeTo(c, 0, 3), (IndexMap{2, 0, 1}));
    // Moving an entry onto its own position changes nothing and returns an empty map.
    EXPECT_TRUE(moveHueChangeTo(c, 1, 1).empty());
    // After the move the order is team, its copy, fresh; removing positions 0 and 2 leaves only
    // the copy, so its old index 1 maps to 0 and the removed ones to -1.
    EXPECT_EQ(deleteHueChanges(c, {0, 2}), (IndexMap{-1, 0, -1}));
    ASSERT_EQ(c.hueChangeCount(), 1);
    EXPECT_EQ(c.hueChanges[0]->nameString(), std::string(61, 't') + " c");
    EXPECT_EQ(hueChangeOpenMessage(*c.hueChanges[0]),
              "The hue change \"" + std::string(61, 't') +
                  " c\" is currently open. Please close it before deleting.");
    // The question switches to the plural for any count above one.
    EXPECT_EQ(deleteHueChangesQuestion(1),
              "Are you sure you want to remove the selected hue change?");
    EXPECT_EQ(deleteHueChangesQuestion(3),
              "Are you sure you want to remove the selected hue changes?");
}

TEST(HueChangeFields, SettersReportOnlyRealChanges) {
    HueChange h;
    // Each row sets the stored value, asks for a percent and checks the result. A percent that the
    // stored value already shows is not stored again, and the shown percent is rounded down (32700
    // shows 49, not 50). Out-of-range percents are clamped, so 150 acts as 100 and -3 as 0. 50%
    // stores 32768, 100% stores 65535, and 0% stores 1 rather than 0.
    struct Saturation {
        uint16_t stored;
        int percent;
        bool changed;
        uint16_t after;
    } saturations[] = {
        {0, 0, false, 0}, // shows 0% already
        {1, 0, false, 1},          {1, 50, true, 32768},
        {32700, 49, false, 32700}, // shows 49% already: left as it is
        {32700, 100, true, 65535}, {65535, 150, false, 65535},
        {65535, -3, true, 1}, // 0% stores 1: grey colours are never affected
    };
    for (const Saturation& k : saturations) {
        h.minSaturation = k.stored;
        EXPECT_EQ(setMinSaturationPercent(h, k.percent), k.changed) << k.stored << " " << k.percent;
        EXPECT_EQ(h.minSaturation, k.after);
    }
    // Setting the same value again reports no change, and 3 is refused outright, leaving useAs at
    // 2.
    EXPECT_TRUE(setUseAs(h, 2));
    EXPECT_FALSE(setUseAs(h, 2));
    EXPECT_FALSE(setUseAs(h, 3));
    EXPECT_EQ(h.useAs, 2);
    // The reversed switch lives in the low bit of replacement[3]; the high bit set here must
    // survive both setting and clearing it.
    h.replacement[3] = 0x8000; // other option bits are kept
    EXPECT_TRUE(setReversed(h, true));
    EXPECT_FALSE(setReversed(h, true));
    EXPECT_EQ(h.replacement[3], 0x8001);
    EXPECT_TRUE(isReversed(h));
    EXPECT_TRUE(setReversed(h, false));
    EXPECT_EQ(h.replacement[3], 0x8000);
    // The replacement switch is kept in tail[0], which the next check reads as 1 once the switch
    // is on.
    EXPECT_TRUE(setReplacementEnabled(h, true));
    EXPECT_FALSE(setReplacementEnabled(h, true));
    EXPECT_EQ(h.tail[0], 1);
    EXPECT_TRUE(setReplacementEnabled(h, false));
    EXPECT_FALSE(replacementEnabled(h));
    // Each 8-bit channel is stored as its value times 256, so red 255 becomes 65280 and green 1
    // becomes 256; reading it back yields the same bytes.
    EXPECT_TRUE(setReplacementColour(h, 255, 1, 0));
    EXPECT_FALSE(setReplacementColour(h, 255, 1, 0));
    EXPECT_EQ(h.replacement[0], 65280);
    EXPECT_EQ(h.replacement[1], 256);
    uint8_t r, g, b;
    replacementColour(h, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(b, 0);
}

// Bar positions are clamped to 0..360 and scaled to 0..65535 with rounding to the nearest hue. For
// example, 1 gives 182 (65535/360 ≈ 182.04) and 359 gives 65353. Converting back yields the
// clamped position, so -20 shows at 0 and 500 shows at 360.
TEST(HueChangeBar, PositionsAndStoredHues) {
    struct Case {
        int x;
        uint16_t hue;
        int shownAt;
    } cases[] = {{-20, 0, 0},       {0, 0, 0},         {1, 182, 1},       {90, 16384, 90},
                 {180, 32768, 180}, {359, 65353, 359}, {360, 65535, 360}, {500, 65535, 360}};
    for (const Case& k : cases) {
        EXPECT_EQ(hueFromBarX(k.x), k.hue) << k.x;
        EXPECT_EQ(barXFromHue(k.hue), k.shownAt) << k.x;
    }
}

// A range whose start lies above its end wraps through 0. Dragging start or end past the median
// pulls the median along, and so does leaving it in the gap outside the range. A median drag is
// clamped to the nearer end, except that a drop in the gap of a wrapping range is ignored and
// reports no change.
TEST(HueChangeBar, MarkerDragsKeepTheMedianInTheRange) {
    struct Case {
        const char* name;
        uint16_t start, end, median;
        HueMarker marker;
        int x;
        int startAfter, endAfter, medianAfter; // in bar positions (degrees)
        bool changed;
    } cases[] = {
        {"start inside", 0, 180, 90, HueMarker::Start, 30, 30, 180, 90, true},
        {"start past the median", 0, 180, 90, HueMarker::Start, 120, 120, 180, 120, true},
        {"end below the median", 0, 180, 90, HueMarker::End, 60, 0, 60, 60, true},
        {"end to 360", 0, 180, 90, HueMarker::End, 360, 0, 360, 90, true},
        {"start wraps, median still in", 90, 180, 150, HueMarker::Start, 300, 300, 180, 150, true},
        {"start below the median", 90, 180, 170, HueMarker::Start, 160, 160, 180, 170, true},
        {"end leaves the median in the gap", 300, 60, 20, HueMarker::End, 10, 300, 10, 10, true},
        {"start leaves the median in the gap", 300, 60, 330, HueMarker::Start, 340, 340, 60, 340,
         true},
        {"end of a wrapping range", 300, 60, 330, HueMarker::End, 10, 300, 10, 330, true},
        {"median clamped low", 60, 180, 120, HueMarker::Median, 10, 60, 180, 60, true},
        {"median clamped high", 60, 180, 120, HueMarker::Median, 300, 60, 180, 180, true},
        {"median in the gap ignored", 300, 60, 330, HueMarker::Median, 200, 300, 60, 330, false},
        {"median across 0", 300, 60, 330, HueMarker::Median, 20, 300, 60, 20, true},
        {"same place", 60, 180, 120, HueMarker::Median, 120, 60, 180, 120, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HueChange h;
        // Positions are stored as hues and compared back as bar positions, so the cases can be
        // written in degrees.
        h.startHue = hueFromBarX(k.start);
        h.endHue = hueFromBarX(k.end);
        h.medianHue = hueFromBarX(k.median);
        EXPECT_EQ(dragHueMarker(h, k.marker, k.x), k.changed);
        EXPECT_EQ(barXFromHue(h.startHue), k.startAfter);
        EXPECT_EQ(barXFromHue(h.endHue), k.endAfter);
        EXPECT_EQ(barXFromHue(h.medianHue), k.medianAfter);
    }
}

// A palette of every hue at full and at low saturation, greys, and the 8-bit colours
// whose hues lie nearest the end of the turn.
void makeColourful(Collection& c) {
    // Entries 0 and 1 are black and white, and 2 to 7 are greys from 60 to 210. Entries 8 to 252
    // step the hue by 264 per entry; odd entries are at full saturation and even ones at
    // saturation 3000.
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = &c.palette[size_t(i) * 3];
        if (i < 2) {
            e[0] = e[1] = e[2] = uint8_t(i * 255); // black and white
        } else if (i < 8) {
            e[0] = e[1] = e[2] = uint8_t(i * 30); // greys
        } else {
            const Rgb16 rgb =
                hsvToRgb({uint16_t((i - 8) * 264), uint16_t(i % 2 ? 65535 : 3000), 65535, 0});
            e[0] = uint8_t(rgb.red >> 8);
            e[1] = uint8_t(rgb.green >> 8);
            e[2] = uint8_t(rgb.blue >> 8);
        }
    }
    // These three colours overwrite entries 253 to 255.
    const uint8_t nearTheEnd[][3] = {{255, 0, 1}, {1, 0, 1}, {255, 254, 255}};
    for (int k = 0; k < 3; ++k)
        std::copy_n(nearTheEnd[k], 3, &c.palette[size_t(253 + k) * 3]);
}

// With the range set to the whole turn, every hue is inside it, so only the saturation threshold
// decides which entries are affected.
TEST(HueChangePreview, ZeroTo360ChangesEveryColourAboveTheMinimum) {
    Collection c;
    makeColourful(c);
    HueChange& h = *c.hueChanges[size_t(addNewHueChange(c))];
    dragHueMarker(h, HueMarker::Start, 0);
    dragHueMarker(h, HueMarker::End, 360);
    ASSERT_EQ(h.endHue, 65535);
    // 10% stores 6554 (6553.5 rounded up), which is above the even entries' saturation of 3000, so
    // those entries stay unaffected.
    setMinSaturationPercent(h, 10); // 6554: the low-saturation entries stay
    setReplacementColour(h, 0, 0, 255);
    // A hue change with its switch off contributes nothing, so the preview equals the base palette
    // exactly.
    EXPECT_EQ(previewPalette(c), c.palette) << "the switch is off";
    setReplacementEnabled(h, true);
    const auto preview = previewPalette(c);
    computeAffectedMask(c, h);
    int changed = 0, affected = 0;
    for (int i = 0; i < 256; ++i) {
        const Hsv hsv = rgbToHsv({uint16_t(c.palette[size_t(i) * 3] * 256),
                                  uint16_t(c.palette[size_t(i) * 3 + 1] * 256),
                                  uint16_t(c.palette[size_t(i) * 3 + 2] * 256), 0});
        // An entry is affected only when its saturation is strictly above the minimum; greys have
        // saturation 0 and never qualify.
        const bool above = hsv.s > h.minSaturation;
        // The mask holds one bit per palette entry: entry i is bit i % 8 of byte i / 8.
        const bool inMask = h.mask[i / 8] & (1 << (i % 8));
        EXPECT_EQ(inMask, above) << i << " hue " << hsv.h;
        affected += inMask;
        // The replacement is pure blue: every affected colour turns blue-ish with its
        // own hue offset from the median; unaffected colours stay exactly as they were.
        const bool same = std::equal(&preview[size_t(i) * 3], &preview[size_t(i) * 3 + 3],
                                     &c.palette[size_t(i) * 3]);
        if (!above) {
            EXPECT_TRUE(same) << i;
        }
        changed += !same;
    }
    // The odd entries from 9 to 251, 122 of them, are at full saturation, which alone is enough to
    // pass 120.
    EXPECT_GT(affected, 120);
    EXPECT_GE(changed, affected - 2) << "a colour may land on itself by rounding";
    EXPECT_TRUE(h.mask[253 / 8] & (1 << (253 % 8))) << "hue 65493, the largest of 8-bit colours";
}

// Changes run in list order. Each one decides which entries it takes from the base palette's hues,
// but it recolours whatever the earlier changes produced for those entries.
TEST(HueChangePreview, LaterChangesWorkOnEarlierResultsAndRangesOnTheBase) {
    Collection c;
    const uint8_t colours[][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100}};
    for (int i = 0; i < 4; ++i)
        std::copy_n(colours[i], 3, &c.palette[size_t(10 + i) * 3]);
    // Reds -> greens (replacement green, median at red).
    HueChange& first = *c.hueChanges[size_t(addNewHueChange(c))];
    // Start above end makes the range wrap through 0, so it takes in pure red, whose hue is 0.
    first.startHue = 60000;
    first.endHue = 5000;
    first.medianHue = 0;
    first.minSaturation = 1000;
    setReplacementColour(first, 0, 255, 0);
    setReplacementEnabled(first, true);
    // Greens -> blues: applies to the base greens only, not to the reds made green.
    HueChange& second = *c.hueChanges[size_t(addNewHueChange(c))];
    second.startHue = hueFromBarX(100);
    second.endHue = hueFromBarX(140);
    second.medianHue = hueFromBarX(120);
    second.minSaturation = 1000;
    setReplacementColour(second, 0, 0, 255);
    setReplacementEnabled(second, true);
    auto entry = [](const std::array<uint8_t, 768>& p, int i) {
        return std::array<int, 3>{p[size_t(i) * 3], p[size_t(i) * 3 + 1], p[size_t(i) * 3 + 2]};
    };
    auto preview = previewPalette(c);
    // Base 200 comes back as 199 after the round trip through 16-bit HSV and the replacement.
    EXPECT_EQ(entry(preview, 10), (std::array<int, 3>{0, 199, 0})) << "red became green";
    EXPECT_EQ(entry(preview, 11), (std::array<int, 3>{0, 0, 199})) << "green became blue";
    EXPECT_EQ(entry(preview, 12), (std::array<int, 3>{0, 0, 200}));
    EXPECT_EQ(entry(preview, 13), (std::array<int, 3>{100, 100, 100}));
    // The first range now also takes in the base green, so the second works on its result.
    first.endHue = hueFromBarX(130);
    preview = previewPalette(c);
    EXPECT_EQ(entry(preview, 11)[2], 0) << "the second turned the first's result";
    // Reversed: the hue offset from the median is turned around.
    first.endHue = 5000;
    first.medianHue = hueFromBarX(10);
    setReversed(first, false);
    const auto forward = entry(previewPalette(c), 10);
    setReversed(first, true);
    const auto reversed = entry(previewPalette(c), 10);
    EXPECT_NE(forward, reversed);
    // Red lies 10 degrees below the median: green turned toward yellow, reversed toward
    // cyan.
    EXPECT_GT(forward[0], forward[2]);
    EXPECT_GT(reversed[2], reversed[0]);
}

} // namespace
} // namespace kel
