#ifndef MORVANE_FRONTEND_MESSAGE_TEXT_H
#define MORVANE_FRONTEND_MESSAGE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// What the tool prints of text it did not write itself (names and values
// from the command line and from files), made safe for a terminal: no byte
// of it can move the cursor, ring the bell, start an escape sequence or
// break a message into two lines that look like two messages.

// The length of the well-formed UTF-8 sequence that starts bytes, or 0
// when none does (a stray or cut continuation byte, an overlong form, a
// surrogate, a code beyond U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view bytes);

// A byte as the four characters \xNN, in lower-case hexadecimal.
std::string HexEscape(unsigned char byte);

// The text with every control character (C0, DEL, and C1 as UTF-8 or as a
// lone byte) and every byte that is not part of valid UTF-8 written as a
// C-style escape: \n, \r, \t, \e, else \xNN. Printable text, UTF-8
// included, stays as it is.
std::string Escaped(const std::string& text);

// The name in double quotes, with any quote and backslash in it escaped
// and the rest as Escaped makes it.
std::string QuotedName(const std::string& name);

// A file name as a message starts with it: as it is when it reads
// unambiguously, else as QuotedName gives it (empty, blank at either end,
// holding a control character, a quote, a backslash or a ": " that would
// pass for the end of the name).
std::string NameAtStart(const std::string& name);

// Prints "morvane: " and the line, escaped, and a line feed to standard
// error: the one place failures and notices reach the terminal.
void PrintMessage(const std::string& line);

#endif
