/*
 * Line-level reading and error reporting for keyed text files such as the process description.
 * LineReader hands out one non-comment line at a time, and the number readers take a value from a
 * line that begins with its key, reporting the outcome as a NumberRead. CountMarkers makes a whole
 * pass of its own, so a caller rewinds the file before parsing it. Messages go to stderr.
 */
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text_lines_internal.h"

namespace text_lines {

namespace {

// Only the first character makes a comment.
bool IsComment(const char* line) { return line[0] == '#'; }

}  // namespace

// Comment lines are skipped but still counted, so reported numbers match the file.
bool LineReader::Next() {
    while (std::fgets(line_, sizeof line_, file_)) {
        ++number_;
        if (!IsComment(line_)) return true;
    }
    return false;
}

// The view points into line, so it lasts only until that buffer is overwritten. With column 12,
// "LayerStart:" (11 characters) gives an empty view.
std::string_view TextAfterColumn(const char* line, size_t column) {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() <= column) return {};
    return text.substr(column);
}

namespace {

// Where the number after the key starts, or null when the line does not
// start with the key.
const char* AfterKey(const char* line, const char* key) {
    const size_t length = std::strlen(key);
    return std::strncmp(line, key, length) == 0 ? line + length : nullptr;
}

}  // namespace

// Writes value only when it returns kStored; text after the number is ignored.
NumberRead ReadFloat(const char* line, const char* key, float& value) {
    const char* start = AfterKey(line, key);
    if (start == nullptr) return NumberRead::kNone;
    char* end = nullptr;
    const float read = std::strtof(start, &end);
    if (end == start) return NumberRead::kNone;
    // A figure beyond a float comes back infinite; one too small for it
    // becomes zero or a subnormal, as the pattern gives it.
    if (!std::isfinite(read)) return NumberRead::kNotFinite;
    value = read;
    return NumberRead::kStored;
}

NumberRead ReadInteger(const char* line, const char* key, long lowest, long highest, int& value) {
    const char* start = AfterKey(line, key);
    if (start == nullptr) return NumberRead::kNone;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    const long read = std::strtol(start, &end, 10);
    if (end == start) return NumberRead::kNone;
    if (errno == ERANGE || read < lowest || read > highest) return NumberRead::kOutOfRange;
    value = static_cast<int>(read);
    return NumberRead::kStored;
}

std::string ShownLine(const char* line) {
    std::string shown;
    for (const char* at = line; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        // A newline is kept only as the last character; elsewhere it becomes \x0a.
        const bool endsLine = byte == '\n' && at[1] == '\0';
        if ((byte >= 0x20 && byte != 0x7f) || byte == '\t' || endsLine) {
            shown += *at;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
        shown += escape;
    }
    return shown;
}

// Returns false so that a caller can report and give up in one return statement.
bool Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    return false;
}

std::vector<int> CountMarkers(FILE* file, std::initializer_list<const char*> markers) {
    std::vector<int> counts(markers.size(), 0);
    LineReader lines(file);
    while (lines.Next()) {
        size_t index = 0;
        for (const char* marker : markers) {
            if (std::strstr(lines.Line(), marker) != nullptr) {
                ++counts[index];
                // A line counts for the first marker it contains, so the order of markers matters.
                break;
            }
            ++index;
        }
    }
    return counts;
}

void ReportUnbalanced(const char* kind, const char* rule, int starts, int ends) {
    std::fprintf(stderr, "Invalid %s file. ", kind);
    std::fprintf(stderr, "%s", rule);
    std::fprintf(stderr, "(%d and %d found respectively)\n", starts, ends);
}

}  // namespace text_lines
