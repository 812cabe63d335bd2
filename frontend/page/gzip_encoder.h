#ifndef MORVANE_FRONTEND_GZIP_ENCODER_H
#define MORVANE_FRONTEND_GZIP_ENCODER_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A gzip stream (RFC 1952) of bytes given in pieces of any size, made by
// zlib: each piece's compressed bytes are appended to out as zlib gives
// them, so that nothing is held whole.
class GzipEncoder {
public:
    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder&) = delete;
    GzipEncoder& operator=(const GzipEncoder&) = delete;

    // Return false when zlib fails (out of memory), with nothing more added.
    bool Add(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out);
    // Ends the stream with its trailer (length and CRC).
    bool Finish(std::vector<uint8_t>& out);

private:
    bool Deflate(int flush, std::vector<uint8_t>& out);

    z_stream stream_{};
    bool ready_ = false;
};

#endif
