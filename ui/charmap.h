// The character map lives in base/ (kel-tool converts names with it too); this header
// keeps the toolkit's older include working.
#pragma once

#include "base/charmap.h"
