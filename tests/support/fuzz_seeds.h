#ifndef MORVANE_TEST_FUZZ_SEEDS_H
#define MORVANE_TEST_FUZZ_SEEDS_H

// Small inputs that start the fuzzers off with every record type, element
// kind and text-file key in place. fuzz_seeds writes them into the seed
// corpus of a run; the fuzz regression test replays them.

#include <string>
#include <vector>

struct Seed {
    std::string name;   // file name in the seed corpus
    std::string bytes;  // the input
};

// GDSII streams, each well-formed: one element kind or hierarchy shape per
// seed, and one seed holding every record type that is only reported.
std::vector<Seed> StreamSeeds();

// Process description files: a full one, and one per error the reader
// reports, so that each error path is a short mutation away.
std::vector<Seed> ProcessSeeds();

// Scene configuration files, in the same spirit.
std::vector<Seed> ConfigSeeds();

#endif
