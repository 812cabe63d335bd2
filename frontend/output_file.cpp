/*
 * Writes a file through a temporary one in the same folder and moves it into place at the end.
 * Open creates the temporary and records its path in a fixed table, the caller writes through
 * File, and Commit flushes, closes and renames. Failures go through Fail, which discards the
 * temporary before throwing; the signal handler uses the table to remove recorded files when the
 * process is interrupted.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "failure.h"

namespace {

// Temporary files to remove should the run be interrupted. Fixed buffers,
// so the signal handler touches nothing but memory it can read safely.
constexpr int kSlots = 4;
constexpr size_t kPathBytes = 4096;
char pendingPaths[kSlots][kPathBytes];
volatile sig_atomic_t pendingUsed[kSlots];

void RemovePendingAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    }
    // With the default action restored, raising the signal again ends the process by that signal,
    // so its parent sees an interruption rather than a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int Remember(const std::string& path) {
    // A path of 4096 bytes or more is not recorded, as its terminating zero would not fit.
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!pendingUsed[i]) {
            // The path is copied before the flag is set, because the handler may run between the
            // two and reads any slot marked used.
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void Forget(const std::string& path) {
    for (int i = 0; i < kSlots; ++i) {
        if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
    }
}

}  // namespace

// For example, out/a.glb gives out, and /a.glb gives / rather than an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Open() {
    struct stat status {};
    if (stat(target_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) Fail("is a directory");
    const std::string folder = FolderOf(target_);
    if (stat(folder.c_str(), &status) != 0) {
        Fail("cannot write there: folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) Fail("cannot write there: " + folder + " is not a folder");
    InstallHandlersOnce();
    std::vector<char> name(target_.begin(), target_.end());
    const char suffix[] = ".partial-XXXXXX";
    // sizeof counts the terminating zero, which mkstemp needs; it replaces the six X characters in
    // place.
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    const int fd = mkstemp(name.data());
    if (fd < 0) Fail("cannot write there: " + std::string(std::strerror(errno)));
    temporary_ = name.data();
    Remember(temporary_);
    // mkstemp makes the file private; a scene is an ordinary file.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one is put back at once. A mask of 022
    // gives the file mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        // Saved first, since close may change errno.
        const int openError = errno;
        close(fd);
        Fail(std::strerror(openError));
    }
}

void OutputFile::Commit() {
    if (file_ == nullptr) Fail("not open");
    // A write that failed earlier (a full disk under fprintf) leaves its
    // mark on the stream even when the final flush succeeds.
    errno = 0;
    const bool flushed =
        !std::ferror(file_) && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    // If only the stream's error mark was set, no call here set errno, and EIO stands in for the
    // lost cause.
    const int flushError = errno != 0 ? errno : EIO;
    const bool closed = std::fclose(file_) == 0;
    // fclose releases the stream even when it fails, so the pointer is cleared before Fail can
    // lead Discard to close it again.
    file_ = nullptr;
    if (!flushed || !closed) Fail(std::strerror(flushed ? errno : flushError));
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
    // Forgotten only after the rename; until then an interruption must still remove the temporary
    // file.
    Forget(temporary_);
    temporary_.clear();
}

void OutputFile::Fail(const std::string& problem) {
    Discard();
    throw Failure(target_, problem);
}

// Clears whatever it releases, so the destructor finds nothing left to do after Fail or a
// successful Commit.
void OutputFile::Discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Forget(temporary_);
        temporary_.clear();
    }
}
