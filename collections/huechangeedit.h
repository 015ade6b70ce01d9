// What the "Hue Changes" page and the hue change window do to a collection, as data
// operations without a window: the list commands (new, duplicate, rename, delete, move),
// the fields of a hue change, and the hue bar's markers. Each setter returns true only
// when the stored value changed, which is when the window reports a change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collections/bitmapedit.h"
#include "collections/collection.h"

namespace kel {

// Null when out of range.
HueChange* hueChangeAt(const Collection& collection, int index);

// "New Hue Change": appends one with the defaults (start 21846, end 43691, median 32769).
// Returns its index.
int addNewHueChange(Collection& collection);
// "Duplicate": appends a copy of the record named "<name> copy" (63 characters at most).
// The new index, or -1 when there is no such hue change.
int duplicateHueChange(Collection& collection, int index);
// Stores the name cut at a NUL and at 63 characters; true when it changed.
bool renameHueChange(HueChange& hueChange, const std::string& name);
// Removes the hue changes at the given indexes; old index -> new index (-1 for removed).
IndexMap deleteHueChanges(Collection& collection, const std::vector<int>& indexes);
// Moves the hue change at from to the position of the one at target (after the last when
// target is the count). Empty when nothing moved.
IndexMap moveHueChangeTo(Collection& collection, int from, int target);
std::string hueChangeOpenMessage(const HueChange& hueChange);
std::string deleteHueChangesQuestion(int count);

// "Min % Saturation:": stores minSaturationFromPercent(percent) only when the percentage
// shown differs from the one the stored value shows. The field takes 0 to
// kMaxSaturationPercent and refuses more (a larger value would be stored as 100).
constexpr int kMaxSaturationPercent = 100;
bool setMinSaturationPercent(HueChange& hueChange, int percent);

// The hue bar: 360 pixels, one per degree. x (clamped to 0 ... 360) is a hue of x degrees;
// 360 degrees is stored as 65535, so that a range from 0 to 360 takes in every hue.
uint16_t hueFromBarX(int x);
// Where a stored hue stands on the bar: hue x 360 / 65536 rounded, so hueFromBarX(x)
// stands at x and 65535 at 360.
int barXFromHue(uint16_t hue);

enum class HueMarker { Start, Median, End };
// Dragging a marker to x. Start and end: the hue is stored, then the median kept in the
// range: clamped into [start, end] when start <= end; for a range that wraps (start >
// end), a median strictly between end and start moves onto the marker just dragged.
// Median: clamped into [start, end] when start <= end; for a wrapping range a place
// strictly between end and start is ignored. True when anything stored changed.
bool dragHueMarker(HueChange& hueChange, HueMarker marker, int x);

// "Use As:": 0 none, 1 primary colour, 2 secondary colour (other values are refused).
bool setUseAs(HueChange& hueChange, int useAs);
// "Reversed Hue Change": option bit 0 of the replacement colour.
bool setReversed(HueChange& hueChange, bool reversed);
bool isReversed(const HueChange& hueChange);
// "Replacement Color:": the replacement switch (byte 120): 1 on, 0 off.
bool setReplacementEnabled(HueChange& hueChange, bool on);
bool replacementEnabled(const HueChange& hueChange);
// The swatch: 8-bit red, green and blue stored as value x 256.
bool setReplacementColour(HueChange& hueChange, uint8_t red, uint8_t green, uint8_t blue);
void replacementColour(const HueChange& hueChange, uint8_t& red, uint8_t& green, uint8_t& blue);

} // namespace kel
