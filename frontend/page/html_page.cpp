/*
 * Streams a scene file into an HTML page between a fixed head and tail, passing each block through
 * gzip and then base64, so memory use does not grow with the scene.
 */
#include "page/html_page.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/base64.h"
#include "base/failure.h"
#include "page/gzip_encoder.h"
#include "page/viewer_page.h"

namespace {

bool WriteAll(FILE* file, const void* data, size_t size) {
    // An empty piece counts as written; gzip may give no output for a block.
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace

void WriteViewerPage(FILE* glb, FILE* page, const std::string& target) {
    if (std::fseek(glb, 0, SEEK_SET) != 0) {
        throw Failure(target, "cannot read the scene back: " + std::string(std::strerror(errno)));
    }
    bool written = WriteAll(page, kViewerPageHead, kViewerPageHeadSize);
    GzipEncoder gzip;
    Base64Encoder base64;
    std::vector<uint8_t> bytes(3 << 16);
    std::vector<uint8_t> compressed;
    std::string text;
    auto writeText = [&]() {
        text.clear();
        base64.Add(compressed.data(), compressed.size(), text);
        compressed.clear();
        return WriteAll(page, text.data(), text.size());
    };
    size_t read = 0;
    // Stops at the first failed write, which is reported at the end.
    while (written && (read = std::fread(bytes.data(), 1, bytes.size(), glb)) > 0) {
        if (!gzip.Add(bytes.data(), read, compressed)) throw Failure(target, "out of memory");
        written = writeText();
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(glb)) {
        throw Failure(target, "cannot read the scene back: " + std::string(std::strerror(errno)));
    }
    // The gzip trailer must pass through base64 before base64 itself is finished.
    if (!gzip.Finish(compressed)) throw Failure(target, "out of memory");
    written = written && writeText();
    text.clear();
    base64.Finish(text);
    written = written && WriteAll(page, text.data(), text.size()) &&
              WriteAll(page, kViewerPageTail, kViewerPageTailSize);
    if (!written) throw Failure(target, std::strerror(errno));
}
