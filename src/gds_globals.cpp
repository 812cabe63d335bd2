/*
 * Gates standard-output messages by a global level, which starts at 0 and so drops levels 1 and
 * up.
 */
#include "gds_globals.h"

#include <cstdarg>
#include <cstdio>

int verbose_output = 0;

void v_printf(int level, const char* format, ...) {
    if (verbose_output < level) return;
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}
