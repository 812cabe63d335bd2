#ifndef MORVANE_TEST_CAPTURE_H
#define MORVANE_TEST_CAPTURE_H

#include <functional>
#include <string>

// What a piece of code wrote to standard output and standard error.
struct Captured {
    std::string out;
    std::string err;
};

// Runs body with file descriptors 1 and 2 redirected to temporary files and
// returns everything written to them, stdio buffers included.
Captured CaptureOutput(const std::function<void()>& body);

// Writes text to a fresh file in the test's scratch directory and returns
// its path. Files live until the process ends; the folder goes with it.
std::string WriteTempFile(const std::string& name, const std::string& text);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

#endif
