// Out-of-memory paths of the layout hierarchy and of the text readers, with a
// global allocator that fails on request. Every failure must leave lists and
// tables as they were and leak nothing (the sanitizer build checks the leaks).

#include <gtest/gtest.h>
#include <morvane/config_cfg.h>
#include <morvane/gdsobjects.h>
#include <morvane/process_cfg.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "capture.h"
#include "test_names.h"
#include "test_structure.h"

namespace {

// Allocations still to succeed before one fails; negative: none fails.
long allocations_before_failure = -1;
// Larger requests fail like on a machine without that much memory.
constexpr std::size_t kLargestGranted = std::size_t{1} << 32;
// Written only when a request exceeds the limit, and never reset, so a test reads it straight
// after the throw to learn the exact byte count that was asked for.
std::size_t last_refused_size = 0;

// The size limit is checked first and leaves the countdown untouched. With the countdown at 2, two
// requests succeed, the third throws, and later ones succeed again.
void* Allocate(std::size_t size) {
    if (size > kLargestGranted) {
        last_refused_size = size;
        throw std::bad_alloc();
    }
    if (allocations_before_failure == 0) {
        // Disarmed before the throw, so that exactly one request fails. Unwinding, destructors and
        // the checks that follow may allocate too, and would otherwise fail in their turn.
        allocations_before_failure = -1;
        throw std::bad_alloc();
    }
    if (allocations_before_failure > 0) --allocations_before_failure;
    // malloc(0) may return null, which the next line would take for a lack of memory, while
    // operator new owes its caller a non-null pointer even for size 0.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

// Turns the exception into a null result for callers that may not throw. It shares the countdown
// with Allocate, so a request made this way can be the one that fails.
void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

#include "replaced_new.h"

namespace {

// Runs action with its first, second, ... allocation failing, until it
// succeeds; after each failure check() must find the state unchanged.
// Returns the number of failures seen.
int FailEachAllocationInTurn(const std::function<void()>& action,
                             const std::function<void()>& check) {
    // An action that makes 3 allocations fails in rounds 0, 1 and 2, then succeeds in round 3, and
    // 3 is returned. The action must let bad_alloc out: one swallowed inside it would count as
    // success and end the loop early.
    for (long failing = 0;; ++failing) {
        allocations_before_failure = failing;
        bool failed = false;
        try {
            action();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // A successful round can leave the countdown at 0 or above. Without this reset the next
        // allocation of the test itself, or of the test framework, could throw.
        allocations_before_failure = -1;
        if (!failed) return static_cast<int>(failing);
        check();
        // Once the state has been damaged, every further round would report the same thing again,
        // so the first failed expectation ends the loop.
        if (::testing::Test::HasFailure()) return static_cast<int>(failing);
    }
}

struct Counts {
    size_t polygons, paths, texts;
    int srefs, arefs;
    bool operator==(const Counts& o) const {
        return polygons == o.polygons && paths == o.paths && texts == o.texts && srefs == o.srefs &&
               arefs == o.arefs;
    }
};

// The values are matched to the fields of Counts by position. The first three share a type, so a
// changed order there would compile and go unnoticed; change both places together.
Counts CountsOf(TestStructure& s) {
    return {s.Polygons.size(), s.Paths.size(), s.Texts.size(), s.SRefCount, s.ARefCount};
}

TEST(HugeVertexCount, IsAskedForInFullInsteadOfWrappingRound) {
    EXPECT_THROW(GDSPolygon(0.0f, 1.0f, UINT_MAX, nullptr), std::bad_alloc);
    // The polygon is expected to ask for one vertex more than it was given. In unsigned int,
    // UINT_MAX + 1 is 0, and the tiny request that results would be granted; the sum has to be
    // made in size_t.
    EXPECT_EQ(last_refused_size, (std::size_t{UINT_MAX} + 1) * sizeof(GDSCoords));
    EXPECT_THROW(GDSPath(0, 0.0f, 1.0f, UINT_MAX, 1.0f, 0.0f, 0.0f, nullptr), std::bad_alloc);
    // A path asks for just the vertices given, so here only the multiplication by the vertex size
    // could wrap.
    EXPECT_EQ(last_refused_size, std::size_t{UINT_MAX} * sizeof(GDSCoords));
}

TEST(HugeVertexCount, FromANegativeCountLeavesTheStructureUnchanged) {
    TestStructure structure("CELL");
    // As an unsigned count, -1 is 4294967295, so the request is beyond kLargestGranted and is
    // refused without the countdown being armed.
    EXPECT_THROW(structure.AddPolygon(0.0f, 1.0f, -1, nullptr), std::bad_alloc);
    EXPECT_THROW(structure.AddPath(0, 0.0f, 1.0f, -1, 1.0f, 0.0f, 0.0f, nullptr), std::bad_alloc);
    EXPECT_TRUE(structure.Polygons.empty());
    EXPECT_TRUE(structure.Paths.empty());
}

// The text in what becomes the last part of the test name, so it must be unique among the cases
// and made of letters and digits.
struct AddCase {
    const char* what;
    std::function<void(GDSObject&)> add;
};

class FailedAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(FailedAdd, LeavesTheStructureAsItWas) {
    TestStructure structure("CELL");
    // Some of each first, so that failures also hit a list that has to grow.
    for (int i = 0; i < 4; ++i) {
        AddRectangle(&structure, 0.0f, 0.0f, 1.0f, 1.0f);
        structure.AddPath(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr);
        structure.AddText(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
        structure.AddSRef("X", 0.0f, 0.0f, 0, 1.0f);
        structure.AddARef("X", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    }
    const Counts before = CountsOf(structure);
    // Counts alone would miss a record that was linked in before the failure but not yet counted.
    // The tail pointers, and the null Next of both tails, show such a half-finished insertion.
    SRefRecord* last_sref = structure.LastSRef;
    ARefRecord* last_aref = structure.LastARef;
    const int failures = FailEachAllocationInTurn([&] { GetParam().add(structure); },
                                                  [&] {
                                                      EXPECT_TRUE(CountsOf(structure) == before);
                                                      EXPECT_EQ(structure.LastSRef, last_sref);
                                                      EXPECT_EQ(structure.LastARef, last_aref);
                                                      EXPECT_EQ(last_sref->Next, nullptr);
                                                      EXPECT_EQ(last_aref->Next, nullptr);
                                                  });
    EXPECT_GE(failures, 2);
    // The last round ran without a failure, so the element must now be there. This also catches an
    // add that gives up quietly instead of throwing.
    EXPECT_FALSE(CountsOf(structure) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, FailedAdd,
    ::testing::Values(
        AddCase{"polygon", [](GDSObject& s) { s.AddPolygon(0.0f, 1.0f, 5, nullptr); }},
        AddCase{"path",
                [](GDSObject& s) { s.AddPath(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr); }},
        AddCase{"text",
                [](GDSObject& s) { s.AddText(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr); }},
        AddCase{"sref", [](GDSObject& s) { s.AddSRef("SUB", 0.0f, 0.0f, 0, 1.0f); }},
        AddCase{"aref",
                [](GDSObject& s) {
                    s.AddARef("SUB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
                }}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.what; });

TEST(FailedSetString, KeepsThePreviousString) {
    GDSText text(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    text.SetString("old");
    // To pass, SetString must have its new memory before it gives up the old text; releasing first
    // would leave nothing to return after a failure.
    FailEachAllocationInTurn([&] { text.SetString("new"); },
                             [&] { EXPECT_STREQ(text.GetString(), "old"); });
    EXPECT_STREQ(text.GetString(), "new");
}

// A new name, and a name the table holds already (S3 stands at position 3).
class FailedAddObject : public ::testing::TestWithParam<const char*> {};

TEST_P(FailedAddObject, LeavesTheTableAsItWasAndDestroysTheStructure) {
    const char* name = GetParam();
    // Declared before the table so that it outlives it: the structure added last holds this
    // vector's address and may still use it when the table goes out of scope.
    std::vector<std::string> destroyed;
    GDSObjects table;
    for (int i = 0; i < 16; ++i) AddStructure(table, ("S" + std::to_string(i)).c_str());
    // Null for "NEW", and the structure at position 3 for "S3". The checks below use it to tell
    // the two cases apart.
    GDSObject* earlier = table.GetObjectRef(name);
    ObjectList* last = table.GetObjectList();
    while (last->Next != nullptr) last = last->Next;
    TestStructure* added = nullptr;
    bool handed_over = false;
    FailEachAllocationInTurn(
        [&] {
            // Cleared in each round because the constructor may be what fails. No destructor runs
            // for an object that was never completed, so nothing is then recorded; once AddObject
            // has been called, the structure is its responsibility.
            handed_over = false;
            added = new TestStructure(name, &destroyed);
            handed_over = true;
            table.AddObject(name, added);
        },
        [&] {
            // A structure the table could not take is destroyed, once.
            EXPECT_EQ(destroyed.size(), handed_over ? 1u : 0u);
            EXPECT_EQ(table.GetCount(), 16);
            EXPECT_EQ(last->Next, nullptr);
            EXPECT_EQ(table.GetObjectRef(16), nullptr);
            EXPECT_EQ(table.GetObjectRef(name), earlier);
            // For "S3" the lookup by name returns the earlier structure whether or not a second
            // one slipped in. Searching from the old tail passes over the earlier one and would
            // reveal the newcomer.
            EXPECT_EQ(GDSObjects::FindFrom(last, name), nullptr);
            EXPECT_EQ(table.GetObjectRef(15), table.GetObjectRef("S15"));
            // The next round expects its own count of 0 or 1, so the record of this round must go.
            destroyed.clear();
        });
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(table.GetCount(), 17);
    EXPECT_EQ(table.GetObjectRef(16), added);
    // With a duplicate name the first structure keeps the lookup by name, while the new one is
    // reached by its position, 16, or by a search that starts behind the earlier one.
    EXPECT_EQ(table.GetObjectRef(name), earlier != nullptr ? earlier : added);
    EXPECT_EQ(GDSObjects::FindFrom(last->Next, name), added);
}

INSTANTIATE_TEST_SUITE_P(Names, FailedAddObject, ::testing::Values("NEW", "S3"),
                         [](const auto& info) { return TestName(info.param); });

TEST(FailedIndexing, KeepsTheIndexBuiltBefore) {
    GDSObjects table;
    TestStructure* sub = AddStructure(table, "SUB");
    TestStructure* parent = AddStructure(table, "PARENT");
    parent->AddSRef("SUB", 0.0f, 0.0f, 0, 1.0f);
    parent->AddARef("SUB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    // The lookups must work before any failure is provoked, since the checks below compare against
    // these same results; hence ASSERT, which ends the test here otherwise.
    ASSERT_EQ(parent->GetSRef(&table, 0), sub);
    ASSERT_EQ(parent->GetARef(&table, 0), sub);
    FailEachAllocationInTurn(
        [&] {
            parent->IndexSRefs(&table);
            parent->IndexARefs(&table);
        },
        [&] {
            EXPECT_EQ(parent->GetSRef(&table, 0), sub);
            EXPECT_EQ(parent->GetARef(&table, 0), sub);
        });
}

TEST(FailedExtent, CanBeComputedAgain) {
    GDSObjects table;
    std::vector<TestStructure*> chain;
    for (int i = 0; i < 40; ++i)
        chain.push_back(AddStructure(table, ("S" + std::to_string(i)).c_str()));
    // Each structure places the next one 1 unit to the right, up to S38 placing S39, which holds
    // the only rectangle. That makes 39 placements between S0 and the rectangle.
    for (int i = 0; i + 1 < 40; ++i) {
        chain[i]->AddSRef(("S" + std::to_string(i + 1)).c_str(), 1.0f, 0.0f, 0, 1.0f);
    }
    AddRectangle(chain.back(), 0.0f, 0.0f, 1.0f, 1.0f);
    BoundingBox* box = nullptr;
    // Nothing is checked between rounds. What matters is that an abandoned computation leaves no
    // partial result behind that a later one would take as finished, which the exact numbers below
    // would show.
    const int failures = FailEachAllocationInTurn(
        [&] { box = chain.front()->GetBoundary(table.GetObjectList()); }, [] {});
    EXPECT_GE(failures, 1);
    ASSERT_NE(box, nullptr);
    // The rectangle spans 0 to 1 in X and is shifted by 39 placements of 1 unit, giving 39 to 40.
    // Y is never shifted.
    EXPECT_EQ(box->XMin, 39.0f);
    EXPECT_EQ(box->XMax, 40.0f);
    EXPECT_EQ(box->YMin, 0.0f);
    EXPECT_EQ(box->YMax, 1.0f);
    // Computing the extent of S0 also leaves its own extent in each structure on the way: from S20
    // there are 19 placements left, so its XMin is 19.
    EXPECT_EQ(chain[20]->Bounds.XMin, 19.0f);
}

// Every allocation of a whole reading fails in turn: each failure must unwind
// without a double free or a leak (the file included), and the reading that
// finally succeeds must give the full result.
TEST(FailedConfigReading, UnwindsCleanlyAndThenReadsEverything) {
    const std::string path = WriteTempFile("alloc_config.txt",
                                           "GlobalStart\nProcessFile: stack.txt\nFont: font.ttf\n"
                                           "Scale: 2\nGlobalEnd\n"
                                           "PositionStart\nType: Light\nPosition: TopLeft\n"
                                           "PositionEnd\n"
                                           "PositionStart\nType: Light\nPosition: Centre\n"
                                           "PositionEnd\n");
    std::string processFile;
    std::string font;
    int lights = 0;
    const int failures = FailEachAllocationInTurn(
        [&] {
            // Built inside the action, so each round starts from nothing. If the constructor
            // throws, the destructor does not run, and whatever was already acquired has to be
            // released by the constructor's own unwinding.
            GDSConfig config(path.c_str());
            // Copied, because config is gone when the action returns. The null test is needed
            // since a std::string must not be assigned a null pointer.
            processFile = config.GetProcessFile() != nullptr ? config.GetProcessFile() : "";
            font = config.GetFont() != nullptr ? config.GetFont() : "";
            lights = 0;
            for (ConfigPosition* light = config.GetLightPos(); light; light = light->Next) ++lights;
        },
        [] {});
    // The file, the line buffers, both texts and both lights at least.
    EXPECT_GE(failures, 5);
    EXPECT_EQ(processFile, "stack.txt");
    EXPECT_EQ(font, "font.ttf");
    EXPECT_EQ(lights, 2);
}

// The brackets keep the borders between names visible: layers "ab" and "c" give "[ab][c]", not the
// same text as "a" and "bc". One comparison thus covers names, number and order.
std::string LayerNames(GDSProcess& process) {
    std::string names;
    for (ProcessLayer* layer = process.GetLayer(); layer; layer = layer->Next) {
        names += std::string("[") + layer->Name + "]";
    }
    return names;
}

TEST(FailedProcessReading, UnwindsCleanlyAndThenReadsEverything) {
    const std::string path = WriteTempFile(
        "alloc_process.txt",
        "LayerStart: metal1\nLayer: 1\nHeight: 1\nThickness: 1\nShow: 1\nLayerEnd\n"
        "LayerStart: metal2\nLayer: 2\nDatatype: 0\nHeight: 2\nThickness: 1\nShow: 1\n"
        "LayerEnd\n");
    std::string names;
    const int failures = FailEachAllocationInTurn(
        [&] {
            GDSProcess process;
            // Unlike the config reading, the object is complete before Parse runs, so a throw from
            // Parse does run the destructor, which must cope with a half-read list.
            process.Parse(path.c_str());
            names = LayerNames(process);
        },
        [] {});
    EXPECT_GE(failures, 4);
    EXPECT_EQ(names, "[metal1][metal2]");
}

TEST(FailedAddLayer, LeavesTheListAndItsLookupsAsTheyWere) {
    GDSProcess process;
    char name[] = "layer";
    ProcessLayer layer{};
    layer.Name = name;
    // Enough pairs that a later one makes the lookup table grow.
    for (int number = 0; number < 8; ++number) {
        // The same record is refilled for every call, so AddLayer has to keep a copy of its own;
        // linking this one in would make all entries one.
        layer.Layer = number;
        // Even numbers get datatype -1 and odd ones 0, so that both kinds of entry are in the
        // lookup table when it grows.
        layer.Datatype = number % 2 == 0 ? -1 : 0;
        process.AddLayer(&layer);
    }
    const std::string before = LayerNames(process);
    // Number 7 is odd and so was stored with datatype 0. It was added last, which makes it the
    // tail of the list.
    ProcessLayer* lastBefore = process.GetLayer(7, 0);
    char added[] = "added";
    layer.Name = added;
    layer.Layer = 9;
    layer.Datatype = 0;
    const int failures = FailEachAllocationInTurn([&] { process.AddLayer(&layer); },
                                                  [&] {
                                                      EXPECT_EQ(LayerNames(process), before);
                                                      EXPECT_EQ(process.GetLayer(9, 0), nullptr);
                                                      EXPECT_EQ(lastBefore->Next, nullptr);
                                                  });
    EXPECT_GE(failures, 3);
    ASSERT_NE(process.GetLayer(9, 0), nullptr);
    EXPECT_STREQ(process.GetLayer(9, 0)->Name, "added");
    EXPECT_EQ(lastBefore->Next, process.GetLayer(9, 0));
    // Layer 4 was added with datatype -1 only. Asking for datatype 3 must still lead to that entry
    // after the failures and the final insertion.
    EXPECT_EQ(process.GetLayer(4, 3), process.GetLayer(4, -1));
}

// A file the readers refuse for a number or a line they cannot take: every
// allocation failing in turn unwinds cleanly, and the reading that gets its
// memory refuses the file with its one message.
struct RefusedFile {
    const char* name;
    bool config;  // else a process description
    const char* text;
    const char* err;
};

// The test framework finds this overload through the namespace of RefusedFile. Without it, a
// parameter would be printed as raw bytes.
void PrintTo(const RefusedFile& file, std::ostream* os) { *os << file.name; }

class FailedRefusal : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(FailedRefusal, UnwindsCleanlyAndThenRefusesTheFile) {
    const RefusedFile& file = GetParam();
    const std::string path = WriteTempFile("alloc_refused.txt", file.text);
    // Starts as true so that the expectation below fails unless some attempt got far enough to
    // report the file as invalid.
    bool valid = true;
    int failures = 0;
    // Captured around every attempt: a capture inside one could itself fail.
    const std::string err = CaptureOutput([&] {
                                failures = FailEachAllocationInTurn(
                                    [&] {
                                        if (file.config) {
                                            GDSConfig config(path.c_str());
                                            valid = config.IsValid();
                                        } else {
                                            GDSProcess process;
                                            process.Parse(path.c_str());
                                            valid = process.IsValid();
                                        }
                                    },
                                    [] {});
                            }).err;
    // The file at least.
    EXPECT_GE(failures, 1);
    EXPECT_FALSE(valid);
    // The attempt that got its memory said it last.
    const std::string said = file.err;
    // Must stop the test when the output is too short: the subtraction below would wrap to a huge
    // position and substr would throw.
    ASSERT_GE(err.size(), said.size()) << err;
    // Only the end is compared, because attempts that ran out of memory may have written messages
    // of their own before it.
    EXPECT_EQ(err.substr(err.size() - said.size()), said);
}

// Each err names the line where the bad value stands in text, so the two must be edited together.
// 4294967297 is 2^32 + 1 and would become 1 in 32 bits, the number layer a already has. In the
// last case the control bytes must come out as visible text such as \x1b, while the newline that
// ends the line is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Files, FailedRefusal,
    ::testing::Values(
        RefusedFile{
            "LayerThatWouldWrap", false,
            "LayerStart: a\nLayer: 1\nLayerEnd\nLayerStart: b\nLayer: 4294967297\nLayerEnd\n",
            "Error: Layer value on line 5 of process file is out of range: it must be from "
            "-32768 to 32767.\n"},
        RefusedFile{"ColourNotFinite", false, "LayerStart: a\nLayer: 1\nRed: inf\nLayerEnd\n",
                    "Error: Red value on line 3 of process file is not a finite number.\n"},
        RefusedFile{"AmbientNotANumber", true,
                    "GlobalStart\nFont: f.ttf\nAmbient: nan\nGlobalEnd\n",
                    "Error: Ambient value on line 3 of config file is not a finite number.\n"},
        RefusedFile{"TypeWithControlBytes", true,
                    "PositionStart\nType: Light\nPosition: Centre\nPositionEnd\nPositionStart\n"
                    "Type: \x1b[2J\x07\n"
                    "PositionEnd\n",
                    "Error: Unknown position type \"Type: \\x1b[2J\\x07\n\" on line 6 of config "
                    "file.\n"}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

}  // namespace
