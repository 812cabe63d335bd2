#ifndef MORVANE_FRONTEND_GLTF_WRITER_H
#define MORVANE_FRONTEND_GLTF_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "gltf_document.h"

namespace gltf {

// Binary glTF (.glb), or JSON glTF (.gltf) with the buffer embedded as a
// base64 data URI.
enum class Format { kBinary, kJson };

// The most bytes a .glb file can hold: its length field has 32 bits.
constexpr uint64_t kMaxBinaryFileSize = 0xffffffffu;

// The bytes a finished document takes in format, found without writing
// it (and without generating its buffer).
uint64_t FileSize(const Document& document, Format format);

// Writes a finished document to a seekable stream, the file called name,
// streaming the node and buffer data. Throws a Failure naming that file
// when the document cannot be written. A .glb beyond kMaxBinaryFileSize
// cannot be written: check FileSize first.
void WriteDocument(const Document& document, FILE* file, const std::string& name, Format format);

}  // namespace gltf

#endif
