// Meshes planned and written on several threads: the scene is the same to
// the byte whatever the number of threads, items made ahead are taken in
// order within their memory window, and what fails on a worker reaches the
// caller as it would have on the calling thread.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/work_threads.h"
#include "capture.h"
#include "gds_builder.h"
#include "gltf/byte_sinks.h"
#include "gltf/gltf_writer.h"
#include "scene_run.h"

namespace {

using gds::GdsBuilder;
using gds::Point;
using gds::Rectangle;

// A concave outline of many teeth: beyond 15, more corners than ear
// clipping takes, so the general tessellator fills it.
std::vector<Point> Comb(int32_t x, int32_t y, int teeth) {
    std::vector<Point> comb{{x, y}, {x + 20 * teeth, y}};
    for (int t = teeth - 1; t >= 0; --t) {
        comb.insert(comb.end(), {{x + 20 * t + 20, y + 30},
                                 {x + 20 * t + 10, y + 30},
                                 {x + 20 * t + 10, y + 10},
                                 {x + 20 * t, y + 10}});
    }
    comb.push_back({x, y});
    return comb;
}

// Many structures of overlapping boxes (merged into unions), combs
// (tessellated), paths of relative and absolute width and texts; placed
// singly at several magnifications, in arrays, and nested, so that a depth
// limit cuts some; and a top with many shapes of its own. Its scene takes
// several megabytes, so that its buffer is made in many runs.
std::string ManyStructures() {
    constexpr int kCells = 60;
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    for (int cell = 0; cell < kCells; ++cell) {
        gds.BeginStructure("CELL" + std::to_string(cell));
        for (int box = 0; box < 120; ++box) {
            const int32_t x = 50 * (box % 12) + cell;
            const int32_t y = 40 * (box / 12);
            // Every other box overlaps its neighbour.
            gds.Boundary(1, 0, Rectangle(x, y, x + (box % 2 == 0 ? 70 : 30), y + 25));
        }
        gds.Boundary(2, 0, Comb(0, 500, 14 + cell % 5));
        gds.Path(2, 0, 8, {{0, 600}, {300, 600}, {300, 700 + cell}});
        if (cell % 3 == 0) gds.Path(1, 0, -12, {{0, 800}, {400 + cell, 800}});
        gds.Text(1, 0, 10, 10, "label" + std::to_string(cell));
        // Nested: a cell places the one before it.
        if (cell % 4 == 1) gds.SRef("CELL" + std::to_string(cell - 1), 1000, 0);
        gds.EndStructure();
    }
    gds.BeginStructure("TOP");
    // More of its own than a thread's share of the layout: its prisms are
    // planned on several threads.
    for (int box = 0; box < 3000; ++box) {
        const int32_t x = -40000 + 45 * (box % 100);
        const int32_t y = -40000 + 30 * (box / 100);
        gds.Boundary(1, 0, Rectangle(x, y, x + (box % 3 == 0 ? 60 : 20), y + 20));
    }
    for (int comb = 0; comb < 40; ++comb) gds.Boundary(2, 0, Comb(-40000, -50000 + 50 * comb, 20));
    gds.Path(1, 0, -16, {{-40000, -51000}, {-30000, -51000}});
    for (int cell = 0; cell < kCells; ++cell) {
        const std::string name = "CELL" + std::to_string(cell);
        const int32_t x = 2000 * (cell % 8);
        const int32_t y = 2000 * (cell / 8);
        if (cell % 5 == 0) {
            gds.ARef(name, 3, 2, {x, y}, {x + 3 * 700, y}, {x, y + 2 * 1100});
        } else {
            gds::Transform transform;
            if (cell % 3 == 0) transform.mag = 1.0 + cell % 4;
            gds.SRef(name, x, y, transform);
        }
    }
    gds.EndStructure().EndLib();
    return gds.WriteTemp("many.gds");
}

struct JobsCase {
    std::string name;
    std::string extension;
    bool merge = true;
    bool compress = false;
    int depth = -1;
    bool expandArrays = false;
};

class SceneOnThreads : public testing::TestWithParam<JobsCase> {};

TEST_P(SceneOnThreads, IsTheSameToTheByteWhateverTheThreads) {
    const JobsCase& param = GetParam();
    static const std::string layout = ManyStructures();
    auto sceneWith = [&](unsigned jobs) {
        ConvertOptions options;
        options.layout = layout;
        options.process = TestProcessFile();
        options.output = ScratchPath("jobs" + param.extension);
        options.mergeLayers = param.merge;
        options.compress = param.compress;
        options.depth = param.depth;
        options.expandArrays = param.expandArrays;
        options.jobs = jobs;
        const SceneRun run = RunConvert(options);
        EXPECT_EQ(run.status, 0) << run.printed.err;
        return ReadFile(options.output);
    };
    const std::string alone = sceneWith(1);
    // Compressed (as a page's scene always is), the file is small, but the
    // buffer compressed is not.
    if (!param.compress && param.extension != ".html") {
        ASSERT_GT(alone.size(), size_t{1} << 20) << "too small a scene to be made in several runs";
    }
    for (const unsigned jobs : {2u, 8u}) {
        const std::string shared = sceneWith(jobs);
        const auto differ = std::mismatch(alone.begin(), alone.end(), shared.begin(), shared.end());
        EXPECT_TRUE(differ.first == alone.end() && differ.second == shared.end())
            << jobs << " threads: " << shared.size() << " bytes against " << alone.size()
            << ", first difference at byte " << (differ.first - alone.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneOnThreads,
    testing::Values(JobsCase{"Merged", ".glb"}, JobsCase{"Unmerged", ".glb", false},
                    JobsCase{"Compressed", ".glb", true, true},
                    JobsCase{"Json", ".gltf"}, JobsCase{"CompressedJson", ".gltf", true, true},
                    JobsCase{"StandIns", ".glb", true, false, 1},
                    JobsCase{"CompressedStandIns", ".glb", false, true, 0},
                    JobsCase{"ExpandedArrays", ".glb", true, false, -1, true},
                    JobsCase{"Page", ".html"}),
    [](const testing::TestParamInfo<JobsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Work spread over threads

TEST(RunOnThreads, DoesEveryItemOnceOnAnyNumberOfThreads) {
    for (const unsigned threads : {1u, 3u, 64u}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{500}}) {
            std::vector<std::atomic<int>> done(count);
            RunOnThreads(threads, count, [&](size_t item) { ++done[item]; });
            for (size_t item = 0; item < count; ++item) {
                EXPECT_EQ(done[item].load(), 1) << item << " of " << count << ", " << threads;
            }
        }
    }
}

TEST(RunOnThreads, WhatAWorkerThrowsReachesTheCaller) {
    for (const unsigned threads : {1u, 4u}) {
        std::atomic<size_t> begun{0};
        try {
            RunOnThreads(threads, 1000, [&](size_t item) {
                ++begun;
                if (item == 7) throw std::bad_alloc();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
            ADD_FAILURE() << "nothing thrown on " << threads << " threads";
        } catch (const std::bad_alloc&) {
        }
        // The items not begun when it failed are left.
        EXPECT_LT(begun.load(), size_t{1000});
    }
}

// What the items of an ordered run went through.
struct OrderedLog {
    std::mutex lock;
    std::vector<size_t> taken;
    std::vector<int> made;
    uint64_t held = 0;
    uint64_t mostHeld = 0;
    bool takenBeforeMade = false;
    bool toldWrongly = false;  // take's made disagreed with what make did
};

OrderedItems ItemsOf(const std::vector<uint64_t>& sizes, OrderedLog& log, size_t failing) {
    log.made.assign(sizes.size(), 0);
    OrderedItems items;
    items.count = sizes.size();
    items.bytes = [&sizes](size_t item) { return sizes[item]; };
    items.make = [&sizes, &log, failing](size_t item) {
        {
            const std::lock_guard<std::mutex> lock(log.lock);
            log.held += sizes[item];
            log.mostHeld = std::max(log.mostHeld, log.held);
        }
        // Long enough that the workers run ahead of the taking.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (item == failing) throw std::runtime_error("item " + std::to_string(item));
        const std::lock_guard<std::mutex> lock(log.lock);
        ++log.made[item];
    };
    items.take = [&sizes, &log](size_t item, bool made) {
        const std::lock_guard<std::mutex> lock(log.lock);
        log.taken.push_back(item);
        // The first item, and any over the window, the taking makes itself.
        const bool madeAhead = item > 0 && sizes[item] <= 20;
        if (log.made[item] == 0 && madeAhead) log.takenBeforeMade = true;
        if (made != (log.made[item] != 0)) log.toldWrongly = true;
        if (log.made[item] != 0) log.held -= sizes[item];
    };
    return items;
}

// Sizes against a window of 20: the first item and those larger than the
// window (30, 50, 100) are left to the taking, and never more than 20
// bytes wait.
const std::vector<uint64_t> kSizes = {5, 1, 30, 2, 2, 50, 3, 7, 7, 7, 100, 1, 20, 0, 19, 2};

TEST(RunInOrder, TakesEveryItemInOrderWithinTheWindow) {
    for (const unsigned workers : {0u, 1u, 3u, 8u}) {
        OrderedLog log;
        const OrderedItems items = ItemsOf(kSizes, log, kSizes.size());
        RunInOrder(workers, 20, items);
        std::vector<size_t> order(kSizes.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        EXPECT_EQ(log.taken, order) << workers << " workers";
        EXPECT_FALSE(log.takenBeforeMade) << workers << " workers";
        EXPECT_FALSE(log.toldWrongly) << workers << " workers";
        EXPECT_LE(log.mostHeld, uint64_t{20}) << workers << " workers";
        for (size_t item = 0; item < kSizes.size(); ++item) {
            EXPECT_EQ(log.made[item], item == 0 || kSizes[item] > 20 ? 0 : 1)
                << "item " << item << ", " << workers << " workers";
        }
    }
}

TEST(RunInOrder, AFailedItemIsThrownWhereItWouldBeTaken) {
    for (const unsigned workers : {0u, 2u, 8u}) {
        OrderedLog log;
        const OrderedItems items = ItemsOf(kSizes, log, 8);
        try {
            RunInOrder(workers, 20, items);
            ADD_FAILURE() << "nothing thrown with " << workers << " workers";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 8");
        }
        EXPECT_EQ(log.taken, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7})) << workers;
    }
}

TEST(RunInOrder, AFailedTakeStopsTheWorkers) {
    std::atomic<size_t> made{0};
    OrderedItems items;
    items.count = 10000;
    items.bytes = [](size_t) { return uint64_t{1}; };
    items.make = [&made](size_t) { ++made; };
    items.take = [](size_t item, bool) {
        if (item == 3) throw std::logic_error("taken");
    };
    EXPECT_THROW(RunInOrder(4, 100, items), std::logic_error);
    // The window bounds what the workers made ahead of the failure.
    EXPECT_LE(made.load(), size_t{4 + 100});
}

// ---------------------------------------------------------------------------
// The buffer written on several threads

// Groups of views whose bytes tell them apart, one of them larger than the
// window of bytes made ahead; each generator notes the thread it ran on.
struct GroupedDocument {
    gltf::Document document;
    std::vector<std::thread::id> ranOn;
    size_t large = 0;
};

std::unique_ptr<GroupedDocument> GroupedOf(size_t groups) {
    auto grouped = std::make_unique<GroupedDocument>();
    grouped->ranOn.resize(groups);
    grouped->large = groups / 2;
    for (size_t group = 0; group < groups; ++group) {
        // Odd lengths, so every group is followed by padding.
        const uint64_t length = group == grouped->large ? gltf::kMadeAheadWindow + 5
                                                        : 4 * (1000 + 37 * group) + 1 + group % 3;
        GroupedDocument* owner = grouped.get();
        grouped->document.AddGeneratedView(length, [owner, group, length](gltf::ByteSink& sink) {
            owner->ranOn[group] = std::this_thread::get_id();
            std::vector<uint8_t> bytes(length);
            for (uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(group * 7 + i);
            sink.Write(bytes.data(), bytes.size());
        });
    }
    grouped->document.Finish();
    return grouped;
}

std::string WrittenWith(const gltf::Document& document, unsigned jobs, gltf::Format format) {
    const std::string path = ScratchPath("grouped");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    EXPECT_TRUE(file);
    gltf::WriteDocument(document, file.get(), path, format, jobs);
    file.reset();
    return ReadFile(path);
}

size_t MadeElsewhere(const GroupedDocument& grouped) {
    return static_cast<size_t>(
        std::count_if(grouped.ranOn.begin(), grouped.ranOn.end(),
                      [](std::thread::id id) { return id != std::this_thread::get_id(); }));
}

// A .gltf's buffer is base64 text in order: made ahead within the window,
// and a group larger than the window by the thread that writes.
TEST(BufferOnThreads, IsWrittenInOrderAndALargeGroupOnTheWritingThread) {
    const std::unique_ptr<GroupedDocument> grouped = GroupedOf(600);
    const std::string alone = WrittenWith(grouped->document, 1, gltf::Format::kJson);
    const std::string shared = WrittenWith(grouped->document, 6, gltf::Format::kJson);
    EXPECT_TRUE(alone == shared) << "sizes " << alone.size() << " and " << shared.size();
    EXPECT_EQ(grouped->ranOn[grouped->large], std::this_thread::get_id());
    EXPECT_GT(MadeElsewhere(*grouped), 0u) << "no group was made on a worker";
}

// A .glb in a regular file: the threads write their parts each in its
// place, a group of any size among them.
TEST(BufferOnThreads, IsPlacedPartByPartAsOneThreadWritesIt) {
    const std::unique_ptr<GroupedDocument> grouped = GroupedOf(600);
    const std::string alone = WrittenWith(grouped->document, 1, gltf::Format::kBinary);
    for (const unsigned jobs : {2u, 6u}) {
        const std::string shared = WrittenWith(grouped->document, jobs, gltf::Format::kBinary);
        EXPECT_TRUE(alone == shared)
            << jobs << " threads: sizes " << alone.size() << " and " << shared.size();
        EXPECT_GT(MadeElsewhere(*grouped), 0u) << "no group was made on a worker";
    }
}

// A file that cannot grow to the scene's size fails before any part of the
// buffer is made.
TEST(BufferOnThreads, AFileThatCannotHoldTheSceneFailsBeforeAnyPartIsMade) {
    const std::unique_ptr<GroupedDocument> grouped = GroupedOf(100);
    std::atomic<int> made{0};
    for (gltf::Document::Generated& group : grouped->document.generated) {
        group.generate = [&made, generate = group.generate](gltf::ByteSink& sink) {
            ++made;
            generate(sink);
        };
    }
    const std::string path = ScratchPath("too-large.glb");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    ASSERT_TRUE(file);
    // Beyond the limit a write fails (EFBIG) rather than raise SIGXFSZ.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string told;
    try {
        gltf::WriteDocument(grouped->document, file.get(), path, gltf::Format::kBinary, 4);
    } catch (const Failure& failure) {
        told = failure.what();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(told, path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(made.load(), 0);
}

// Parts written each from its own offset, in any order, through a buffer
// smaller than some of them.
TEST(PlacedSink, PutsEveryPartInItsPlace) {
    const std::string path = ScratchPath("placed.bin");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    ASSERT_TRUE(file);
    std::string expected(10000, '\0');
    uint8_t buffer[64];
    // Last part first, each of pieces shorter and longer than the buffer.
    for (const size_t part : {2u, 0u, 1u}) {
        gltf::PlacedSink sink(fileno(file.get()), part * 4000, buffer, sizeof(buffer));
        const size_t length = part == 2 ? 2000 : 4000;
        size_t at = 0;
        for (size_t piece = 1; at < length; piece = piece * 3 % 101 + 1) {
            std::string bytes(std::min(piece, length - at), static_cast<char>('a' + part));
            bytes[0] = static_cast<char>(at % 251);
            sink.Write(bytes.data(), bytes.size());
            expected.replace(part * 4000 + at, bytes.size(), bytes);
            at += bytes.size();
        }
        EXPECT_TRUE(sink.Flush());
        EXPECT_EQ(sink.Written(), length);
    }
    file.reset();
    EXPECT_TRUE(ReadFile(path) == expected.substr(0, 10000)) << "bytes out of place";
}

TEST(PlacedSink, AFailedWriteIsToldWithItsReason) {
    const std::string path = ScratchPath("read-only.bin");
    std::unique_ptr<FILE, int (*)(FILE*)> made(std::fopen(path.c_str(), "wb"), std::fclose);
    made.reset();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    ASSERT_TRUE(file);
    uint8_t buffer[16];
    gltf::PlacedSink sink(fileno(file.get()), 0, buffer, sizeof(buffer));
    const uint8_t bytes[40] = {};
    sink.Write(bytes, 8);
    sink.Write(bytes, sizeof(bytes));
    EXPECT_FALSE(sink.Flush());
    EXPECT_EQ(sink.Error(), EBADF);
}

// ---------------------------------------------------------------------------
// The threads a run takes by default

struct LoadCase {
    std::string name;
    unsigned usable;
    std::string loadAverage;  // as /proc/loadavg gives it
    unsigned free;
};

class FreeCpusOf : public testing::TestWithParam<LoadCase> {};

TEST_P(FreeCpusOf, LeavesTheLoadItsCpus) {
    EXPECT_EQ(FreeCpus(GetParam().usable, GetParam().loadAverage), GetParam().free);
}

INSTANTIATE_TEST_SUITE_P(
    LoadAverages, FreeCpusOf,
    testing::Values(LoadCase{"Idle", 15, "0.02 0.10 0.30 1/412 9911", 15},
                    LoadCase{"RoundedToWholeCpus", 15, "3.60 2.00 1.00 5/412 9911", 11},
                    LoadCase{"JustUnderHalf", 15, "3.49 2.00 1.00 5/412 9911", 12},
                    LoadCase{"BusyLeavesOne", 15, "40.31 35.00 20.00 41/412 9911", 1},
                    LoadCase{"AsBusyAsItsCpusLeavesOne", 8, "8.00 8.00 8.00 9/412 9911", 1},
                    LoadCase{"OneCpu", 1, "0.00 0.00 0.00 1/412 9911", 1},
                    LoadCase{"UnreadableTellsNoLoad", 15, "", 15},
                    LoadCase{"NotANumberTellsNoLoad", 15, "nan 1 1", 15},
                    LoadCase{"NegativeTellsNoLoad", 15, "-2.0 1 1", 15}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A failure of one generator among many, and where it is told.
struct FailingCase {
    std::string name;
    bool nonFinite;  // else a generator writes fewer bytes than its view holds
    std::string told;
};

class FailingGenerator : public testing::TestWithParam<FailingCase> {};

TEST_P(FailingGenerator, IsToldAsOnOneThread) {
    gltf::Document document;
    for (int group = 0; group < 400; ++group) {
        const bool failing = group == 250;
        const bool nonFinite = GetParam().nonFinite;
        document.AddGeneratedView(4000, [failing, nonFinite](gltf::ByteSink& sink) {
            gltf::NumberWriter numbers(sink);
            for (int i = 0; i < 1000; ++i) {
                if (failing && i == 600) {
                    if (nonFinite) numbers.Float(std::numeric_limits<float>::quiet_NaN());
                    return;
                }
                numbers.Float(static_cast<float>(i));
            }
        });
    }
    document.Finish();
    for (const unsigned jobs : {1u, 2u, 8u}) {
        const std::string path = ScratchPath("failing.glb");
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
        ASSERT_TRUE(file);
        try {
            gltf::WriteDocument(document, file.get(), path, gltf::Format::kBinary, jobs);
            ADD_FAILURE() << "nothing thrown on " << jobs << " threads";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), path + ": " + GetParam().told) << jobs;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Generators, FailingGenerator,
    testing::Values(
        FailingCase{"NonFinite", true,
                    "internal error: a number that is not finite in the binary buffer"},
        FailingCase{"ShortView", false,
                    "internal error: a buffer view's length does not match its data"}),
    [](const testing::TestParamInfo<FailingCase>& info) { return info.param.name; });

}  // namespace
