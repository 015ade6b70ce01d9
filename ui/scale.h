// The interface scale: how many device pixels (of the framebuffer) one unit of the
// toolkit's coordinates covers, 1, 2 or 3 in each direction. Every widget, metric, hit
// test and layout works in units; only the places where pixels meet OpenGL or the
// platform convert: the drawing set-up (viewport and scissor), the glyphs of the scaled
// font faces, the pointer and the window size as the platform reports them.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

constexpr int kMinInterfaceScale = 1;
constexpr int kMaxInterfaceScale = 3;

int interfaceScale();
// Sets the scale without touching the tree (before the root exists, and tests);
// changeInterfaceScale also lays the screen out again. Values outside 1..3 are clamped.
void setInterfaceScale(int scale);

// The framebuffer's size in device pixels, as the platform reports it.
void setDeviceSize(int32_t width, int32_t height);
int32_t deviceWidth();
int32_t deviceHeight();

// Device pixels to units (rounded down, so a pointer on the last device pixel of a unit
// still lies in that unit) and back.
int32_t unitsFromDevice(double device);
int32_t deviceFromUnits(int32_t units);
// The device row, counted from the bottom of the framebuffer as OpenGL counts, of the
// bottom edge y (units, from the top of a screen windowHeight units high). The rows the
// framebuffer has beyond whole units lie below the screen.
int32_t deviceRowFromBottom(int32_t y, int32_t windowHeight);

// The scale that a setting asks for: the environment variable's value when it is set
// (KEL_SCALE), else the preference's ("1", "2", "3" or "auto"), else the monitor's content
// scale rounded to the nearest whole number, 1 at least and 3 at most. A value that is
// none of these counts as not set, and why is written to error (empty when all was well).
int chooseInterfaceScale(const char* environment, const std::string& preference, float monitorScale,
                         std::string& error);
// The scale the monitor's content scale asks for.
int scaleFromMonitor(float monitorScale);

} // namespace kel
