#ifndef MORVANE_FRONTEND_PLACEMENT_H
#define MORVANE_FRONTEND_PLACEMENT_H

#include <morvane/gdsobject.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Whether a coordinate, angle or magnification stays finite as glTF's
// 32-bit float.
inline bool InFloatRange(double value) { return std::isfinite(static_cast<float>(value)); }

// The layout's database grid. The reader holds each coordinate and length
// as the float of a whole number of database units times the float of the
// unit, a few millionths of it off the grid; OnGrid gives the value on the
// grid back (the whole number times the unit as the stream states it)
// wherever the float tells the whole number, and the float itself where it
// does not. Set once the stream's units are known, before the scene is made.
namespace database_grid {
inline float readerUnit = 0.0f;  // the reader's output units per database unit; 0: no grid
inline double unit = 0.0;        // the same as the stream states it
}  // namespace database_grid

inline void SetDatabaseGrid(float readerUnit, double unit) {
    database_grid::readerUnit = readerUnit;
    database_grid::unit = unit;
}

// Inline: every coordinate of the scene goes through it.
inline double OnGrid(float value) {
    const float readerUnit = database_grid::readerUnit;
    if (readerUnit == 0.0f) return value;
    const double steps = std::nearbyint(static_cast<double>(value) / readerUnit);
    // Only a whole number of 32 bits whose product the reader would have
    // made is the one it read.
    if (!(std::fabs(steps) < 2147483648.0)) return value;
    if (static_cast<float>(steps) * readerUnit != value) return value;
    return steps * database_grid::unit;
}

// A reference's coordinate on the grid from the record's own whole number
// of database units, where that is the one its float was made from (a
// record not read from a stream has none); else as OnGrid makes it.
inline double OnGrid(float value, int32_t databaseUnits) {
    const float readerUnit = database_grid::readerUnit;
    if (readerUnit != 0.0f && static_cast<float>(databaseUnits) * readerUnit == value) {
        return databaseUnits * database_grid::unit;
    }
    return OnGrid(value);
}

// Where a copy of a structure lands in the structure that places it: the
// GDSII transform, applied to a point in this order: reflection about the
// x axis, magnification, rotation counter-clockwise, translation. Heights
// are never magnified: the layer stack stays where the process puts it.
struct Placement {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;  // degrees, counter-clockwise seen from above
    double mag = 1.0;
    bool reflected = false;

    // A point of the placed structure in the placing structure's coordinates.
    std::array<double, 2> Apply(double px, double py) const;
    // Finite, and within what glTF's 32-bit floats hold; a damaged stream
    // can give a reference any magnification or angle. Inline: every walk
    // of the references asks it of each of a million.
    bool FitsFloat() const {
        return InFloatRange(x) && InFloatRange(y) && InFloatRange(angle) && InFloatRange(mag);
    }
    // Whether other turns, mirrors and magnifies alike, wherever it stands:
    // copies placed alike differ by a translation alone.
    bool PlacesAlike(const Placement& other) const {
        return angle == other.angle && mag == other.mag && reflected == other.reflected;
    }
};

// The placement of inner seen from outer's coordinates (outer ∘ inner).
Placement Compose(const Placement& outer, const Placement& inner);

// STRANS bits of a reference whose magnification (angle) is its copies' own
// in the whole scene, not composed with those of the structures above.
constexpr int kAbsoluteMagnification = 0x0004;
constexpr int kAbsoluteAngle = 0x0002;

// A placement with absolute bits made relative to the copy that holds it,
// whose magnification, angle and reflection in the scene are within's (its
// translation does not matter): Compose(within, result) has the
// magnification (angle) that placement states.
Placement RelativeTo(const Placement& within, const Placement& placement, int absoluteBits);

// The GDSII angle in degrees of an element or reference, which the reader
// stores negated (and a zero angle as a plain zero).
inline double GdsAngle(float storedRotation) { return 0.0 - static_cast<double>(storedRotation); }

// Where a single reference stands, on the grid. Inline: every walk of the
// references asks it of each of a million.
inline std::array<double, 2> PositionOf(const SRefRecord& ref) {
    return {OnGrid(ref.X, ref.DatabaseX), OnGrid(ref.Y, ref.DatabaseY)};
}

// The placement a single reference gives. Inline, as PositionOf.
inline Placement FromSRef(const SRefRecord& ref) {
    Placement placement;
    const std::array<double, 2> at = PositionOf(ref);
    placement.x = at[0];
    placement.y = at[1];
    placement.angle = GdsAngle(ref.RY);
    placement.mag = ref.Mag;
    placement.reflected = ref.Flipped != 0;
    return placement;
}

// An array reference: the copy in column 0, row 0 and the two lattice
// steps, (P2 - P1) / columns and (P3 - P1) / rows. With no columns (or no
// rows) the step is zero: the array places nothing then anyway.
struct ArrayLattice {
    Placement origin;
    std::array<double, 2> columnStep{};
    std::array<double, 2> rowStep{};
    int columns = 0;
    int rows = 0;

    // Inline, as FitsFloat: every walk of the references asks them.
    long long Copies() const {
        if (columns <= 0 || rows <= 0) return 0;
        return static_cast<long long>(columns) * rows;
    }
    Placement Copy(int column, int row) const {
        Placement copy = origin;
        copy.x += column * columnStep[0] + row * rowStep[0];
        copy.y += column * columnStep[1] + row * rowStep[1];
        return copy;
    }
    bool FitsFloat() const;
};

ArrayLattice FromARef(const ARefRecord& ref);

// The lattice seen from outside a placement: copy (i, j) of the result is
// outer ∘ copy (i, j) of inner.
ArrayLattice PlacedLattice(const Placement& outer, const ArrayLattice& inner);

// The linear part of a placement (reflection, magnification, rotation) as a
// 2 x 2 matrix acting on column vectors.
struct Linear {
    double xx = 1.0, xy = 0.0;
    double yx = 0.0, yy = 1.0;

    static Linear Of(const Placement& placement);
    // The inverse of a placement's linear part; it has none for a
    // magnification of zero.
    static Linear InverseOf(const Placement& placement);
    std::array<double, 2> Apply(const std::array<double, 2>& v) const;
    // This after inner: (this * inner) v = this (inner v).
    Linear After(const Linear& inner) const;
};

// Copies listed one by one, as a structure's single references give them:
// the references themselves, whose records keep their exact positions.
using Offsets = std::vector<const SRefRecord*>;

// Copies that share one rotation, reflection and magnification (shape,
// whose own translation is not used) and stand where single references
// stand: those listed, or with records, the count references from records
// on, which a list of a structure's references one after the other reads
// where they lie.
struct ListedCopies {
    Placement shape;
    Offsets offsets;
    const SRefRecord* records = nullptr;
    size_t count = 0;

    size_t Count() const { return records != nullptr ? count : offsets.size(); }
    std::array<double, 2> FirstOffset() const {
        return PositionOf(records != nullptr ? *records : *offsets[0]);
    }
    // Calls visit(record) with each listed reference, in order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        if (records == nullptr) {
            for (const SRefRecord* offset : offsets) visit(*offset);
            return;
        }
        const SRefRecord* record = records;
        for (size_t i = 0; i < count; ++i, record = record->Next) visit(*record);
    }
};

// One level of a set of copies: an array's lattice, or a list of copies
// seen through a frame (the placement of a single copy the list was
// folded into), which a list keeps as its lattice's origin.
struct CopyLevel {
    ArrayLattice lattice;
    const ListedCopies* listed = nullptr;

    static CopyLevel Of(const ArrayLattice& lattice);
    // The list must outlive the level and every copy made of it.
    static CopyLevel List(const ListedCopies& listed);

    bool IsList() const { return listed != nullptr; }
    const Placement& Frame() const { return lattice.origin; }
    uint64_t Copies() const {
        return IsList() ? listed->Count() : static_cast<uint64_t>(lattice.Copies());
    }
    // The level's first copy.
    Placement First() const { return IsList() ? FirstListed() : lattice.Copy(0, 0); }
    // The level seen from outside a placement: copy i of the result is
    // outer ∘ copy i of this.
    CopyLevel PlacedIn(const Placement& outer) const;

private:
    Placement FirstListed() const;
};

// The translations of every copy that a chain of levels places, the
// outermost level first and each level's copies composed inside every
// copy of the one before, seen through frame (applied to each
// translation). Every copy of a chain has gone through the same linear
// parts, so a copy's translation is affine in its place in each level:
// the pitch vectors (and the map of a list's offsets) are composed once
// per level and the copies reached by adding them. Copies come the
// innermost level fastest; a lattice's columns first, a list's in order.
class ChainCopies {
public:
    ChainCopies(const std::vector<const CopyLevel*>& chain, const Linear& frame);

    uint64_t Count() const;
    // The first copy's translation.
    const std::array<double, 2>& First() const { return first_; }
    // Calls visit(x, y) with every copy's translation.
    template <typename Visit>
    void ForEach(Visit&& visit) const;

    // Each level of the chain as its copies move the translation, seen
    // through the frame.
    struct Level {
        // A lattice: its steps and shape.
        std::array<double, 2> columnStep;
        std::array<double, 2> rowStep;
        int columns;
        int rows;
        // A list: offset o lands at map o + (where the level's first copy
        // lands) - map (the first offset).
        const ListedCopies* listed;
        Linear map;
        std::array<double, 2> mappedFirst;
    };
    const std::vector<Level>& Levels() const { return levels_; }

private:
    struct Cursor {
        std::array<double, 2> at;
        std::array<double, 2> rowStart;  // a list's: where its first copy lands
        int column;                      // a list's: the copy's place in it
        int row;
        const SRefRecord* record;  // a list of records: the copy's
    };
    static Cursor StartAt(const Level& level, const std::array<double, 2>& at) {
        return {at, at, 0, 0, level.listed != nullptr ? level.listed->records : nullptr};
    }
    // Moves a level's cursor to its next copy; false after its last.
    static bool Advance(const Level& level, Cursor& cursor);

    std::array<double, 2> first_{};
    std::vector<Level> levels_;
};

template <typename Visit>
void ChainCopies::ForEach(Visit&& visit) const {
    if (Count() == 0) return;
    const size_t depth = levels_.size();
    std::vector<Cursor> cursors;
    cursors.reserve(depth);
    for (const Level& level : levels_) cursors.push_back(StartAt(level, first_));
    for (;;) {
        if (depth == 0) {
            visit(first_[0], first_[1]);
            return;
        }
        const std::array<double, 2>& at = cursors[depth - 1].at;
        visit(at[0], at[1]);
        size_t level = depth;
        while (level > 0 && !Advance(levels_[level - 1], cursors[level - 1])) --level;
        if (level == 0) return;
        for (size_t inner = level; inner < depth; ++inner) {
            cursors[inner] = StartAt(levels_[inner], cursors[inner - 1].at);
        }
    }
}

// The node transform of a placement in glTF axes (layout x -> +X, layout
// y -> -Z, height -> +Y): a rotation about +Y and a scale of
// (mag, 1, +-mag), the sign of z carrying the reflection.
struct NodeTransform {
    std::array<double, 3> translation;
    std::array<float, 4> rotation;  // quaternion x, y, z, w
    std::array<float, 3> scale;
};

NodeTransform ToNodeTransform(const Placement& placement);

#endif
