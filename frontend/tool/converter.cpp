#include "tool/converter.h"

#include <morvane/config_cfg.h>
#include <morvane/gds_globals.h>
#include <morvane/process_cfg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/message_text.h"
#include "base/output_file.h"
#include "base/text_file.h"
#include "base/work_threads.h"
#include "input/layout_input.h"
#include "input/stream_scan.h"
#include "layout/hierarchy.h"
#include "layout/layout_parser.h"
#include "layout/scene_limits.h"
#include "mesh/mesh_pass.h"
#include "mesh/stack_booleans.h"
#include "page/html_page.h"
#include "scene/scene_names.h"
#include "scene/scene_writer.h"
#include "stack/auto_process.h"
#include "stack/layer_properties.h"
#include "stack/pdk_stacks.h"
#include "stack/stack_check.h"
#include "stack/stack_files.h"

namespace {

void Note(const std::string& file, const std::string& text) {
    PrintMessage(NameAtStart(file) + ": " + text);
}

// A few names of a list, for messages: "A, B, C and 12 more".
// The first shown items, and how many more there are.
std::string SomeOf(const std::vector<std::string>& items, size_t shown) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

std::string SomeNames(const std::vector<std::string>& names, size_t shown) {
    std::vector<std::string> quoted;
    for (const std::string& name : names) quoted.push_back(QuotedName(name));
    return SomeOf(quoted, shown);
}

// The process description file to read: none with a stack or a PDK named,
// else the one given, else the configuration's, which is taken relative to
// the configuration's folder.
std::string ProcessFileName(const ConvertOptions& options, GDSConfig& config) {
    if (!options.stack.empty() || !options.pdk.empty()) return "";
    if (!options.process.empty()) return options.process;
    const char* named = config.GetProcessFile();
    if (named == nullptr || named[0] == '\0') return "";
    const std::string name = named;
    if (name[0] == '/') return name;
    return FolderOf(options.config) + "/" + name;
}

// Whether the run makes its stack from the layers the layout uses (or
// chooses a bundled one by them): no stack, PDK or process description given.
bool MakesStack(const ConvertOptions& options, GDSConfig& config) {
    return options.stack.empty() && (options.pdk.empty() || options.pdk == "none") &&
           ProcessFileName(options, config).empty();
}

// Whether the stack given is in micrometres, which the layout's unit turns
// into its database units (--stack, --pdk NAME).
bool StackInMicrometres(const ConvertOptions& options) {
    return !options.stack.empty() || (!options.pdk.empty() && options.pdk != "none");
}

// Everything one run holds, destroyed in the order the library needs:
// the parser before the process description and the configuration.
struct Session {
    std::unique_ptr<GDSConfig> config;
    std::unique_ptr<GDSProcess> process;
    std::vector<StackLayer> stack;  // --stack's layers, in the order of process's first records
    std::unique_ptr<LayoutParser> parser;
    HierarchyWalk walk;  // from the top structure
    ~Session() {
        parser.reset();
        process.reset();
        config.reset();
    }
};

void LoadConfiguration(const ConvertOptions& options, Session& session) {
    if (options.config.empty()) {
        session.config = std::make_unique<GDSConfig>();
        return;
    }
    CheckTextFile(options.config);
    session.config = std::make_unique<GDSConfig>(options.config.c_str());
    if (!session.config->IsValid()) {
        throw Failure(options.config, "not a valid scene configuration (see the messages above)");
    }
    CheckScale(*session.config, options.config);
}

// The library reads a stream cut short as if it ended there; the stream's
// records tell. A fault in the data the stream is made from (gzip, OASIS)
// is told first: it is why the stream ends.
void CheckWhole(const ConvertOptions& options, LayoutInput& input, const StreamScan& scan) {
    const std::string fault = input.Fault();
    if (!fault.empty()) throw Failure(options.layout, fault);
    if (!scan.reachedEndLib && input.Made()) {
        throw Failure(options.layout, "the GDSII stream it holds (" + KindName(input.Kind()) +
                                          ") ends before its ENDLIB record: it is cut short or "
                                          "damaged");
    }
    if (!scan.reachedEndLib) {
        FILE* stream = input.Stream();
        const long size = std::fseek(stream, 0, SEEK_END) == 0 ? std::ftell(stream) : -1;
        throw Failure(options.layout,
                      "the stream ends before its ENDLIB record: the file is cut short or "
                      "damaged (" +
                          std::to_string(size) + " bytes)");
    }
}

// A stack made from the layout needs the layers it uses before the parse
// binds any element to a record: they are read from the stream ahead of it.
StreamScan ScanLayout(const ConvertOptions& options) {
    LayoutInput input(options.layout, options.maxInstances,
                      [&](const std::string& notice) { Note(options.layout, notice); });
    const StreamScan scan = ScanStream(input.Stream());
    CheckWhole(options, input, scan);
    return scan;
}

// Any other stack needs only the layout's database unit, which the records
// before its first structure give; a stream without one there is read
// whole, to say what is wrong with it, or to find the unit further on.
double UnitOfLayout(const ConvertOptions& options, LayoutInput& input) {
    const double metres = input.UnitBeforeStructures();
    return metres > 0.0 ? metres : ScanLayout(options).use.metresPerUnit;
}

// The bundled stack --pdk names.
void LoadBundled(const ConvertOptions& options, Session& session, const LayerUse& use) {
    const std::vector<BundledStack> stacks = BundledStacks();
    const BundledStack* stack = FindStack(stacks, options.pdk);
    if (stack == nullptr && stacks.empty()) {
        throw Failure("--pdk " + options.pdk, "no bundled stacks in " + PdkFolder());
    }
    if (stack == nullptr) {
        std::string names;
        for (const BundledStack& known : stacks) names += (names.empty() ? "" : ", ") + known.name;
        throw Failure("--pdk " + options.pdk, "no bundled stack of that name; there are " + names +
                                                  " (see --list-pdks), and none for a made one");
    }
    if (const auto failure =
            UseStack(*stack, use.metresPerUnit, options.layout, *session.process)) {
        throw *failure;
    }
}

// Without a process description: the bundled stack the layout clearly
// matches, if any.
bool ChooseBundled(const ConvertOptions& options, Session& session, const LayerUse& use) {
    const std::vector<BundledStack> stacks = BundledStacks();
    const StackChoice choice = ChooseStack(use, stacks);
    if (choice.chosen == nullptr ||
        UseStack(*choice.chosen->stack, use.metresPerUnit, options.layout, *session.process)) {
        return false;
    }
    Note(options.layout, "no process description given; using the bundled stack " +
                             DescribeFit(*choice.chosen) +
                             " (choose another with --pdk NAME, or --pdk none for one made from "
                             "the layout's layers)");
    return true;
}

void PrintNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) PrintMessage(note);
}

// A stack another tool keeps (--stack), in micrometres.
void LoadStackFile(const ConvertOptions& options, Session& session, const LayerUse& use) {
    CheckReadable(options.stack, "stack");
    StackRead read = ReadStackFile(options.stack);
    PrintNotes(read.notes);
    if (read.layers.empty()) throw Failure(options.stack, "describes no layer this tool can read");
    const double units = UnitsPerMicron(use.metresPerUnit);
    if (units == 0.0) throw Failure(options.layout, kNoUnitForMicrons);
    AddTextLayers(read.layers);
    // Heights no float holds even in database units of a nanometre, the
    // common one, are the stack's fault; else the layout's unit makes them so.
    GDSProcess atNanometres;
    for (const StackLayer& layer : read.layers) AppendLayer(layer, 1000.0, atNanometres);
    CheckLayerNumbers(atNanometres, options.stack);
    for (const StackLayer& layer : read.layers) AppendLayer(layer, units, *session.process);
    CheckLayerNumbersFromUnit(*session.process, options.layout, use.metresPerUnit);
    session.stack = std::move(read.layers);
}

// The layers --stack makes by booleans, drawn in each structure.
void DrawBooleans(const ConvertOptions& options, Session& session) {
    const MadeLayers made = FindMadeLayers(session.stack, *session.process);
    if (made.Empty()) return;
    PrintNotes(DrawMadeLayers(made, session.parser->Structures(), session.parser->OutputUnits(),
                              options.stack));
}

// Names, colours and visibility from a KLayout layer properties file.
void ApplyLayerProperties(const ConvertOptions& options, Session& session) {
    if (options.layerProperties.empty()) return;
    CheckReadable(options.layerProperties, "layer properties file");
    const LayerProperties properties = ReadLayerProperties(options.layerProperties);
    PrintNotes(properties.notes);
    session.process = WithLooks(*session.process, properties.looks);
}

void LoadProcess(const ConvertOptions& options, Session& session, const LayerUse& use) {
    session.process = std::make_unique<GDSProcess>();
    if (!options.stack.empty()) {
        LoadStackFile(options, session, use);
        return;
    }
    if (!options.pdk.empty() && options.pdk != "none") {
        LoadBundled(options, session, use);
        CheckLayerNumbersFromUnit(*session.process, options.layout, use.metresPerUnit);
        return;
    }
    const std::string name = ProcessFileName(options, *session.config);
    if (name.empty()) {
        if (options.pdk.empty() && ChooseBundled(options, session, use)) {
            CheckLayerNumbersFromUnit(*session.process, options.layout, use.metresPerUnit);
            return;
        }
        const int layers = MakeProcess(use, *session.process);
        CheckLayerNumbersFromUnit(*session.process, options.layout, use.metresPerUnit);
        Note(options.layout, "no process description given; using one made from the " +
                                 std::to_string(layers) + " layer/datatype pair" +
                                 (layers == 1 ? "" : "s") +
                                 " the layout uses (save it with --write-process FILE, edit it "
                                 "and pass it back with -p)");
        return;
    }
    CheckTextFile(name, "process description");
    PrintNotes(CheckProcessKeys(name));
    session.process->Parse(name.c_str());
    if (!session.process->IsValid()) {
        throw Failure(name, "not a valid process description (see the messages above)");
    }
    CheckLayerNumbers(*session.process, name);
}

void NoteLeftOut(const ConvertOptions& options, const LayerUse& use, GDSProcess& process) {
    const std::string leftOut = LeftOutPairs(use, process);
    if (!leftOut.empty()) Note(options.layout, leftOut);
}

// Reads the layout into the parser. What its stream shows comes from the
// scan ahead when there is one, else from the parse's own pass, which is
// checked and told as a scan ahead would have been: a stream the parse
// left early is read on to its end for that.
StreamScan ParseLayout(const ConvertOptions& options, Session& session, LayoutInput& input,
                       const StreamScan* ahead) {
    session.parser = std::make_unique<LayoutParser>(session.config.get(), session.process.get());
    StreamTally tally(false);
    if (ahead == nullptr) input.Watch(tally);
    const bool failed = session.parser->Parse(input.Stream());
    const long stoppedAt = std::ftell(input.Stream());
    StreamScan scan;
    if (ahead != nullptr) {
        scan = *ahead;
    } else {
        input.TallyRest();
        scan = tally.Result();
        CheckWhole(options, input, scan);
        NoteLeftOut(options, scan.use, *session.process);
    }
    if (failed) {
        const std::string fault = input.Fault();
        if (!fault.empty()) throw Failure(options.layout, fault);
        // Positions in a stream made from the file are not the file's.
        if (input.Made()) {
            throw Failure(options.layout, "the GDSII stream it holds (" + KindName(input.Kind()) +
                                              ") is not readable");
        }
        throw Failure(options.layout, "not a readable GDSII stream",
                      "reading failed at byte " + std::to_string(stoppedAt) + ", " +
                          PlaceOf(scan, stoppedAt));
    }
    GDSObjects* table = session.parser->Structures();
    if (table == nullptr || table->GetCount() == 0) {
        throw Failure(options.layout, "the stream holds no structure");
    }
    if (session.parser->CreatedCount() != table->GetCount()) {
        throw Failure(options.layout,
                      "internal error: structure table and created structures differ");
    }
    const float units = session.parser->OutputUnits();
    if (!std::isfinite(units) || !(units > 0.0f)) {
        throw Failure(options.layout, "the UNITS record gives no usable size of a database unit");
    }
    return scan;
}

// Every structure is named in the scene as the stream names it; the few
// that share a name with an earlier one are numbered, which is told once.
void NameForScene(GDSObjects* table, const std::string& layoutName) {
    const std::vector<SceneObject*> numbered = NameStructures(table);
    if (numbered.empty()) return;
    Note(layoutName, std::to_string(numbered.size()) +
                         " structures have a name that an earlier structure has too (or writes "
                         "alike in UTF-8); the scene numbers them, as in " +
                         QuotedName(numbered.front()->SceneName()));
}

SceneObject& FindTop(const ConvertOptions& options, LayoutParser& parser,
                     const std::string& layoutName) {
    GDSObjects* table = parser.Structures();
    if (!options.top.empty()) {
        SceneObject* found = FindStructure(table, options.top);
        if (found == nullptr) {
            std::vector<std::string> names;
            for (SceneObject* structure : AllStructures(table))
                names.push_back(structure->GetStreamName());
            throw Failure(layoutName, "has no structure named " + QuotedName(options.top) +
                                          "; its " + std::to_string(names.size()) +
                                          " structures include " + SomeNames(names, 8));
        }
        return *found;
    }
    const TopChoice choice = ChooseTop(table);
    if (choice.candidates > 1) {
        Note(layoutName, std::to_string(choice.candidates) +
                             " structures are referenced by no other; drawing " +
                             QuotedName(choice.top->GetStreamName()) +
                             ", whose hierarchy holds the most elements (choose another with -t)");
    }
    return *choice.top;
}

// The scene honours absolute magnification and angle, which KLayout, for
// one, ignores: someone comparing the two must know where they differ.
void NoteAbsoluteReferences(const HierarchyWalk& walk, GDSObjects* objects,
                            const std::string& layoutName) {
    std::vector<std::string> placings;  // "CHILD" in "PARENT", once each
    size_t count = 0;
    for (SceneObject* structure : walk.postOrder) {
        if (!structure->HasAbsoluteReferences()) continue;
        structure->ForEachReference(objects, [&](const SceneReference& ref) {
            if (ref.absoluteBits == 0 || !ref.Places()) return;
            ++count;
            const std::string placing = QuotedName(ref.target->GetStreamName()) + " in " +
                                        QuotedName(structure->GetStreamName());
            if (std::find(placings.begin(), placings.end(), placing) == placings.end()) {
                placings.push_back(placing);
            }
        });
    }
    if (count == 0) return;
    Note(layoutName, "note: " + std::to_string(count) +
                         (count == 1 ? " reference sets" : " references set") +
                         " absolute magnification or angle (STRANS), which the scene honours and "
                         "some tools, KLayout among them, ignore: " +
                         SomeOf(placings, 5));
}

void CheckHierarchy(const ConvertOptions& options, LayoutParser& parser, SceneObject& top,
                    const HierarchyWalk& walk, const std::string& layoutName) {
    if (!walk.cycle.empty()) {
        std::string path;
        for (const std::string& name : walk.cycle) {
            path += (path.empty() ? "" : " -> ") + name;
        }
        throw Failure(layoutName, "its references form a cycle, which GDSII forbids: " + path);
    }
    CheckMagnifications(walk, parser.Structures(), layoutName);
    NoteAbsoluteReferences(walk, parser.Structures(), layoutName);
    if (!walk.missing.empty()) {
        Note(layoutName, "warning: references to " + std::to_string(walk.missing.size()) +
                             " structures the stream does not hold are left out: " +
                             SomeNames(walk.missing, 5));
    }
    if (walk.unusable > 0) {
        Note(layoutName, "warning: " + std::to_string(walk.unusable) +
                             " references with a magnification, angle or position out of range "
                             "are left out");
    }
    const double copies = walk.counts.copies[static_cast<size_t>(top.Index())];
    if (copies > static_cast<double>(options.maxInstances)) {
        throw Failure(layoutName, "the hierarchy under " + QuotedName(top.GetStreamName()) +
                                      " places " + WholeFigure(copies) +
                                      " copies of structures, more than the limit of " +
                                      std::to_string(options.maxInstances) +
                                      " (raise it with --max-instances)");
    }
}

// The scene's file: the one given, else the layout's name in the current
// folder.
std::string SceneTarget(const ConvertOptions& options) {
    return !options.output.empty() ? options.output
           : options.html          ? DefaultOutputName(options.layout, ".html")
                                   : DefaultOutputName(options.layout);
}

struct RunFile {
    std::string path;
    const char* role;
};

// Refuses outputs that would overwrite a file the run reads, or each
// other, whatever names or links lead to them.
void CheckOutputsApart(const ConvertOptions& options, GDSConfig& config) {
    const RunFile inputs[] = {{options.layout, "the layout"},
                              {options.config, "the scene configuration"},
                              {ProcessFileName(options, config), "the process description"},
                              {options.stack, "the stack"},
                              {options.layerProperties, "the layer properties file"}};
    const RunFile outputs[] = {{SceneTarget(options), "the scene"},
                               {options.writeProcess, "the process description to save"}};
    for (const RunFile& output : outputs) {
        if (output.path.empty()) continue;
        for (const RunFile& input : inputs) {
            if (input.path.empty() || !SameFile(output.path, input.path)) continue;
            throw Failure(output.path,
                          std::string(output.role) + " would overwrite " + input.role +
                              (input.path == output.path ? "" : " " + QuotedName(input.path)) +
                              ", which this run reads; name another file");
        }
    }
    const RunFile& scene = outputs[0];
    const RunFile& saved = outputs[1];
    if (!saved.path.empty() && SameFile(scene.path, saved.path)) {
        throw Failure(saved.path, std::string(saved.role) + " and " + scene.role +
                                      " would be one file; name another for one of them");
    }
}

// Written beside its target, and put in its place only with the scene.
std::unique_ptr<OutputFile> SaveProcess(const ConvertOptions& options, GDSProcess& process,
                                        const std::string& layoutName) {
    if (options.writeProcess.empty()) return nullptr;
    auto out = std::make_unique<OutputFile>(options.writeProcess);
    out->Open();
    WriteProcessText(process, out->File(),
                     "Process description used by morvane for " + Escaped(layoutName));
    return out;
}

// What the run has read of its layout: the parser with the structures, the
// top structure, and the walk from it, checked.
struct ParsedLayout {
    LayoutParser& parser;
    SceneObject& top;
    const HierarchyWalk& walk;
};

// The scene's two steps: the meshes, in the library's output walk, and
// then the nodes, written to stream.
SceneFigures MakeScene(const ConvertOptions& options, const ParsedLayout& parsed,
                       const SceneSettings& settings, FILE* stream, const std::string& target) {
    MeshPass::Options meshOptions;
    meshOptions.mergeLayers = options.mergeLayers;
    meshOptions.depth = options.depth;
    meshOptions.jobs = settings.jobs;
    MeshPass meshes(parsed.parser, parsed.walk, meshOptions, target);
    meshes.Make(parsed.top);
    SceneWriter writer(parsed.parser, parsed.top, parsed.walk, settings);
    return writer.Write(meshes, stream, target);
}

// The viewer page holds the binary scene: it is written to a temporary
// file first and then embedded whole.
SceneFigures WritePage(const ConvertOptions& options, const ParsedLayout& parsed,
                       const SceneSettings& settings, FILE* page, const std::string& target) {
    std::unique_ptr<FILE, int (*)(FILE*)> scene(std::tmpfile(), std::fclose);
    if (!scene) {
        throw Failure(target, "cannot make a temporary file for the scene: " +
                                  std::string(std::strerror(errno)));
    }
    const SceneFigures figures = MakeScene(options, parsed, settings, scene.get(), target);
    WriteViewerPage(scene.get(), page, target);
    return figures;
}

SceneSettings SettingsFor(const ConvertOptions& options, bool page, const std::string& extension,
                          const std::string& layoutName, double metresPerUnit) {
    SceneSettings settings;
    settings.format = extension == ".gltf" ? gltf::Format::kJson : gltf::Format::kBinary;
    settings.hierarchy.expandArrays = options.expandArrays;
    settings.hierarchy.depth = options.depth;
    settings.budget = options.budget;
    // The page always holds its meshes compressed: its decoder reads them.
    settings.compress = options.compress || page;
    settings.jobs = options.jobs > 0 ? options.jobs : FreeCpus();
    settings.sourceName = layoutName;
    settings.configName = options.config;
    settings.metresPerDatabaseUnit = metresPerUnit;
    return settings;
}

// Writes the scene and then commits it with the process description to
// save, if any: a run that fails leaves neither.
void WriteScene(const ConvertOptions& options, const ParsedLayout& parsed,
                const std::string& layoutName, double metresPerUnit, OutputFile* savedProcess) {
    const std::string target = SceneTarget(options);
    std::string extension = ExtensionOf(target);
    // A device or FIFO (/dev/stdout, a pipe) has a name that tells nothing.
    if (extension != ".gltf" && extension != ".html" && extension != ".htm" &&
        NamesDevice(target)) {
        extension = ".glb";
    }
    const bool page = extension == ".html" || extension == ".htm";
    if (options.html && !page) {
        throw Failure(target, "with --html the page's name must end in .html");
    }
    if (extension != ".glb" && extension != ".gltf" && !page) {
        throw Failure(target,
                      "the scene's name must end in .glb (binary glTF), .gltf (JSON) or .html "
                      "(the viewer page)");
    }
    OutputFile out(target);
    out.Open();
    const SceneSettings settings = SettingsFor(options, page, extension, layoutName, metresPerUnit);
    const SceneFigures figures = page ? WritePage(options, parsed, settings, out.File(), target)
                                      : MakeScene(options, parsed, settings, out.File(), target);
    if (savedProcess != nullptr) savedProcess->Finish();
    out.Commit();
    if (savedProcess != nullptr) savedProcess->Commit();
    // The page draws every copy; other viewers may not.
    if (!page && figures.instancedOnlyCopies > 0.0) {
        Note(target, "a viewer without EXT_mesh_gpu_instancing (Blender's own glTF importer, "
                     "f3d) misses " +
                         WholeFigure(figures.instancedOnlyCopies) +
                         " copies of arrays and repeated references, drawing the first of each "
                         "set only: for such a viewer write the scene with --expand-arrays, or "
                         "import it into Blender with morvane's add-on "
                         "morvane_gltf_instances.py");
    }
    if (options.verbosity > 0) {
        std::printf("morvane: wrote %s: %zu nodes, %zu meshes, %.0f bytes, %.0f triangles drawn\n",
                    Escaped(target).c_str(), figures.nodes, figures.meshes, figures.bytes,
                    figures.triangles);
    }
}

void Run(const ConvertOptions& options, Session& session) {
    verbose_output = options.verbosity;
    CheckReadable(options.layout);
    const std::string& layoutName = options.layout;

    LoadConfiguration(options, session);
    CheckOutputsApart(options, *session.config);
    std::unique_ptr<StreamScan> ahead;
    if (MakesStack(options, *session.config)) {
        ahead = std::make_unique<StreamScan>(ScanLayout(options));
    }
    // The stream the parse reads; what the OASIS reader reads past is told
    // by the pass that tells the rest.
    std::function<void(const std::string&)> notice;
    if (ahead == nullptr) notice = [&](const std::string& text) { Note(layoutName, text); };
    auto input = std::make_unique<LayoutInput>(options.layout, options.maxInstances, notice);
    LayerUse use = ahead != nullptr ? ahead->use : LayerUse{};
    if (ahead == nullptr && StackInMicrometres(options)) {
        use.metresPerUnit = UnitOfLayout(options, *input);
    }
    LoadProcess(options, session, use);
    ApplyLayerProperties(options, session);
    if (ahead != nullptr) NoteLeftOut(options, ahead->use, *session.process);
    const StreamScan scan = ParseLayout(options, session, *input, ahead.get());
    input.reset();
    DrawBooleans(options, session);
    LayoutParser& parser = *session.parser;
    NameForScene(parser.Structures(), layoutName);
    SceneObject& top = FindTop(options, parser, layoutName);
    session.walk = WalkFrom(top, parser.Structures());
    CheckHierarchy(options, parser, top, session.walk, layoutName);
    const std::unique_ptr<OutputFile> savedProcess =
        SaveProcess(options, *session.process, layoutName);
    WriteScene(options, {parser, top, session.walk}, layoutName, scan.use.metresPerUnit,
               savedProcess.get());
}

}  // namespace

std::string DefaultOutputName(const std::string& layout, const std::string& extension) {
    std::string name = layout.substr(layout.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + extension;
}

int Convert(const ConvertOptions& options, std::shared_ptr<void>* keep) {
    // The one place a failure is told.
    auto tell = [](const Failure& failure) {
        PrintMessage(failure.what());
        return 1;
    };
    auto session = std::make_shared<Session>();
    int status = 0;
    try {
        Run(options, *session);
    } catch (const Failure& failure) {
        status = tell(failure);
    } catch (const std::bad_alloc&) {
        status = tell(Failure(options.layout, "out of memory"));
    } catch (const std::exception& e) {
        status = tell(Failure(options.layout, e.what()));
    }
    if (keep != nullptr) *keep = std::move(session);
    return status;
}
