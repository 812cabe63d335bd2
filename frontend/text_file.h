#ifndef MORVANE_FRONTEND_TEXT_FILE_H
#define MORVANE_FRONTEND_TEXT_FILE_H

#include <cstddef>
#include <string>

// Files read whole as text, for the readers that parse a file at once and
// name lines in their notes, and what a file's name tells of its format.

// The file's bytes; throws Failure when it cannot be read.
std::string ReadText(const std::string& path);

// The file's text, without the UTF-8 byte-order mark some editors put at
// its start.
std::string ReadTextUnmarked(const std::string& path);

// The line (from 1) of a byte offset into text; 0 for a negative offset
// (a place the parser does not know).
int LineAt(const std::string& text, std::ptrdiff_t offset);

// The file's extension from its last dot, in lower case (".json"); empty
// when the name has no dot.
std::string ExtensionOf(const std::string& path);

#endif
