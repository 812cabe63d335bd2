// Reading speed and peak memory of GDSParse::Parse on a large layout, at
// verbosity 0, with every layer of the layout drawable so that each element
// is built in memory.
//
//   parse_bench [benchmark flags] FILE    Google Benchmark, three repetitions
//   parse_bench --once FILE               one parse, one key=value line
//   parse_bench --walk FILE               the floor: a bare walk over the
//                                         records that decodes every XY
//
// FILE may also come from MORVANE_BENCH_GDS. bench/run_parse_bench.sh makes
// the file (make_large_layout) and compares the figures with KLayout and cat.
// Only the Parse call is timed, not the teardown of the table. MB here are
// 10^6 bytes (Google Benchmark's bytes_per_second counts in 2^20).

#include <benchmark/benchmark.h>
#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>
#include <morvane/process_cfg.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A structure that writes nothing; it only tells how much it holds.
class BenchObject : public GDSObject {
public:
    explicit BenchObject(const char* name) : GDSObject(name) {}

    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}

    size_t PolygonCount() const { return Polygons.size(); }
    size_t PathCount() const { return Paths.size(); }
    size_t TextCount() const { return Texts.size(); }
    int ReferenceCount() const { return SRefCount + ARefCount; }
};

class BenchParser : public GDSParse {
public:
    using GDSParse::GDSParse;

    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new BenchObject(name); }

    // The reader's own tallies of XY records by element kind.
    long Boundaries() const { return BoundaryCount; }
    long PathRecords() const { return PathCount; }
    long SRefs() const { return StructureCount; }
    long ARefs() const { return ArrayCount; }
    long Texts() const { return StringCount; }
    GDSObjects* Table() const { return Objects; }
};

// Reads a stream record by record in blocks of 1 MiB, as fast as a reader
// can: visit(type, data, length) for each record. False when the stream is
// cut short.
template <typename Visit>
bool WalkRecords(FILE* file, Visit visit) {
    std::vector<unsigned char> block(size_t{1} << 20);
    size_t filled = 0;
    size_t at = 0;
    bool ended = false;
    while (true) {
        if (filled - at < 4 || filled - at < ((size_t{block[at]} << 8) | block[at + 1])) {
            if (ended) return filled == at;
            std::memmove(block.data(), block.data() + at, filled - at);
            filled -= at;
            at = 0;
            const size_t got = fread(block.data() + filled, 1, block.size() - filled, file);
            filled += got;
            ended = got == 0;
            continue;
        }
        const size_t length = (size_t{block[at]} << 8) | block[at + 1];
        if (length < 4) return false;
        const int type = block[at + 2];
        visit(type, block.data() + at + 4, length - 4);
        at += length;
        if (type == 4) return true;  // ENDLIB
    }
}

// Every layer number the stream uses, in the order of first use.
std::vector<int> LayersOf(const std::string& path) {
    std::vector<int> layers;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return layers;
    bool seen[65536] = {};
    WalkRecords(file, [&](int type, const unsigned char* data, size_t length) {
        if (type != 13 || length < 2) return;  // LAYER
        const int layer = static_cast<int16_t>((data[0] << 8) | data[1]);
        if (seen[layer & 0xFFFF]) return;
        seen[layer & 0xFFFF] = true;
        layers.push_back(layer);
    });
    fclose(file);
    return layers;
}

// Every layer of the stream shown, all datatypes, with a thickness so that
// boundaries and paths are created rather than read and dropped.
void AddBenchLayers(GDSProcess& process, const std::vector<int>& layers) {
    for (int number : layers) {
        char name[16];
        snprintf(name, sizeof name, "L%d", number);
        ProcessLayer layer{};
        layer.Name = name;
        layer.Layer = number;
        layer.Datatype = -1;
        layer.Height = 100.0f * number;
        layer.Thickness = 50.0f;
        layer.Show = 1;
        layer.Red = layer.Green = layer.Blue = 0.5f;
        process.AddLayer(&layer);
    }
}

struct Layout {
    GDSConfig config;
    GDSProcess process;
    explicit Layout(const std::string& path) { AddBenchLayers(process, LayersOf(path)); }
};

struct Totals {
    long structures = 0;
    long polygons = 0;
    long paths = 0;
    long texts = 0;
    long references = 0;
};

Totals CountElements(GDSObjects* table) {
    Totals totals;
    if (!table) return totals;
    for (ObjectList* node = table->GetObjectList(); node; node = node->Next) {
        const auto* object = static_cast<const BenchObject*>(node->Object);
        ++totals.structures;
        totals.polygons += static_cast<long>(object->PolygonCount());
        totals.paths += static_cast<long>(object->PathCount());
        totals.texts += static_cast<long>(object->TextCount());
        totals.references += object->ReferenceCount();
    }
    return totals;
}

double PeakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0 / 1e6;  // ru_maxrss is in KiB on Linux
}

// The kernel's share of a stretch of the run: its system time (reading the
// file, and faulting in and clearing fresh pages) and its page faults.
struct KernelWork {
    double systemSeconds = 0.0;
    long minorFaults = 0;

    static KernelWork Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_minflt};
    }
    KernelWork Since(const KernelWork& start) const {
        return {systemSeconds - start.systemSeconds, minorFaults - start.minorFaults};
    }
};

long FileSize(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return -1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fclose(file);
    return size;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string& InputPath() {
    static std::string path;
    return path;
}

void BM_ParseLayout(benchmark::State& state) {
    const std::string& path = InputPath();
    const long size = FileSize(path);
    Layout layout(path);
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            state.SkipWithError("cannot open the layout");
            break;
        }
        auto parser = std::make_unique<BenchParser>(&layout.config, &layout.process);
        const bool failed = parser->Parse(file);
        state.PauseTiming();
        parser.reset();
        fclose(file);
        state.ResumeTiming();
        if (failed) {
            state.SkipWithError("Parse reported a failure");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_rss_MB"] = PeakRssMB();
}

// One parse, timed apart from the teardown, with what it built.
int ParseOnce(const std::string& path) {
    const long size = FileSize(path);
    FILE* file = fopen(path.c_str(), "rb");
    if (!file || size < 0) {
        fprintf(stderr, "parse_bench: cannot open %s\n", path.c_str());
        return 1;
    }
    Layout layout(path);
    auto parser = std::make_unique<BenchParser>(&layout.config, &layout.process);
    const KernelWork kernelBefore = KernelWork::Now();
    const Clock::time_point start = Clock::now();
    const bool failed = parser->Parse(file);
    const double parseSeconds = SecondsSince(start);
    const KernelWork kernel = KernelWork::Now().Since(kernelBefore);
    const double peakMB = PeakRssMB();
    const Totals totals = CountElements(parser->Table());
    printf(
        "result=%s bytes=%ld parse_seconds=%.4f MB_per_s=%.1f peak_rss_MB=%.1f "
        "system_seconds=%.4f page_faults=%ld "
        "structures=%ld boundary_xy=%ld path_xy=%ld sref_xy=%ld aref_xy=%ld text_xy=%ld "
        "polygons=%ld paths=%ld texts=%ld references=%ld",
        failed ? "failure" : "ok", size, parseSeconds, size / 1e6 / parseSeconds, peakMB,
        kernel.systemSeconds, kernel.minorFaults, totals.structures, parser->Boundaries(),
        parser->PathRecords(), parser->SRefs(), parser->ARefs(), parser->Texts(), totals.polygons,
        totals.paths, totals.texts, totals.references);
    const Clock::time_point teardown = Clock::now();
    parser.reset();
    printf(" teardown_seconds=%.4f\n", SecondsSince(teardown));
    fclose(file);
    return failed ? 1 : 0;
}

// The floor: every record visited and every coordinate of every XY record
// decoded (summed, so that none of it can be left out).
int WalkOnce(const std::string& path) {
    const long size = FileSize(path);
    FILE* file = fopen(path.c_str(), "rb");
    if (!file || size < 0) {
        fprintf(stderr, "parse_bench: cannot open %s\n", path.c_str());
        return 1;
    }
    long records = 0;
    uint64_t sum = 0;
    const KernelWork kernelBefore = KernelWork::Now();
    const Clock::time_point start = Clock::now();
    const bool whole = WalkRecords(file, [&](int type, const unsigned char* data, size_t length) {
        ++records;
        if (type != 16) return;  // XY
        for (size_t i = 0; i + 4 <= length; i += 4) {
            const uint32_t bits = (uint32_t{data[i]} << 24) | (uint32_t{data[i + 1]} << 16) |
                                  (uint32_t{data[i + 2]} << 8) | data[i + 3];
            sum += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
        }
    });
    const double seconds = SecondsSince(start);
    const KernelWork kernel = KernelWork::Now().Since(kernelBefore);
    printf(
        "result=%s bytes=%ld walk_seconds=%.4f MB_per_s=%.1f system_seconds=%.4f page_faults=%ld "
        "records=%ld coordinate_sum=%llu\n",
        whole ? "ok" : "cut", size, seconds, size / 1e6 / seconds, kernel.systemSeconds,
        kernel.minorFaults, records, static_cast<unsigned long long>(sum));
    fclose(file);
    return whole ? 0 : 1;
}

int Usage() {
    fprintf(stderr,
            "usage: parse_bench [benchmark flags] FILE\n"
            "       parse_bench --once FILE\n"
            "       parse_bench --walk FILE\n"
            "FILE may also be given in MORVANE_BENCH_GDS; bench/run_parse_bench.sh makes one.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    verbose_output = 0;
    benchmark::Initialize(&argc, argv);
    bool once = false;
    bool walk = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--once"))
            once = true;
        else if (!strcmp(argv[i], "--walk"))
            walk = true;
        else if (InputPath().empty())
            InputPath() = argv[i];
        else
            return Usage();
    }
    if (InputPath().empty() && getenv("MORVANE_BENCH_GDS"))
        InputPath() = getenv("MORVANE_BENCH_GDS");
    if (InputPath().empty() || FileSize(InputPath()) < 0) return Usage();
    if (walk) return WalkOnce(InputPath());
    if (once) return ParseOnce(InputPath());

    benchmark::RegisterBenchmark("parse_layout", BM_ParseLayout)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
