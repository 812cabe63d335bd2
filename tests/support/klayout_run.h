#ifndef MORVANE_TEST_KLAYOUT_RUN_H
#define MORVANE_TEST_KLAYOUT_RUN_H

// Runs Debian's klayout in batch mode on a Ruby script written at test
// time, for layouts written by another tool than ours. Header only.

#include <cstdlib>
#include <map>
#include <string>

#include "capture.h"

namespace klayout_run {

inline bool Installed() { return std::system("command -v klayout >/dev/null 2>&1") == 0; }

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs script with each variable set (-rd name=value); empty when klayout
// succeeded, else what it printed.
inline std::string Run(const std::string& script, const std::map<std::string, std::string>& variables) {
    const std::string file = WriteTempFile("klayout.rb", script);
    const std::string log = file + ".log";
    std::string command = "klayout -b";
    for (const auto& variable : variables) command += " -rd " + Quoted(variable.first + "=" + variable.second);
    command += " -r " + Quoted(file) + " >" + Quoted(log) + " 2>&1";
    if (std::system(command.c_str()) == 0) return "";
    const std::string printed = ReadFile(log);
    return printed.empty() ? "klayout failed" : printed;
}

// Reads input and writes it as output in the format output's name gives;
// OASIS options as named (cblocks, strict, compression 0 to 10).
inline const char* const kConvertScript = R"(
layout = RBA::Layout.new
layout.read($input)
options = RBA::SaveLayoutOptions.new
options.set_format_from_filename($output)
options.oasis_write_cblocks = ($cblocks == "1")
options.oasis_strict_mode = ($strict == "1")
options.oasis_compression_level = ($compression || "2").to_i
layout.write($output, options)
)";

}  // namespace klayout_run

#endif
