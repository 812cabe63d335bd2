/*
 * Does the transform arithmetic for placed copies, from single placements through arrays and lists
 * to whole chains of nested levels. A placement mirrors, magnifies, turns and then moves a point,
 * and composing two gives one that applies the inner first. Where only directions matter, a 2x2
 * matrix takes over. A chain of levels is reduced once to steps in the outermost frame, after
 * which moving from copy to copy takes mostly additions. The last step turns a placement into a
 * glTF node transform.
 */
#include "layout/placement.h"

#include <morvane/gdsobject.h>

#include <cmath>

#include "base/axes.h"

namespace {

// Sine and cosine of an angle in degrees, exact for the multiples of 90
// degrees that nearly every layout uses, so that Manhattan placements
// compose without rounding noise.
void SinCos(double degrees, double& s, double& c) {
    // Most placements have no rotation at all.
    if (degrees == 0.0) {
        s = 0.0;
        c = 1.0;
        return;
    }
    const double turns = degrees / 90.0;
    if (std::isfinite(turns) && turns == std::floor(turns)) {
        // Adding 4 brings negative turns into range: -90 degrees gives -1, then 3, so the sine is
        // -1 and the cosine 0.
        const long long quarter = static_cast<long long>(std::fmod(turns, 4.0) + 4.0) % 4;
        static const double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        s = kSin[quarter];
        // The cosine is the sine a quarter turn further on, so one table serves both.
        c = kSin[(quarter + 1) % 4];
        return;
    }
    const double radians = degrees * kPi / 180.0;
    s = std::sin(radians);
    c = std::cos(radians);
}

}  // namespace

std::array<double, 2> Placement::Apply(double px, double py) const {
    double s = 0.0;
    double c = 1.0;
    SinCos(angle, s, c);
    const double fx = px * mag;
    // The mirror comes before the rotation; Compose and Linear::Of rely on this same order.
    const double fy = (reflected ? -py : py) * mag;
    return {x + c * fx - s * fy, y + s * fx + c * fy};
}

Placement Compose(const Placement& outer, const Placement& inner) {
    Placement result;
    const std::array<double, 2> origin = outer.Apply(inner.x, inner.y);
    result.x = origin[0];
    result.y = origin[1];
    // A reflection turns the rotation that follows it the other way round.
    result.angle = outer.angle + (outer.reflected ? -inner.angle : inner.angle);
    result.mag = outer.mag * inner.mag;
    // Two reflections cancel out, so only one of the two leaves the result mirrored.
    result.reflected = outer.reflected != inner.reflected;
    return result;
}

// Adjusts a placement so that composing it with within gives back its own magnification or angle
// where the bits ask for that. The position is left as it is.
Placement RelativeTo(const Placement& within, const Placement& placement, int absoluteBits) {
    Placement relative = placement;
    // A collapsed copy draws nothing whatever it holds.
    if ((absoluteBits & kAbsoluteMagnification) != 0 && within.mag != 0.0) {
        // Within a magnification of 2, an absolute 1 becomes 0.5, which composing doubles back to
        // 1.
        relative.mag = placement.mag / within.mag;
    }
    if ((absoluteBits & kAbsoluteAngle) != 0) {
        // Composing adds the angle, or takes it away under a reflection.
        const double turn = placement.angle - within.angle;
        // With within mirrored at 90 degrees and an absolute angle of 30, turn is -60 and the
        // relative angle 60; Compose then takes 90 - 60 and gets 30.
        relative.angle = within.reflected ? -turn : turn;
    }
    return relative;
}

bool ArrayLattice::FitsFloat() const {
    // A single copy is its origin, and its steps (whole coordinates over
    // one) are never taken.
    if (columns == 1 && rows == 1) return origin.FitsFloat();
    // An empty lattice falls back to index 0, so Copy is not asked for a negative index.
    const Placement last = Copy(columns > 0 ? columns - 1 : 0, rows > 0 ? rows - 1 : 0);
    return origin.FitsFloat() && last.FitsFloat() && InFloatRange(columnStep[0]) &&
           InFloatRange(columnStep[1]) && InFloatRange(rowStep[0]) && InFloatRange(rowStep[1]);
}

ArrayLattice FromARef(const ARefRecord& ref) {
    ArrayLattice lattice;
    const double x1 = OnGrid(ref.X1, ref.DatabaseX[0]);
    const double y1 = OnGrid(ref.Y1, ref.DatabaseY[0]);
    lattice.origin.x = x1;
    lattice.origin.y = y1;
    lattice.origin.angle = GdsAngle(ref.RY);
    lattice.origin.mag = ref.Mag;
    lattice.origin.reflected = ref.Flipped != 0;
    lattice.columns = ref.Columns;
    lattice.rows = ref.Rows;
    if (ref.Columns > 0) {
        // The second point lies a full column count away from the origin, not count minus one:
        // from 0 to 100 with 5 columns the step is 20. The guard keeps a zero count from dividing.
        lattice.columnStep = {(OnGrid(ref.X2, ref.DatabaseX[1]) - x1) / ref.Columns,
                              (OnGrid(ref.Y2, ref.DatabaseY[1]) - y1) / ref.Columns};
    }
    if (ref.Rows > 0) {
        lattice.rowStep = {(OnGrid(ref.X3, ref.DatabaseX[2]) - x1) / ref.Rows,
                           (OnGrid(ref.Y3, ref.DatabaseY[2]) - y1) / ref.Rows};
    }
    return lattice;
}

ArrayLattice PlacedLattice(const Placement& outer, const ArrayLattice& inner) {
    ArrayLattice placed = inner;
    placed.origin = Compose(outer, inner.origin);
    // Steps are directions: turned, mirrored and magnified, not moved.
    Placement linear = outer;
    linear.x = 0.0;
    linear.y = 0.0;
    placed.columnStep = linear.Apply(inner.columnStep[0], inner.columnStep[1]);
    placed.rowStep = linear.Apply(inner.rowStep[0], inner.rowStep[1]);
    return placed;
}

Linear Linear::Of(const Placement& placement) {
    double s = 0.0;
    double c = 1.0;
    SinCos(placement.angle, s, c);
    const double m = placement.mag;
    const double r = placement.reflected ? -1.0 : 1.0;
    return {c * m, -s * r * m, s * m, c * r * m};
}

Linear Linear::InverseOf(const Placement& placement) {
    // A turn and a mirror are undone by their transpose.
    const Linear forward = Of(Placement{0.0, 0.0, placement.angle, 1.0, placement.reflected});
    // The magnification must not be zero here, as a collapsed placement has no inverse.
    const double m = 1.0 / placement.mag;
    return {forward.xx * m, forward.yx * m, forward.xy * m, forward.yy * m};
}

std::array<double, 2> Linear::Apply(const std::array<double, 2>& v) const {
    return {xx * v[0] + xy * v[1], yx * v[0] + yy * v[1]};
}

// The product applies inner first and this matrix second.
Linear Linear::After(const Linear& inner) const {
    return {xx * inner.xx + xy * inner.yx, xx * inner.xy + xy * inner.yy,
            yx * inner.xx + yy * inner.yx, yx * inner.xy + yy * inner.yy};
}

CopyLevel CopyLevel::Of(const ArrayLattice& lattice) {
    CopyLevel level;
    level.lattice = lattice;
    return level;
}

CopyLevel CopyLevel::List(const ListedCopies& listed) {
    CopyLevel level;
    // Only the address is kept, so the list must outlive the level and its copies.
    level.listed = &listed;
    return level;
}

Placement CopyLevel::FirstListed() const {
    Placement copy = listed->shape;
    const std::array<double, 2> offset = listed->FirstOffset();
    copy.x = offset[0];
    copy.y = offset[1];
    return Compose(Frame(), copy);
}

CopyLevel CopyLevel::PlacedIn(const Placement& outer) const {
    CopyLevel placed = *this;
    if (IsList()) {
        // Moving the frame is enough for a list: the shared offsets stay untouched and are mapped
        // through the frame when used.
        placed.lattice.origin = Compose(outer, Frame());
    } else {
        placed.lattice = PlacedLattice(outer, lattice);
    }
    return placed;
}

ChainCopies::ChainCopies(const std::vector<const CopyLevel*>& chain, const Linear& frame) {
    // outer: what the copies of every level so far do to the next one.
    Linear outer = frame;
    for (const CopyLevel* level : chain) {
        if (level->IsList()) {
            const Placement& frame = level->Frame();
            // Listed offsets are given inside the level's frame, so they pass through its turn and
            // scale as well as the outer ones.
            const Linear map = outer.After(Linear::Of(frame));
            const std::array<double, 2> mappedFirst = map.Apply(level->listed->FirstOffset());
            const std::array<double, 2> origin = outer.Apply({frame.x, frame.y});
            first_ = {first_[0] + origin[0] + mappedFirst[0],
                      first_[1] + origin[1] + mappedFirst[1]};
            levels_.push_back({{}, {}, 0, 0, level->listed, map, mappedFirst});
            // All copies in a list share one shape, so a single matrix can describe what they do
            // to the next level.
            outer = map.After(Linear::Of(level->listed->shape));
            continue;
        }
        const ArrayLattice& lattice = level->lattice;
        const std::array<double, 2> origin = outer.Apply({lattice.origin.x, lattice.origin.y});
        // The sum over the levels is the position of the chain's very first copy.
        first_ = {first_[0] + origin[0], first_[1] + origin[1]};
        levels_.push_back({outer.Apply(lattice.columnStep),
                           outer.Apply(lattice.rowStep),
                           lattice.columns,
                           lattice.rows,
                           nullptr,
                           Linear{},
                           {}});
        outer = outer.After(Linear::Of(lattice.origin));
    }
}

uint64_t ChainCopies::Count() const {
    uint64_t count = 1;
    for (const Level& level : levels_) {
        if (level.listed != nullptr) {
            count *= level.listed->Count();
            continue;
        }
        // One empty level leaves the whole chain without copies; otherwise the counts multiply, so
        // a 3 by 2 array inside a list of 5 gives 30.
        if (level.columns <= 0 || level.rows <= 0) return 0;
        count *= static_cast<uint64_t>(level.columns) * static_cast<uint64_t>(level.rows);
    }
    return count;
}

// Moves one level's cursor to its next copy and returns false once the level is used up. Columns
// run fastest, then rows; a list uses column as its index.
bool ChainCopies::Advance(const Level& level, Cursor& cursor) {
    if (level.listed != nullptr) {
        const auto next = static_cast<size_t>(++cursor.column);
        if (next >= level.listed->Count()) return false;
        // Records linked to each other are followed directly; without a current record the offsets
        // are looked up by index.
        if (cursor.record != nullptr) cursor.record = cursor.record->Next;
        const SRefRecord& listed =
            cursor.record != nullptr ? *cursor.record : *level.listed->offsets[next];
        const std::array<double, 2> mapped = level.map.Apply(PositionOf(listed));
        // The start already includes the first listed offset, so only the difference is added:
        // with offsets 10 and 25 under an identity map, the second copy lies 15 from the start.
        cursor.at = {cursor.rowStart[0] + (mapped[0] - level.mappedFirst[0]),
                     cursor.rowStart[1] + (mapped[1] - level.mappedFirst[1])};
        return true;
    }
    if (++cursor.column < level.columns) {
        cursor.at = {cursor.at[0] + level.columnStep[0], cursor.at[1] + level.columnStep[1]};
        return true;
    }
    cursor.column = 0;
    if (++cursor.row < level.rows) {
        // Each row starts from the previous row's start, not from its last column, so the column
        // steps need no undoing.
        cursor.rowStart = {cursor.rowStart[0] + level.rowStep[0],
                           cursor.rowStart[1] + level.rowStep[1]};
        cursor.at = cursor.rowStart;
        return true;
    }
    return false;
}

// Layout height becomes the glTF y axis, so the turn is a quaternion about y, stored as x, y, z, w
// from the half angle. The height scale stays 1, so magnifying a copy does not make its layers
// thicker, and a reflection negates the scale on z, the axis that carries layout y.
NodeTransform ToNodeTransform(const Placement& placement) {
    double s = 0.0;
    double c = 1.0;
    SinCos(placement.angle / 2.0, s, c);
    const auto mag = static_cast<float>(placement.mag);
    return {ToGltfAxes(placement.x, placement.y, 0.0),
            {0.0f, static_cast<float>(s), 0.0f, static_cast<float>(c)},
            {mag, 1.0f, placement.reflected ? -mag : mag}};
}
