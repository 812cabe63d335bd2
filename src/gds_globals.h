#ifndef MORVANE_GDS_GLOBALS_H
#define MORVANE_GDS_GLOBALS_H

// Verbosity of the library's standard-output messages: 0 silent, 1 notices
// and statistics, 2 and above the record-by-record trace. Set by the caller.
extern int verbose_output;

// Prints like vprintf to standard output when verbose_output >= level.
void v_printf(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#endif
