// The bundled PDK stacks: what each file holds, their conversion to the
// layout's database units, the rule that picks one for a layout given
// without a process description, and the scenes drawn with them.

#include <gtest/gtest.h>
#include <morvane/process_cfg.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "gds_builder.h"
#include "gltf_reader.h"
#include "input/stream_scan.h"
#include "scene_run.h"
#include "stack/pdk_stacks.h"

namespace {

namespace fs = std::filesystem;
using gds::GdsBuilder;
using gds::Rectangle;

// Checks the bundled process stacks from their files through to finished scenes. The first tests
// read the loaded stacks directly: colours, visibility, pins, and conversion to a layout's units.
// The PdkChoice tests feed made-up or scanned layer counts to the rule that picks a stack, and the
// PdkScenes tests run the whole conversion and read heights and areas back from the glTF file.
// They share one list of stacks, loaded on first use. Stack files and scenes here are in
// micrometres, converted processes in database units.
const std::vector<BundledStack>& Stacks() {
    // Kept for the life of the program because Stack() returns references to stacks found through
    // this list, and the choices made from it are read through stack pointers. A fresh list on
    // each call would leave those dangling.
    static const std::vector<BundledStack> stacks = BundledStacks();
    return stacks;
}

// Throws on an unknown name, so a mistyped one ends the test with a message and not with a null
// dereference.
const BundledStack& Stack(const std::string& name) {
    const BundledStack* stack = FindStack(Stacks(), name);
    if (stack == nullptr) throw std::runtime_error("no bundled stack " + name);
    return *stack;
}

// Height is the bottom face, so the sum is the top face. Callers compare it within 1e-4, a tenth
// of a nanometre when heights are in micrometres, because neighbouring records are rounded
// separately.
double Top(const ProcessLayer& record) { return record.Height + record.Thickness; }

// Shown, solid and less than half transparent. A flat layer fails on its thickness and a well on
// its Filter, which from 0.5 upwards counts as faint in these tests.
bool Opaque(const ProcessLayer& record) {
    return record.Show != 0 && record.Thickness > 0.0f && record.Filter < 0.5f;
}

TEST(PdkStacks, EveryStackReadsCleanlyAndCitesItsSources) {
    std::vector<std::string> names;
    for (const BundledStack& stack : Stacks()) names.push_back(stack.name);
    // The full list, in order. A new stack also changes the text expected in ListGivesOneNameALine
    // and the names in the refusal checked by PdkOptionChoosesOrRefusesAStack.
    EXPECT_EQ(names, (std::vector<std::string>{"freepdk45", "gf180mcu", "ihp-sg13g2", "nangate45",
                                               "sky130"}));
    for (const BundledStack& stack : Stacks()) {
        SCOPED_TRACE(stack.name);
        GDSProcess process;
        // Parses the file afresh under capture, so that a notice about the file is seen here; the
        // shared list may have been loaded before this test ran, with nothing capturing its
        // output.
        const Captured printed = CaptureOutput([&] { process.Parse(stack.path.c_str()); });
        EXPECT_TRUE(process.IsValid());
        EXPECT_EQ(printed.err, "");
        ASSERT_NE(stack.process, nullptr);
        EXPECT_FALSE(stack.title.empty());
        const std::string text = ReadFile(stack.path);
        EXPECT_NE(text.find("# Sources"), std::string::npos);
        EXPECT_NE(text.find("micrometres"), std::string::npos);
        EXPECT_NE(text.find("Choices where the sources are silent"), std::string::npos);
    }
}

// Neighbouring layers (faces that meet) must not share a colour, and every
// flat shown layer (labels, pins, texts) lies on the top face of a drawn
// layer of the same number.
TEST(PdkStacks, NeighboursDifferInColourAndLabelsLieOnTheirLayer) {
    for (const BundledStack& stack : Stacks()) {
        SCOPED_TRACE(stack.name);
        GDSProcess& process = *stack.process;
        for (ProcessLayer* a = process.GetLayer(); a != nullptr; a = a->Next) {
            if (Opaque(*a)) {
                for (ProcessLayer* b = process.GetLayer(); b != nullptr; b = b->Next) {
                    // Keeps b only if its bottom meets the top of a. Since both loops run over the
                    // whole list, a touching pair is compared once, when a is the lower one.
                    if (b == a || !Opaque(*b) || std::fabs(Top(*a) - b->Height) > 1e-4) continue;
                    // One differing channel is enough; the test does not ask how far apart the two
                    // colours look.
                    EXPECT_NE(std::make_tuple(a->Red, a->Green, a->Blue),
                              std::make_tuple(b->Red, b->Green, b->Blue))
                        << a->Name << " under " << b->Name;
                }
            }
            if (a->Show != 0 && a->Thickness == 0.0f) {
                bool onItsLayer = false;
                for (ProcessLayer* b = process.GetLayer(); b != nullptr; b = b->Next) {
                    // The thickness condition stops a flat record from vouching for itself: its
                    // top equals its own height, so without it the check would pass for every flat
                    // layer. The datatype may differ and the solid layer need not be shown.
                    onItsLayer = onItsLayer || (b->Layer == a->Layer && b->Thickness > 0.0f &&
                                                std::fabs(Top(*b) - a->Height) < 1e-4);
                }
                EXPECT_TRUE(onItsLayer) << a->Name;
            }
        }
    }
}

// What a designer expects to see and not to see, by layer/datatype as the
// stream reader looks it up (texts look up datatype -1).
TEST(PdkStacks, ConductorsShowWellsAndMarkersDoNot) {
    // The kinds are told apart by Show, Thickness and Filter alone, except kPin, which is also
    // compared with the metal it belongs to.
    enum Look { kDrawn, kFaint, kHidden, kFlat, kPin };
    const std::vector<std::tuple<std::string, int, int, Look>> cases = {
        {"sky130", 65, 20, kDrawn},     {"sky130", 66, 20, kDrawn},
        {"sky130", 66, 44, kDrawn},     {"sky130", 67, 20, kDrawn},
        {"sky130", 68, 44, kDrawn},     {"sky130", 72, 20, kDrawn},
        {"sky130", 64, 20, kFaint},     {"sky130", 93, 44, kHidden},
        {"sky130", 235, 4, kHidden},    {"sky130", 81, 4, kHidden},
        {"sky130", 83, -1, kHidden},    {"sky130", 68, 16, kPin},
        {"sky130", 68, 5, kFlat},       {"sky130", 68, -1, kFlat},
        {"ihp-sg13g2", 1, 0, kDrawn},   {"ihp-sg13g2", 5, 0, kDrawn},
        {"ihp-sg13g2", 134, 0, kDrawn}, {"ihp-sg13g2", 8, 22, kFaint},
        {"ihp-sg13g2", 8, 2, kPin},    {"ihp-sg13g2", 8, 25, kFlat},
        {"ihp-sg13g2", 7, 0, kHidden},  {"ihp-sg13g2", 189, 4, kHidden},
        {"gf180mcu", 30, 0, kDrawn},    {"gf180mcu", 53, 0, kDrawn},
        {"gf180mcu", 34, 4, kFaint},    {"gf180mcu", 34, 10, kFlat},
        {"gf180mcu", 34, 3, kHidden},   {"gf180mcu", 32, 0, kHidden},
        {"freepdk45", 9, 0, kDrawn},    {"freepdk45", 29, 0, kDrawn},
        {"freepdk45", 11, -1, kFlat},   {"freepdk45", 4, 0, kHidden},
        {"freepdk45", 239, 0, kHidden}};
    for (const auto& [name, layer, datatype, look] : cases) {
        SCOPED_TRACE(name + " " + std::to_string(layer) + "/" + std::to_string(datatype));
        const ProcessLayer* record = Stack(name).process->GetLayer(layer, datatype);
        // Hidden layers need a record as well. A pair the stack does not know fails here, so
        // "hidden" means listed with Show 0 and not merely absent.
        ASSERT_NE(record, nullptr);
        switch (look) {
            case kDrawn:
                EXPECT_TRUE(Opaque(*record));
                break;
            case kFaint:
                EXPECT_TRUE(record->Show != 0 && record->Thickness > 0.0f);
                EXPECT_GE(record->Filter, 0.5f);
                break;
            case kHidden:
                EXPECT_EQ(record->Show, 0);
                break;
            case kFlat:
                EXPECT_NE(record->Show, 0);
                EXPECT_EQ(record->Thickness, 0.0f);
                break;
            case kPin: {
                // A thin opaque slab on its metal's top face, lighter than it.
                const std::string pin = record->Name;
                ASSERT_EQ(pin.substr(pin.size() - 4), ".pin");
                // Looks the metal up by name with the last four characters removed, as in
                // "met1.pin" to "met1". The pin and its metal must keep these matching names in
                // the stack file.
                const ProcessLayer* metal =
                    Stack(name).process->GetLayer(pin.substr(0, pin.size() - 4).c_str());
                ASSERT_NE(metal, nullptr);
                EXPECT_TRUE(Opaque(*record));
                EXPECT_NEAR(record->Height, Top(*metal), 1e-4);
                // For sky130's met1, 0.36 micrometres thick, the pin slab has to be thinner than
                // 0.072.
                EXPECT_LT(record->Thickness, metal->Thickness / 5);
                // The sum of the three channels stands for brightness. A pin may be lower in one
                // channel as long as its total is higher.
                EXPECT_GT(record->Red + record->Green + record->Blue,
                          metal->Red + metal->Green + metal->Blue);
                break;
            }
        }
    }
}

TEST(PdkStacks, HeightsBecomeDatabaseUnitsOfTheLayout) {
    const BundledStack& sky130 = Stack("sky130");
    // The second number is how many database units make a micrometre: 1e-6 / 1e-9 = 1000 and 1e-6
    // / 2.5e-10 = 4000. The bottom of met1 at 1.3761 micrometres thus becomes 1376.1 or 5504.4
    // units.
    for (const auto& [metres, perMicron] :
         std::vector<std::pair<double, double>>{{1e-9, 1000.0}, {2.5e-10, 4000.0}}) {
        GDSProcess process;
        const std::optional<Failure> failure = UseStack(sky130, metres, "chip.gds", process);
        ASSERT_FALSE(failure) << failure->what();
        const ProcessLayer* met1 = process.GetLayer(68, 20);
        ASSERT_NE(met1, nullptr);
        EXPECT_FLOAT_EQ(met1->Height, static_cast<float>(1.3761 * perMicron));
        EXPECT_FLOAT_EQ(met1->Thickness, static_cast<float>(0.36 * perMicron));
        EXPECT_STREQ(met1->Name, "met1");
        EXPECT_EQ(process.LayerCount(), 0);  // appended, not parsed
    }
    GDSProcess unused;
    // Without a unit size the heights cannot be converted. The failure must name the layout, whose
    // UNITS record is at fault, and the process must be left without layers, not half filled.
    const std::optional<Failure> failure = UseStack(sky130, 0.0, "chip.gds", unused);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->File(), "chip.gds");
    EXPECT_NE(failure->Problem().find("UNITS"), std::string::npos);
    EXPECT_EQ(unused.GetLayer(), nullptr);
}

TEST(PdkStacks, ListGivesOneNameALine) {
    // The comparison is exact, padding included: the titles start two spaces after the longest
    // name, "ihp-sg13g2".
    EXPECT_EQ(ListStacks(Stacks()),
              "freepdk45   FreePDK45, OpenRAM layer numbers\n"
              "gf180mcu    GlobalFoundries GF180MCU, 5 metal layers, 11 kA top metal\n"
              "ihp-sg13g2  IHP SG13G2\n"
              "nangate45   FreePDK45, Nangate45 layer numbers (OpenROAD flow scripts)\n"
              "sky130      SkyWater SKY130\n");
}

// ---------------------------------------------------------------------------
// The choice

LayerUse Use(const std::vector<std::tuple<int, int, long>>& shapes) {
    // Builds by hand the layer counts that ScanStream would collect from a file, so the rule can
    // be tested without a layout.
    LayerUse use;
    use.metresPerUnit = 1e-9;
    for (const auto& [layer, datatype, count] : shapes) {
        // Assigns and does not add, so a pair listed twice keeps the later count.
        use.layers[layer].shapes[datatype] = count;
        // A datatype of -1 stands for texts: they count as shapes but are not entered among the
        // layer's datatypes.
        if (datatype >= 0) use.layers[layer].datatypes.insert(datatype);
    }
    return use;
}

// An empty name means that no stack was chosen, which the tables below use as an expected result
// like any other.
std::string Chosen(const LayerUse& use) {
    const StackChoice choice = ChooseStack(use, Stacks());
    return choice.chosen != nullptr ? choice.chosen->stack->name : "";
}

// The cases take the conditions one at a time: at least nine shapes in ten on the stack's layers,
// no via drawn without both its sides, and at least one via that joins two layers. In "nine in
// ten" 5 + 2 + 2 of 10 shapes fit and the stack is taken; in "below nine in ten" 5 + 2 + 1 fit and
// none is.
TEST(PdkChoice, TakesTheStackThatClearlyMatches) {
    const std::vector<std::tuple<std::string, std::vector<std::tuple<int, int, long>>, std::string>>
        cases = {
            // diff, poly, licon1, li1: a contact with both its sides
            {"sky130 cell", {{65, 20, 5}, {66, 20, 5}, {66, 44, 20}, {67, 20, 10}}, "sky130"},
            // one shape in ten on a layer sky130 lacks: still nine in ten
            {"nine in ten", {{65, 20, 5}, {66, 44, 2}, {67, 20, 2}, {3, 0, 1}}, "sky130"},
            {"below nine in ten", {{65, 20, 5}, {66, 44, 2}, {67, 20, 1}, {3, 0, 2}}, ""},
            // a via drawn without the metal above it: not this process
            {"via alone", {{68, 20, 5}, {68, 44, 5}, {66, 44, 5}, {65, 20, 5}, {67, 20, 5}}, ""},
            // on its layers, but no via or contact joins two of them
            {"no via", {{65, 20, 5}, {66, 20, 5}, {67, 20, 5}}, ""},
            // Activ, Cont, Metal1 (IHP); FreePDK45 sees a contact without metal1
            {"ihp", {{1, 0, 5}, {6, 0, 5}, {8, 0, 5}}, "ihp-sg13g2"},
            {"freepdk45", {{1, 0, 5}, {9, 0, 5}, {10, 0, 5}, {11, 0, 5}}, "freepdk45"},
            {"gf180", {{22, 0, 5}, {30, 0, 5}, {33, 0, 5}, {34, 0, 5}}, "gf180mcu"},
            // layer 1 only: IHP and FreePDK45 alike, and no via
            {"one layer", {{1, 0, 50}}, ""},
            {"empty", {}, ""}};
    for (const auto& [label, shapes, expected] : cases) {
        EXPECT_EQ(Chosen(Use(shapes)), expected) << label;
    }
}

// Both stacks fit and join their layers: neither is clearly ahead.
TEST(PdkChoice, TwoFittingStacksCloseTogetherGiveNone) {
    // IHP: Activ, Cont, Metal1 (1, 6, 8) and Metal2 (10), 41 of 45 shapes.
    // FreePDK45: all 45, with contact (10) between active and metal1 (11)
    // and via1 (12) between metal1 and metal2 (13): ahead by less than a
    // fifth.
    const LayerUse use = Use({{1, 0, 10},
                              {6, 0, 10},
                              {8, 0, 10},
                              {10, 0, 10},
                              {9, 0, 1},
                              {11, 0, 2},
                              {12, 0, 1},
                              {13, 0, 1}});
    // IHP's 41 of 45 shapes are 91%, above the nine in ten that a stack needs, so it is not ruled
    // out on its share. The refusal has to come from how close the two are.
    const StackChoice choice = ChooseStack(use, Stacks());
    EXPECT_EQ(choice.chosen, nullptr);
    ASSERT_GE(choice.fits.size(), 2u);
    // The fits are ordered with the best first, so the indices here test the ranking as well as
    // the counts.
    EXPECT_EQ(choice.fits[0].stack->name, "freepdk45");
    EXPECT_EQ(choice.fits[0].onLayers, 45);
    EXPECT_EQ(choice.fits[1].stack->name, "ihp-sg13g2");
    EXPECT_EQ(choice.fits[1].onLayers, 41);
    // Shows that the runner-up passed the via conditions too. Were it inconsistent or unjoined, it
    // would be no rival and the test would prove nothing about ties.
    EXPECT_TRUE(choice.fits[1].consistent && choice.fits[1].joined);
}

TEST(PdkChoice, DescribesHowWellItMatched) {
    const StackChoice choice =
        ChooseStack(Use({{1, 0, 5}, {6, 0, 5}, {8, 0, 5}, {3, 0, 1}}), Stacks());
    ASSERT_NE(choice.chosen, nullptr);
    // 15 of 16 is 93.75%, so the expected 93% also fixes that the share is cut down and not
    // rounded to 94. A stack just short of a limit is thereby not described as having reached it.
    EXPECT_EQ(DescribeFit(*choice.chosen),
              "\"ihp-sg13g2\" (IHP SG13G2): 15 of 16 shapes (93%) lie on its layers");
}

// Every corpus file of the four PDKs is recognised, and nothing else is.
// The gdsMill SRAM examples are FreePDK45 OpenRAM layouts (its layer numbers,
// its 0.5 nm unit); l21_invalid_dates is a FreePDK45 cell with another
// library's layer numbers, which this stack must not claim.
TEST(PdkChoice, RecognisesTheCorpusPdkFilesAndNoOthers) {
    if (!fs::is_directory(MORVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " MORVANE_CORPUS_DIR;
    const std::map<std::string, std::string> expected = {
        {"gf180_addf_1.gds", "gf180mcu"},
        {"ihp_l2n0_simplified.gds", "ihp-sg13g2"},
        {"ihp_s380.gds", "ihp-sg13g2"},
        {"ihp_s540_s565.gds", "ihp-sg13g2"},
        {"ihp_sg13g2_stdcell.gds", "ihp-sg13g2"},
        {"ihp_sram_2p_64x22.gds", "ihp-sg13g2"},
        {"l21_dfxtp_roundtrip.gds", "sky130"},
        {"l21_ginv.gds", "sky130"},
        {"openram_fp45_tri_gate.gds", "freepdk45"},
        {"openram_fp45_write_driver.gds", "freepdk45"},
        {"openram_gdsmill_layoutB.gds", "freepdk45"},
        {"openram_sram_lib2.gds", "freepdk45"},
        {"sky130_hd_a2111o_1.gds", "sky130"},
        {"sky130_hd_dfxtp_1.gds", "sky130"},
        {"sky130_pr_capvpp_nhvtop.gds", "sky130"},
        {"sky130_pr_capvpp_x6.gds", "sky130"},
        {"sky130_pr_rf_nfet_am02.gds", "sky130"},
        {"sky130_pr_rf_pfet_af02w2.gds", "sky130"},
        {"sky130_pr_test_coil1.gds", "sky130"}};
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(MORVANE_CORPUS_DIR)) {
        if (entry.path().extension() != ".gds") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        FILE* stream = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(stream, nullptr) << name;
        // Runs the scan and the choice without converting, which keeps a pass over the whole
        // corpus cheap and leaves the scenes to the PdkScenes tests.
        const StreamScan scan = ScanStream(stream);
        std::fclose(stream);
        const auto wanted = expected.find(name);
        // A file missing from the table must give no stack at all, so a new corpus file that is
        // recognised needs an entry above.
        EXPECT_EQ(Chosen(scan.use), wanted != expected.end() ? wanted->second : "") << name;
    }
    // The table has 19 entries, so at least 20 layouts must have been scanned. This guards against
    // an empty or shrunken corpus directory, where the loop would pass without testing much.
    EXPECT_GT(files, static_cast<int>(expected.size()));
}

// ---------------------------------------------------------------------------
// Scenes drawn with a chosen stack

// The lowest and highest height of every material's primitives.
std::map<std::string, std::pair<double, double>> HeightsByMaterial(const gltf_read::Scene& scene) {
    // Reads the bounds stored with the position accessors, which glTF requires, and not the
    // vertices. Index 1 is y, the up axis of glTF and so the layer height. Node transforms are not
    // applied: the heights are those in the mesh's own coordinates.
    std::map<std::string, std::pair<double, double>> heights;
    const auto& document = scene.document;
    for (const auto& mesh : document.value("meshes", gltf_read::json::array())) {
        for (const auto& primitive : mesh["primitives"]) {
            const std::string material =
                document["materials"][primitive["material"].get<size_t>()]["name"];
            const auto& accessor =
                document["accessors"][primitive["attributes"]["POSITION"].get<size_t>()];
            const double low = accessor["min"][1];
            const double high = accessor["max"][1];
            // Inserts the first bounds seen for a material. If the name is already there, emplace
            // changes nothing and the stored range is widened below, since one layer can be spread
            // over several meshes.
            auto found = heights.emplace(material, std::make_pair(low, high));
            if (!found.second) {
                found.first->second.first = std::min(found.first->second.first, low);
                found.first->second.second = std::max(found.first->second.second, high);
            }
        }
    }
    return heights;
}

struct Expected {
    std::string layer;
    double bottom;  // micrometres, from the PDK's documents
    double top;
};

// With no options, each PDK file picks its stack, says so, and its poly,
// first interconnect and first metals lie at the published heights: the
// scene is in micrometres (user units of 1 um at scale 1).
TEST(PdkScenes, CorpusFilesLieAtThePublishedHeights) {
    if (!fs::is_directory(MORVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " MORVANE_CORPUS_DIR;
    const std::vector<std::tuple<std::string, std::string, std::vector<Expected>>> cases = {
        {"sky130_pr_rf_nfet_am02.gds",
         "sky130",
         {{"poly", 0.3262, 0.5062},
          {"li1", 0.9361, 1.0361},
          {"met1", 1.3761, 1.7361},
          {"met2", 2.0061, 2.3661}}},
        {"ihp_sram_2p_64x22.gds",
         "ihp-sg13g2",
         {{"GatPoly", 0.0, 0.16}, {"Metal1", 0.64, 1.06}, {"Metal2", 1.60, 2.09}}},
        {"gf180_addf_1.gds", "gf180mcu", {{"Poly2", 0.0, 0.20}, {"Metal1", 0.91, 1.46}}},
        {"openram_fp45_tri_gate.gds",
         "freepdk45",
         {{"poly", 0.0, 0.10}, {"metal1", 0.37, 0.50}, {"metal2", 0.62, 0.76}}}};
    for (const auto& [file, stack, layers] : cases) {
        SCOPED_TRACE(file);
        ConvertOptions options;
        options.layout = std::string(MORVANE_CORPUS_DIR) + "/" + file;
        options.output = ScratchPath(stack + ".glb");
        const SceneRun run = RunConvert(options);
        ASSERT_EQ(run.status, 0) << run.printed.err;
        // No stack or process was given, so this notice proves that the layout's own layers led to
        // the choice; right heights alone would not show how they were found.
        EXPECT_NE(run.printed.err.find("using the bundled stack \"" + stack + "\""),
                  std::string::npos)
            << run.printed.err;
        const auto heights = HeightsByMaterial(gltf_read::Load(options.output));
        for (const Expected& layer : layers) {
            const auto found = heights.find(layer.layer);
            ASSERT_NE(found, heights.end()) << layer.layer;
            // The tolerance is 1e-4 micrometres, a tenth of a nanometre, and the smallest steps
            // between these heights are far larger, so a layer cannot pass at its neighbour's
            // height.
            EXPECT_NEAR(found->second.first, layer.bottom, 1e-4) << layer.layer;
            EXPECT_NEAR(found->second.second, layer.top, 1e-4) << layer.layer;
        }
    }
}

// The area of a material's top faces over all the copies the scene places,
// in square micrometres.
double TopArea(const gltf_read::Scene& scene, const std::string& material) {
    const auto& document = scene.document;
    double area = 0.0;
    const auto& meshes = document.value("meshes", gltf_read::json::array());
    for (size_t m = 0; m < meshes.size(); ++m) {
        for (const auto& primitive : meshes[m]["primitives"]) {
            if (document["materials"][primitive["material"].get<size_t>()]["name"] != material) {
                continue;
            }
            // A flat list of x, y, z for successive vertices; vertex v starts at 3 * v.
            const std::vector<double> xyz =
                gltf_read::AccessorValues(scene, primitive["attributes"]["POSITION"]);
            std::vector<double> indices = gltf_read::AccessorValues(scene, primitive["indices"]);
            // The top is found for each primitive in the mesh's own coordinates. The start value
            // lies below any real height, so the first vertex replaces it.
            double top = -1e300;
            for (size_t i = 1; i < xyz.size(); i += 3) top = std::max(top, xyz[i]);
            // A mesh is stored once and may be placed many times, so its triangles are added again
            // for each placement. Counting the mesh alone would miss the repeated cells.
            for (const gltf_read::Matrix& placement :
                 gltf_read::MeshPlacements(scene, static_cast<int>(m))) {
                for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                    std::array<std::array<double, 3>, 3> corner;
                    bool onTop = true;
                    for (size_t k = 0; k < 3; ++k) {
                        const auto v = static_cast<size_t>(indices[t + k]) * 3;
                        // Compared before the placement is applied and without tolerance, which
                        // works because top was taken from these same numbers. A side wall has a
                        // corner on the bottom face and drops out.
                        onTop = onTop && xyz[v + 1] == top;
                        corner[k] = gltf_read::ToLayout(
                            gltf_read::Apply(placement, {xyz[v], xyz[v + 1], xyz[v + 2]}));
                    }
                    if (!onTop) continue;
                    // Half the cross product of two edges, taken in the layout plane. Corners
                    // (0,0), (2,0) and (0,2) give |2 * 2 - 0 * 0| / 2 = 2. The absolute value
                    // keeps mirrored placements, which reverse the winding, from subtracting area.
                    area += std::fabs((corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                                      (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1])) /
                            2.0;
                }
            }
        }
    }
    return area;
}

// name=area lines from KLayout's own booleans over a structure's shapes,
// flattened: formulas of L(layer,datatype) with & - | ^.
std::map<std::string, double> KLayoutAreas(const std::string& layout, const std::string& cell,
                                           const std::string& formulas) {
    // The script splits the formulas at ";", separates name and formula at the first "=", and
    // rewrites L(66,44) as a call that collects that layer's shapes under the cell. The area comes
    // in squared database units, so multiplying by dbu twice gives square micrometres.
    const std::string script = WriteTempFile(
        "areas.rb",
        "ly = RBA::Layout.new\nly.read($gds)\ncell = ly.cell($cell)\n"
        "def shapes(ly, cell, l, d)\n  RBA::Region.new(cell.begin_shapes_rec(ly.layer(l, d)))\nend\n"
        "$exprs.split(';').each do |e|\n  name, formula = e.split('=', 2)\n"
        "  r = eval(formula.gsub(/L\\((\\d+),(\\d+)\\)/) { \"shapes(ly, cell, #{$1}, #{$2})\" })\n"
        "  puts \"#{name}=#{r.area * ly.dbu * ly.dbu}\"\nend\n");
    const std::string out = ScratchPath("areas.txt");
    // The single quotes are needed: the formulas hold "|", "&", ";" and parentheses, and layer
    // names such as "Cont->Activ" hold ">", which the shell would otherwise interpret.
    const std::string command = "klayout -b -r '" + script + "' -rd 'gds=" + layout +
                                "' -rd 'cell=" + cell + "' -rd 'exprs=" + formulas + "' > '" +
                                out + "' 2>&1";
    std::map<std::string, double> areas;
    // A failed run returns an empty map, which the caller notices when it looks for its layer
    // names.
    if (std::system(command.c_str()) != 0) return areas;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        // Error output goes to the same file, so lines without "=" are skipped as messages.
        if (equals != std::string::npos) {
            areas[line.substr(0, equals)] = std::atof(line.c_str() + equals + 1);
        }
    }
    return areas;
}

// Unlike Expected, this holds a thickness and not a top, matching the zstart and height of a stack
// file; the test adds the two to get the top face.
struct FileLayer {
    std::string name;  // as the scene's material
    double bottom;     // the file's zstart
    double thickness;  // the file's height
    std::string formula = "";  // for a layer made by booleans, as KLayout writes it
};

// The PDKs' own 2.5D scripts through the tool: every layer they define, the
// booleans' among them, lies at the file's heights in the scene, and the
// booleans cover what KLayout's own booleans give.
TEST(PdkScenes, ThePdksScriptsDrawAtTheirOwnHeights) {
    const std::string stacks = std::string(MORVANE_CORPUS_DIR) + "/../stacks";
    if (!fs::is_directory(stacks)) GTEST_SKIP() << "no PDK stack files at " << stacks;
    // Tried once, before the cases. The heights can be checked without KLayout; the areas cannot.
    const bool klayout = std::system("klayout -v >/dev/null 2>&1") == 0;
    // These heights belong to the stack files and differ from the bundled ones: met1 starts at 1.2
    // here and at 1.3761 in the bundled sky130 stack. A mix-up between the two sources would
    // therefore show.
    const std::vector<std::tuple<std::string, std::string, std::string, std::vector<FileLayer>>>
        cases = {
            {"sky130_hd_dfxtp_1.gds",
             "sky130_fd_sc_hd__dfxtp_1",
             "efabless_sky130.lyd25",
             {{"nw", -0.2, 0.2},
              {"diff", -0.1, 0.1},
              {"poly", 0.0, 0.25},
              {"licon licon_over_poly", 0.25, 0.4, "L(66,44) & L(66,20)"},
              {"licon licon_not_over_poly", 0.0, 0.65, "L(66,44) - L(66,20)"},
              {"li", 0.65, 0.2},
              {"mcon", 0.85, 0.35},
              {"met1", 1.2, 0.3}}},
            {"ihp_sg13g2_stdcell.gds",
             "sg13g2_dfrbp_1",
             "ihp_sg13g2_beol.lyd25",
             {{"Activ", 0.0, 0.4},
              {"Cont->Activ", 0.4, 0.64, "L(6,0) - (L(5,0) | L(128,0))"},
              {"GatPoly", 0.4, 0.14,
               "(L(5,0) | L(128,0)) - (L(28,0) & L(14,0) & L(7,0)) - (L(28,0) & L(14,0) - L(7,0))"
               " - (L(128,0) - (L(28,0) & L(14,0) & L(7,0)) - (L(28,0) & L(14,0) - L(7,0)))"},
              {"Cont->Gatpoly", 0.56, 0.5, "L(6,0) & (L(5,0) | L(128,0))"},
              {"Metal1", 1.04, 0.42}}}};
    for (const auto& [file, top, stack, layers] : cases) {
        SCOPED_TRACE(stack);
        ConvertOptions options;
        options.layout = std::string(MORVANE_CORPUS_DIR) + "/" + file;
        options.top = top;
        options.stack = stacks + "/" + stack;
        options.output = ScratchPath("pdk-script.glb");
        const SceneRun run = RunConvert(options);
        ASSERT_EQ(run.status, 0) << run.printed.err;
        // Guards against a run that succeeds while part of the script was passed over with a
        // notice.
        EXPECT_EQ(run.printed.err.find("not evaluated"), std::string::npos) << run.printed.err;
        const gltf_read::Scene scene = gltf_read::Load(options.output);
        const auto heights = HeightsByMaterial(scene);
        std::map<std::string, std::pair<double, double>> listed;
        // The scene also lists its layers as data. That list and the drawn geometry are compared
        // with the file separately, so that neither can drift from the other.
        for (const auto& entry : scene.document["scenes"][0]["extras"]["layers"]) {
            listed[entry["name"]] = {entry["height"], entry["thickness"]};
        }
        std::string formulas;
        for (const FileLayer& layer : layers) {
            ASSERT_EQ(listed.count(layer.name), 1u) << layer.name;
            EXPECT_NEAR(listed[layer.name].first, layer.bottom, 1e-5) << layer.name;
            EXPECT_NEAR(listed[layer.name].second, layer.thickness, 1e-5) << layer.name;
            const auto drawn = heights.find(layer.name);
            ASSERT_NE(drawn, heights.end()) << layer.name;
            EXPECT_NEAR(drawn->second.first, layer.bottom, 1e-5) << layer.name;
            EXPECT_NEAR(drawn->second.second, layer.bottom + layer.thickness, 1e-5) << layer.name;
            if (!layer.formula.empty()) {
                // Joins the entries as name=formula with ";" between them, the form that the
                // script in KLayoutAreas takes apart. A layer name must therefore contain neither
                // character.
                formulas += (formulas.empty() ? "" : ";") + layer.name + "=" + layer.formula;
            }
        }
        if (!klayout) {
            // Reported as a failure, not a skip, so an installation without KLayout cannot pass
            // with the areas unchecked. The loop goes on, and the next case still has its heights
            // tested.
            ADD_FAILURE() << "klayout is missing (scripts/install-deps installs it)";
            continue;
        }
        const auto areas = KLayoutAreas(options.layout, top, formulas);
        for (const FileLayer& layer : layers) {
            if (layer.formula.empty()) continue;
            ASSERT_EQ(areas.count(layer.name), 1u) << layer.name;
            // An area of zero would make the relative tolerance below zero as well and would
            // compare nothing with nothing; the chosen cells must really contain shapes for each
            // formula.
            EXPECT_GT(areas.at(layer.name), 0.0) << layer.name;
            // The scene keeps 32-bit floats.
            EXPECT_NEAR(TopArea(scene, layer.name), areas.at(layer.name), 1e-5 * areas.at(layer.name))
                << layer.name;
        }
    }
}

// A layout numbered as OpenROAD's Nangate45 platform numbers FreePDK45
// gets FreePDK45's heights.
TEST(PdkScenes, NangateNumbersGetTheFreePdk45Heights) {
    GdsBuilder gds;
    // At 0.5 nm a unit, 4000 units are 2 micrometres. The squares on layers 4 and 6 lie where the
    // strips on the layers below and above them cross, which gives the choice vias with both sides
    // drawn.
    gds.Library("LIB", 0.0005, 5e-10);
    gds.BeginStructure("TOP")
        .Boundary(3, 0, Rectangle(0, 0, 4000, 400))
        .Boundary(4, 0, Rectangle(100, 100, 300, 300))
        .Boundary(5, 0, Rectangle(0, 0, 400, 4000))
        .Boundary(6, 0, Rectangle(100, 3000, 300, 3200))
        .Boundary(7, 0, Rectangle(0, 3000, 4000, 3400))
        .EndStructure()
        .EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("nangate.gds");
    options.output = ScratchPath("nangate.glb");
    const SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_NE(run.printed.err.find("using the bundled stack \"nangate45\""), std::string::npos)
        << run.printed.err;
    const auto heights = HeightsByMaterial(gltf_read::Load(options.output));
    // The metal1 and metal2 heights equal those expected of the freepdk45 layout in
    // CorpusFilesLieAtThePublishedHeights, though the layer numbers differ; change them together.
    const std::vector<Expected> layers = {
        {"metal1", 0.37, 0.50}, {"via1", 0.50, 0.62}, {"metal2", 0.62, 0.76}, {"metal3", 0.88, 1.02}};
    for (const Expected& layer : layers) {
        const auto found = heights.find(layer.layer);
        ASSERT_NE(found, heights.end()) << layer.layer;
        EXPECT_NEAR(found->second.first, layer.bottom, 1e-4) << layer.layer;
        EXPECT_NEAR(found->second.second, layer.top, 1e-4) << layer.layer;
    }
}

// Pin shapes are drawn as thin slabs on their metal's top face, under a
// material of their own named after the pin layer, and the check names no
// pin pair as left out; label shapes, which no stack draws, are named.
struct PinCase {
    const char* name;
    const char* pdk;
    // layer, the metal's datatype, the pin's, the pin layer's name, the metal's top
    std::vector<std::tuple<int, int, int, const char*, double>> pins;
    const char* leftOut;  // the check's list
};

TEST(PdkScenes, PinShapesAreDrawnOnTheirMetalUnderTheirOwnName) {
    const std::vector<PinCase> cases = {
        {"sky130",
         "sky130",
         {{68, 20, 16, "met1.pin", 1.7361}, {67, 20, 16, "li1.pin", 1.0361}},
         "68/5 (1 shape)"},
        {"ihp",
         "ihp-sg13g2",
         {{8, 0, 2, "Metal1.pin", 1.06}, {10, 0, 2, "Metal2.pin", 2.09}},
         "8/25 (1 shape)"}};
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        GdsBuilder gds;
        gds.Library("LIB", 0.001, 1e-9);
        gds.BeginStructure("TOP");
        for (const auto& [layer, metal, pin, name, top] : c.pins) {
            // The pin square lies inside the metal, as in a real cell, so its slab has a top face
            // to rest on.
            gds.Boundary(static_cast<int16_t>(layer), static_cast<int16_t>(metal),
                         Rectangle(0, 0, 2000, 2000));
            gds.Boundary(static_cast<int16_t>(layer), static_cast<int16_t>(pin),
                         Rectangle(500, 500, 1000, 1000));
        }
        // The label pair must agree with leftOut of the same case. One label shape is drawn, hence
        // "(1 shape)".
        const auto [labelLayer, labelDatatype] =
            std::string(c.pdk) == "sky130" ? std::make_pair(68, 5) : std::make_pair(8, 25);
        gds.Boundary(static_cast<int16_t>(labelLayer), static_cast<int16_t>(labelDatatype),
                     Rectangle(0, 0, 100, 100));
        gds.EndStructure().EndLib();
        ConvertOptions options;
        options.layout = gds.WriteTemp("pins.gds");
        options.output = ScratchPath("pins.glb");
        options.pdk = c.pdk;
        const SceneRun run = RunConvert(options);
        ASSERT_EQ(run.status, 0) << run.printed.err;
        // Compares the whole error output, so a pin pair in the list, a second notice or a message
        // about the chosen stack would fail the test.
        EXPECT_EQ(run.printed.err, "morvane: " + options.layout +
                                       ": not drawn, as the process description leaves them "
                                       "out: " +
                                       c.leftOut + "\n");
        const auto heights = HeightsByMaterial(gltf_read::Load(options.output));
        for (const auto& [layer, metal, pin, name, top] : c.pins) {
            SCOPED_TRACE(name);
            const auto found = heights.find(name);
            ASSERT_NE(found, heights.end());
            EXPECT_NEAR(found->second.first, top, 1e-4);
            // The slab must rise more than a nanometre above the metal, so that a pin drawn flat
            // on the face does not pass.
            EXPECT_GT(found->second.second, top + 1e-3);
        }
    }
}

// The corpus's standard cells draw their pins; none is named as left out.
TEST(PdkScenes, CorpusCellsDrawTheirPins) {
    if (!fs::is_directory(MORVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " MORVANE_CORPUS_DIR;
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"sky130_hd_dfxtp_1.gds", "met1.pin", "68/16"},
        {"ihp_sg13g2_stdcell.gds", "Metal1.pin", "8/2"}};
    for (const auto& [file, pin, pair] : cases) {
        SCOPED_TRACE(file);
        ConvertOptions options;
        options.layout = std::string(MORVANE_CORPUS_DIR) + "/" + file;
        options.output = ScratchPath("pins.glb");
        const SceneRun run = RunConvert(options);
        ASSERT_EQ(run.status, 0) << run.printed.err;
        // The space before the pair and the " (" after it make the match exact. A bare search for
        // "8/2" would also hit "8/25" or "68/20".
        EXPECT_EQ(run.printed.err.find(" " + pair + " ("), std::string::npos) << run.printed.err;
        EXPECT_EQ(HeightsByMaterial(gltf_read::Load(options.output)).count(pin), 1u);
    }
}

TEST(PdkScenes, PdkOptionChoosesOrRefusesAStack) {
    GdsBuilder gds;
    gds.Library("LIB", 0.001, 1e-9);
    gds.BeginStructure("TOP").Boundary(1, 0, Rectangle(0, 0, 1000, 1000)).EndStructure().EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("one-layer.gds");
    options.output = ScratchPath("pdk.glb");
    // A single shape on layer 1 is too little for the automatic choice, as the "one layer" case
    // shows, so the stack used here can come only from the option. Naming it also means that no
    // notice is printed.
    options.pdk = "freepdk45";
    SceneRun run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_EQ(run.printed.err, "");
    const auto heights = HeightsByMaterial(gltf_read::Load(options.output));
    ASSERT_EQ(heights.count("active"), 1u);
    EXPECT_NEAR(heights.at("active").first, -0.1, 1e-6);

    // Refuses the bundled stacks; a description is then made from the layout's own pairs, and the
    // run says so.
    options.pdk = "none";
    run = RunConvert(options);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_NE(run.printed.err.find("using one made from the 1 layer/datatype pair"),
              std::string::npos);

    // A name one character off must stop the run and list the real names, and not fall back to
    // another stack.
    options.pdk = "sky131";
    run = RunConvert(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.printed.err,
              "morvane: --pdk sky131: no bundled stack of that name; there are freepdk45, "
              "gf180mcu, ihp-sg13g2, nangate45, sky130 (see --list-pdks), and none for a made one\n");
}

// --write-process saves the stack in use in database units: read back, it
// gives the same scene.
TEST(PdkScenes, WrittenStackIsInDatabaseUnits) {
    GdsBuilder gds;
    // The unit is 0.25 nm, so a micrometre is 4000 units. With the common 1 nm unit a mistaken
    // fixed factor of 1000 would go unnoticed.
    gds.Library("LIB", 0.00025, 2.5e-10);
    gds.BeginStructure("TOP").Boundary(68, 20, Rectangle(0, 0, 4000, 4000)).EndStructure().EndLib();
    ConvertOptions options;
    options.layout = gds.WriteTemp("quarter-nm.gds");
    options.output = ScratchPath("bundled.glb");
    options.pdk = "sky130";
    options.writeProcess = ScratchPath("sky130-in-units.txt");
    const SceneRun first = RunConvert(options);
    ASSERT_EQ(first.status, 0) << first.printed.err;
    GDSProcess saved;
    saved.Parse(options.writeProcess.c_str());
    ASSERT_TRUE(saved.IsValid());
    const ProcessLayer* met1 = saved.GetLayer(68, 20);
    ASSERT_NE(met1, nullptr);
    // The bundled file says 1.3761 micrometres; the saved one must say 5504.4 units, since a
    // process description passed in is taken in database units.
    EXPECT_FLOAT_EQ(met1->Height, static_cast<float>(1.3761 * 4000));
    ConvertOptions again = options;
    // Both are cleared so that the saved file is the one source of heights in the second run and
    // is not written over while it serves as input.
    again.pdk.clear();
    again.writeProcess.clear();
    again.process = options.writeProcess;
    again.output = ScratchPath("passed-back.glb");
    ASSERT_EQ(RunConvert(again).status, 0);
    // Compares the binary geometry byte for byte, so heights that lost digits when written as text
    // would show. The JSON part of the two scenes is not compared.
    EXPECT_EQ(gltf_read::Load(options.output).buffer, gltf_read::Load(again.output).buffer);
}

}  // namespace
