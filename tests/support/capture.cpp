#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ScratchDirectory() {
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/morvane-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// Redirects one descriptor to a file until Restore, then returns the text.
class Redirect {
public:
    Redirect(int fd, const std::string& path) : fd_(fd), path_(path) {
        saved_ = dup(fd_);
        FILE* target = std::fopen(path_.c_str(), "w+");
        if (saved_ < 0 || target == nullptr) std::abort();
        dup2(fileno(target), fd_);
        std::fclose(target);
    }
    std::string Restore() {
        dup2(saved_, fd_);
        close(saved_);
        return ReadFile(path_);
    }

private:
    int fd_;
    std::string path_;
    int saved_;
};

}  // namespace

Captured CaptureOutput(const std::function<void()>& body) {
    static int serial = 0;
    std::string stem = ScratchDirectory() + "/capture" + std::to_string(++serial);
    std::fflush(stdout);
    std::fflush(stderr);
    Redirect out(1, stem + ".out");
    Redirect err(2, stem + ".err");
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured result;
    result.err = err.Restore();
    result.out = out.Restore();
    return result;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
    std::string path = ScratchDirectory() + "/" + name;
    std::ofstream file(path, std::ios::binary);
    file << text;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
