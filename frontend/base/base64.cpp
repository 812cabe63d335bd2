/*
 * Gathers bytes in a three-byte buffer that lasts between calls, so where the pieces are cut
 * leaves no trace in the text.
 */
#include "base/base64.h"

void Base64Encoder::Add(const uint8_t* bytes, size_t size, std::string& out) {
    for (size_t i = 0; i < size; ++i) {
        pending_[pendingCount_++] = bytes[i];
        if (pendingCount_ == 3) EmitGroup(3, out);
    }
}

void Base64Encoder::Finish(std::string& out) {
    if (pendingCount_ > 0) EmitGroup(pendingCount_, out);
}

void Base64Encoder::EmitGroup(size_t count, std::string& out) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Clears what an earlier group left, which would otherwise show in the last character before
    // the padding: the single byte 0x4d gives "TQ==".
    for (size_t i = count; i < 3; ++i) pending_[i] = 0;
    const uint32_t group =
        (uint32_t{pending_[0]} << 16) | (uint32_t{pending_[1]} << 8) | uint32_t{pending_[2]};
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(count > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(count > 2 ? kAlphabet[group & 63] : '=');
    pendingCount_ = 0;
}
