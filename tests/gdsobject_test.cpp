/*
 * Checks how a structure keeps its polygons, paths, texts and references, and how it turns a
 * reference into the structure it names. The Add calls append to separate lists, and the getters
 * for the current element and the rotation setters then work on the last entry, so the order of
 * calls matters. GetSRef and GetARef take a table of structures and a position; the first lookup
 * builds an index for its kind of reference, and later lookups read that index until a reference
 * is added or the index is rebuilt by request. The table owns the structures added to it, while a
 * structure owns just its elements, reference records and indexes.
 */
#include <gtest/gtest.h>
#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_structure.h"

namespace {

TEST(NewStructure, IsEmptyWithTheStartExtent) {
    TestStructure structure("CELL");
    EXPECT_STREQ(structure.GetName(), "CELL");
    EXPECT_TRUE(structure.Polygons.empty());
    EXPECT_TRUE(structure.Paths.empty());
    EXPECT_TRUE(structure.Texts.empty());
    EXPECT_EQ(structure.FirstSRef, nullptr);
    EXPECT_EQ(structure.FirstARef, nullptr);
    EXPECT_EQ(structure.SRefCount, 0);
    EXPECT_EQ(structure.ARefCount, 0);
    EXPECT_EQ(structure.HasASRef(), 0);
    EXPECT_FALSE(structure.GetIsOutput());
    EXPECT_EQ(structure.GetWidth(), 0.0f);
    EXPECT_EQ(structure.GetHeight(), 0.0f);
    // The extent starts inside out, with each minimum above its maximum, which marks that no point
    // has been taken in yet. XMax - XMin would give -2000000 here, so the zero width and height
    // expected above have to be a case of their own.
    EXPECT_EQ(structure.Bounds.XMin, 1000000.0f);
    EXPECT_EQ(structure.Bounds.XMax, -1000000.0f);
    EXPECT_EQ(structure.Bounds.YMin, 1000000.0f);
    EXPECT_EQ(structure.Bounds.YMax, -1000000.0f);
    EXPECT_EQ(structure.SRefIndex, nullptr);
    EXPECT_EQ(structure.ARefIndex, nullptr);
}

TEST(Names, AreCopiesThatTheCallersBufferCannotChange) {
    char name[] = "CELL";
    TestStructure structure(name);
    char target[] = "SUB";
    structure.AddSRef(target, 0.0f, 0.0f, 0, 1.0f);
    structure.AddARef(target, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    // The new texts are as long as the old ones, so strcpy with its terminator just fills the
    // arrays: five bytes for name, four for target.
    std::strcpy(name, "XXXX");
    std::strcpy(target, "YYY");
    EXPECT_STREQ(structure.GetName(), "CELL");
    EXPECT_STREQ(structure.FirstSRef->Name, "SUB");
    EXPECT_STREQ(structure.FirstARef->Name, "SUB");
    // Compares addresses, not text: the name has to live in storage of the structure's own.
    EXPECT_NE(structure.GetName(), name);
}

TEST(Elements, AreKeptInOrderAndTheCurrentOneIsTheLastAdded) {
    TestStructure structure("CELL");
    // Elements get the address of this local and are compared by it. It goes out of scope before
    // the structure does, so destroying an element must neither free its layer nor read through
    // it.
    ProcessLayer layer{};
    // The third argument is a point count. GetPoints returns it below although no coordinate is
    // ever stored, so the count alone does not tell that the points have been filled in.
    structure.AddPolygon(1.0f, 2.0f, 4, &layer);
    structure.AddPolygon(3.0f, 4.0f, 6, nullptr);
    structure.AddPath(2, 5.0f, 6.0f, 3, 7.0f, 8.0f, 9.0f, &layer);
    structure.AddText(1.0f, 2.0f, 3.0f, true, 2.0f, 1, 2, &layer);
    structure.AddText(4.0f, 5.0f, 6.0f, false, 1.0f, 0, 0, nullptr);

    ASSERT_EQ(structure.Polygons.size(), 2u);
    EXPECT_EQ(structure.Polygons[0]->GetHeight(), 1.0f);
    EXPECT_EQ(structure.Polygons[0]->GetThickness(), 2.0f);
    EXPECT_EQ(structure.Polygons[0]->GetPoints(), 4u);
    EXPECT_EQ(structure.Polygons[0]->GetLayer(), &layer);
    EXPECT_EQ(structure.GetCurrentPolygon(), structure.Polygons[1]);
    EXPECT_EQ(structure.GetCurrentPolygon()->GetPoints(), 6u);

    GDSPath* path = structure.GetCurrentPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetType(), 2);
    EXPECT_EQ(path->GetHeight(), 5.0f);
    EXPECT_EQ(path->GetThickness(), 6.0f);
    EXPECT_EQ(path->GetPoints(), 3u);
    EXPECT_EQ(path->GetWidth(), 7.0f);
    EXPECT_EQ(path->GetBgnExtn(), 8.0f);
    EXPECT_EQ(path->GetEndExtn(), 9.0f);
    EXPECT_EQ(path->GetLayer(), &layer);

    ASSERT_EQ(structure.Texts.size(), 2u);
    GDSText* first = structure.Texts[0];
    EXPECT_EQ(first->GetX(), 1.0f);
    EXPECT_EQ(first->GetY(), 2.0f);
    EXPECT_EQ(first->GetZ(), 3.0f);
    EXPECT_TRUE(first->GetFlipped());
    EXPECT_EQ(first->GetMag(), 2.0f);
    EXPECT_EQ(first->GetVJust(), 1);
    EXPECT_EQ(first->GetHJust(), 2);
    EXPECT_EQ(first->GetLayer(), &layer);
    EXPECT_EQ(structure.GetCurrentText(), structure.Texts[1]);
}

TEST(Elements, CurrentElementOfAnEmptyListIsNull) {
    TestStructure structure("CELL");
    EXPECT_EQ(structure.GetCurrentPolygon(), nullptr);
    EXPECT_EQ(structure.GetCurrentPath(), nullptr);
    EXPECT_EQ(structure.GetCurrentText(), nullptr);
}

TEST(References, RecordsHoldTheirArgumentsInListOrder) {
    TestStructure structure("CELL");
    structure.AddSRef("A", 1.0f, 2.0f, 1, 3.0f);
    structure.AddSRef("B", 4.0f, 5.0f, 0, 1.0f);
    structure.AddARef("C", 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7, 8, 1, 9.0f);

    const SRefRecord* first = structure.FirstSRef;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name, "A");
    EXPECT_EQ(first->X, 1.0f);
    EXPECT_EQ(first->Y, 2.0f);
    EXPECT_EQ(first->Flipped, 1);
    EXPECT_EQ(first->Mag, 3.0f);
    // AddSRef takes no angles. They stay zero until SetSRefRotation is called, which has to happen
    // before the next AddSRef, as it reaches just the last record.
    EXPECT_EQ(first->RX, 0.0f);
    EXPECT_EQ(first->RY, 0.0f);
    EXPECT_EQ(first->RZ, 0.0f);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_STREQ(first->Next->Name, "B");
    EXPECT_EQ(first->Next, structure.LastSRef);
    EXPECT_EQ(structure.LastSRef->Next, nullptr);
    EXPECT_EQ(structure.SRefCount, 2);

    const ARefRecord* array = structure.FirstARef;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array, structure.LastARef);
    EXPECT_STREQ(array->Name, "C");
    EXPECT_EQ(array->X1, 1.0f);
    EXPECT_EQ(array->Y1, 2.0f);
    EXPECT_EQ(array->X2, 3.0f);
    EXPECT_EQ(array->Y2, 4.0f);
    EXPECT_EQ(array->X3, 5.0f);
    EXPECT_EQ(array->Y3, 6.0f);
    EXPECT_EQ(array->Columns, 7);
    EXPECT_EQ(array->Rows, 8);
    EXPECT_EQ(array->Flipped, 1);
    EXPECT_EQ(array->Mag, 9.0f);
    EXPECT_EQ(array->Next, nullptr);
    EXPECT_EQ(structure.ARefCount, 1);
}

TEST(References, RotationGoesToTheLastRecordOfItsKindOnly) {
    TestStructure structure("CELL");
    structure.SetSRefRotation(1.0f, 2.0f, 3.0f);  // no record yet: nothing happens
    structure.SetARefRotation(1.0f, 2.0f, 3.0f);
    structure.AddARef("A", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    structure.SetSRefRotation(4.0f, 5.0f, 6.0f);  // only an array reference exists
    EXPECT_EQ(structure.FirstARef->RY, 0.0f);

    structure.AddSRef("B", 0.0f, 0.0f, 0, 1.0f);
    structure.AddSRef("C", 0.0f, 0.0f, 0, 1.0f);
    // B was added before C, so the rotation lands on C: LastSRef gets RY -90 while FirstSRef keeps
    // 0. The array reference, kept in a list of its own, is not touched either.
    structure.SetSRefRotation(0.0f, -90.0f, 0.0f);
    EXPECT_EQ(structure.FirstSRef->RY, 0.0f);
    EXPECT_EQ(structure.LastSRef->RX, 0.0f);
    EXPECT_EQ(structure.LastSRef->RY, -90.0f);
    EXPECT_EQ(structure.LastSRef->RZ, 0.0f);
    EXPECT_EQ(structure.FirstARef->RY, 0.0f);

    structure.SetARefRotation(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(structure.FirstARef->RX, 7.0f);
    EXPECT_EQ(structure.FirstARef->RY, 8.0f);
    EXPECT_EQ(structure.FirstARef->RZ, 9.0f);
    EXPECT_EQ(structure.LastSRef->RY, -90.0f);
}

// The result is 1 or 0, not a number of references, and a polygon or text does not affect it. No
// table holds a structure X, so the answer depends on the records alone and not on whether their
// names resolve.
TEST(References, HasASRefCountsEitherKind) {
    TestStructure none("NONE");
    AddRectangle(&none, 0.0f, 0.0f, 1.0f, 1.0f);
    none.AddText(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    TestStructure single("SINGLE");
    single.AddSRef("X", 0.0f, 0.0f, 0, 1.0f);
    TestStructure array("ARRAY");
    array.AddARef("X", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    EXPECT_EQ(none.HasASRef(), 0);
    EXPECT_EQ(single.HasASRef(), 1);
    EXPECT_EQ(array.HasASRef(), 1);
}

// A table with a few structures and a parent whose references name them.
class ReferenceIndex : public ::testing::Test {
protected:
    // The order matters: SUB stands at position 0 and again at 2, so a lookup by that name has an
    // earlier and a later candidate. The table owns all four structures, and the raw pointers are
    // good for as long as it lives.
    ReferenceIndex() {
        first = AddStructure(table, "SUB");
        other = AddStructure(table, "OTHER");
        duplicate = AddStructure(table, "SUB");
        parent = AddStructure(table, "PARENT");
    }

    // Single and array references are numbered separately. Adding one of each per call keeps the
    // two lists in step, so one position means the same name in both and Both can ask for them
    // together.
    void AddBothKinds(const char* name) {
        parent->AddSRef(name, 0.0f, 0.0f, 0, 1.0f);
        parent->AddARef(name, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    }

    // What both kinds of lookup give at position.
    std::vector<GDSObject*> Both(GDSObjects* objects, int position) {
        return {parent->GetSRef(objects, position), parent->GetARef(objects, position)};
    }
    std::vector<GDSObject*> Twice(GDSObject* structure) { return {structure, structure}; }

    GDSObjects table;
    TestStructure* first;
    TestStructure* other;
    TestStructure* duplicate;
    TestStructure* parent;
};

// A negative position gives null here, unlike GDSObjects::GetObjectRef, where it means the first
// structure. Four names are added, so positions 0 to 3 exist and 4 is the first one past the end.
TEST_F(ReferenceIndex, ResolvesEachPositionAndNullPastTheEnd) {
    AddBothKinds("OTHER");
    AddBothKinds("MISSING");
    AddBothKinds("SUB");
    AddBothKinds("PARENT");
    EXPECT_EQ(Both(&table, 0), Twice(other));
    EXPECT_EQ(Both(&table, 1), Twice(nullptr)) << "a missing name resolves to null";
    EXPECT_EQ(Both(&table, 2), Twice(first)) << "a repeated name resolves to the first";
    EXPECT_EQ(Both(&table, 3), Twice(parent)) << "a self reference resolves to itself";
    EXPECT_EQ(Both(&table, 4), Twice(nullptr));
    EXPECT_EQ(Both(&table, 1000), Twice(nullptr));
    EXPECT_EQ(Both(&table, -1), Twice(nullptr));
}

// References to one structure come in runs, which the index may look up
// once a run: each run, and each change of name, resolves as its name says.
TEST_F(ReferenceIndex, ResolvesRunsOfANameAndEveryChange) {
    // SUBX and SU follow SUB directly and differ from it by one character more or less. Comparing
    // just a common prefix with the previous name would carry the wrong structure over into them.
    const std::vector<std::pair<const char*, GDSObject*>> references = {
        {"OTHER", other},  {"OTHER", other}, {"MISSING", nullptr}, {"MISSING", nullptr},
        {"SUB", first},    {"SUB", first},   {"OTHER", other},     {"SUB", first},
        {"SUBX", nullptr}, {"SU", nullptr},  {"SUB", first}};
    for (const auto& reference : references) AddBothKinds(reference.first);
    for (size_t i = 0; i < references.size(); ++i) {
        EXPECT_EQ(Both(&table, static_cast<int>(i)), Twice(references[i].second))
            << "reference " << i << " to " << references[i].first;
    }
}

// The index holds resolved structures, not names. The second lookup passes a table with a
// different SUB, yet the answer stays the one found in the first table, so a caller cannot switch
// tables without indexing again.
TEST_F(ReferenceIndex, IsBuiltOnceByTheFirstLookupWhateverTableComesLater) {
    AddBothKinds("SUB");
    EXPECT_EQ(Both(&table, 0), Twice(first));
    GDSObjects elsewhere;
    TestStructure* foreign = AddStructure(elsewhere, "SUB");
    EXPECT_NE(foreign, first);
    EXPECT_EQ(Both(&elsewhere, 0), Twice(first));
}

// The index built for one reference has no entry for position 1. Adding a reference therefore has
// to make it stale, and the rebuild covers the whole list, so position 0 still resolves as before.
TEST_F(ReferenceIndex, IsRebuiltAfterAReferenceIsAdded) {
    AddBothKinds("SUB");
    EXPECT_EQ(Both(&table, 0), Twice(first));
    AddBothKinds("OTHER");
    EXPECT_EQ(Both(&table, 1), Twice(other));
    EXPECT_EQ(Both(&table, 0), Twice(first));
}

// A name that was not found is remembered as null. Adding a structure to the table does not reach
// the parent's indexes, so they must be rebuilt by hand, with one call for each kind of reference.
TEST_F(ReferenceIndex, ExplicitIndexingResolvesStructuresAddedSince) {
    AddBothKinds("LATE");
    EXPECT_EQ(Both(&table, 0), Twice(nullptr));
    TestStructure* late = AddStructure(table, "LATE");
    EXPECT_EQ(Both(&table, 0), Twice(nullptr)) << "the index stands until rebuilt";
    parent->IndexSRefs(&table);
    parent->IndexARefs(&table);
    EXPECT_EQ(Both(&table, 0), Twice(late));
}

// Both indexes stay null even after explicit indexing, so a lookup must cope with a null index and
// not take it to mean that a build is still due.
TEST_F(ReferenceIndex, NoReferenceMeansNoIndex) {
    EXPECT_EQ(Both(&table, 0), Twice(nullptr));
    parent->IndexSRefs(&table);
    parent->IndexARefs(&table);
    EXPECT_EQ(parent->SRefIndex, nullptr);
    EXPECT_EQ(parent->ARefIndex, nullptr);
}

TEST(Destruction, FreesTheStructuresOwnDataButNotTheStructuresItReferences) {
    // Declared before the table because the table's destructor destroys SUB, which still writes
    // its name into this list when the test ends.
    std::vector<std::string> destroyed;
    GDSObjects table;
    AddStructure(table, "SUB", &destroyed);
    auto* parent = new TestStructure("PARENT", &destroyed);
    AddRectangle(parent, 0.0f, 0.0f, 1.0f, 1.0f);
    parent->AddPath(0, 0.0f, 1.0f, 2, 1.0f, 0.0f, 0.0f, nullptr);
    parent->AddText(0.0f, 0.0f, 0.0f, false, 1.0f, 0, 0, nullptr);
    parent->GetCurrentText()->SetString("label");
    parent->AddSRef("SUB", 0.0f, 0.0f, 0, 1.0f);
    parent->AddARef("SUB", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 0, 1.0f);
    // These lookups build both indexes, so the structure has them to free as well as its elements
    // and records.
    ASSERT_NE(parent->GetSRef(&table, 0), nullptr);
    ASSERT_NE(parent->GetARef(&table, 0), nullptr);

    // Deleting through the base pointer reaches TestStructure's destructor, which notes the name,
    // only if GDSObject's destructor is virtual. The parent was never added to the table, so the
    // test has to delete it itself.
    GDSObject* as_base = parent;
    delete as_base;
    EXPECT_EQ(destroyed, std::vector<std::string>{"PARENT"});
    EXPECT_STREQ(table.GetObjectRef(0)->GetName(), "SUB");
}

}  // namespace
