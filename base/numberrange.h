// The one wording of a number refused because it lies outside what a field allows, so that
// every window and kel-tool name the field and its range alike:
// "\"Min % Saturation:\" must be a number from 0 to 100."
#pragma once

#include <cstdint>
#include <string>

namespace kel {

// label: the field's label as the window shows it.
inline std::string numberRangeMessage(const std::string& label, int64_t low, int64_t high) {
    return "\"" + label + "\" must be a number from " + std::to_string(low) + " to " +
           std::to_string(high) + ".";
}

} // namespace kel
