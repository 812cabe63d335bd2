#ifndef MORVANE_FRONTEND_BYTE_SOURCE_H
#define MORVANE_FRONTEND_BYTE_SOURCE_H

#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Bytes read in order from a file, or made from another source's bytes.
// A source that meets a fault stops handing out bytes and says why.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into into: fewer only at the end or at a fault.
    virtual size_t Read(unsigned char* into, size_t size) = 0;
    // What ended the bytes early, as the problem of a one-line failure;
    // empty when nothing did.
    virtual std::string Fault() const = 0;
};

// A file's bytes as they are.
class FileSource : public ByteSource {
public:
    explicit FileSource(FILE* file) : file_(file) {}
    size_t Read(unsigned char* into, size_t size) override;
    std::string Fault() const override;

private:
    FILE* file_;
};

// The data a gzip stream (or several, one after another) holds, inflated
// a block at a time.
class GzipSource : public ByteSource {
public:
    explicit GzipSource(std::unique_ptr<ByteSource> compressed);
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;
    size_t Read(unsigned char* into, size_t size) override;
    std::string Fault() const override;

private:
    bool FillInput();
    // After a stream's end: whether another gzip stream follows.
    bool NextMember();

    std::unique_ptr<ByteSource> compressed_;
    z_stream zip_{};
    bool ready_ = false;
    bool finished_ = false;
    bool inputEnded_ = false;
    std::vector<unsigned char> input_;
    std::string fault_;
};

// Bytes held in memory.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t Read(unsigned char* into, size_t size) override;
    std::string Fault() const override { return ""; }

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Some bytes already read from a source, then the rest of it.
class PrefixedSource : public ByteSource {
public:
    PrefixedSource(std::vector<unsigned char> prefix, std::unique_ptr<ByteSource> rest)
        : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
    size_t Read(unsigned char* into, size_t size) override;
    std::string Fault() const override { return rest_->Fault(); }

private:
    std::vector<unsigned char> prefix_;
    size_t at_ = 0;
    std::unique_ptr<ByteSource> rest_;
};

#endif
