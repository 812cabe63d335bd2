// Writes the generated seeds into DIR/stream, DIR/process, DIR/config and
// DIR/oasis, where scripts/fuzz gathers the seed corpus of each harness.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "oasis_samples.h"

namespace {

bool WriteAll(const std::filesystem::path& dir, const std::vector<Seed>& seeds) {
    // Missing parents are created too, so DIR need not exist beforehand, and a folder already
    // there is no error.
    std::filesystem::create_directories(dir);
    for (const Seed& seed : seeds) {
        std::ofstream file(dir / seed.name, std::ios::binary);
        file << seed.bytes;
        // A file that did not open also fails the write, so this one test covers both.
        if (!file) return false;
    }
    return true;
}

// OASIS files of every record, plain and in a CBLOCK.
std::vector<Seed> OasisSeeds() {
    return {{"every-record.oas", oasis::EveryRecord(false)},
            {"every-record-cblock.oas", oasis::EveryRecord(true)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const bool written = WriteAll(dir / "stream", StreamSeeds()) &&
                         WriteAll(dir / "process", ProcessSeeds()) &&
                         WriteAll(dir / "config", ConfigSeeds()) &&
                         WriteAll(dir / "oasis", OasisSeeds());
    if (!written) {
        std::fprintf(stderr, "%s: cannot write seeds into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
