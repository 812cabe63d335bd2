#ifndef MORVANE_TEST_STRUCTURE_H
#define MORVANE_TEST_STRUCTURE_H

// A structure for tests of the layout hierarchy: it writes nothing, logs its
// destruction and opens up the members that the front-end reads directly.

#include <morvane/gdsobject.h>
#include <morvane/gdsobjects.h>

#include <string>
#include <vector>

class TestStructure : public GDSObject {
public:
    explicit TestStructure(const char* name, std::vector<std::string>* destroyed = nullptr)
        : GDSObject(name), Destroyed(destroyed) {}
    ~TestStructure() override {
        if (Destroyed != nullptr) Destroyed->push_back(GetName());
    }

    void WriteObject(FILE*, GDSObjects*, char*, float, float, long*, ProcessLayer*) override {}

    using GDSObject::ARefCount;
    using GDSObject::ARefIndex;
    using GDSObject::Bounds;
    using GDSObject::FirstARef;
    using GDSObject::FirstSRef;
    using GDSObject::LastARef;
    using GDSObject::LastSRef;
    using GDSObject::Paths;
    using GDSObject::Polygons;
    using GDSObject::SRefCount;
    using GDSObject::SRefIndex;
    using GDSObject::Texts;

private:
    std::vector<std::string>* Destroyed;
};

// Adds a closed rectangle the way the boundary reader stores one: five
// vertices, the last repeating the first, and the closing slot.
inline void AddRectangle(GDSObject* structure, float x0, float y0, float x1, float y1) {
    structure->AddPolygon(0.0f, 1.0f, 5, nullptr);
    GDSPolygon* polygon = structure->GetCurrentPolygon();
    const float xs[] = {x0, x1, x1, x0, x0};
    const float ys[] = {y0, y0, y1, y1, y0};
    for (unsigned int i = 0; i < 5; ++i) polygon->AddPoint(i, xs[i], ys[i]);
    polygon->AddPoint(5, x0, y0);
}

// Appends a new test structure to the table and returns it.
inline TestStructure* AddStructure(GDSObjects& table, const char* name,
                                   std::vector<std::string>* destroyed = nullptr) {
    auto* structure = new TestStructure(name, destroyed);
    table.AddObject(name, structure);
    return structure;
}

#endif
