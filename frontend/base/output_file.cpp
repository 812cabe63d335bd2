#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/failure.h"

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
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!pendingUsed[i]) {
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

void StartWriteBack(FILE* stream) {
    if (std::fflush(stream) == 0) StartWriteBack(fileno(stream), 0, 0);
}

void StartWriteBack(int descriptor, uint64_t offset, uint64_t size) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // A failure here changes nothing: the writes and the sync report theirs.
    sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
    (void)offset;
    (void)size;
#endif
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The file a path names, through any chain of symbolic links (a dangling
// link names the file to create). A loop is left to fail on opening.
std::string FollowLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        std::vector<char> named(static_cast<size_t>(status.st_size) + 256);
        const ssize_t length = readlink(at.c_str(), named.data(), named.size());
        if (length < 0 || static_cast<size_t>(length) >= named.size()) return at;
        const std::string next(named.data(), static_cast<size_t>(length));
        at = next[0] == '/' ? next : FolderOf(at) + "/" + next;
    }
    return at;
}

}  // namespace

namespace {

// What a path names, for telling whether two paths name one file.
struct FileIdentity {
    bool known = false;    // false: the path names nothing, nor a folder to make it in
    bool exists = false;   // the file is there: device and inode are its own
    bool regular = false;  // a regular file (or one still to be made)
    dev_t device = 0;      // of the file, else of the folder it would be made in
    ino_t inode = 0;
    std::string name;  // the name in that folder, for a file still to be made
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    const std::string named = FollowLinks(path);
    struct stat status {};
    if (stat(named.c_str(), &status) == 0) {
        identity.known = identity.exists = true;
        identity.regular = S_ISREG(status.st_mode);
    } else if (stat(FolderOf(named).c_str(), &status) == 0) {
        identity.known = identity.regular = true;
        identity.name = named.substr(named.find_last_of('/') + 1);
    } else {
        return identity;
    }
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    const FileIdentity first = IdentityOf(a);
    const FileIdentity second = IdentityOf(b);
    return first.known && second.known && first.regular && second.regular &&
           first.exists == second.exists && first.device == second.device &&
           first.inode == second.inode && first.name == second.name;
}

bool NamesDevice(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Open() {
    path_ = FollowLinks(target_);
    struct stat status {};
    if (stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) Fail("is a directory");
    if (NamesDevice(path_)) {
        OpenDirect();
    } else {
        OpenTemporary();
    }
}

void OutputFile::OpenTemporary() {
    struct stat status {};
    const std::string folder = FolderOf(path_);
    if (stat(folder.c_str(), &status) != 0) {
        Fail("cannot write there: folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) Fail("cannot write there: " + folder + " is not a folder");
    InstallHandlersOnce();
    std::vector<char> name(path_.begin(), path_.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    const int fd = mkstemp(name.data());
    if (fd < 0) Fail("cannot write there: " + std::string(std::strerror(errno)));
    temporary_ = name.data();
    Remember(temporary_);
    // mkstemp makes the file private; a scene is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int openError = errno;
        close(fd);
        Fail(std::strerror(openError));
    }
}

void OutputFile::OpenDirect() {
    direct_ = std::fopen(path_.c_str(), "wb");
    if (direct_ == nullptr) Fail("cannot write there: " + std::string(std::strerror(errno)));
    // The binary writer goes back to fill in its header.
    if (lseek(fileno(direct_), 0, SEEK_CUR) >= 0) {
        file_ = direct_;
        return;
    }
    file_ = std::tmpfile();
    if (file_ == nullptr)
        Fail("cannot make a temporary file: " + std::string(std::strerror(errno)));
}

std::string OutputFile::Close(FILE* stream, bool sync) {
    // A write that failed earlier (a full disk under fprintf) leaves its
    // mark on the stream even when the final flush succeeds.
    errno = 0;
    const bool written =
        !std::ferror(stream) && std::fflush(stream) == 0 && (!sync || fsync(fileno(stream)) == 0);
    const int writeError = errno != 0 ? errno : EIO;
    const bool closed = std::fclose(stream) == 0;
    if (written && closed) return "";
    return std::strerror(written ? (errno != 0 ? errno : EIO) : writeError);
}

void OutputFile::Finish() {
    if (finished_) return;
    if (file_ == nullptr) Fail("not open");
    if (direct_ != nullptr) {
        if (file_ != direct_) {
            std::rewind(file_);
            char buffer[1 << 16];
            size_t read = 0;
            while ((read = std::fread(buffer, 1, sizeof(buffer), file_)) > 0 &&
                   std::fwrite(buffer, 1, read, direct_) == read) {
            }
            if (std::ferror(file_)) Fail("cannot read back the temporary file");
            std::fclose(file_);
        }
        file_ = nullptr;
        FILE* const direct = direct_;
        direct_ = nullptr;
        const std::string problem = Close(direct, false);
        if (!problem.empty()) Fail(problem);
        finished_ = true;
        return;
    }
    FILE* const file = file_;
    file_ = nullptr;
    const std::string problem = Close(file, true);
    if (!problem.empty()) Fail(problem);
    finished_ = true;
}

void OutputFile::Commit() {
    Finish();
    // A device or FIFO was written directly.
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(std::strerror(errno));
    Forget(temporary_);
    temporary_.clear();
}

void OutputFile::Fail(const std::string& problem) {
    Discard();
    throw Failure(target_, problem);
}

void OutputFile::Discard() {
    if (file_ != nullptr && file_ != direct_) std::fclose(file_);
    file_ = nullptr;
    if (direct_ != nullptr) {
        std::fclose(direct_);
        direct_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Forget(temporary_);
        temporary_.clear();
    }
}
