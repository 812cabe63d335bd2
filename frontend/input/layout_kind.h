#ifndef MORVANE_FRONTEND_LAYOUT_KIND_H
#define MORVANE_FRONTEND_LAYOUT_KIND_H

#include <cstddef>
#include <string>

// What a layout file holds, as its first bytes tell.
enum class LayoutKind {
    Gdsii,    // a HEADER record, or nothing recognisable: read as GDSII
    Gzip,
    Oasis,
    Bzip2,
    Xz,
    Zip,
    Text,
};

// The most bytes KindOf looks at.
constexpr size_t kKindProbeSize = 512;

// The kind of a file that begins with the size bytes given (fewer than
// kKindProbeSize only when the file is shorter). Anything not recognised
// is taken for GDSII, whose reader then says what is wrong with it.
LayoutKind KindOf(const unsigned char* bytes, size_t size);

// The kind in words, for messages: "gzip-compressed data".
std::string KindName(LayoutKind kind);

// Why the tool cannot read a file of this kind and what to do instead, as
// the problem part of a one-line failure; empty for a kind it reads. inside
// names what holds the data when it is not the file itself ("gzip").
std::string UnreadableBecause(LayoutKind kind, const std::string& inside = "");

#endif
