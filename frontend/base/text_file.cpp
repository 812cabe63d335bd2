/*
 * Reads whole files as text within a size bound, checks paths before that, and works out line
 * numbers and extensions. A path that fails a check or a read ends in a Failure naming it. The
 * checks do not read the content, so a later ReadText still meets and reports its own errors.
 */
#include "base/text_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/failure.h"

namespace {

std::string TooLarge() {
    return "holds more than " + std::to_string(kLargestTextFile >> 20) +
           " MB, more than any text file the tool reads";
}

}  // namespace

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path, "cannot be read");
    std::string text;
    char buffer[1 << 16];
    // The last read usually comes up short and fails, yet gcount still tells of bytes to keep;
    // testing the stream alone would lose the file's tail.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kLargestTextFile) throw Failure(path, TooLarge());
    }
    if (in.bad()) throw Failure(path, "cannot be read");
    return text;
}

void CheckReadable(const std::string& path, const std::string& what) {
    const std::string prefix = what.empty() ? "" : what + " ";
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        throw Failure(path, prefix + (errno == ENOENT ? "no such file" : std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) throw Failure(path, prefix + "is a directory, not a file");
    // stat needs no permission on the file itself, so only opening it shows whether it may be
    // read.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw Failure(path, prefix + "cannot be read: " + std::string(std::strerror(errno)));
    }
    std::fclose(file);
}

void CheckTextFile(const std::string& path, const std::string& what) {
    const std::string prefix = what.empty() ? "" : what + " ";
    struct stat status {};
    // Before opening it: opening a FIFO waits for its writer.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        throw Failure(path, prefix + "is not a regular file, which it must be: it is read twice");
    }
    CheckReadable(path, what);
    if (static_cast<std::uintmax_t>(status.st_size) > kLargestTextFile) {
        throw Failure(path, prefix + TooLarge());
    }
}

std::string ReadTextUnmarked(const std::string& path) {
    std::string text = ReadText(path);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

int LineAt(const std::string& text, std::ptrdiff_t offset) {
    if (offset < 0) return 0;
    const auto end =
        text.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

std::string ExtensionOf(const std::string& path) {
    // Without a dot find_last_of gives npos, which min cuts to the path's length, so substr
    // returns an empty string instead of throwing.
    std::string extension = path.substr(std::min(path.size(), path.find_last_of('.')));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}
