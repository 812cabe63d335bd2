// Where the elements' memory comes from and goes: the reader builds its
// elements in the table's arena, and everything a caller may do with an
// element (delete it from a derived structure, mix in elements of its own,
// make one with new, nothrow new or placement new) must stay sound. The
// sanitizer build turns any free of arena memory, double free or leak into
// a failure.

#include <gtest/gtest.h>
#include <morvane/config_cfg.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>
#include <morvane/process_cfg.h>

#include <memory>
#include <new>
#include <vector>

#include "gds_builder.h"
#include "parse_harness.h"

namespace {

using gds::GdsBuilder;

// A structure that lets its elements go the way a front-end may: deleting
// them itself, and holding elements it made on the heap beside them.
class PruningStructure : public GDSObject {
public:
    explicit PruningStructure(const char* name) : GDSObject(name) {}
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}

    // Deletes every second element of each kind, from the first on.
    void DeleteEverySecond() {
        Prune(Polygons);
        Prune(Paths);
        Prune(Texts);
    }
    const std::vector<GDSPolygon*>& PolygonList() const { return Polygons; }
    const std::vector<GDSPath*>& PathList() const { return Paths; }
    const std::vector<GDSText*>& TextList() const { return Texts; }

private:
    template <typename Element>
    static void Prune(std::vector<Element*>& list) {
        std::vector<Element*> kept;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i % 2 == 0) {
                delete list[i];
            } else {
                kept.push_back(list[i]);
            }
        }
        list.swap(kept);
    }
};

class PruningParser : public GDSParse {
public:
    using GDSParse::GDSParse;
    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new PruningStructure(name); }
    PruningStructure* Top() { return static_cast<PruningStructure*>(Objects->GetObjectRef(0)); }
};

// Element i has its first point at (i, 2i) in database units, so that each
// element can be told from every other after the others were deleted.
constexpr int kElements = 12000;

std::string ManyElements() {
    GdsBuilder gds;
    gds.Library("LIB", 1.0, 1e-9).BeginStructure("TOP");
    for (int i = 0; i < kElements; ++i) {
        gds.Boundary(1, 0, {{i, 2 * i}, {i + 5, 2 * i}, {i + 5, 2 * i + 5}, {i, 2 * i}});
        gds.Path(1, 0, 4, {{i, 2 * i}, {i + 7, 2 * i}, {i + 7, 2 * i + 9}});
        gds.Text(1, 0, i, 2 * i, "label");
    }
    gds.EndStructure().EndLib();
    return gds.Bytes();
}

class ElementMemoryTest : public ::testing::Test {
protected:
    ElementMemoryTest() { process_.Layer(1, -1, 1.0f, 1.0f); }

    void Parse() {
        gds::ScopedStream stream(ManyElements());
        Verbosity level(0);
        ASSERT_FALSE(parser_.Parse(stream));
        ASSERT_EQ(parser_.Top()->PolygonList().size(), static_cast<size_t>(kElements));
    }

    std::unique_ptr<GDSConfig> config_ = std::make_unique<GDSConfig>();
    TestProcess process_;
    PruningParser parser_{config_.get(), process_.get()};
};

// Enough elements for many chunks, the largest ones mapped; elements made
// on the heap after the deletes must not land on memory still in use.
TEST_F(ElementMemoryTest, ParsedElementsDeletedByTheStructureLeaveTheOthersIntact) {
    Parse();
    PruningStructure* top = parser_.Top();
    top->DeleteEverySecond();
    std::vector<std::unique_ptr<GDSPolygon>> fresh;
    for (int i = 0; i < 1000; ++i) {
        fresh.push_back(std::make_unique<GDSPolygon>(0.0f, 1.0f, 3, nullptr));
        for (unsigned p = 0; p <= 3; ++p) fresh.back()->AddPoint(p, -1.0f, -1.0f);
    }
    ASSERT_EQ(top->PolygonList().size(), static_cast<size_t>(kElements / 2));
    ASSERT_EQ(top->PathList().size(), static_cast<size_t>(kElements / 2));
    ASSERT_EQ(top->TextList().size(), static_cast<size_t>(kElements / 2));
    for (int k = 0; k < kElements / 2; ++k) {
        const float i = static_cast<float>(2 * k + 1);
        GDSPolygon* polygon = top->PolygonList()[k];
        ASSERT_EQ(polygon->GetPoints(), 4u);
        EXPECT_EQ(polygon->GetXCoords(1), i + 5);
        EXPECT_EQ(polygon->GetYCoords(4), 2 * i);  // the closing slot
        EXPECT_EQ(polygon->GetAngleCoords(2), 0.0f);
        GDSPath* path = top->PathList()[k];
        ASSERT_EQ(path->GetPoints(), 3u);
        EXPECT_EQ(path->GetYCoords(2), 2 * i + 9);
        EXPECT_EQ(path->GetWidth(), 2.0f);
        EXPECT_EQ(top->TextList()[k]->GetX(), i);
        EXPECT_STREQ(top->TextList()[k]->GetString(), "label");
    }
}

// Heap elements beside arena elements: the table frees the ones and leaves
// the others to the arena; a second parse gives the first table back.
TEST_F(ElementMemoryTest, HeapElementsAddedToAParsedStructureAreFreedWithIt) {
    Parse();
    PruningStructure* top = parser_.Top();
    top->AddPolygon(0.0f, 1.0f, 2, nullptr);
    top->AddPath(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr);
    top->AddText(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    top->GetCurrentText()->SetString("mine");
    top->DeleteEverySecond();
    EXPECT_EQ(top->PolygonList().size(), static_cast<size_t>(kElements / 2));
    Parse();
    EXPECT_EQ(parser_.Top()->TextList().size(), static_cast<size_t>(kElements));
}

// References and text strings the reader built live in the arena too; a
// caller may still give a parsed record a name of its own, give a parsed
// text a new string and add references of its own: the table frees exactly
// what is not the arena's.
class ReferenceStructure : public GDSObject {
public:
    explicit ReferenceStructure(const char* name) : GDSObject(name) {}
    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}
    SRefRecord* SingleAt(int position) const {
        SRefRecord* record = FirstSRef;
        for (int i = 0; i < position; ++i) record = record->Next;
        return record;
    }
    ARefRecord* FirstArray() const { return FirstARef; }
    GDSText* TextAt(size_t position) const { return Texts[position]; }
    size_t TextCount() const { return Texts.size(); }
    int SingleCount() const { return SRefCount; }
};

class ReferenceParser : public GDSParse {
public:
    using GDSParse::GDSParse;
    void BeginOutput() override {}
    void EndOutput() override {}
    GDSObject* CreateObject(char* name) override { return new ReferenceStructure(name); }
    ReferenceStructure* At(int position) {
        return static_cast<ReferenceStructure*>(Objects->GetObjectRef(position));
    }
    GDSObjects* Table() { return Objects; }
};

constexpr int kReferences = 20000;

std::string ManyReferences() {
    GdsBuilder gds;
    gds.Library("LIB", 1.0, 1e-9).BeginStructure("SUB");
    gds.Boundary(1, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    gds.EndStructure().BeginStructure("TOP");
    for (int i = 0; i < kReferences; ++i) {
        gds.SRef(i % 2 == 0 ? "SUB" : "S-" + std::to_string(i), i, -i, {0x8000, 2.0, 90.0});
        gds.Text(1, 0, i, i, "t" + std::to_string(i));
    }
    gds.ARef("SUB", 3, 4, {1, 2}, {31, 2}, {1, 42});
    gds.EndStructure().EndLib();
    return gds.Bytes();
}

TEST(ParsedReferences, KeepTheirValuesAndLetCallersReplaceWhatTheyHold) {
    auto config = std::make_unique<GDSConfig>();
    TestProcess process;
    process.Layer(1, -1, 1.0f, 1.0f);
    ReferenceParser parser(config.get(), process.get());
    gds::ScopedStream stream(ManyReferences());
    Verbosity level(0);
    ASSERT_FALSE(parser.Parse(stream));
    ReferenceStructure* top = parser.At(1);
    ASSERT_EQ(top->SingleCount(), kReferences);
    ASSERT_EQ(top->TextCount(), static_cast<size_t>(kReferences));
    for (int i = 0; i < kReferences; i += 997) {
        const SRefRecord* record = top->SingleAt(i);
        EXPECT_STREQ(record->Name, i % 2 == 0 ? "SUB" : ("S-" + std::to_string(i)).c_str());
        EXPECT_EQ(record->X, static_cast<float>(i));
        EXPECT_EQ(record->Y, static_cast<float>(-i));
        EXPECT_EQ(record->Mag, 2.0f);
        EXPECT_EQ(record->RY, -90.0f);
        EXPECT_EQ(record->Flipped, 1);
        EXPECT_STREQ(top->TextAt(static_cast<size_t>(i))->GetString(),
                     ("t" + std::to_string(i)).c_str());
    }
    const ARefRecord* array = top->FirstArray();
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array->Name, "SUB");
    EXPECT_EQ(array->Columns, 3);
    EXPECT_EQ(array->Rows, 4);
    EXPECT_EQ(array->Y3, 42.0f);
    EXPECT_EQ(top->GetSRef(parser.Table(), 0), parser.At(0));

    char* own = new char[4]{'O', 'W', 'N', '\0'};
    top->SingleAt(1)->Name = own;
    top->TextAt(0)->SetString("replaced");
    top->AddSRef("SUB", 0.0f, 0.0f, 0, 1.0f);
    EXPECT_STREQ(top->SingleAt(1)->Name, "OWN");
    EXPECT_STREQ(top->TextAt(0)->GetString(), "replaced");
    EXPECT_STREQ(top->TextAt(1)->GetString(), "t1");
    EXPECT_STREQ(top->SingleAt(kReferences)->Name, "SUB");
}

TEST(ElementAllocation, EveryFormOfNewAndDeleteStillWorks) {
    std::unique_ptr<GDSPolygon> plain(new GDSPolygon(0.0f, 1.0f, 4, nullptr));
    plain->AddPoint(4, 1.0f, 2.0f);
    EXPECT_EQ(plain->GetYCoords(4), 2.0f);

    GDSPath* nothrow = new (std::nothrow) GDSPath(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr);
    ASSERT_NE(nothrow, nullptr);
    nothrow->AddPoint(1, 3.0f, 4.0f);
    EXPECT_EQ(nothrow->GetXCoords(1), 3.0f);
    delete nothrow;

    alignas(GDSText) unsigned char storage[sizeof(GDSText)];
    GDSText* placed = new (storage) GDSText(1.0f, 2.0f, 3.0f, false, 1.0f, 0, 0, nullptr);
    placed->SetString("placed");
    EXPECT_STREQ(placed->GetString(), "placed");
    placed->~GDSText();

    GDSText onStack(1.0f, 2.0f, 3.0f, false, 1.0f, 0, 0, nullptr);
    onStack.SetString("stack");
    EXPECT_STREQ(onStack.GetString(), "stack");
}

}  // namespace
