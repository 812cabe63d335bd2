// Scaling of the layout hierarchy: resolving every reference of a structure
// table through the reference indexes, and measuring the table's extent.
//
// Synthetic hierarchies of 10 000, 100 000 and 1 000 000 references over
// 1 000, 10 000 and 100 000 structures, each also at twice its size (twice
// the structures and twice the references): the time of the doubled one
// should stay within about 2.2 times that of the original. Each structure
// holds one rectangle; references point from a structure to a later one
// (a directed acyclic hierarchy), one in ten is an array and one in a
// hundred names no structure.
//
// Run from the project root (Release build), as one command:
// clang-format off
//   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON && cmake --build build-release --target hierarchy_bench -j && build-release/bench/hierarchy_bench
// clang-format on

#include <benchmark/benchmark.h>
#include <morvane/gds_globals.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "seeded_random.h"

namespace {

class BenchStructure : public GDSObject {
public:
    using GDSObject::GDSObject;
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}
    int SingleReferences() { return SRefCount; }
    int ArrayReferences() { return ARefCount; }
};

std::string CellName(long index) {
    char name[32];
    std::snprintf(name, sizeof name, "cell_%07ld", index);
    return name;
}

void AddRectangle(GDSObject* structure, float width, float height) {
    structure->AddPolygon(0.0f, 1.0f, 5, nullptr);
    GDSPolygon* polygon = structure->GetCurrentPolygon();
    const float xs[] = {0.0f, width, width, 0.0f, 0.0f};
    const float ys[] = {0.0f, 0.0f, height, height, 0.0f};
    for (unsigned int i = 0; i < 5; ++i) polygon->AddPoint(i, xs[i], ys[i]);
    polygon->AddPoint(5, 0.0f, 0.0f);
}

// References are added structure by structure, as a stream lists them.
std::unique_ptr<GDSObjects> MakeHierarchy(long structures, long references) {
    auto table = std::make_unique<GDSObjects>();
    // The same hierarchy on every run.
    SeededRandom random(12345);
    long added = 0;
    for (long parent = 0; parent < structures; ++parent) {
        const std::string own = CellName(parent);
        GDSObject* structure = table->AddObject(own.c_str(), new BenchStructure(own.c_str()));
        AddRectangle(structure, static_cast<float>(random.Between(1, 100)),
                     static_cast<float>(random.Between(1, 100)));
        const long later = structures - 1 - parent;
        if (later == 0) continue;
        // Spread the references evenly over every structure but the last.
        const long until = references * (parent + 1) / (structures - 1);
        for (; added < until; ++added) {
            const long child =
                parent + 1 + static_cast<long>(random.Next() % static_cast<uint64_t>(later));
            const std::string name =
                added % 100 == 99 ? "missing_" + CellName(child) : CellName(child);
            const float x = static_cast<float>(random.Between(0, 9999));
            const float y = static_cast<float>(random.Between(0, 9999));
            if (added % 10 == 9) {
                structure->AddARef(name.c_str(), x, y, x + 300.0f, y, x, y + 200.0f, 3, 2, 0, 1.0f);
            } else {
                structure->AddSRef(name.c_str(), x, y, 0, 1.0f);
            }
        }
    }
    return table;
}

void SetSize(benchmark::State& state) {
    state.SetComplexityN(state.range(0) + state.range(1));
    state.counters["structures"] = static_cast<double>(state.range(0));
    state.counters["references"] = static_cast<double>(state.range(1));
}

// Rebuilds every structure's two reference indexes and reads every position.
void BM_ResolveReferences(benchmark::State& state) {
    verbose_output = 0;
    const std::unique_ptr<GDSObjects> table = MakeHierarchy(state.range(0), state.range(1));
    long resolved = 0;
    for (auto _ : state) {
        resolved = 0;
        for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
            auto* structure = static_cast<BenchStructure*>(node->Object);
            structure->IndexSRefs(table.get());
            structure->IndexARefs(table.get());
            for (int i = 0; i < structure->SingleReferences(); ++i) {
                resolved += structure->GetSRef(table.get(), i) != nullptr;
            }
            for (int i = 0; i < structure->ArrayReferences(); ++i) {
                resolved += structure->GetARef(table.get(), i) != nullptr;
            }
        }
        benchmark::DoNotOptimize(resolved);
    }
    SetSize(state);
    state.counters["resolved"] = static_cast<double>(resolved);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The first GDSObjects::GetBoundary on a fresh table: every structure measured
// once. Building and destroying the table is not timed.
void BM_TableExtent(benchmark::State& state) {
    verbose_output = 0;
    float width = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<GDSObjects> table = MakeHierarchy(state.range(0), state.range(1));
        state.ResumeTiming();
        const BoundingBox* box = table->GetBoundary();
        width = box->XMax - box->XMin;
        benchmark::DoNotOptimize(width);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    SetSize(state);
    state.counters["width"] = width;
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The floor under both: every reference's structure read once through
// indexes built beforehand, which costs the same random memory accesses
// without any name lookup. Its growth from one size to its double is what
// the caches and the TLB add on this machine.
void BM_TouchReferencedStructures(benchmark::State& state) {
    verbose_output = 0;
    const std::unique_ptr<GDSObjects> table = MakeHierarchy(state.range(0), state.range(1));
    for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
        node->Object->IndexSRefs(table.get());
        node->Object->IndexARefs(table.get());
    }
    float sum = 0.0f;
    for (auto _ : state) {
        sum = 0.0f;
        for (ObjectList* node = table->GetObjectList(); node != nullptr; node = node->Next) {
            auto* structure = static_cast<BenchStructure*>(node->Object);
            for (int i = 0; i < structure->SingleReferences(); ++i) {
                GDSObject* target = structure->GetSRef(table.get(), i);
                if (target != nullptr) sum += target->GetWidth();
            }
            for (int i = 0; i < structure->ArrayReferences(); ++i) {
                GDSObject* target = structure->GetARef(table.get(), i);
                if (target != nullptr) sum += target->GetWidth();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    SetSize(state);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Each size and its double, so that the growth can be read off pairwise.
void Sizes(benchmark::internal::Benchmark* bench) {
    for (long structures : {1000L, 10000L, 100000L}) {
        for (long references : {10000L, 100000L, 1000000L}) {
            bench->Args({structures, references});
            bench->Args({2 * structures, 2 * references});
        }
    }
    bench->ArgNames({"structures", "references"});
    bench->Unit(benchmark::kMillisecond);
    bench->Complexity(benchmark::oN);
}

BENCHMARK(BM_ResolveReferences)->Apply(Sizes);
BENCHMARK(BM_TableExtent)->Apply(Sizes);
BENCHMARK(BM_TouchReferencedStructures)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
