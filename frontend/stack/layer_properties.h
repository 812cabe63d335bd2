#ifndef MORVANE_FRONTEND_LAYER_PROPERTIES_H
#define MORVANE_FRONTEND_LAYER_PROPERTIES_H

#include <morvane/process_cfg.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// KLayout layer properties files (.lyp, XML): the names, fill colours and
// visibility a designer already gave the layers, laid over whatever stack
// is in use. Heights stay the stack's.

struct LayerLook {
    int layer = 0;
    int datatype = -1;  // -1: every datatype ("L/*")
    std::string name;   // empty: the stack's
    std::optional<std::array<float, 3>> colour;
    bool visible = true;
};

struct LayerProperties {
    std::vector<LayerLook> looks;    // in file order, groups' members included
    std::vector<std::string> notes;  // FILE:LINE: what was not read, one a line
};

// Reads the file; throws Failure when it is not a layer properties file.
LayerProperties ReadLayerProperties(const std::string& path);

// A copy of process with each record whose layer and datatype a look names
// (or whose layer an "L/*" look names) renamed, recoloured and shown or
// hidden as the look says; a later look overrides an earlier one.
std::unique_ptr<GDSProcess> WithLooks(GDSProcess& process, const std::vector<LayerLook>& looks);

#endif
