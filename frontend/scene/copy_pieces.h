#ifndef MORVANE_FRONTEND_COPY_PIECES_H
#define MORVANE_FRONTEND_COPY_PIECES_H

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/float_grid.h"
#include "layout/placement.h"

// An instanced set's translations are 32-bit floats relative to its first
// copy (see float_grid.h). A set whose copies spread too far is drawn as
// pieces, each with its own first copy, whose node's translation (a
// double) takes the offset.

// How far, on each axis, the copies of the chain lie from its first copy,
// seen through frame as their instance translations are.
std::array<double, 2> TranslationReach(const std::vector<const CopyLevel*>& chain,
                                       const Linear& frame);

// Part of one level's copies: of a lattice, columns [column, column +
// columns) of rows [row, row + rows); of a list, references [column,
// column + columns) (one row).
struct CopyBlock {
    uint64_t column;
    uint64_t row;
    uint64_t columns;
    uint64_t rows;
};

// A piece of a set: the chain's levels, each cut to a block of its own.
struct CopyPiece {
    std::vector<CopyLevel> levels;
    std::vector<CopyBlock> blocks;  // per level, outermost first
};

// The chain cut into pieces, in the order of their first copies, each of
// whose copies lies at most reach from the piece's first copy on either
// axis, seen through frame. A list cut into blocks has its blocks kept in
// lists, which must outlive the pieces.
std::vector<CopyPiece> SplitCopies(const std::vector<const CopyLevel*>& chain,
                                   const Linear& frame, double reach,
                                   std::deque<ListedCopies>& lists);

#endif
