#ifndef MORVANE_TEXT_LINES_INTERNAL_H
#define MORVANE_TEXT_LINES_INTERNAL_H

// What the two line-oriented text readers (process description and scene
// configuration) share: how lines are read, what a comment is, how a text
// value is cut from its line, and how an error is reported.

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace text_lines {

// Closes the file however a reader ends, allocation failures included.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// Hands out the lines of a text file that are not comments. Lines come
// through a buffer of 1024 bytes, so a line longer than 1023 characters
// arrives in pieces, and each piece is a line of its own: counted, tested
// for a comment and handed out on its own.
class LineReader {
public:
    explicit LineReader(FILE* file) : file_(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Moves to the next line that is not a comment; false at the end of
    // the file or on a read error.
    bool Next();

    // The current line as read, with its line feed when it has one. Only
    // meaningful after Next returned true.
    const char* Line() const { return line_; }

    // The 1-based number of the current line, comment lines counted.
    int Number() const { return number_; }

private:
    static constexpr int kBufferSize = 1024;

    FILE* file_;
    char line_[kBufferSize] = {};
    int number_ = 0;
};

// The rest of the line after its first `column` characters, less the line
// feed that ends a complete line; empty when the line ends at or before the
// column. A piece of a long line and a last line without a line feed keep
// their last character. The view points into the line.
std::string_view TextAfterColumn(const char* line, size_t column);

// The first pass of a reader: for each marker, how many lines have it as the
// first of the markers, in the order given, that they contain. A line
// counts once at most; comment lines not at all.
std::vector<int> CountMarkers(FILE* file, std::initializer_list<const char*> markers);

// Reports block starts and ends that do not pair up, in the three writes
// that form the line "Invalid <kind> file. <rule>(<starts> and <ends> found
// respectively)".
void ReportUnbalanced(const char* kind, const char* rule, int starts, int ends);

// What reading a number from a value line ("Red: 0.5") came to.
enum class NumberRead {
    kNone,        // the line does not start with the key and a number: nothing stored
    kStored,      // the number is stored
    kNotFinite,   // infinite, not a number, or beyond a float: nothing stored
    kOutOfRange,  // an integer outside the range allowed: nothing stored
};

// The number after key at the start of line, blanks between them
// allowed, as the pattern "Key: %f" reads it, stored in value only when it
// is a finite float.
NumberRead ReadFloat(const char* line, const char* key, float& value);

// The same for a decimal integer ("Key: %d"), stored only when it lies
// from lowest to highest: a figure beyond them is refused, never wrapped.
NumberRead ReadInteger(const char* line, const char* key, long lowest, long highest, int& value);

// The line as a message shows it: every control character but the line
// feed that ends it (a carriage return, an escape, a bell) and DEL written
// as \xNN, so that no byte of a file reaches the terminal as a command.
std::string ShownLine(const char* line);

// Prints the message to standard error and returns false, so that a
// reader's step ends with `return Fail(...)`.
bool Fail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace text_lines

#endif
