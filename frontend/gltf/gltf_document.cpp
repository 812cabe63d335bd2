/*
 * Builds up the parts of a glTF document in lists and hands back each part's index, by which other
 * parts refer to it. Binary data is only described here: a group of views is stored with the
 * generator that belongs to it. Once all views are added, Finish lays the groups out in the
 * buffer, and GroupRuns divides them into consecutive stretches of work.
 */
#include "gltf/gltf_document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace gltf {
namespace {

constexpr size_t kAlignment = 4;

// Rounds up to a multiple of kAlignment: 5 gives 8, and 8 stays 8.
uint64_t Aligned(uint64_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

void ThrowNonFinite(const char* where) { throw NonFiniteNumber(where); }

// Tries 6 to 9 significant digits and stops at the first text that reads back as the same float; 9
// are enough for any finite one. The float nearest 0.1 thus gives the double 0.1, not
// 0.10000000149011612.
double ShortDecimal(float value) {
    char text[32];
    for (int digits = 6; digits < 10; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

int Document::AddGeneratedViews(const std::vector<BufferView>& added, ViewGenerator generate) {
    const auto first = static_cast<int>(views.size());
    views.insert(views.end(), added.begin(), added.end());
    // A group names its views by first index and count, so they must stay next to each other in
    // views.
    generated.push_back({first, static_cast<int>(added.size()), std::move(generate)});
    return first;
}

int Document::AddGeneratedView(uint64_t size, ViewGenerator generate) {
    BufferView view;
    view.length = size;
    return AddGeneratedViews({view}, std::move(generate));
}

// Counts on one generated group per mesh and two views and two accessors per primitive. Other
// numbers still work, as this only reserves room.
void Document::ReserveMeshes(size_t meshCount, size_t primitives) {
    meshes.reserve(meshes.size() + meshCount);
    generated.reserve(generated.size() + meshCount);
    views.reserve(views.size() + 2 * primitives);
    accessors.reserve(accessors.size() + 2 * primitives);
}

int Document::AddAccessor(const Accessor& accessor) {
    accessors.push_back(accessor);
    return static_cast<int>(accessors.size() - 1);
}

int Document::AddMesh(Mesh mesh) {
    meshes.push_back(std::move(mesh));
    return static_cast<int>(meshes.size() - 1);
}

int Document::AddMaterial(Material material) {
    materials.push_back(std::move(material));
    return static_cast<int>(materials.size() - 1);
}

int Document::AddCamera(const Camera& camera) {
    cameras.push_back(camera);
    return static_cast<int>(cameras.size() - 1);
}

int Document::AddLight(Light light) {
    lights.push_back(std::move(light));
    return static_cast<int>(lights.size() - 1);
}

int Document::AddInstancing(const Instancing& instancing) {
    instancings.push_back(instancing);
    return static_cast<int>(instancings.size() - 1);
}

int Document::AddExtras(nlohmann::json value) {
    extras.push_back(std::move(value));
    return static_cast<int>(extras.size() - 1);
}

// The pointer leads into the document's own copy, so it must not be used once the document is
// gone.
const char* Document::KeepName(std::string name) {
    names_.push_back(std::move(name));
    return names_.back().c_str();
}

int Document::AddNode(const Node& node, int parent) {
    nodes.push_back(node);
    const auto index = static_cast<int32_t>(nodes.size() - 1);
    if (parent < 0) {
        roots.push_back(index);
        return index;
    }
    // Taken only after the push_back above, which may move the nodes. Children form a linked list:
    // adding nodes 1 and 2 under node 0 sets its firstChild to 1, node 1's nextSibling to 2 and
    // node 0's lastChild to 2.
    Node& owner = nodes[static_cast<size_t>(parent)];
    if (owner.lastChild < 0) {
        owner.firstChild = index;
    } else {
        nodes[static_cast<size_t>(owner.lastChild)].nextSibling = index;
    }
    owner.lastChild = index;
    return index;
}

// Views within a group are packed without gaps; only the group's end is padded. Views of 6 and 3
// bytes get offsets 0 and 6, and the next group starts at 12. Views added later have no place
// until this runs again.
void Document::Finish() {
    uint64_t offset = 0;
    for (const Generated& group : generated) {
        for (int i = group.firstView; i < group.firstView + group.viewCount; ++i) {
            BufferView& view = views[static_cast<size_t>(i)];
            view.offset = offset;
            offset += view.length;
        }
        offset = Aligned(offset);
    }
    bufferLength = offset;
}

uint64_t GroupLength(const Document& document, const Document::Generated& group) {
    uint64_t length = 0;
    for (int i = group.firstView; i < group.firstView + group.viewCount; ++i) {
        length += document.views[static_cast<size_t>(i)].length;
    }
    return length;
}

// Closes a run once it holds at least least bytes; a group above most gets a run to itself. With
// least 10 and most 20, groups of 4, 8, 24 and 4 bytes give runs of 12, 24 and 4. Sizes include
// the padding, to match the offsets from Finish.
std::vector<GroupRun> GroupRuns(const Document& document, uint64_t least, uint64_t most) {
    std::vector<GroupRun> runs;
    GroupRun run{0, 0, 0};
    for (size_t group = 0; group < document.generated.size(); ++group) {
        const uint64_t bytes = Aligned(GroupLength(document, document.generated[group]));
        if (bytes > most && run.end > run.first) {
            runs.push_back(run);
            run = {group, group, 0};
        }
        run.end = group + 1;
        run.bytes += bytes;
        if (run.bytes >= least || bytes > most) {
            runs.push_back(run);
            run = {group + 1, group + 1, 0};
        }
    }
    if (run.end > run.first) runs.push_back(run);
    return runs;
}

}  // namespace gltf
