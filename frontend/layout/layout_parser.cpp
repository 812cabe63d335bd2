/*
 * Ties the library's parser to the front-end: structures become scene objects, and output hooks
 * are forwarded to whichever walk is bound.
 */
#include "layout/layout_parser.h"

LayoutParser::LayoutParser(GDSConfig* config, GDSProcess* process) : GDSParse(config, process) {
    // References recursed, each structure visited once; the stream given
    // to Output is not used.
    SetOutputOptions(false, false, false, true);
}

// Indices run from 0 in creation order.
GDSObject* LayoutParser::CreateObject(char* name) {
    return new SceneObject(name, created_++, *this);
}

void LayoutParser::WalkFrom(SceneObject& top) { Output(nullptr, top.GetName()); }

void LayoutParser::BeginOutput() {
    if (walk_ != nullptr) walk_->BeginWalk();
}

void LayoutParser::EndOutput() {
    if (walk_ != nullptr) walk_->EndWalk();
}

// Without a bound walk, -1 stands for no mesh.
int LayoutParser::MakeMesh(SceneObject& structure, double magnification) {
    return walk_ != nullptr ? walk_->MakeMesh(structure, magnification) : -1;
}
