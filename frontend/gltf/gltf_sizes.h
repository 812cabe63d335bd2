#ifndef MORVANE_FRONTEND_GLTF_SIZES_H
#define MORVANE_FRONTEND_GLTF_SIZES_H

#include <cstddef>
#include <cstdint>

namespace gltf {

// The keys of a node's members, as the writer writes them, and the least
// text each piece of a node takes in the file: what an estimate made before
// the nodes exist may count on.
constexpr char kNameKey[] = "name";
constexpr char kMeshKey[] = "mesh";
constexpr char kCameraKey[] = "camera";
constexpr char kTranslationKey[] = "translation";
constexpr char kRotationKey[] = "rotation";
constexpr char kScaleKey[] = "scale";
constexpr char kChildrenKey[] = "children";
constexpr char kExtensionsKey[] = "extensions";
constexpr char kExtrasKey[] = "extras";

// A member's key after the first: ,"key":
template <size_t N>
constexpr uint64_t MemberKeyBytes(const char (&/*key*/)[N]) {
    return 1 + (N - 1) + 3;
}

// A node named by an empty text, {"name":""}; a comma stands between two
// nodes.
constexpr uint64_t kLeastNodeBytes = 1 + (MemberKeyBytes(kNameKey) - 1) + 2 + 1;
constexpr uint64_t kNodeSeparatorBytes = 1;
// What a mesh adds to a node: ,"mesh":0
constexpr uint64_t kLeastMeshBytes = MemberKeyBytes(kMeshKey) + 1;
// Extras, an object: ,"extras":{}
constexpr uint64_t kLeastExtrasBytes = MemberKeyBytes(kExtrasKey) + 2;
// Three numbers in brackets, each of digits text long: [0,0,0]
constexpr uint64_t TripleBytes(uint64_t digits) { return 3 * digits + 4; }
// A translation that is not zero: ,"translation":[0,0,1]
constexpr uint64_t kLeastTranslationBytes = MemberKeyBytes(kTranslationKey) + TripleBytes(1);
// A uniform scale whose number takes digits text: ,"scale":[2,2,2]
constexpr uint64_t UniformScaleBytes(uint64_t digits) {
    return MemberKeyBytes(kScaleKey) + TripleBytes(digits);
}

}  // namespace gltf

#endif
