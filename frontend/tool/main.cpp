// morvane: converts a GDSII layout into a glTF 2.0 scene.

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "base/address_sanitizer.h"
#include "base/message_text.h"
#include "layout/reference_groups.h"
#include "stack/pdk_stacks.h"
#include "tool/converter.h"

// What the run read, kept until the process ends (see main); outside any
// namespace of its own, so that no compiler drops it as never read.
std::shared_ptr<void>* finished = nullptr;

// LeakSanitizer does not look inside the reader's mmap'd element chunks, so
// what they point to would count as lost if it were left to the system:
// under it the run frees what it read, which also keeps that path checked.
constexpr bool kFreeAtExit = MORVANE_ADDRESS_SANITIZER == 1;

namespace {

// A whole number from minimum to the largest Count holds, in decimal
// digits: anything else (a fraction, an exponent, a figure too large to
// hold) is refused in one short line rather than rounded or clipped.
template <typename Count>
CLI::Validator WholeCount(Count minimum) {
    const std::string range =
        std::to_string(minimum) + " to " + std::to_string(std::numeric_limits<Count>::max());
    return CLI::Validator(
        [minimum, range](std::string& text) {
            Count value = 0;
            const char* end = text.data() + text.size();
            const auto result = std::from_chars(text.data(), end, value);
            if (text.empty() || result.ec != std::errc() || result.ptr != end || value < minimum) {
                return "must be a whole number from " + range + ", not " + text;
            }
            return std::string();
        },
        "COUNT");
}

}  // namespace

int main(int argc, char** argv) {
    ConvertOptions options;
    CLI::App app{"Converts a GDSII layout into a layered 3D glTF 2.0 scene.", "morvane"};
    // Usage errors too are one line.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "morvane: " + Escaped(error.what()) + " (see morvane --help)\n";
    });
    app.set_version_flag("--version", "morvane " MORVANE_VERSION);
    app.add_flag_callback(
        "--list-pdks",
        [] {
            std::fputs(ListStacks(BundledStacks()).c_str(), stdout);
            throw CLI::Success();
        },
        "print the names of the bundled PDK stacks, one a line, and stop");
    app.add_option("LAYOUT", options.layout, "layout to convert: a GDSII stream or OASIS file, plain or gzip-compressed")->required();
    app.add_option("-o,--output", options.output,
                   "scene to write: .glb (binary, the default), .gltf (JSON with the buffer "
                   "embedded) or .html (the viewer page with the scene in it); default: the "
                   "layout's name with .glb, in the current folder");
    app.add_flag("--html", options.html,
                 "write the viewer page (default name: the layout's name with .html)");
    app.add_option("-c,--config", options.config,
                   "scene configuration file (camera, look-at point, lights, ambient, scale, "
                   "process file); default: built-in defaults");
    CLI::Option* process =
        app.add_option("-p,--process", options.process,
                       "process description file (layer heights, thicknesses, colours); default: "
                       "the configuration's ProcessFile, else a bundled PDK stack the layout "
                       "clearly matches, else one made from the layout's layers");
    app.add_option("--pdk", options.pdk,
                   "use the bundled stack of this PDK (see --list-pdks), or \"none\" for one "
                   "made from the layout's layers; default: the bundled stack the layout's "
                   "layers clearly match, else a made one")
        ->excludes(process);
    app.add_option("--stack", options.stack,
                   "use a layer stack kept for another tool: a KLayout 2.5D script (.lyd25) or a "
                   "gdsfactory LayerStack as JSON (.json), heights in micrometres")
        ->excludes(process)
        ->excludes("--pdk");
    app.add_option("--layer-properties", options.layerProperties,
                   "take layer names, fill colours and visibility from a KLayout layer "
                   "properties file (.lyp), over whatever stack is in use");
    app.add_option("-t,--top", options.top,
                   "top structure to draw; default: the one no other structure references "
                   "(the largest hierarchy when there are several)");
    app.add_option("--write-process", options.writeProcess,
                   "save the process description used (made or read) to FILE");
    app.add_option("--max-instances", options.maxInstances,
                   "stop with an error when the hierarchy places more copies of structures "
                   "than this (default: no limit)")
        ->check(WholeCount<long long>(1));
    app.add_option("--max-bytes", options.budget.maxBytes,
                   "stop before writing when the scene would take more bytes than this")
        ->capture_default_str()
        ->check(WholeCount<uint64_t>(1));
    app.add_option("--max-triangles", options.budget.maxTriangles,
                   "stop before writing when the scene would draw more triangles than this "
                   "(every copy counted)")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_flag("--compress", options.compress,
                 "write the meshes and instances compressed (EXT_meshopt_compression, with "
                 "positions quantised by KHR_mesh_quantization): a smaller file that "
                 "viewers with meshoptimizer's decoder read, such as three.js and the viewer "
                 "page. A structure's positions become 16-bit steps of one database unit (of "
                 "1/n unit where copies are magnified up to n times), which keeps the grid "
                 "exact and moves no vertex by more than half a unit; a structure wider than "
                 "65535 steps keeps float positions, and so does one whose copies would grow "
                 "the file more than its positions shrink it");
    app.add_flag_callback(
        "--no-merge", [&options] { options.mergeLayers = false; },
        "draw every element as a prism of its own instead of merging each layer's shapes "
        "within a structure");
    app.add_flag("--expand-arrays", options.expandArrays,
                 "write every copy of an array, and every one of " +
                     std::to_string(kGroupedReferences) +
                     " or more single references to a structure placed alike, as a node of its "
                     "own, for viewers without EXT_mesh_gpu_instancing (Blender, f3d); "
                     "--max-bytes counts their nodes");
    app.add_option("--depth", options.depth,
                   "draw the hierarchy N references deep (0: the top alone) and every structure "
                   "placed below as a translucent box over its extent; default: all of it")
        ->check(WholeCount<int>(0));
    app.add_option("-j,--jobs", options.jobs,
                   "threads that make the meshes and write their bytes, the scene being the same "
                   "whatever their number (1: all on one thread); default: the CPUs the run "
                   "may use that the system's load leaves free")
        ->check(WholeCount<unsigned>(1));
    app.add_flag("-v,--verbose", options.verbosity,
                 "report what is read and written; repeat for the record-by-record trace");
    CLI11_PARSE(app, argc, argv);
    std::shared_ptr<void> session;
    const int status = Convert(options, &session);
    // Freeing a large layout's structures one by one takes a good part of
    // a second, and the process ends now anyway: what the run read is left
    // to the system. Held from a global, it stays reachable, so leak
    // checkers do not count it as lost.
    if (!kFreeAtExit) finished = new std::shared_ptr<void>(std::move(session));
    return status;
}
