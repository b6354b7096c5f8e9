// Upkeep of the first-layer sums (accumulators) of a position's ply stack.
//
// An accumulator is filled only when the evaluation at its ply needs the
// network.  It is then derived from the nearest ancestor ply whose sums are
// valid, by taking away the rows of the features that the moves in between
// removed and adding those they created (the change lists that makeMove
// writes), or recomputed from the whole board when no such ancestor is near.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "eval/netKernels.h"

// A list of first-layer rows.  Neither a refresh nor an update ever needs more
// rows than there are squares on the board.
struct featureListStruct {
    int count = 0;
    uint16_t index[maxFeatureRows];
};

inline constexpr int noAccumulatorBase = -1;

// The ply whose sums the accumulators of `ply` are built from: `ply` itself
// when they are valid, else the nearest valid ancestor within the budget, else
// noAccumulatorBase (a refresh is due).  The budget starts at the number of
// pieces on the board; every ply walked over costs its changes plus one, and a
// king move (castling included) into a walked ply ends the walk.
int findAccumulatorBase(const positionStruct* pos, int ply);

// The rows of every piece on the board for one view.
void collectActiveFeatures(const positionStruct* pos, int view, featureListStruct& active);

// The rows that the moves into plies base+1 .. ply took away and created, for
// one view.  No king may have moved in between.
void collectFeatureChanges(const positionStruct* pos, int ply, int base, int view, featureListStruct& removed,
                           featureListStruct& added);

// Recomputes one view of the accumulator of `ply` from the board.
void refreshAccumulator(positionStruct* pos, int ply, int view);

// One view of the accumulator of `ply` from that of `base` and the change
// lists in between.
void updateAccumulator(positionStruct* pos, int ply, int base, int view);

// Leaves both views of the accumulator of `ply` valid (reused, updated or
// refreshed); the caller marks it computed.
void prepareAccumulators(positionStruct* pos, int ply);
