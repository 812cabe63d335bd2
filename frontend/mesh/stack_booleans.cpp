/*
 * Draws the layers a stack derives by booleans, one structure at a time. FindMadeLayers pairs the
 * stack's layers with process records. DrawMadeLayers then gathers a structure's input shapes on
 * an integer grid, evaluates the expressions over them with Clipper and adds the results to the
 * structure as polygons without holes. The input shapes are dropped only after the last structure
 * is evaluated, since the evaluation reads them. Bit masks filled on the way tell which inputs
 * each structure holds, and the notices about inputs split across a hierarchy come from them.
 */
#include "mesh/stack_booleans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <polyclipping/clipper.hpp>
#include <set>

#include "layout/hierarchy.h"
#include "layout/scene_object.h"
#include "mesh/geometry.h"
#include "stack/stack_check.h"

namespace {

using ClipperLib::Path;
using ClipperLib::Paths;

// Clipper works on integers: sixteen steps per database unit keep a path's
// mitred and rounded outline close to where it lies.
constexpr double kStepsPerUnit = 16.0;

// Converts between output units and grid steps. With 0.001 output units per database unit, scale
// is about 16000: 0.5 goes to step 8000 and comes back as 0.5. Rounding moves a coordinate by at
// most half a step, 1/32 of a database unit.
struct Grid {
    double scale;  // steps per output unit

    ClipperLib::IntPoint ToGrid(double x, double y) const {
        return {static_cast<ClipperLib::cInt>(std::llround(x * scale)),
                static_cast<ClipperLib::cInt>(std::llround(y * scale))};
    }
    float FromGrid(ClipperLib::cInt v) const { return static_cast<float>(v / scale); }
};

// A leaf of an expression: the records whose shapes it takes.
bool Takes(const LayerExpression& leaf, const ProcessLayer& record) {
    // A negative datatype in the leaf matches every datatype: a leaf of layer 5, datatype -1 takes
    // records 5/0 and 5/7, while one of datatype 0 takes only 5/0.
    return record.Layer == leaf.layer && (leaf.datatype < 0 || record.Datatype == leaf.datatype);
}

// One structure's shapes by record, on the grid, every outline counter-
// clockwise but for the holes of path outlines.
class StructureShapes {
public:
    // Only the shapes on records some leaf takes.
    StructureShapes(SceneObject& structure, const Grid& grid, float units,
                    const std::vector<const LayerExpression*>& leaves) {
        // Remembers the answer per record, so the leaves are searched once however many elements
        // lie on it. An element without a record gets false and is skipped.
        std::map<ProcessLayer*, bool> taken;
        auto wanted = [&](ProcessLayer* record) {
            const auto found = taken.find(record);
            if (found != taken.end()) return found->second;
            const bool any = record != nullptr &&
                             std::any_of(leaves.begin(), leaves.end(),
                                         [&](const LayerExpression* leaf) {
                                             return Takes(*leaf, *record);
                                         });
            return taken.emplace(record, any).first->second;
        };
        for (GDSPolygon* polygon : structure.PolygonElements()) {
            if (!wanted(polygon->GetLayer())) continue;
            Path path;
            for (unsigned int i = 0; i < polygon->GetPoints(); ++i) {
                path.push_back(grid.ToGrid(polygon->GetXCoords(i), polygon->GetYCoords(i)));
            }
            // Combine fills by non-zero winding. Two overlapping polygons wound opposite ways
            // would sum to +1 - 1 = 0 and leave a gap where they overlap; wound alike they sum to
            // 2 and stay filled.
            if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
            byRecord_[polygon->GetLayer()].push_back(std::move(path));
        }
        for (GDSPath* element : structure.PathElements()) {
            if (!wanted(element->GetLayer())) continue;
            geometry::Outline centre(element->GetPoints());
            for (unsigned int i = 0; i < element->GetPoints(); ++i) {
                centre[i] = {element->GetXCoords(i), element->GetYCoords(i)};
            }
            // A negative width is absolute, kept by the reader in database units.
            const float width = element->GetWidth();
            // With units 0.001, a stored -100 gives a half width of 0.1 output units; a positive
            // width is in output units already.
            const double halfWidth = width < 0.0f ? -static_cast<double>(width) * units : width;
            Paths& paths = byRecord_[element->GetLayer()];
            for (const geometry::Outline& outline :
                 geometry::PathOutline(centre, halfWidth, element->GetType(),
                                       element->GetBgnExtn(), element->GetEndExtn())) {
                // Not reoriented as the polygons are: a hole's opposite winding is what cancels
                // the outline around it, and turning it would fill the hole.
                Path path;
                for (const geometry::Point& p : outline) path.push_back(grid.ToGrid(p.x, p.y));
                paths.push_back(std::move(path));
            }
        }
    }

    // The shapes of every record the leaf takes.
    Paths Of(const LayerExpression& leaf) const {
        Paths shapes;
        for (const auto& [record, paths] : byRecord_) {
            if (record != nullptr && Takes(leaf, *record)) {
                shapes.insert(shapes.end(), paths.begin(), paths.end());
            }
        }
        return shapes;
    }

private:
    std::map<ProcessLayer*, Paths> byRecord_;
};

// Treats each side as one area, however its shapes overlap. The result is a flat list in which
// holes stand beside outlines, told apart only by their orientation. With an empty clip, a union
// just merges the subject.
Paths Combine(ClipperLib::ClipType type, const Paths& subject, const Paths& clip) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return result;
}

// Evaluates expression nodes over one structure's shapes and keeps each result by the node's
// address. DrawMadeLayers asks for leaves first, to fill the masks, and the whole expression then
// reuses them. The shapes and the nodes must outlive it.
class Evaluation {
public:
    explicit Evaluation(const StructureShapes& shapes) : shapes_(shapes) {}

    const Paths& Of(const LayerExpression& node) {
        const auto found = done_.find(&node);
        if (found != done_.end()) return found->second;
        Paths result;
        if (node.op == LayerExpression::Op::kInput) {
            result = Combine(ClipperLib::ctUnion, shapes_.Of(node), {});
        } else {
            // This reference stays valid while the right side is evaluated and stored, because
            // inserting into a std::map moves no element. A container that relocates its elements
            // would leave it dangling.
            const Paths& left = Of(*node.left);
            const Paths& right = Of(*node.right);
            result = Combine(TypeOf(node.op), left, right);
        }
        return done_.emplace(&node, std::move(result)).first->second;
    }

private:
    static ClipperLib::ClipType TypeOf(LayerExpression::Op op) {
        switch (op) {
            case LayerExpression::Op::kAnd: return ClipperLib::ctIntersection;
            // Left minus right, the one operation here for which the order of the operands
            // matters.
            case LayerExpression::Op::kNot: return ClipperLib::ctDifference;
            case LayerExpression::Op::kXor: return ClipperLib::ctXor;
            default: return ClipperLib::ctUnion;
        }
    }

    const StructureShapes& shapes_;
    std::map<const LayerExpression*, Paths> done_;
};

void AddOutline(SceneObject& structure, const MadeLayer& layer, const Path& outline,
                const Grid& grid, float units) {
    const ProcessLayer& record = *layer.record;
    const auto points = static_cast<unsigned int>(outline.size());
    // As a boundary of the stream: the first point repeated at the end.
    structure.AddPolygon(units * record.Height, units * record.Thickness,
                         static_cast<int>(points + 1), layer.record);
    GDSPolygon* polygon = structure.GetCurrentPolygon();
    for (unsigned int i = 0; i <= points + 1; ++i) {
        const ClipperLib::IntPoint& p = outline[i < points ? i : 0];
        polygon->AddPoint(i, grid.FromGrid(p.X), grid.FromGrid(p.Y));
    }
}

// An outline with holes, as outlines without: cut into bands at the height
// of every hole's top and bottom, in each of which no hole is closed.
std::vector<Path> WithoutHoles(const ClipperLib::PolyNode& outer) {
    if (outer.Childs.empty()) return {outer.Contour};
    std::vector<ClipperLib::cInt> cuts;
    // Reads the first point unchecked, so the outer contour must not be empty; AddShapes passes
    // only those of three points or more.
    ClipperLib::cInt left = outer.Contour[0].X, right = left;
    auto extend = [&](const Path& path, bool cut) {
        ClipperLib::cInt low = path[0].Y, high = low;
        for (const ClipperLib::IntPoint& p : path) {
            low = std::min(low, p.Y);
            high = std::max(high, p.Y);
            left = std::min(left, p.X);
            right = std::max(right, p.X);
        }
        if (cut) {
            cuts.push_back(low);
            cuts.push_back(high);
        }
        return std::make_pair(low, high);
    };
    const auto [bottom, top] = extend(outer.Contour, true);
    // Clipper winds the holes of a tree against their outer contour, so the two cancel to 0 under
    // non-zero filling and the bands leave the holes out.
    Paths region = {outer.Contour};
    for (const ClipperLib::PolyNode* hole : outer.Childs) {
        extend(hole->Contour, true);
        region.push_back(hole->Contour);
    }
    // An outer square from 0 to 10 with a square hole from 3 to 6 gives the cuts 0, 3, 6, 10. The
    // bands 0-3 and 6-10 give one piece each and 3-6 gives two, left and right of the hole. Equal
    // cuts are removed, as they would make bands of no height.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Path> pieces;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] < bottom || cuts[i + 1] > top) continue;
        const Path band = {{left, cuts[i]}, {right, cuts[i]}, {right, cuts[i + 1]},
                           {left, cuts[i + 1]}};
        for (Path& piece : Combine(ClipperLib::ctIntersection, region, {band})) {
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

void AddShapes(SceneObject& structure, const MadeLayer& layer, const Paths& shapes,
               const Grid& grid, float units) {
    if (shapes.empty()) return;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(shapes, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    // The flat list does not say which hole belongs to which outline; a second union into a tree
    // does.
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (ClipperLib::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext()) {
        // Holes are handled with their parent in WithoutHoles. An island inside a hole is a node
        // of its own that is no hole, so the traversal reaches it and draws it separately.
        if (node->IsHole() || node->Contour.size() < 3) continue;
        for (const Path& outline : WithoutHoles(*node)) {
            if (outline.size() >= 3) AddOutline(structure, layer, outline, grid, units);
        }
    }
}

// Per structure (by index), which of the leaves (a bit each, the first 64)
// its own shapes fall on.
using LeafMasks = std::vector<uint64_t>;

// How many structures hold some of the inputs while a structure placing
// them, or placed in them, holds another input they lack.
long SplitStructures(const LeafMasks& own, const std::vector<SceneObject*>& structures,
                     GDSObjects* table) {
    const size_t count = structures.size();
    std::vector<std::vector<size_t>> children(count);
    for (SceneObject* structure : structures) {
        structure->ForEachReference(table, [&](const SceneReference& ref) {
            if (ref.target != nullptr) {
                // A structure referenced several times is listed as often, which is harmless since
                // the masks are only or-ed. Each Index() must be below the number of structures.
                children[static_cast<size_t>(structure->Index())].push_back(
                    static_cast<size_t>(ref.target->Index()));
            }
        });
    }
    // Post-order of the references from every structure; a reference that
    // closes a cycle is not followed.
    std::vector<int> state(count, 0);  // 0 new, 1 open, 2 done
    std::vector<size_t> order;
    // Starting from every structure still new covers several tops and structures that nothing
    // references.
    for (size_t start = 0; start < count; ++start) {
        if (state[start] != 0) continue;
        std::vector<std::pair<size_t, size_t>> stack = {{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < children[node].size()) {
                // Copied out before the push, which may reallocate the stack and invalidate node
                // and next.
                const size_t child = children[node][next++];
                if (state[child] == 0) {
                    state[child] = 1;
                    stack.push_back({child, 0});
                }
                continue;
            }
            state[node] = 2;
            order.push_back(node);
            stack.pop_back();
        }
    }
    LeafMasks below(count, 0), above(count, 0);
    // In post-order a child's mask is complete before its parents read it, except along a
    // reference that closes a cycle.
    for (size_t node : order) {
        for (size_t child : children[node]) below[node] |= own[child] | below[child];
    }
    // The reverse order does the same downwards: a structure has gathered from its parents before
    // it passes its mask on.
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        for (size_t child : children[*at]) above[child] |= own[*at] | above[*at];
    }
    long split = 0;
    for (size_t i = 0; i < count; ++i) {
        // A structure with own 01 placed by one with own 10 has above 10, and 10 & ~01 is not 0,
        // so it counts; the placing one counts too, through below. A structure holding none of the
        // inputs does not count.
        if (own[i] != 0 && ((above[i] | below[i]) & ~own[i]) != 0) ++split;
    }
    return split;
}

}  // namespace

MadeLayers FindMadeLayers(const std::vector<StackLayer>& stack, GDSProcess& process) {
    MadeLayers layers;
    ProcessLayer* record = process.GetLayer();
    // Steps through the stack and the records in parallel, so both must be in the same order from
    // the first on; the shorter ends the pairing. The pointers kept lead into the process's own
    // list.
    for (const StackLayer& layer : stack) {
        if (record == nullptr) break;
        if (layer.derived) layers.made.push_back({record, layer.derived, layer.line});
        if (layer.inputOnly) layers.inputs.push_back(record);
        record = record->Next;
    }
    return layers;
}

std::vector<std::string> DrawMadeLayers(const MadeLayers& layers, GDSObjects* table, float units,
                                        const std::string& stackFile) {
    const std::vector<SceneObject*> structures = AllStructures(table);
    const Grid grid{kStepsPerUnit / units};
    std::vector<LeafMasks> masks(layers.made.size(), LeafMasks(structures.size(), 0));
    std::vector<std::vector<const LayerExpression*>> leaves;
    std::vector<const LayerExpression*> allLeaves;
    for (const MadeLayer& layer : layers.made) {
        leaves.push_back(LeavesOf(*layer.expression));
        allLeaves.insert(allLeaves.end(), leaves.back().begin(), leaves.back().end());
    }
    for (SceneObject* structure : structures) {
        // Copied to the grid before AddShapes touches the structure, so polygons added for one
        // made layer are not input to the next.
        const StructureShapes shapes(*structure, grid, units, allLeaves);
        Evaluation evaluation(shapes);
        for (size_t i = 0; i < layers.made.size(); ++i) {
            // A mask has 64 bits. Leaves past that still take part in the boolean and only go
            // unseen by the notice.
            for (size_t leaf = 0; leaf < leaves[i].size() && leaf < 64; ++leaf) {
                if (!evaluation.Of(*leaves[i][leaf]).empty()) {
                    masks[i][static_cast<size_t>(structure->Index())] |= uint64_t{1} << leaf;
                }
            }
            AddShapes(*structure, layers.made[i], evaluation.Of(*layers.made[i].expression), grid,
                      units);
        }
    }
    for (SceneObject* structure : structures) structure->DropElementsOn(layers.inputs);
    for (ProcessLayer* input : layers.inputs) input->Show = 0;
    std::vector<std::string> notes;
    for (size_t i = 0; i < layers.made.size(); ++i) {
        // Works from the masks and the references alone, so it can run after the input shapes are
        // gone.
        const long split = SplitStructures(masks[i], structures, table);
        if (split == 0) continue;
        const ProcessLayer& record = *layers.made[i].record;
        notes.push_back(NoteAt(
            stackFile, layers.made[i].line,
            "notice: the booleans of \"" + std::string(record.Name != nullptr ? record.Name : "") +
                "\" take each structure's own shapes, but in " + std::to_string(split) +
                " structure" + (split == 1 ? "" : "s") +
                " some of its inputs lie in the structure and others in structures placing it "
                "or placed in it; drawn as evaluated in each structure"));
    }
    return notes;
}
