// The floor of a converter: what any program that reads a layout and writes
// a scene of a given size must at least do.
//
//   scene_floor LAYOUT.gds BYTES OUTPUT
//
// Reads the whole layout into memory once, writes BYTES bytes (the layout's
// own, over and over) to OUTPUT in blocks of 8 MiB, syncs them to the disk as
// the tool syncs its scene, and closes the file. Prints floor_seconds=... (the
// time inside the process) and read_bytes=...; exit status 1 on a failure,
// with a line saying what failed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{8} << 20;

bool Failed(const char* what, const char* path) {
    std::fprintf(stderr, "scene_floor: %s %s: %s\n", what, path, std::strerror(errno));
    return false;
}

bool ReadWhole(const char* path, std::vector<char>& bytes) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return Failed("cannot open", path);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return Failed("cannot stat", path);
    }
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
        if (got <= 0) {
            close(fd);
            return Failed("cannot read", path);
        }
        have += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

// Writes count bytes taken from source, repeated; a block of zeros when the
// source is empty.
bool WriteSynced(const char* path, const std::vector<char>& source, unsigned long long count) {
    std::vector<char> block(kBlock);
    for (size_t at = 0; !source.empty() && at < block.size(); at += source.size())
        std::memcpy(block.data() + at, source.data(), std::min(source.size(), block.size() - at));
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return Failed("cannot create", path);
    for (unsigned long long left = count; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<unsigned long long>(left, block.size()));
        const ssize_t put = write(fd, block.data(), want);
        if (put <= 0) {
            close(fd);
            return Failed("cannot write", path);
        }
        left -= static_cast<unsigned long long>(put);
    }
    if (fsync(fd) != 0) {
        close(fd);
        return Failed("cannot sync", path);
    }
    if (close(fd) != 0) return Failed("cannot close", path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long long count = argc == 4 ? std::strtoull(argv[2], &end, 10) : 0;
    if (argc != 4 || end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "usage: scene_floor LAYOUT.gds BYTES OUTPUT\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> layout;
    if (!ReadWhole(argv[1], layout) || !WriteSynced(argv[3], layout, count)) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor_seconds=%.4f read_bytes=%zu\n", seconds, layout.size());
    return 0;
}
