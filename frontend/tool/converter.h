#ifndef MORVANE_FRONTEND_CONVERTER_H
#define MORVANE_FRONTEND_CONVERTER_H

#include <limits>
#include <memory>
#include <string>

#include "scene/scene_cost.h"

// One run of the morvane tool, as the command line gives it.
struct ConvertOptions {
    std::string layout;        // the GDSII stream
    std::string config;        // scene configuration; empty: built-in defaults
    std::string process;       // process description; empty: the configuration's, else made
    std::string top;           // top structure; empty: the top of the hierarchy
    std::string output;        // .glb, .gltf or .html; empty: the layout's name with .glb, here
    std::string writeProcess;  // where to save the process description used; empty: nowhere
    bool html = false;         // write the viewer page; the default name then ends in .html
    std::string pdk;           // a bundled stack, or "none" for a made one; empty: chosen
    std::string stack;         // a KLayout 2.5D script or gdsfactory JSON stack; empty: none
    std::string layerProperties;  // KLayout .lyp names, colours, visibility; empty: none
    int verbosity = 0;
    bool mergeLayers = true;    // false: one prism per element (--no-merge)
    bool expandArrays = false;  // every copy of an array a node of its own (--expand-arrays)
    int depth = -1;             // structures placed deeper are stand-ins (--depth); -1: none
    long long maxInstances = std::numeric_limits<long long>::max();  // no limit unless given
    SceneBudget budget;  // --max-bytes, --max-triangles
    bool compress = false;  // EXT_meshopt_compression (--compress)
    unsigned jobs = 0;      // threads making the meshes (--jobs); 0: the CPUs free (FreeCpus)
};

// Converts a layout into a glTF scene. Returns the exit status: 0 on
// success; otherwise one line naming the file and the problem has gone to
// standard error (after the library's own messages, for the text files),
// and no output file was left behind or replaced. keep, when given,
// receives what the run read (the structure table above all) instead of
// its being freed here, for a caller that ends the process anyway.
int Convert(const ConvertOptions& options, std::shared_ptr<void>* keep = nullptr);

// The output name when none is given: the layout's file name with its
// extension replaced by extension (".glb" unless told), in the current folder.
std::string DefaultOutputName(const std::string& layout, const std::string& extension = ".glb");

#endif
