#ifndef MORVANE_TEST_VERBOSITY_H
#define MORVANE_TEST_VERBOSITY_H

#include <morvane/gds_globals.h>

// Sets verbose_output for the life of the object and restores it afterwards.
class Verbosity {
public:
    explicit Verbosity(int level) : saved_(verbose_output) { verbose_output = level; }
    ~Verbosity() { verbose_output = saved_; }
    Verbosity(const Verbosity&) = delete;
    Verbosity& operator=(const Verbosity&) = delete;

private:
    int saved_;
};

#endif
