/*
 * Reads files whole into strings, turns byte offsets into line numbers and takes extensions from
 * paths.
 */
#include "text_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "failure.h"

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path, "cannot be read");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadTextUnmarked(const std::string& path) {
    std::string text = ReadText(path);
    // compare stops at the text's end, so a file under three bytes just differs.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

int LineAt(const std::string& text, std::ptrdiff_t offset) {
    if (offset < 0) return 0;
    const auto end =
        text.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text.size()));
    // For "a\nb", offset 1 (the newline itself) gives 1 and offset 2 gives 2.
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

std::string ExtensionOf(const std::string& path) {
    // Without a dot, npos is cut to the path's size, leaving an empty string.
    std::string extension = path.substr(std::min(path.size(), path.find_last_of('.')));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}
