/*
 * Byte sources that can be stacked: a file, memory, a prefix put before another source, and a gzip
 * inflater reading from another source. Read returns fewer bytes than asked only at the end of the
 * data or on a failure, and Fault tells the two apart for files and gzip data. The inflater itself
 * relies on this, taking a short read from below as the end of its input.
 */
#include "input/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

size_t FileSource::Read(unsigned char* into, size_t size) {
    return std::fread(into, 1, size, file_);
}

// The reason comes from errno, so ask right after the failed read, before another call can change
// it.
std::string FileSource::Fault() const {
    if (!std::ferror(file_)) return "";
    return std::string("cannot be read: ") + std::strerror(errno);
}

namespace {

constexpr size_t kCompressedBlock = size_t{1} << 18;
// zlib's window bits, plus 16: a gzip header and trailer around the data.
constexpr int kGzipWindow = 15 + 16;

}  // namespace

// ready_ records whether inflateInit2 succeeded. Without it Read returns nothing and the
// destructor must not call inflateEnd.
GzipSource::GzipSource(std::unique_ptr<ByteSource> compressed)
    : compressed_(std::move(compressed)), input_(kCompressedBlock) {
    ready_ = inflateInit2(&zip_, kGzipWindow) == Z_OK;
    if (!ready_) fault_ = "zlib cannot start inflating the gzip data (out of memory)";
}

GzipSource::~GzipSource() {
    if (ready_) inflateEnd(&zip_);
}

// Call only when avail_in is 0, since it overwrites the input block. A short read sets
// inputEnded_, and the source is not read again.
bool GzipSource::FillInput() {
    if (inputEnded_) return false;
    const size_t got = compressed_->Read(input_.data(), input_.size());
    if (got < input_.size()) inputEnded_ = true;
    zip_.next_in = input_.data();
    zip_.avail_in = static_cast<uInt>(got);
    return got > 0;
}

// Gzip files may be several streams joined together. inflateReset keeps the window and the unread
// input, so inflating goes on at the next header.
bool GzipSource::NextMember() {
    if (zip_.avail_in == 0 && !FillInput()) return false;
    // What follows a gzip stream is another one, or padding to be ignored.
    if (zip_.next_in[0] != 0x1f) return false;
    return inflateReset(&zip_) == Z_OK;
}

size_t GzipSource::Read(unsigned char* into, size_t size) {
    if (!ready_ || finished_ || !fault_.empty()) return 0;
    size_t done = 0;
    while (done < size) {
        if (zip_.avail_in == 0) FillInput();
        zip_.next_out = into + done;
        // avail_out is narrower than size_t on common 64-bit platforms, so a huge request is
        // filled over several turns of the loop.
        zip_.avail_out = static_cast<uInt>(std::min<size_t>(size - done, std::numeric_limits<uInt>::max()));
        const uInt before = zip_.avail_out;
        const int status = inflate(&zip_, Z_NO_FLUSH);
        // Counted before the status is looked at, so bytes inflated ahead of a fault still reach
        // the caller.
        done += before - zip_.avail_out;
        if (status == Z_STREAM_END) {
            if (!NextMember()) {
                finished_ = true;
                break;
            }
            continue;
        }
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            fault_ = "the gzip data is damaged (" + std::string(zip_.msg != nullptr ? zip_.msg : "bad data") +
                     ") at byte " + std::to_string(zip_.total_in) + " of its compressed data";
            break;
        }
        if (status == Z_MEM_ERROR) {
            fault_ = "out of memory while inflating the gzip data";
            break;
        }
        // Without input, inflate may still hold output to hand over, so only a turn that also
        // produced nothing means the data was cut short. A fault of the source below explains more
        // and takes precedence.
        if (before == zip_.avail_out && zip_.avail_in == 0 && inputEnded_) {
            const std::string problem = compressed_->Fault();
            fault_ = !problem.empty() ? problem
                                      : "the gzip data ends before its end: the file is cut short "
                                        "(after " + std::to_string(zip_.total_in) +
                                            " compressed bytes)";
            break;
        }
    }
    return done;
}

std::string GzipSource::Fault() const { return fault_; }

// With 4 prefix bytes left and 10 asked for, 4 are copied and 6 read from rest_.
size_t PrefixedSource::Read(unsigned char* into, size_t size) {
    const size_t fromPrefix = std::min(size, prefix_.size() - at_);
    if (fromPrefix > 0) std::memcpy(into, prefix_.data() + at_, fromPrefix);
    at_ += fromPrefix;
    if (fromPrefix == size) return size;
    return fromPrefix + rest_->Read(into + fromPrefix, size - fromPrefix);
}

size_t MemorySource::Read(unsigned char* into, size_t size) {
    // at_ never passes the size, so the subtraction cannot wrap; at the end it gives 0.
    const size_t here = std::min(size, bytes_.size() - at_);
    if (here > 0) std::memcpy(into, bytes_.data() + at_, here);
    at_ += here;
    return here;
}
