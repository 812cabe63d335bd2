#ifndef MORVANE_FRONTEND_GLTF_BYTE_SINKS_H
#define MORVANE_FRONTEND_GLTF_BYTE_SINKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"

// Where the bytes of a scene go: the binary buffer's generators write to a
// ByteSink, the writer's text goes to a file through a FileSink, and parts
// of the buffer made on several threads go each to its place through a
// PlacedSink.
namespace gltf {

// Receives bytes of the binary buffer in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

// Holds bytes in memory, room for size reserved ahead: grown as they
// come, it would hold up to twice them while it moves.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(uint64_t size) { bytes_.reserve(size); }
    // Into memory kept from earlier bytes, which it replaces.
    MemorySink(std::vector<uint8_t> reused, uint64_t size) : bytes_(std::move(reused)) {
        bytes_.clear();
        bytes_.reserve(size);
    }
    void Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Counts what a generator writes, so a wrong length cannot go unnoticed.
class CountingSink : public ByteSink {
public:
    explicit CountingSink(ByteSink& out) : out_(out) {}
    void Write(const void* data, size_t size) override {
        out_.Write(data, size);
        count_ += size;
    }
    uint64_t Count() const { return count_; }

private:
    ByteSink& out_;
    uint64_t count_ = 0;
};

// Writes to a file through a buffer of its own, so that the many small
// pieces of the nodes' text cost a copy each rather than a library call.
class FileSink final : public ByteSink {
public:
    explicit FileSink(FILE* file) : file_(file), buffer_(new char[kBuffer]) {}
    void Write(const void* data, size_t size) override {
        if (size <= kBuffer - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            written_ += size;
        } else {
            WriteAround(data, size);
        }
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Where size bytes (at most a buffer's worth) may be put directly, to
    // be handed back with Done and where they end.
    char* Room(size_t size) {
        if (kBuffer - used_ < size) Flush();
        return buffer_.get() + used_;
    }
    void Done(const char* end) {
        const auto now = static_cast<size_t>(end - buffer_.get());
        written_ += now - used_;
        used_ = now;
    }
    uint64_t Written() const { return written_; }
    // Writes out what the buffer holds; false when any write failed.
    bool Flush();

private:
    // What does not fit the buffer: written after what the buffer holds,
    // straight to the file when it is large.
    void WriteAround(const void* data, size_t size);
    void Put(const void* data, size_t size);

    static constexpr size_t kBuffer = size_t{1} << 20;
    // How much is written before the disk is asked to start on it.
    static constexpr size_t kWriteBackStep = size_t{32} << 20;
    FILE* file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    size_t unsynced_ = 0;
    bool failed_ = false;
};

// Writes bytes to their own place in a file, from offset on, through a
// buffer its thread lends it: threads writing parts of one file each put
// theirs where they belong, in no order, and no thread copies another's.
class PlacedSink final : public ByteSink {
public:
    // The buffer holds size bytes, at least one.
    PlacedSink(int descriptor, uint64_t offset, uint8_t* buffer, size_t size)
        : descriptor_(descriptor), offset_(offset), buffer_(buffer), size_(size) {}
    void Write(const void* data, size_t size) override;
    // Writes out what the buffer holds; false when any write failed, with
    // the system's reason in Error.
    bool Flush();
    uint64_t Written() const { return written_; }
    int Error() const { return error_; }

private:
    void Put(const uint8_t* data, size_t size);

    int descriptor_;
    uint64_t offset_;  // where the next byte put goes
    uint8_t* buffer_;
    size_t size_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    int error_ = 0;
};

// Encodes what it receives as base64 into a file sink.
class Base64Sink : public ByteSink {
public:
    explicit Base64Sink(FileSink& out) : out_(out) {}
    void Write(const void* data, size_t size) override;
    // Writes the last, partial group with its padding.
    void Finish();

private:
    void Flush();

    static constexpr size_t kChunk = 1 << 16;
    FileSink& out_;
    Base64Encoder encoder_;
    std::string text_;
};

}  // namespace gltf

#endif
