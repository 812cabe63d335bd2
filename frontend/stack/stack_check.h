#ifndef MORVANE_FRONTEND_STACK_CHECK_H
#define MORVANE_FRONTEND_STACK_CHECK_H

#include <morvane/process_cfg.h>

#include <string>
#include <vector>

#include "input/stream_scan.h"

// Checks of the stacks the tool reads, so that nothing a user meant
// vanishes without a word: keys it does not know, and layers the layout
// draws on that the stack leaves out.

bool IsKnownKey(const std::string& key, const std::vector<std::string>& known);

// The known key closest to key (fewest letters to insert, remove or
// change; the first of the list on a tie).
std::string NearestKey(const std::string& key, const std::vector<std::string>& known);

// process.txt:12: what, for notes that name the place of what they say;
// process.txt: what, when the line is not known (0).
std::string NoteAt(const std::string& file, int line, const std::string& what);

// process.txt:12: unknown key "Greeen:"; did you mean "Green:"?
std::string UnknownKey(const std::string& file, int line, const std::string& key,
                       const std::vector<std::string>& known);

// One message per line of a process description file whose key the format
// does not know: a first word that ends in a colon, or that is a known
// key but for a letter or two. Lines counted as the library counts them.
std::vector<std::string> CheckProcessKeys(const std::string& path);

// The layer/datatype pairs whose shapes the process draws nowhere without
// saying so (no record, or only a flat shown one, which is there for texts
// and labels; a hidden record is a choice), and
// the layers whose texts no record answers, each with how many elements it
// holds, as one message; empty when there are none.
std::string LeftOutPairs(const LayerUse& use, GDSProcess& process);

#endif
