#ifndef MORVANE_FRONTEND_OUTPUT_FILE_H
#define MORVANE_FRONTEND_OUTPUT_FILE_H

#include <cstdio>
#include <string>

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path);

// A file written under a temporary name beside its target and renamed over
// it only when complete, so a failed or interrupted run never leaves half a
// file and never destroys an earlier one. Until Commit succeeds the
// temporary file is removed when the object goes, and on SIGINT, SIGTERM
// or SIGHUP.
class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; throws a Failure when the target's folder
    // is missing, not writable, or the target is a folder.
    void Open();
    FILE* File() const { return file_; }
    const std::string& Target() const { return target_; }
    // Flushes, closes and renames over the target; throws a Failure when
    // anything written or the rename failed.
    void Commit();

private:
    void Discard();
    [[noreturn]] void Fail(const std::string& problem);

    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
};

#endif
