// Time of GDSParse::Parse on damaged streams against their size: records
// whose length field is 0, records one byte short of a whole number of
// values, and records whose data is skipped whole. Each kind is parsed at
// sizes from 4 096 to 1 048 576 records; the fitted complexity shows the
// parse time growing linearly with the stream, whatever the damage.
//
//   damaged_bench [benchmark flags]

#include <benchmark/benchmark.h>
#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>

#include <cstdio>
#include <string>

#include "gds_builder.h"

namespace {

class QuietObject : public GDSObject {
public:
    explicit QuietObject(const char* name) : GDSObject(name) {}
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}
};

class QuietParser : public GDSParse {
public:
    explicit QuietParser(GDSConfig* config) : GDSParse(config, nullptr) {}
    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new QuietObject(name); }
};

// Record types whose empty record ends nothing (not ENDLIB, not STRING).
uint8_t HarmlessType(size_t i) {
    const uint8_t types[] = {0, 1, 5, 7, 13, 14, 15, 17, 19, 26, 27, 33, 38, 43, 47, 53, 60, 69};
    return types[i % (sizeof(types) / sizeof(types[0]))];
}

std::string ZeroLengthRecords(size_t count) {
    gds::GdsBuilder stream;
    for (size_t i = 0; i < count; ++i) stream.RawRecord(0, HarmlessType(i), gds::kNoData);
    return stream.Bytes();
}

// Value lists (BGNLIB, ELFLAGS, PROPATTR, LINKKEYS) with an odd byte left.
std::string OneByteShortRecords(size_t count) {
    const uint8_t types[] = {1, 38, 43, 41};
    gds::GdsBuilder stream;
    for (size_t i = 0; i < count; ++i) {
        stream.Record(types[i % 4], gds::kNoData, std::string(1 + 2 * (i % 4), '\x01'));
    }
    return stream.Bytes();
}

// Records the reader only reports and whose data it skips (BORDER,
// PROPVALUE), 60 bytes each.
std::string SkippedRecords(size_t count) {
    gds::GdsBuilder stream;
    for (size_t i = 0; i < count; ++i) {
        stream.Record(i % 2 == 0 ? gds::kBorder : gds::kPropValue, gds::kNoData,
                      std::string(60, 'x'));
    }
    return stream.Bytes();
}

void ParseEach(benchmark::State& state, std::string (*make)(size_t)) {
    const std::string bytes = make(static_cast<size_t>(state.range(0)));
    FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        state.SkipWithError("cannot write the stream");
        return;
    }
    verbose_output = 0;
    GDSConfig config;
    for (auto _ : state) {
        QuietParser parser(&config);
        benchmark::DoNotOptimize(parser.Parse(file));
    }
    std::fclose(file);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ZeroLengthRecords(benchmark::State& state) { ParseEach(state, ZeroLengthRecords); }
void BM_OneByteShortRecords(benchmark::State& state) { ParseEach(state, OneByteShortRecords); }
void BM_SkippedRecords(benchmark::State& state) { ParseEach(state, SkippedRecords); }

BENCHMARK(BM_ZeroLengthRecords)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity();
BENCHMARK(BM_OneByteShortRecords)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity();
BENCHMARK(BM_SkippedRecords)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
