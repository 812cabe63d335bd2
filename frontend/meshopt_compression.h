#ifndef MORVANE_FRONTEND_MESHOPT_COMPRESSION_H
#define MORVANE_FRONTEND_MESHOPT_COMPRESSION_H

#include "gltf_document.h"

namespace gltf {

// Stores every buffer view of a finished document compressed with
// meshoptimizer's codecs (EXT_meshopt_compression): vertex attributes and
// instance transforms by the attribute codec, triangle indices by the index
// codec, all lossless; normals, unit vectors along the axes or the layout
// plane, first quantised to normalised bytes (KHR_mesh_quantization). Both
// extensions become required: the fallback buffer holds no data, so the
// file is smaller than the plain one rather than larger. Runs the
// document's generators, so everything they refer to must still exist.
void CompressBuffers(Document& document);

}  // namespace gltf

#endif
