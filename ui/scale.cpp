/*
 * Keeps the interface scale and the framebuffer's device size in file-level globals, and converts
 * between device pixels and units with them. chooseInterfaceScale parses the environment value,
 * then the preference, with parseScale, and falls back on the monitor's content scale.
 * deviceRowFromBottom reads whatever size setDeviceSize last stored.
 */
#include "ui/scale.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kel {

namespace {
int gScale = 1;
int32_t gDeviceWidth = 0, gDeviceHeight = 0;

// "1", "2" or "3" (surrounding blanks allowed): the scale, else 0; "auto" gives -1.
int parseScale(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    const std::string t = text.substr(a, b - a);
    if (t == "auto" || t == "Auto" || t == "AUTO")
        return -1;
    if (t.size() == 1 && t[0] >= '0' + kMinInterfaceScale && t[0] <= '0' + kMaxInterfaceScale)
        return t[0] - '0';
    return 0;
}
} // namespace

int interfaceScale() {
    return gScale;
}

void setInterfaceScale(int scale) {
    gScale = std::clamp(scale, kMinInterfaceScale, kMaxInterfaceScale);
}

void setDeviceSize(int32_t width, int32_t height) {
    gDeviceWidth = std::max(0, width);
    gDeviceHeight = std::max(0, height);
}
int32_t deviceWidth() {
    return gDeviceWidth;
}
int32_t deviceHeight() {
    return gDeviceHeight;
}

// floor rather than truncation makes negative positions round down as well: at scale 2, device -1
// gives unit -1, not 0.
int32_t unitsFromDevice(double device) {
    return int32_t(std::floor(device / gScale));
}

int32_t deviceFromUnits(int32_t units) {
    return units * gScale;
}

int32_t deviceRowFromBottom(int32_t y, int32_t windowHeight) {
    // The spare rows are the framebuffer's rows beyond whole units. For example, with height 1001,
    // windowHeight 500 and scale 2, spare is 1; y 500 gives row 1 and y 0 gives row 1001.
    const int32_t spare = std::max(0, gDeviceHeight - windowHeight * gScale);
    return (windowHeight - y) * gScale + spare;
}

int scaleFromMonitor(float monitorScale) {
    // A NaN fails the > 0 test. Otherwise 1.5 rounds to 2, and 0.4 rounds to 0, which is clamped
    // up to 1.
    if (!(monitorScale > 0) || !std::isfinite(monitorScale))
        return 1;
    return std::clamp(int(std::lround(monitorScale)), kMinInterfaceScale, kMaxInterfaceScale);
}

// An environment value of auto returns the monitor's scale at once and never reads the preference.
// An invalid environment value records an error and falls through to the preference, whose own
// error is written only if none was set.
int chooseInterfaceScale(const char* environment, const std::string& preference, float monitorScale,
                         std::string& error) {
    error.clear();
    if (environment && *environment) {
        const int s = parseScale(environment);
        if (s > 0)
            return s;
        if (s == 0)
            error = "KEL_SCALE '" + std::string(environment) +
                    "' is not 1, 2, 3 or auto; the scale is chosen without it.";
        else
            return scaleFromMonitor(monitorScale);
    }
    if (!preference.empty()) {
        const int s = parseScale(preference);
        if (s > 0)
            return s;
        if (s == 0 && error.empty())
            error = "The preference InterfaceScale '" + preference +
                    "' is not 1, 2, 3 or auto; the monitor's scale is used.";
    }
    return scaleFromMonitor(monitorScale);
}

} // namespace kel
