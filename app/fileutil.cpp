#include "app/fileutil.h"
