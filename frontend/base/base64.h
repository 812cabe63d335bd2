#ifndef MORVANE_FRONTEND_BASE64_H
#define MORVANE_FRONTEND_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>

// Base64 (RFC 4648, with padding) of a byte stream given in pieces of any
// size: whole groups of three bytes are encoded as they come, the rest
// waits for the next piece or for Finish.
class Base64Encoder {
public:
    void Add(const uint8_t* bytes, size_t size, std::string& out);
    // Encodes the last, partial group with its padding.
    void Finish(std::string& out);

private:
    void EmitGroup(size_t count, std::string& out);

    uint8_t pending_[3] = {0, 0, 0};
    size_t pendingCount_ = 0;
};

#endif
