// Preferences file reader: any bytes must load without a crash.
#include <string>

#include "base/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::clearPreferences();
    kel::loadPreferencesFromText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
