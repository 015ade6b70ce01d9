#include "app/prefs.h"
