#ifndef MORVANE_BENCH_SEEDED_RANDOM_H
#define MORVANE_BENCH_SEEDED_RANDOM_H

#include <cstdint>

// splitmix64: the same numbers on every platform, so a seed names one layout.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    // A whole number from low to high, both included.
    int32_t Between(int32_t low, int32_t high) {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return low + static_cast<int32_t>(z % static_cast<uint64_t>(high - low + 1));
    }

private:
    uint64_t state_;
};

#endif
