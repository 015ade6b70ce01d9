#include "app/watcher.h"
