#include <cstdarg>

#include "text_lines_internal.h"

namespace text_lines {

namespace {

// Only the first character makes a comment.
bool IsComment(const char* line) { return line[0] == '#'; }

}  // namespace

bool LineReader::Next() {
    while (std::fgets(line_, sizeof line_, file_)) {
        ++number_;
        if (!IsComment(line_)) return true;
    }
    return false;
}

std::string_view TextAfterColumn(const char* line, size_t column) {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() <= column) return {};
    return text.substr(column);
}

bool Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    return false;
}

}  // namespace text_lines
