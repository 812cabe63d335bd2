#include "page/gzip_encoder.h"

#include <climits>

namespace {

// zlib's window bits plus 16 asks for a gzip header and trailer instead of
// zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr size_t kOutputStep = 1 << 16;

}  // namespace

GzipEncoder::GzipEncoder() {
    ready_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipEncoder::~GzipEncoder() {
    if (ready_) deflateEnd(&stream_);
}

bool GzipEncoder::Add(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out) {
    while (size > 0) {
        // zlib counts its input in unsigned ints.
        const size_t piece = size < UINT_MAX ? size : UINT_MAX;
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(piece);
        if (!Deflate(Z_NO_FLUSH, out)) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool GzipEncoder::Finish(std::vector<uint8_t>& out) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    return Deflate(Z_FINISH, out);
}

bool GzipEncoder::Deflate(int flush, std::vector<uint8_t>& out) {
    if (!ready_) return false;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + kOutputStep);
        stream_.next_out = out.data() + at;
        stream_.avail_out = static_cast<uInt>(kOutputStep);
        const int status = deflate(&stream_, flush);
        out.resize(out.size() - stream_.avail_out);
        if (status == Z_STREAM_END) return true;
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        // Done with this piece once zlib takes all of it and leaves room.
        if (flush == Z_NO_FLUSH && stream_.avail_in == 0 && stream_.avail_out > 0) return true;
    }
}
