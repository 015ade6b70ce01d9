/*
 * Carries out the hue change list commands and field edits on a collection without any window.
 * Deleting and moving return an IndexMap from old to new positions: record pointers are
 * snapshotted before the edit and each is looked up again afterwards. Every field setter compares
 * before it writes, so its result says whether anything stored changed.
 */
#include "collections/huechangeedit.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "collections/huechange.h"

namespace kel {

HueChange* hueChangeAt(const Collection& collection, int index) {
    return index >= 0 && index < collection.hueChangeCount()
               ? collection.hueChanges[size_t(index)].get()
               : nullptr;
}

int addNewHueChange(Collection& collection) {
    collection.newHueChange("New Hue Change");
    return collection.hueChangeCount() - 1;
}

int duplicateHueChange(Collection& collection, int index) {
    const HueChange* source = hueChangeAt(collection, index);
    if (!source)
        return -1;
    // The copy takes every field, mask and replacement included, then is renamed and appended at
    // the end.
    auto copy = std::make_unique<HueChange>(*source);
    copy->setName(source->nameString() + " copy");
    collection.hueChanges.push_back(std::move(copy));
    return collection.hueChangeCount() - 1;
}

bool renameHueChange(HueChange& hueChange, const std::string& name) {
    // strnlen stops at the first embedded NUL, so "abc\0def" is stored as "abc"; an unchanged
    // result returns false.
    const std::string stored =
        name.substr(0, std::min(strnlen(name.c_str(), name.size()), kItemNameLength));
    if (stored == hueChange.nameString())
        return false;
    hueChange.setName(stored);
    return true;
}

namespace {

// Pointers, not indexes, so they still identify the records after others are removed or moved.
std::vector<const HueChange*> order(const Collection& collection) {
    std::vector<const HueChange*> out;
    for (const auto& hue : collection.hueChanges)
        out.push_back(hue.get());
    return out;
}

IndexMap mapSince(const std::vector<const HueChange*>& before, const Collection& collection) {
    IndexMap map(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i)
        map[i] = collection.indexOf(before[i]);
    return map;
}

} // namespace

IndexMap deleteHueChanges(Collection& collection, const std::vector<int>& indexes) {
    const auto before = order(collection);
    std::vector<HueChange*> doomed;
    // Resolved to pointers before any deletion, since removing one shifts the indexes of those
    // after it. Out-of-range indexes are dropped.
    for (int i : indexes)
        if (HueChange* hue = hueChangeAt(collection, i))
            doomed.push_back(hue);
    for (HueChange* hue : doomed)
        collection.deleteHueChange(hue);
    return mapSince(before, collection);
}

IndexMap moveHueChangeTo(Collection& collection, int from, int target) {
    HueChange* hue = hueChangeAt(collection, from);
    if (!hue || target < 0 || target > collection.hueChangeCount())
        return {};
    const auto before = order(collection);
    if (collection.moveHueChange(hue, target) < 0)
        return {};
    return mapSince(before, collection);
}

std::string hueChangeOpenMessage(const HueChange& hueChange) {
    return "The hue change \"" + hueChange.nameString() +
           "\" is currently open. Please close it before deleting.";
}

std::string deleteHueChangesQuestion(int count) {
    return std::string("Are you sure you want to remove the selected hue change") +
           (count == 1 ? "" : "s") + "?";
}

bool setMinSaturationPercent(HueChange& hueChange, int percent) {
    const uint16_t stored = minSaturationFromPercent(percent);
    // Compared as shown percentages, so a value from a file that shows the same percent is kept:
    // stored 32800 shows 50, and entering 50 (32768) returns false.
    if (percentFromMinSaturation(stored) == percentFromMinSaturation(hueChange.minSaturation))
        return false;
    hueChange.minSaturation = stored;
    return true;
}

uint16_t hueFromBarX(int x) {
    return hueFromDegrees(x);
}

// Rounded, so that every position x comes back as x from the hue it stores (and 65535,
// 360 degrees, stands at 360).
int barXFromHue(uint16_t hue) {
    // x = 1 stores 182, and (182 x 360 + 32768) / 65536 = 1.49 gives 1; 65535 gives 360.
    return int((uint32_t(hue) * 360 + 32768) / 65536);
}

// True when h lies strictly between end and start of a wrapping range: outside it.
static bool inWrapGap(uint16_t h, uint16_t start, uint16_t end) {
    return end < h && h < start;
}

bool dragHueMarker(HueChange& hueChange, HueMarker marker, int x) {
    const uint16_t hue = hueFromBarX(x);
    // A full copy, compared with memcmp at the end, so a change to any field, the median included,
    // counts.
    const HueChange before = hueChange;
    uint16_t& start = hueChange.startHue;
    uint16_t& end = hueChange.endHue;
    uint16_t& median = hueChange.medianHue;
    if (marker == HueMarker::Median) {
        // Wrapping example, start 60000 and end 5000: a median dragged to 30000 lies in the gap
        // between end and start and is ignored.
        if (start <= end)
            median = std::clamp(hue, start, end);
        else if (!inWrapGap(hue, start, end))
            median = hue;
    } else {
        (marker == HueMarker::Start ? start : end) = hue;
        if (start <= end)
            median = std::clamp(median, start, end);
        else if (inWrapGap(median, start, end))
            median = hue;
    }
    return std::memcmp(&before, &hueChange, sizeof before) != 0;
}

bool setUseAs(HueChange& hueChange, int useAs) {
    // Returns false both for a value outside 0 to 2 and for the value already stored.
    if (useAs < 0 || useAs > 2 || hueChange.useAs == useAs)
        return false;
    hueChange.useAs = uint16_t(useAs);
    return true;
}

bool isReversed(const HueChange& hueChange) {
    return hueChange.replacement[3] & 1;
}

bool setReversed(HueChange& hueChange, bool reversed) {
    if (isReversed(hueChange) == reversed)
        return false;
    // Only reached when bit 0 differs from the wanted state, so flipping it sets the wanted state.
    hueChange.replacement[3] ^= 1;
    return true;
}

bool replacementEnabled(const HueChange& hueChange) {
    return hueChange.tail[0] == 1;
}

bool setReplacementEnabled(HueChange& hueChange, bool on) {
    const uint8_t value = on ? 1 : 0;
    if (hueChange.tail[0] == value)
        return false;
    hueChange.tail[0] = value;
    return true;
}

bool setReplacementColour(HueChange& hueChange, uint8_t red, uint8_t green, uint8_t blue) {
    // An 8-bit 255 stores 65280; replacementColour shifts back by 8, so each 8-bit value
    // round-trips.
    const uint16_t wanted[3] = {uint16_t(red * 256), uint16_t(green * 256), uint16_t(blue * 256)};
    if (std::equal(wanted, wanted + 3, hueChange.replacement))
        return false;
    std::copy(wanted, wanted + 3, hueChange.replacement);
    return true;
}

void replacementColour(const HueChange& hueChange, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = uint8_t(hueChange.replacement[0] >> 8);
    green = uint8_t(hueChange.replacement[1] >> 8);
    blue = uint8_t(hueChange.replacement[2] >> 8);
}

} // namespace kel
