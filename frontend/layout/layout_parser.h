#ifndef MORVANE_FRONTEND_LAYOUT_PARSER_H
#define MORVANE_FRONTEND_LAYOUT_PARSER_H

#include <morvane/gdsobjects.h>
#include <morvane/gdsparse.h>

#include "layout/scene_object.h"

// What the library's output walk does at its hooks: BeginWalk before the
// first structure, EndWalk after the last; in between each structure it
// writes (WriteObject) asks MakeMesh for its mesh, as the structures do
// later for magnified copies. None of them may throw: nothing may unwind
// through the library.
class OutputWalk : public MeshMaker {
public:
    virtual void BeginWalk() = 0;
    virtual void EndWalk() = 0;
};

// The front-end's parser: while the library reads the stream it creates
// every structure as a SceneObject; a structure's mesh comes from the
// output walk bound to the parser, which makes none while none is bound.
class LayoutParser : public GDSParse, private MeshMaker {
public:
    LayoutParser(GDSConfig* config, GDSProcess* process);

    GDSObject* CreateObject(char* name) override;

    // The structure table that Parse filled (null before Parse).
    GDSObjects* Structures() { return Objects; }
    // Output units per database unit, as the stream's UNITS gave them.
    float OutputUnits() const { return Units; }
    // Structures created so far; equals the table's count after Parse.
    int CreatedCount() const { return created_; }
    GDSConfig& Configuration() { return *Config; }
    // May be null.
    GDSProcess* ProcessDescription() { return Process; }

    // Where the hooks of the output walk and the structures' meshes go
    // from now on; null for nowhere.
    void Bind(OutputWalk* walk) { walk_ = walk; }
    // The library's output walk from top to the bound walk: every
    // structure visited once, after the structures it references. The walk
    // writes to no stream.
    void WalkFrom(SceneObject& top);

private:
    void BeginOutput() override;
    void EndOutput() override;
    int MakeMesh(SceneObject& structure, double magnification) override;

    int created_ = 0;
    OutputWalk* walk_ = nullptr;
};

#endif
