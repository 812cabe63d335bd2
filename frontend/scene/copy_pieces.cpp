#include "scene/copy_pieces.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Vector = std::array<double, 2>;

Vector Minus(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1]}; }

// Where each listed copy lands from the list's first, as the level moves
// it.
std::vector<Vector> ListedPoints(const ChainCopies::Level& level) {
    std::vector<Vector> points;
    points.reserve(level.listed->Count());
    level.listed->ForEach([&](const SRefRecord& record) {
        points.push_back(Minus(level.map.Apply(PositionOf(record)), level.mappedFirst));
    });
    return points;
}

struct Box {
    Vector low{};
    Vector high{};
    void Include(const Vector& v) {
        for (size_t axis = 0; axis < 2; ++axis) {
            low[axis] = std::min(low[axis], v[axis]);
            high[axis] = std::max(high[axis], v[axis]);
        }
    }
};

// One way the copies of a level spread: a lattice's columns or rows, or a
// list's references.
struct Spread {
    size_t level;
    bool rows;
    uint64_t count;
    Vector step{};               // a lattice's
    std::vector<Vector> points;  // a list's, from its first
    Vector extent{};             // the farthest any copy lies from the first, per axis
    Vector share{};              // how far a block of it may reach, per axis
};

std::vector<Spread> SpreadsOf(const ChainCopies& copies) {
    std::vector<Spread> spreads;
    const std::vector<ChainCopies::Level>& levels = copies.Levels();
    for (size_t index = 0; index < levels.size(); ++index) {
        const ChainCopies::Level& level = levels[index];
        if (level.listed != nullptr) {
            Spread list{index, false, level.listed->Count(), {}, ListedPoints(level), {}, {}};
            for (const Vector& point : list.points) {
                for (size_t axis = 0; axis < 2; ++axis) {
                    list.extent[axis] = std::max(list.extent[axis], std::fabs(point[axis]));
                }
            }
            spreads.push_back(std::move(list));
            continue;
        }
        for (const bool rows : {false, true}) {
            const int count = rows ? level.rows : level.columns;
            Spread lattice{index, rows, static_cast<uint64_t>(std::max(count, 0)),
                           rows ? level.rowStep : level.columnStep, {}, {}, {}};
            for (size_t axis = 0; axis < 2; ++axis) {
                lattice.extent[axis] =
                    static_cast<double>(std::max(count - 1, 0)) * std::fabs(lattice.step[axis]);
            }
            spreads.push_back(std::move(lattice));
        }
    }
    return spreads;
}

// Shares the reach of each axis among the spreads that need it: each
// takes its whole extent while that is at most an even share of what is
// left, so spreads that fit are not cut.
void ShareReach(double reach, std::vector<Spread>& spreads) {
    for (size_t axis = 0; axis < 2; ++axis) {
        std::vector<Spread*> needing;
        for (Spread& spread : spreads) {
            if (spread.extent[axis] > 0.0) needing.push_back(&spread);
        }
        std::sort(needing.begin(), needing.end(), [axis](const Spread* a, const Spread* b) {
            return a->extent[axis] < b->extent[axis];
        });
        double left = reach;
        for (size_t i = 0; i < needing.size(); ++i) {
            Spread& spread = *needing[i];
            spread.share[axis] = std::min(spread.extent[axis], left / static_cast<double>(needing.size() - i));
            left -= spread.share[axis];
        }
    }
}

// The blocks a spread is cut into: first copy and count of each.
std::vector<std::pair<uint64_t, uint64_t>> BlocksOf(const Spread& spread) {
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    if (spread.points.empty()) {
        // A lattice: blocks alike, as many copies as the step allows.
        uint64_t size = spread.count;
        for (size_t axis = 0; axis < 2; ++axis) {
            const double step = std::fabs(spread.step[axis]);
            if (step > 0.0 && spread.extent[axis] > spread.share[axis]) {
                const double fits = std::floor(spread.share[axis] / step) + 1.0;
                size = std::min(size, static_cast<uint64_t>(fits));
            }
        }
        for (uint64_t first = 0; first < spread.count; first += size) {
            blocks.push_back({first, std::min(size, spread.count - first)});
        }
        return blocks;
    }
    // A list: each block runs while its copies stay near its first.
    uint64_t first = 0;
    for (uint64_t i = 1; i <= spread.count; ++i) {
        bool near = i < spread.count;
        for (size_t axis = 0; near && axis < 2; ++axis) {
            near = std::fabs(spread.points[i][axis] - spread.points[first][axis]) <=
                   spread.share[axis];
        }
        if (near) continue;
        blocks.push_back({first, i - first});
        first = i;
    }
    return blocks;
}

// One level of a piece: the level cut to a block.
struct LevelBlock {
    CopyLevel level;
    CopyBlock block;
};

std::vector<LevelBlock> LatticeBlocks(const CopyLevel& level, const Spread& columns,
                                      const Spread& rows) {
    std::vector<LevelBlock> cut;
    for (const auto& [row, rowCount] : BlocksOf(rows)) {
        for (const auto& [column, columnCount] : BlocksOf(columns)) {
            LevelBlock piece{level, {column, row, columnCount, rowCount}};
            ArrayLattice& lattice = piece.level.lattice;
            lattice.origin = level.lattice.Copy(static_cast<int>(column), static_cast<int>(row));
            lattice.columns = static_cast<int>(columnCount);
            lattice.rows = static_cast<int>(rowCount);
            cut.push_back(piece);
        }
    }
    return cut;
}

std::vector<LevelBlock> ListBlocks(const CopyLevel& level, const Spread& references,
                                   std::deque<ListedCopies>& lists) {
    const ListedCopies& listed = *level.listed;
    std::vector<LevelBlock> cut;
    const SRefRecord* record = listed.records;
    uint64_t at = 0;
    for (const auto& [first, count] : BlocksOf(references)) {
        ListedCopies& part = lists.emplace_back();
        part.shape = listed.shape;
        if (record != nullptr) {
            for (; at < first; ++at) record = record->Next;
            part.records = record;
            part.count = count;
        } else {
            const auto begin = listed.offsets.begin() + static_cast<std::ptrdiff_t>(first);
            part.offsets.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
        }
        LevelBlock piece{level, {first, 0, count, 1}};
        piece.level.listed = &part;
        cut.push_back(piece);
    }
    return cut;
}

}  // namespace

std::array<double, 2> TranslationReach(const std::vector<const CopyLevel*>& chain,
                                       const Linear& frame) {
    // The copies of each level add to those of the others, so the box of
    // the translations is the sum of the levels' boxes.
    Vector low{};
    Vector high{};
    const ChainCopies copies(chain, frame);
    for (const ChainCopies::Level& level : copies.Levels()) {
        Box box;
        if (level.listed != nullptr) {
            for (const Vector& point : ListedPoints(level)) box.Include(point);
        } else {
            const auto along = [](const Vector& step, int count) {
                const auto times = static_cast<double>(std::max(count - 1, 0));
                return Vector{step[0] * times, step[1] * times};
            };
            const Vector columns = along(level.columnStep, level.columns);
            const Vector rows = along(level.rowStep, level.rows);
            box.Include(columns);
            box.Include(rows);
            box.Include({columns[0] + rows[0], columns[1] + rows[1]});
        }
        for (size_t axis = 0; axis < 2; ++axis) {
            low[axis] += box.low[axis];
            high[axis] += box.high[axis];
        }
    }
    return {std::max(-low[0], high[0]), std::max(-low[1], high[1])};
}

std::vector<CopyPiece> SplitCopies(const std::vector<const CopyLevel*>& chain,
                                   const Linear& frame, double reach,
                                   std::deque<ListedCopies>& lists) {
    const ChainCopies copies(chain, frame);
    if (copies.Count() == 0) return {};
    std::vector<Spread> spreads = SpreadsOf(copies);
    ShareReach(reach, spreads);
    // Each level's blocks; a lattice's two spreads come one after the other.
    std::vector<std::vector<LevelBlock>> byLevel;
    for (size_t s = 0; s < spreads.size(); ++s) {
        const CopyLevel& level = *chain[spreads[s].level];
        if (level.IsList()) {
            byLevel.push_back(ListBlocks(level, spreads[s], lists));
        } else {
            byLevel.push_back(LatticeBlocks(level, spreads[s], spreads[s + 1]));
            ++s;
        }
    }
    // Every choice of one block per level, the innermost level fastest.
    std::vector<CopyPiece> pieces;
    std::vector<size_t> choice(byLevel.size(), 0);
    for (;;) {
        CopyPiece piece;
        for (size_t level = 0; level < byLevel.size(); ++level) {
            piece.levels.push_back(byLevel[level][choice[level]].level);
            piece.blocks.push_back(byLevel[level][choice[level]].block);
        }
        pieces.push_back(std::move(piece));
        size_t level = byLevel.size();
        while (level > 0 && ++choice[level - 1] == byLevel[level - 1].size()) {
            choice[--level] = 0;
        }
        if (level == 0) return pieces;
    }
}
