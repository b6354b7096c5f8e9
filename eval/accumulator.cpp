/*
 * Keeps each ply's first-layer sums current by reusing, patching or rebuilding them.
 * prepareAccumulators asks findAccumulatorBase for the nearest valid ancestor. It then either
 * rebuilds both views from the whole board through collectActiveFeatures, or patches the
 * ancestor's sums with the rows from collectFeatureChanges. Both routes end in applyFeatureRows.
 * The dirtyPieces lists and the computed flags are the state shared with the evaluation, which
 * sets the flag afterwards.
 */
#include "eval/accumulator.h"

#include <cassert>

#include "board/bitboard.h"
#include "eval/features.h"
#include "eval/net.h"

namespace {

// The square of the view's own king, flipped for black; it fixes the king region and the mirroring
// of every row of that view.
inline int ownKingView(const positionStruct* pos, int view) {
    return kingViewSquare(view, lowestSquare(pos->pieceBB[kingCode + view]));
}

inline bool isKing(int piece) { return piece == kingCode || piece == kingCode + black; }

}  // namespace

int findAccumulatorBase(const positionStruct* pos, int ply) {
    if (pos->accumulator[ply].computed) return ply;
    // Example: with 32 pieces and quiet moves of one change each, every ply costs 2, so a valid
    // ancestor up to 15 plies back is used; the 16th ply walked brings the budget to 0 and forces
    // a refresh.
    int budget = popCount(pos->pieceBB[white] | pos->pieceBB[black]);
    for (int p = ply; p > 0;) {
        const dirtyPieceStruct& changes = pos->dirtyPieces[p];
        // A king move changes the region or mirroring of its own view, so no row of the older sums
        // can be kept.
        if (isKing(changes.piece[0])) return noAccumulatorBase;
        budget -= changes.count + 1;
        if (budget <= 0) return noAccumulatorBase;
        --p;
        // Reaching ply 0 with its flag clear, as after a network load, ends in a refresh.
        if (pos->accumulator[p].computed) return p;
    }
    return noAccumulatorBase;
}

void collectActiveFeatures(const positionStruct* pos, int view, featureListStruct& active) {
    const int kv = ownKingView(pos, view);
    int n = 0;
    for (bitboard pieces = pos->pieceBB[white] | pos->pieceBB[black]; pieces;) {
        const int square = popLowest(pieces);
        // Kings are included, so 32 pieces give 32 rows.
        active.index[n++] = static_cast<uint16_t>(featureIndex(view, pos->board[square], square, kv));
    }
    active.count = n;
}

void collectFeatureChanges(const positionStruct* pos, int ply, int base, int view, featureListStruct& removed,
                           featureListStruct& added) {
    const int kv = ownKingView(pos, view);
    int nRemoved = 0, nAdded = 0;
    // The current king square serves for every ply in between, because no king moved since base.
    for (int p = base + 1; p <= ply; ++p) {
        const dirtyPieceStruct& changes = pos->dirtyPieces[p];
        for (int k = 0; k < changes.count; ++k) {
            const int piece = changes.piece[k];
            // A change with no from square adds a piece, one with no to square takes one away, and
            // an ordinary move does both.
            if (changes.from[k] != noSquare)
                removed.index[nRemoved++] = static_cast<uint16_t>(featureIndex(view, piece, changes.from[k], kv));
            if (changes.to[k] != noSquare)
                added.index[nAdded++] = static_cast<uint16_t>(featureIndex(view, piece, changes.to[k], kv));
        }
    }
    assert(nRemoved <= maxFeatureRows && nAdded <= maxFeatureRows);
    removed.count = nRemoved;
    added.count = nAdded;
}

void refreshAccumulator(positionStruct* pos, int ply, int view) {
    featureListStruct active;
    collectActiveFeatures(pos, view, active);
    // A refresh starts from the biases and only adds rows.
    applyFeatureRows(pos->accumulator[ply].values[view], inBias, nullptr, 0, active.index, active.count);
}

void updateAccumulator(positionStruct* pos, int ply, int base, int view) {
    featureListStruct removed, added;
    collectFeatureChanges(pos, ply, base, view, removed, added);
    applyFeatureRows(pos->accumulator[ply].values[view], pos->accumulator[base].values[view], removed.index,
                     removed.count, added.index, added.count);
}

void prepareAccumulators(positionStruct* pos, int ply) {
    const int base = findAccumulatorBase(pos, ply);
    if (base == ply) return;
    if (base == noAccumulatorBase) {
        refreshAccumulator(pos, ply, white);
        refreshAccumulator(pos, ply, black);
    } else {
        updateAccumulator(pos, ply, base, white);
        updateAccumulator(pos, ply, base, black);
    }
}
