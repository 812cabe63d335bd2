#ifndef MORVANE_FRONTEND_GLTF_WRITER_H
#define MORVANE_FRONTEND_GLTF_WRITER_H

#include <cstdio>
#include <string>

#include "gltf_document.h"

namespace gltf {

// Binary glTF (.glb), or JSON glTF (.gltf) with the buffer embedded as a
// base64 data URI.
enum class Format { kBinary, kJson };

// Writes a finished document to a seekable stream, streaming the node and
// buffer data. Returns false with a reason when it cannot be written.
bool WriteDocument(const Document& document, FILE* file, Format format, std::string& error);

}  // namespace gltf

#endif
