#ifndef MORVANE_FRONTEND_MESHOPT_COMPRESSION_H
#define MORVANE_FRONTEND_MESHOPT_COMPRESSION_H

#include "gltf/gltf_document.h"

namespace gltf {

// Stores every buffer view of a finished document compressed with
// meshoptimizer's codecs (EXT_meshopt_compression): vertex attributes and
// instance transforms by the attribute codec, triangle indices by the index
// codec, all lossless; before that (KHR_mesh_quantization) positions
// become 16-bit integers where precision allows (PositionQuantisation,
// which changes the nodes that draw them). Both extensions become required:
// the fallback buffer holds no data, so the file is smaller than the plain
// one rather than larger. gridStep: output units per database unit. Runs
// the document's generators, so everything they refer to must still exist;
// jobs threads run them and encode their views, and the document comes out
// the same whatever their number.
void CompressBuffers(Document& document, double gridStep, unsigned jobs = 1);

}  // namespace gltf

#endif
