#ifndef MORVANE_FRONTEND_OUTPUT_FILE_H
#define MORVANE_FRONTEND_OUTPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path);

// Whether path names (through any symbolic links) something other than a
// regular file or a folder: a character device, a FIFO, a socket.
bool NamesDevice(const std::string& path);

// Hands what the stream holds to the system and asks it to start writing
// the file's dirty pages to disk, without waiting for them: a writer that
// calls it every few tens of megabytes overlaps the disk's work with its
// own, so that the sync before the rename finds little left to do. Does
// nothing where the system has no such request.
void StartWriteBack(FILE* stream);
// The same for size bytes from offset of a file written without a stream
// (size 0: to its end).
void StartWriteBack(int descriptor, uint64_t offset, uint64_t size);

// A file written under a temporary name beside its target and renamed over
// it only when complete, so a failed or interrupted run never leaves half a
// file and never destroys an earlier one. Until Commit succeeds the
// temporary file is removed when the object goes, and on SIGINT, SIGTERM
// or SIGHUP. A symbolic link is followed: the file it names is replaced,
// beside itself, and the link stays. A target that is no regular file (a
// character device, a FIFO) has no contents to protect and is written
// directly; when it cannot seek, what is written goes to an unnamed
// temporary file first and is copied into it on Commit.
class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file (or opens the device or FIFO, which waits
    // for a FIFO's reader); throws a Failure when the target's folder is
    // missing, not writable, or the target is a folder.
    void Open();
    FILE* File() const { return file_; }
    // Flushes and closes what was written, so that nothing left to do can
    // fail for want of room; throws a Failure when anything written failed.
    // The target is untouched until Commit.
    void Finish();
    // Finishes, when not done yet, and renames over the target; throws a
    // Failure when anything written or the rename failed.
    void Commit();

private:
    void OpenTemporary();
    void OpenDirect();
    // Flushes and closes a stream, with errno's reason when anything
    // written to it failed; empty when all went well.
    static std::string Close(FILE* stream, bool sync);
    void Discard();
    [[noreturn]] void Fail(const std::string& problem);

    std::string target_;  // as given, for messages
    std::string path_;    // the file written, symbolic links followed
    std::string temporary_;
    FILE* file_ = nullptr;
    FILE* direct_ = nullptr;  // the device or FIFO, when written directly
    bool finished_ = false;
};

// Whether two paths name one regular file, or will once one is written:
// the same file (device and inode, symbolic links followed) when it is
// there, else the same name in the same folder. A device, a FIFO or a
// socket holds nothing to lose and is one file with nothing.
bool SameFile(const std::string& a, const std::string& b);

#endif
