#include "gltf/byte_sinks.h"

#include "base/output_file.h"

namespace gltf {

bool FileSink::Flush() {
    Put(buffer_.get(), used_);
    used_ = 0;
    return !failed_;
}

void FileSink::WriteAround(const void* data, size_t size) {
    written_ += size;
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

void Base64Sink::Write(const void* data, size_t size) {
    encoder_.Add(static_cast<const uint8_t*>(data), size, text_);
    if (text_.size() >= kChunk) Flush();
}

void Base64Sink::Finish() {
    encoder_.Finish(text_);
    Flush();
}

void Base64Sink::Flush() {
    out_.Write(text_);
    text_.clear();
}

}  // namespace gltf
