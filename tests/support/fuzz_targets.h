#ifndef MORVANE_TEST_FUZZ_TARGETS_H
#define MORVANE_TEST_FUZZ_TARGETS_H

// What the fuzz harnesses do with one input. The harnesses, the replay of
// fuzz findings and the torture test all go through these, so an input that
// once broke a harness breaks its regression test the same way.

#include <string>

// What one pass over a GDSII stream gave.
struct StreamRun {
    bool parseFailed = false;  // what GDSParse::Parse returned
    int structures = 0;        // entries of the structure table
    int writes = 0;            // WriteObject calls over both output walks
    int mostWritesOfOne = 0;   // the most WriteObject calls any structure got in one walk
    int beginCalls = 0;        // BeginOutput calls
    int endCalls = 0;          // EndOutput calls
};

// Parses bytes as a GDSII stream at the given verbosity, with the default
// scene configuration and, unless withProcess is false, a fixed process
// description of shown, hidden, flat and datatype-bound layers (without
// one, boundaries and paths are dropped and every text draws a notice).
// Then reads every element and reference record, measures the whole table,
// and walks the output twice with recursion into references: from the
// first structure, and (marks cleared) from the last structure by name. A
// written structure sets its output mark, as a front-end that writes each
// structure once would.
StreamRun RunStream(const std::string& bytes, int verbosity, bool withProcess = true);

// What reading one process description gave.
struct ProcessRun {
    bool valid = false;  // IsValid
    int count = 0;       // LayerCount
    int listed = 0;      // records in the layer list
    // Every listed record is found by its name and by its layer and
    // datatype, and layer -1 by nothing.
    bool lookupsConsistent = true;
};

// Reads text as a process description file (at verbosity 1, so the
// notices are formatted too) and queries every lookup it offers.
ProcessRun RunProcess(const std::string& text);

// What reading one scene configuration gave.
struct ConfigRun {
    bool valid = false;  // IsValid
    int lights = 0;      // records in the light list
};

// Reads text as a scene configuration file and reads every setting back.
ConfigRun RunConfig(const std::string& text);

#endif
