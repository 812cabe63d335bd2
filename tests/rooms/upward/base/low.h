#include "base/other.h"
#include "scene/high.h"
