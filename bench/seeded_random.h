#ifndef MORVANE_BENCH_SEEDED_RANDOM_H
#define MORVANE_BENCH_SEEDED_RANDOM_H

#include <cstdint>

// splitmix64: small, fast and the same numbers on every platform, unlike
// the standard library's distributions, so a seed names one layout.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A whole number from low to high, both included; the modulo bias is
    // irrelevant here.
    int32_t Between(int32_t low, int32_t high) {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
        return static_cast<int32_t>(low + static_cast<int64_t>(Next() % span));
    }

    // True with the given chance in percent.
    bool Percent(int chance) { return Between(0, 99) < chance; }

    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

private:
    uint64_t state_;
};

#endif
