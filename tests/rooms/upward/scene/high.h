#include <vector>

#include "base/low.h"
