#ifndef MORVANE_FRONTEND_GLTF_WRITER_H
#define MORVANE_FRONTEND_GLTF_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "gltf/gltf_document.h"

namespace gltf {

// Binary glTF (.glb), or JSON glTF (.gltf) with the buffer embedded as a
// base64 data URI.
enum class Format { kBinary, kJson };

// The most bytes a .glb file can hold: its length field has 32 bits.
constexpr uint64_t kMaxBinaryFileSize = 0xffffffffu;

// How FileSize counts: exactly, which takes nearly as long as writing the
// nodes' text, or at most, every float of the nodes taken at the longest
// text a float can have, which is quick and never less than exact.
enum class Count { kExact, kAtMost };

// The bytes a finished document takes in format, found without writing
// it (and without generating its buffer).
uint64_t FileSize(const Document& document, Format format, Count count);

// Writes a finished document to a seekable stream, the file called name,
// streaming the node and buffer data, and returns the bytes written.
// Throws a Failure naming that file when the document cannot be written.
// A .glb beyond kMaxBinaryFileSize cannot be written: check FileSize first.
// jobs threads make the buffer's bytes ahead of the writing (1: each group
// as it is written); the file is the same whatever their number, and
// every generator must be safe to run beside the others.
uint64_t WriteDocument(const Document& document, FILE* file, const std::string& name,
                       Format format, unsigned jobs = 1);

}  // namespace gltf

#endif
