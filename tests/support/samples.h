#ifndef MORVANE_TEST_SAMPLES_H
#define MORVANE_TEST_SAMPLES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Every .gds file of the corpus (MORVANE_CORPUS_DIR), in name order; none
// when the corpus is absent.
std::vector<std::string> CorpusLayouts();

// The layouts that damage tests work on: every corpus file of at most
// largestBytes, in name order (none when the corpus is absent), then the
// project's example.
std::vector<std::string> SampleLayouts(
    uintmax_t largestBytes = std::numeric_limits<uintmax_t>::max());

// The inputs kept for one fuzz harness under
// tests/data/fuzz-regressions/<harness>/ (stream, process, config,
// convert), in name order.
std::vector<std::string> FuzzRegressions(const std::string& harness);

// FNV-1a of a file name: each file gets the same damage on every platform.
uint32_t NameSeed(const std::string& name);

// A test name made of the layout's file stem, letters, digits and
// underscores only.
std::string SampleName(const std::string& path);
std::string SampleTestName(const ::testing::TestParamInfo<std::string>& info);

#endif
