#ifndef MORVANE_FRONTEND_GLTF_WRITER_H
#define MORVANE_FRONTEND_GLTF_WRITER_H

#include <cstdio>
#include <string>

#include "gltf_document.h"

namespace gltf {

// Binary glTF (.glb), or JSON glTF (.gltf) with the buffer embedded as a
// base64 data URI.
enum class Format { kBinary, kJson };

// Writes a finished document to a seekable stream, the file called name,
// streaming the node and buffer data. Throws a Failure naming that file
// when the document cannot be written.
void WriteDocument(const Document& document, FILE* file, const std::string& name, Format format);

}  // namespace gltf

#endif
