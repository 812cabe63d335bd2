#ifndef MORVANE_FRONTEND_OUTPUT_FILE_H
#define MORVANE_FRONTEND_OUTPUT_FILE_H

#include <cstdio>
#include <string>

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

    // Creates the temporary file; false with a reason when the target's
    // folder is missing, not writable, or the target is a folder.
    bool Open(std::string& error);
    FILE* File() const { return file_; }
    // Flushes, closes and renames over the target; false with a reason.
    bool Commit(std::string& error);

private:
    void Discard();

    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
};

#endif
