/*
 * Tells a layout file's kind from its first bytes and words the messages about it. Known
 * signatures are tried first, then a test for plain text, and what is left counts as GDSII. The
 * messages for unreadable kinds are phrased to follow a file name, and change when the data sits
 * inside another container.
 */
#include "input/layout_kind.h"

#include <cstring>

namespace {

bool StartsWith(const unsigned char* bytes, size_t size, const char* magic, size_t length) {
    // The size test comes first, so a file shorter than the signature is not read past its end.
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

// Printable characters, tabs and line ends, and the bytes of UTF-8: no
// GDSII stream (whose HEADER holds zeros) or compressed file reads so.
bool LooksLikeText(const unsigned char* bytes, size_t size) {
    if (size == 0) return false;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
        // Bytes from 0x80 up pass unchecked as parts of UTF-8; a single zero byte is enough to
        // fail.
        if (control || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

LayoutKind KindOf(const unsigned char* bytes, size_t size) {
    if (StartsWith(bytes, size, "\x1f\x8b", 2)) return LayoutKind::Gzip;
    if (StartsWith(bytes, size, "%SEMI-OASIS\r\n", 13)) return LayoutKind::Oasis;
    if (StartsWith(bytes, size, "BZh", 3)) return LayoutKind::Bzip2;
    // The literal is split so that the 7 is not taken into the hex escape, and its length is given
    // because it holds a zero byte.
    if (StartsWith(bytes, size, "\xfd" "7zXZ\0", 6)) return LayoutKind::Xz;
    // The second signature is that of an archive with no entries.
    if (StartsWith(bytes, size, "PK\x03\x04", 4) || StartsWith(bytes, size, "PK\x05\x06", 4)) {
        return LayoutKind::Zip;
    }
    // Must come after the signatures: those of bzip2 and OASIS are themselves printable.
    if (LooksLikeText(bytes, size)) return LayoutKind::Text;
    return LayoutKind::Gdsii;
}

std::string KindName(LayoutKind kind) {
    switch (kind) {
        case LayoutKind::Gdsii: return "a GDSII stream";
        case LayoutKind::Gzip: return "gzip-compressed data";
        case LayoutKind::Oasis: return "an OASIS file";
        case LayoutKind::Bzip2: return "bzip2-compressed data";
        case LayoutKind::Xz: return "xz-compressed data";
        case LayoutKind::Zip: return "a zip archive";
        case LayoutKind::Text: return "text";
    }
    return "";
}

std::string UnreadableBecause(LayoutKind kind, const std::string& inside) {
    // With "gzip" as inside, a zip archive reads "holds, under gzip, a zip archive"; without it,
    // "is a zip archive".
    const std::string holds = inside.empty() ? "is " : "holds, under " + inside + ", ";
    switch (kind) {
        case LayoutKind::Gdsii:
        case LayoutKind::Oasis:
            return "";
        case LayoutKind::Gzip:
            // Read once; gzip inside gzip is not.
            if (inside.empty()) return "";
            return holds + "gzip-compressed data again: decompress it once with gunzip first";
        case LayoutKind::Bzip2:
            return holds + "bzip2-compressed data, which morvane does not read: decompress it "
                           "with bunzip2 first";
        case LayoutKind::Xz:
            return holds + "xz-compressed data, which morvane does not read: decompress it with "
                           "unxz first";
        case LayoutKind::Zip:
            return holds + "a zip archive, which morvane does not read: unpack it with unzip "
                           "and give the layout inside";
        case LayoutKind::Text:
            return holds + "text, not a layout: morvane reads GDSII streams and OASIS files, "
                           "plain or gzip-compressed (KLayout converts CIF, DXF and others to "
                           "GDSII)";
    }
    return "";
}
