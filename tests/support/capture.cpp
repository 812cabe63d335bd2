#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <sstream>

namespace {

// The process's scratch folder, removed with everything in it when the
// process ends normally: a test run of a thousand processes, some writing
// scenes, would otherwise fill the disk run after run.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base ? base : "/tmp") + "/morvane-test-XXXXXX";
        if (mkdtemp(path_.data()) == nullptr) std::abort();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ScratchDirectory() {
    static const ScratchFolder folder;
    return folder.Path();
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
