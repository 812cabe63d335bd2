#ifndef MORVANE_FRONTEND_TEXT_FILE_H
#define MORVANE_FRONTEND_TEXT_FILE_H

#include <cstddef>
#include <string>

// Files read whole as text, for the readers that parse a file at once and
// name lines in their notes, and what a file's name tells of its format.

// The most a text input may hold: far more than any stack, layer
// properties file, process description or scene configuration, and little
// enough to read in a moment, so that a device that never ends (/dev/zero)
// is refused at once.
constexpr std::size_t kLargestTextFile = std::size_t{64} << 20;

// The file's bytes; throws Failure when it cannot be read or holds more
// than kLargestTextFile. A FIFO or a device is read as far as that bound.
std::string ReadText(const std::string& path);

// The file's text, without the UTF-8 byte-order mark some editors put at
// its start.
std::string ReadTextUnmarked(const std::string& path);

// Throws unless path names a file that can be read; what says what the
// file is meant to be ("process description"), when the name alone does
// not tell. fopen accepts a folder, so that is checked first.
void CheckReadable(const std::string& path, const std::string& what = "");

// CheckReadable, and a regular file of at most kLargestTextFile bytes, for
// the files read by name more than once.
void CheckTextFile(const std::string& path, const std::string& what = "");

// The line (from 1) of a byte offset into text; 0 for a negative offset
// (a place the parser does not know).
int LineAt(const std::string& text, std::ptrdiff_t offset);

// The file's extension from its last dot, in lower case (".json"); empty
// when the name has no dot.
std::string ExtensionOf(const std::string& path);

#endif
