/*
 * Moves bytes through buffers to a file, in sequence or at a given place, or as base64 text. Write
 * errors are remembered rather than thrown, so callers learn of them from the file sinks' Flush,
 * which must also be called at the end to push out what is still buffered.
 */
#include "gltf/byte_sinks.h"

#include <unistd.h>

#include <cerrno>

#include "base/output_file.h"

namespace gltf {

bool FileSink::Flush() {
    Put(buffer_.get(), used_);
    used_ = 0;
    return !failed_;
}

void FileSink::WriteAround(const void* data, size_t size) {
    written_ += size;
    // What is buffered came earlier, so it must reach the file first; afterwards anything smaller
    // than kBuffer fits.
    Flush();
    if (size >= kBuffer) {
        Put(data, size);
        return;
    }
    std::memcpy(buffer_.get(), data, size);
    used_ = size;
}

void FileSink::Put(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    unsynced_ += size;
    if (unsynced_ >= kWriteBackStep) {
        StartWriteBack(file_);
        unsynced_ = 0;
    }
}

void PlacedSink::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    written_ += size;
    if (size > size_ - used_) {
        Flush();
        // As large as the buffer: straight from where it lies.
        if (size >= size_) {
            Put(bytes, size);
            return;
        }
    }
    std::memcpy(buffer_ + used_, bytes, size);
    used_ += size;
}

bool PlacedSink::Flush() {
    Put(buffer_, used_);
    used_ = 0;
    return error_ == 0;
}

// pwrite takes its position from offset_ and leaves the descriptor's own alone. It may write less
// than asked: 6 of 10 bytes leave 4 to go, 6 further on. After an error nothing more is written.
void PlacedSink::Put(const uint8_t* data, size_t size) {
    while (size > 0 && error_ == 0) {
        const ssize_t put = pwrite(descriptor_, data, size, static_cast<off_t>(offset_));
        if (put < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        // A write of nothing would never end: the disk is full.
        if (put == 0) error_ = ENOSPC;
        data += put;
        size -= static_cast<size_t>(put);
        offset_ += static_cast<uint64_t>(put);
    }
}

void Base64Sink::Write(const void* data, size_t size) {
    encoder_.Add(static_cast<const uint8_t*>(data), size, text_);
    if (text_.size() >= kChunk) Flush();
}

// Must follow the last Write; the text goes into the FileSink, which still needs its own Flush.
void Base64Sink::Finish() {
    encoder_.Finish(text_);
    Flush();
}

void Base64Sink::Flush() {
    out_.Write(text_);
    text_.clear();
}

}  // namespace gltf
