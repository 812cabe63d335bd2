// Reads one layout file, whatever its form (GDSII, gzip-compressed, OASIS),
// as the morvane tool reads it: through its input layer into the library's
// structure table. For run_formats_bench.sh, which times the forms of one
// layout against each other and against KLayout.
//
//   formats_bench FILE     prints read_seconds=S structures=N
//
// The time is the read alone, taken inside the process.

#include <morvane/gdsparse.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>

#include "input/layout_input.h"

namespace {

class BenchObject : public GDSObject {
public:
    explicit BenchObject(const char* name) : GDSObject(name) {}
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}
};

class BenchParser : public GDSParse {
public:
    using GDSParse::GDSParse;
    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new BenchObject(name); }
    int Structures() const { return Objects != nullptr ? Objects->GetCount() : 0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: formats_bench FILE\n");
        return 2;
    }
    try {
        GDSConfig config;
        GDSProcess process;
        BenchParser parser(&config, &process);
        const auto start = std::chrono::steady_clock::now();
        LayoutInput input(argv[1], LLONG_MAX);
        const bool failed = parser.Parse(input.Stream());
        const std::string fault = input.Fault();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (failed || !fault.empty()) {
            std::fprintf(stderr, "formats_bench: %s: %s\n", argv[1], fault.empty() ? "not read" : fault.c_str());
            return 1;
        }
        std::printf("read_seconds=%.6f structures=%d\n", took.count(), parser.Structures());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "formats_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
