/*
 * Makes the fuzzers' starting inputs as byte strings in memory. A GDSII seed comes from one local
 * GdsBuilder whose chained calls append records in call order, from the library head to EndLib;
 * the builder checks no order, so each function here has to keep the sequence itself. Text seeds
 * are joined from literals and small helpers. The three public functions pair the results with
 * file names, and since the arguments are fixed, repeated calls return the same bytes.
 */
#include "fuzz_seeds.h"

#include "gds_builder.h"

namespace {

using gds::GdsBuilder;
using gds::Rectangle;

// ENDLIB follows the library head at once, so a reader meets the end of the stream without having
// seen a structure.
std::string EmptyLibrary() { return GdsBuilder().Library().EndLib().Bytes(); }

// Boundaries and boxes on shown, hidden, flat, datatype-bound and missing
// layers of the harness's process description.
std::string Boundaries() {
    // StreamProcessText decides what each layer number means: 1 is shown, 3 hidden, 5 flat, 6
    // bound to datatype 0 and 100 beyond its last layer, 69. Datatypes 0 and 1 on layer 6
    // therefore take different paths, and changing the remainders there changes what this seed
    // covers.
    GdsBuilder gds;
    gds.Library().BeginStructure("TOP");
    for (int16_t layer : {1, 3, 5, 6, 100}) {
        for (int16_t datatype : {0, 1}) {
            gds.Boundary(layer, datatype, Rectangle(0, 0, 10 * layer, 5 + datatype));
        }
        // Centred on the origin to bring in negative coordinates: layer 3 gives a square from -3
        // to 3.
        gds.Box(layer, 0, Rectangle(-layer, -layer, layer, layer));
    }
    // The closing point repeats the first, which leaves two distinct vertices and no area.
    gds.Boundary(1, 0, {{0, 0}, {7, 3}, {0, 0}});
    return gds.EndStructure().EndLib().Bytes();
}

// Varies the width first and the path type second, on one line with a single right-angled bend, so
// that a corner join and both ends are in play each time.
std::string Paths() {
    GdsBuilder gds;
    gds.Library().BeginStructure("WIRES");
    const std::vector<gds::Point> line = {{0, 0}, {100, 0}, {100, 50}};
    // Zero and negative widths are legal in GDSII, a negative one meaning an absolute width that
    // magnification leaves alone; 1 has no whole half.
    for (int32_t width : {0, 1, 2, -10, 100}) gds.Path(1, 0, width, line);
    for (int16_t type : {0, 1, 2, 4}) {
        // The extensions 5 and -5 go out with each type, although GDSII gives them a meaning for
        // type 4 alone.
        gds.Path(2, 0, 20, line, {type, 5, -5});
    }
    gds.Path(100, 0, 20, line);
    return gds.EndStructure().EndLib().Bytes();
}

// Spreads the labels over shown layers, a hidden one (3) and a missing one (100). The second label
// adds the optional records: presentation bits, then a transform that mirrors, doubles and turns
// by 90 degrees.
std::string Texts() {
    GdsBuilder gds;
    gds.Library().BeginStructure("LABELS");
    gds.Text(1, 0, 5, 5, "VDD");
    gds.Text(2, 0, 5, 5, "odd", 9, {0x8000, 2.0, 90.0});
    gds.Text(3, 0, -5, 5, "hidden", 2);
    gds.Text(100, 0, 0, 0, "missing");
    return gds.EndStructure().EndLib().Bytes();
}

// CELL is reached directly, through MID and through an array, so its transforms nest to different
// depths. NOWHERE is never defined and leaves one dangling reference.
std::string Hierarchy() {
    GdsBuilder gds;
    gds.Library("HIER", 0.001, 1e-9);
    gds.BeginStructure("CELL").Boundary(1, 0, Rectangle(0, 0, 10, 5)).EndStructure();
    gds.BeginStructure("MID")
        .SRef("CELL", 100, 50, {0x8000, 0.5, 270.0})
        .Path(1, 0, 4, {{0, 0}, {0, 40}})
        .EndStructure();
    // The array's end points lie a whole number of steps from its origin: 30 over 3 columns and 20
    // over 2 rows both give a pitch of 10.
    gds.BeginStructure("TOP")
        .SRef("MID", 0, 0)
        .ARef("CELL", 3, 2, {0, 0}, {30, 0}, {0, 20}, {0, 1.0, 45.0})
        .SRef("NOWHERE", 5, 5)
        .SRef("CELL", -100, -100)
        .EndStructure();
    return gds.EndLib().Bytes();
}

// A cycle through two structures, and a structure that references itself.
std::string Cycles() {
    // The cycle passes through both kinds of reference, single from A to B and array from B to A.
    // A also names B before B is defined, so the name cannot be resolved at the moment it is read.
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("A").SRef("B", 1, 1).Boundary(1, 0, Rectangle(0, 0, 2, 2)).EndStructure();
    gds.BeginStructure("B").ARef("A", 2, 2, {0, 0}, {4, 0}, {0, 4}).EndStructure();
    gds.BeginStructure("SELF").SRef("SELF", 3, 3).EndStructure();
    return gds.EndLib().Bytes();
}

// Nests C0 to C63, each placing the next, with geometry in the last one alone. The offsets add up
// on the way down: 0 + 1 + ... + 62 puts the rectangle at (1953, 1953) as seen from C0.
std::string Chain() {
    GdsBuilder gds;
    gds.Library();
    const int depth = 64;
    for (int level = 0; level < depth; ++level) {
        gds.BeginStructure("C" + std::to_string(level));
        if (level + 1 < depth) gds.SRef("C" + std::to_string(level + 1), level, level);
        if (level + 1 == depth) gds.Boundary(1, 0, Rectangle(0, 0, 1, 1));
        gds.EndStructure();
    }
    return gds.EndLib().Bytes();
}

// Every record type that the reader only reports, each with data of the
// kind its type carries.
std::string ReportedRecords() {
    // The library head is spelled out instead of calling Library(), because the optional library
    // records go between LIBNAME and UNITS.
    GdsBuilder gds;
    gds.Header().BgnLib().LibName("REPORTED");
    gds.String(gds::kRefLibs, "lib1").String(gds::kFonts, "font0");
    gds.Int16s(gds::kGenerations, {3}).String(gds::kAttrTable, "attrs");
    gds.Int16s(gds::kFormat, {1}).String(gds::kMask, "1 2 3").NoData(gds::kEndMasks);
    gds.Int16s(gds::kLibDirSize, {4}).String(gds::kSrfName, "srf");
    gds.Int16s(gds::kLibSecur, {1, 2, 3});
    gds.Units(0.001, 1e-9);
    gds.BgnStr().StrName("CELL");
    gds.Int16s(gds::kStypTable, {2}).String(gds::kStrType, "type");
    gds.Int16s(gds::kStrClass, {0}).Int16s(gds::kTapeNum, {1}).Int16s(gds::kTapeCode, {1, 2});
    // Built by hand as well: ELFLAGS and PLEX come before LAYER, and property pairs sit between XY
    // and ENDEL, places that Boundary() offers no way into.
    gds.NoData(gds::kBoundary).Int16s(gds::kElFlags, {1}).Int32s(gds::kPlex, {5});
    gds.Int16s(gds::kLayer, {1}).Int16s(gds::kDatatype, {0});
    gds.XY(Rectangle(0, 0, 4, 4));
    gds.Int16s(gds::kPropAttr, {1}).String(gds::kPropValue, "value");
    gds.Int16s(gds::kPropAttr, {2}).String(gds::kPropValue, "other");
    gds.NoData(gds::kEndEl);
    gds.NoData(gds::kBox).Int16s(gds::kLayer, {1}).Int16s(gds::kBoxType, {0});
    gds.XY(Rectangle(0, 0, 2, 2)).NoData(gds::kEndEl);
    gds.Int16s(gds::kElKey, {7}).Int16s(gds::kLinkType, {1}).Int32s(gds::kLinkKeys, {1, 2});
    gds.Int16s(gds::kNodeType, {1}).NoData(gds::kReserved);
    // Emits each number from kBorder to kContact, so it relies on the constants between them
    // forming one run.
    for (uint8_t type = gds::kBorder; type <= gds::kContact; ++type) gds.NoData(type);
    return gds.EndStructure().EndLib().Bytes();
}

// Names that need sanitising, two that sanitise to the same name, names
// with several trailing NULs, and a second UNITS record.
std::string Names() {
    // Both "a-b c" and "a_b_c" become a_b_c under SanitizeName, and so does the "a b c" that TOP
    // refers to, a spelling no structure has.
    GdsBuilder gds;
    gds.Library();
    gds.BeginStructure("a-b c").Boundary(1, 0, Rectangle(0, 0, 1, 1)).EndStructure();
    gds.BeginStructure("a_b_c").Boundary(1, 0, Rectangle(0, 0, 2, 2)).EndStructure();
    // The length 6 has to be given: built from the bare literal, the string would end at the first
    // NUL and lose the trailing ones.
    gds.BgnStr().UnpaddedString(gds::kStrName, std::string("NUL\0\0\0", 6)).EndStructure();
    // Three bytes without padding make a record of odd length, 7 with its header.
    gds.BgnStr().UnpaddedString(gds::kStrName, "ODD").EndStructure();
    gds.Units(0.01, 1e-8);
    gds.BeginStructure("TOP").SRef("a b c", 0, 0).SRef("ODD", 1, 1).EndStructure();
    return gds.EndLib().Bytes();
}

// A negative datatype leaves the Datatype line out altogether, which is not the same input as
// "Datatype: 0".
std::string ProcessBlock(const std::string& name, int layer, int datatype, int show) {
    std::string block = "LayerStart: " + name + "\nLayer: " + std::to_string(layer) + "\n";
    if (datatype >= 0) block += "Datatype: " + std::to_string(datatype) + "\n";
    block += "Height: 1.5\nThickness: 2\nRed: 0.1\nGreen: 0.2\nBlue: 0.3\nFilter: 0.4\n";
    block += "Metal: 1\nShow: " + std::to_string(show) + "\nLayerEnd\n";
    return block;
}

// Includes three lights so that the light list has links to follow, and leaves the offsets out of
// some blocks so that unset values are read too.
std::string FullConfig() {
    return "# scene\n"
           "GlobalStart\nAmbient: 0.5\nScale: 2.0\nProcessFile: layers.txt\nFont: font.inc\n"
           "GlobalEnd\n"
           "PositionStart\nType: Camera\nPosition: TopLeft\nXMod: 2\nYMod: 3\nZMod: 4\n"
           "PositionEnd\n"
           "PositionStart\nType: LookAt\nPosition: Centre\nPositionEnd\n"
           "PositionStart\nType: Light\nPosition: BottomRight\nZMod: 9\nPositionEnd\n"
           "PositionStart\nType: Light\nPosition: BottomLeft\nPositionEnd\n"
           "PositionStart\nType: Light\nPosition: TopRight\nPositionEnd\n";
}

}  // namespace

std::vector<Seed> StreamSeeds() {
    return {{"empty_library.gds", EmptyLibrary()},
            {"boundaries.gds", Boundaries()},
            {"paths.gds", Paths()},
            {"texts.gds", Texts()},
            {"hierarchy.gds", Hierarchy()},
            {"cycles.gds", Cycles()},
            {"chain.gds", Chain()},
            {"reported_records.gds", ReportedRecords()},
            {"names.gds", Names()}};
}

std::vector<Seed> ProcessSeeds() {
    // The three layers differ in how they bind: Metal1 names no datatype, Poly names 0, and Hidden
    // names 5 and is not shown.
    const std::string full = "# process\n\n" + ProcessBlock("Metal1", 1, -1, 1) +
                             ProcessBlock("Poly", 2, 0, 1) + ProcessBlock("Hidden", 3, 5, 0);
    const std::string longLine = "LayerStart: " + std::string(1500, 'N') + "\nLayer: 1\nLayerEnd\n";
    // Some pairs differ in one respect: unequal_counts lacks a LayerEnd, while end_before_start
    // has one of each marker in the wrong order.
    return {
        {"full.txt", full},
        {"unequal_counts.txt", "LayerStart: A\nLayer: 1\n"},
        {"nested_start.txt", "LayerStart: A\nLayerStart: B\nLayerEnd\nLayerEnd\n"},
        {"value_outside.txt", "Height: 3\nLayerStart: A\nLayer: 1\nLayerEnd\n"},
        {"duplicate_value.txt", "LayerStart: A\nLayer: 1\nLayer: 2\nLayerEnd\n"},
        {"end_without_layer.txt", "LayerStart: A\nHeight: 3\nLayerEnd\n"},
        {"end_before_start.txt", "LayerEnd\nLayerStart: A\n"},
        {"odd_lines.txt",
         "LayerStart:\nLayer: 5 LayerEnd\n  Height: 2\nShow: 1 Height: 3\nLayerEnd\n"},
        {"long_line.txt", longLine},
    };
}

std::vector<Seed> ConfigSeeds() {
    const std::string longValue = "GlobalStart\nFont: " + std::string(600, 'f') + "\nGlobalEnd\n";
    // In duplicates each key comes twice with different values, so keeping the first can be told
    // from keeping the last. The anchor in unknown_anchor differs from FullConfig's Centre in case
    // alone.
    return {
        {"full.txt", FullConfig()},
        {"two_globals.txt", "GlobalStart\nGlobalEnd\nGlobalStart\nGlobalEnd\n"},
        {"unequal_positions.txt", "PositionStart\nType: Camera\n"},
        {"global_key_outside.txt", "Scale: 2\n"},
        {"duplicates.txt",
         "GlobalStart\nScale: 0\nScale: 1\nGlobalEnd\nPositionStart\nType: Light\nType: Camera\n"
         "Position: Centre\nPosition: TopLeft\nZMod: 1\nZMod: 2\nPositionEnd\n"},
        {"unknown_type.txt", "PositionStart\nType: Lamp\nPositionEnd\n"},
        {"unknown_anchor.txt", "PositionStart\nType: Camera\nPosition: centre\nPositionEnd\n"},
        {"value_before_type.txt", "PositionStart\nXMod: 1\nType: Camera\nPositionEnd\n"},
        {"end_without_position.txt", "PositionStart\nType: Light\nPositionEnd\n"},
        {"short_values.txt", "GlobalStart\nProcessFile:\nFont:\nGlobalEnd\n"},
        {"long_value.txt", longValue},
    };
}
