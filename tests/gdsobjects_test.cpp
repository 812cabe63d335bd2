/*
 * Checks the table that owns structures and finds them by position or by name. AddObject appends a
 * node to a doubly linked list, and each structure is then reached by its position or by the name
 * it carries itself, with the earliest of several equal names winning. FindFrom runs the same
 * search by name from a given node onwards, also on nodes that belong to no table. Destroying the
 * table destroys its structures in the order they were added.
 */
#include <gtest/gtest.h>
#include <morvane/gdsobjects.h>

#include <string>
#include <vector>

#include "test_structure.h"

namespace {

TEST(EmptyTable, FindsNothing) {
    GDSObjects table;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetObjectList(), nullptr);
    EXPECT_EQ(table.GetObjectRef(0), nullptr);
    EXPECT_EQ(table.GetObjectRef(-1), nullptr);
    EXPECT_EQ(table.GetObjectRef("A"), nullptr);
    // The cast picks the lookup by name. A null name finds nothing, so it must be caught before
    // any comparison of strings.
    EXPECT_EQ(table.GetObjectRef(static_cast<const char*>(nullptr)), nullptr);
}

TEST(AddObject, AppendsNodesInOrderAndReturnsTheStructure) {
    GDSObjects table;
    auto* a = new TestStructure("A");
    auto* b = new TestStructure("B");
    // The table takes ownership here: the test never deletes a or b. The returned pointer is the
    // argument itself, which lets a caller create and add in one expression.
    EXPECT_EQ(table.AddObject("A", a), a);
    EXPECT_EQ(table.AddObject("B", b), b);
    EXPECT_EQ(table.GetCount(), 2);

    ObjectList* first = table.GetObjectList();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Object, a);
    EXPECT_EQ(first->Prev, nullptr);
    EXPECT_EQ(first->Position, 0);
    EXPECT_EQ(first->Owner, &table);
    ObjectList* second = first->Next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Object, b);
    EXPECT_EQ(second->Prev, first);
    EXPECT_EQ(second->Next, nullptr);
    EXPECT_EQ(second->Position, 1);
    EXPECT_EQ(second->Owner, &table);
}

TEST(LookupByPosition, CoversEveryPositionAndNegativeMeansFirst) {
    GDSObjects table;
    std::vector<GDSObject*> added;
    for (const char* name : {"A", "B", "C"}) added.push_back(AddStructure(table, name));
    const struct {
        int position;
        GDSObject* expected;
    } cases[] = {{-5, added[0]}, {-1, added[0]}, {0, added[0]}, {1, added[1]},
                 {2, added[2]},  {3, nullptr},   {100, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.GetObjectRef(c.position), c.expected) << "position " << c.position;
    }
}

// The name given to AddObject plays no part in the lookup: cell is added as ALIAS but answers to
// CELL alone. A different case, a missing letter or a trailing space is enough to miss.
TEST(LookupByName, MatchesTheStructuresOwnNameByteForByte) {
    GDSObjects table;
    TestStructure* cell = new TestStructure("CELL");
    table.AddObject("ALIAS", cell);
    TestStructure* longer = AddStructure(table, "CELL2");
    const struct {
        const char* name;
        GDSObject* expected;
    } cases[] = {{"CELL", cell},   {"CELL2", longer},  {"ALIAS", nullptr}, {"cell", nullptr},
                 {"CEL", nullptr}, {"CELL ", nullptr}, {"", nullptr},      {"CELL22", nullptr}};
    for (const auto& c : cases) EXPECT_EQ(table.GetObjectRef(c.name), c.expected) << c.name;
}

TEST(LookupByName, RepeatedNameFindsTheFirstWhilePositionsReachBoth) {
    GDSObjects table;
    TestStructure* first = AddStructure(table, "SAME");
    AddStructure(table, "OTHER");
    TestStructure* second = AddStructure(table, "SAME");
    EXPECT_EQ(table.GetObjectRef("SAME"), first);
    EXPECT_EQ(table.GetObjectRef(0), first);
    EXPECT_EQ(table.GetObjectRef(2), second);
}

TEST(LookupByName, FindsEveryStructureOfALargeTable) {
    GDSObjects table;
    std::vector<GDSObject*> added;
    for (int i = 0; i < 20000; ++i) {
        // The string behind c_str() is gone once this statement ends, so the lookups below work
        // only because the structure has copied its name.
        added.push_back(AddStructure(table, ("S" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(table.GetObjectRef(("S" + std::to_string(i)).c_str()), added[i]) << i;
        ASSERT_EQ(table.GetObjectRef(i), added[i]) << i;
    }
    EXPECT_EQ(table.GetObjectRef("S20000"), nullptr);
}

TEST(LookupByName, RepeatedNamesOfALargeTableResolveFromEveryNode) {
    // Name j stands at the positions j, j + 1000 and j + 2000.
    GDSObjects table;
    std::vector<ObjectList*> nodes;
    for (int i = 0; i < 3000; ++i) {
        AddStructure(table, ("N" + std::to_string(i % 1000)).c_str());
        // The list has no direct access by position from outside, so the new node is taken as the
        // successor of the last one. That makes nodes[i] the node at position i.
        nodes.push_back(nodes.empty() ? table.GetObjectList() : nodes.back()->Next);
    }
    // Steps of 97 give starting points from 0 to 2910, so they fall within each of the three
    // rounds of names.
    for (int from = 0; from < 3000; from += 97) {
        for (int j = 0; j < 1000; ++j) {
            // Moves on in steps of 1000 to the first position of name j that is not before the
            // start. From 1067, N5 goes 5, 1005, 2005 and is found at 2005; from 2910 it goes on
            // to 3005, past the end, so null is expected.
            int expected = j;
            while (expected < from) expected += 1000;
            GDSObject* found = GDSObjects::FindFrom(nodes[from], ("N" + std::to_string(j)).c_str());
            ASSERT_EQ(found, expected < 3000 ? nodes[expected]->Object : nullptr)
                << "N" << j << " from " << from;
        }
    }
}

// Nodes 0..4 named A B A C A.
class FindFromNode : public ::testing::Test {
protected:
    FindFromNode() {
        for (const char* name : {"A", "B", "A", "C", "A"})
            added.push_back(AddStructure(table, name));
    }
    // Does not check for the end of the list, so position must be at most 4 for this fixture.
    ObjectList* Node(int position) {
        ObjectList* node = table.GetObjectList();
        while (position-- > 0) node = node->Next;
        return node;
    }
    GDSObjects table;
    std::vector<GDSObject*> added;
};

TEST_F(FindFromNode, FindsTheFirstMatchAtOrAfterTheNode) {
    const struct {
        int from;
        const char* name;
        int expected;  // position, -1 for none
    } cases[] = {{0, "A", 0}, {1, "A", 2},  {2, "A", 2},  {3, "A", 4}, {4, "A", 4},
                 {0, "C", 3}, {4, "C", -1}, {2, "B", -1}, {0, "D", -1}};
    for (const auto& c : cases) {
        GDSObject* expected = c.expected < 0 ? nullptr : added[c.expected];
        EXPECT_EQ(GDSObjects::FindFrom(Node(c.from), c.name), expected)
            << c.name << " from " << c.from;
    }
    EXPECT_EQ(GDSObjects::FindFrom(nullptr, "A"), nullptr);
    EXPECT_EQ(GDSObjects::FindFrom(Node(0), nullptr), nullptr);
}

// These nodes have no owner and all say position 0, so the search can rely on nothing but their
// Next links. It must also step over the node without a structure: from second, X is found only
// beyond hole. They are declared last to first because each needs the address of its successor,
// and as locals they are not freed by any table.
TEST_F(FindFromNode, NodesLinkedByHandAreSearchedOneByOne) {
    TestStructure x("X");
    TestStructure y("Y");
    TestStructure x2("X");
    ObjectList third{nullptr, nullptr, &x2, 0, nullptr};
    ObjectList hole{&third, nullptr, nullptr, 0, nullptr};
    ObjectList second{&hole, nullptr, &y, 0, nullptr};
    ObjectList first{&second, nullptr, &x, 0, nullptr};
    EXPECT_EQ(GDSObjects::FindFrom(&first, "X"), &x);
    EXPECT_EQ(GDSObjects::FindFrom(&second, "X"), &x2);
    EXPECT_EQ(GDSObjects::FindFrom(&first, "Y"), &y);
    EXPECT_EQ(GDSObjects::FindFrom(&first, "Z"), nullptr);
}

// A null structure takes up a position and is counted, but it has no name to match, not even the
// one passed to AddObject. Position -1 gives null here because it means the first entry, which is
// the empty one.
TEST(NullStructure, IsStoredAndSkippedByNamesAndDestruction) {
    std::vector<std::string> destroyed;
    {
        GDSObjects table;
        EXPECT_EQ(table.AddObject("EMPTY", nullptr), nullptr);
        TestStructure* after = AddStructure(table, "AFTER", &destroyed);
        EXPECT_EQ(table.GetCount(), 2);
        EXPECT_EQ(table.GetObjectRef(0), nullptr);
        EXPECT_EQ(table.GetObjectRef(-1), nullptr);
        EXPECT_EQ(table.GetObjectRef(1), after);
        EXPECT_EQ(table.GetObjectRef("EMPTY"), nullptr);
        EXPECT_EQ(table.GetObjectRef("AFTER"), after);
    }
    EXPECT_EQ(destroyed, std::vector<std::string>{"AFTER"});
}

TEST(Destruction, DestroysEveryStructureOnceInTheOrderAdded) {
    std::vector<std::string> destroyed;
    {
        // The inner block ends the table's life before the check, while the list of names outlives
        // it. The null entry adds no name, and the two structures named A are each destroyed once.
        GDSObjects table;
        for (const char* name : {"C", "A", "B", "A"}) AddStructure(table, name, &destroyed);
        table.AddObject("NONE", nullptr);
        table.GetBoundary();  // the table's own extent record is freed too
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"C", "A", "B", "A"}));
}

}  // namespace
