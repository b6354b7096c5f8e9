/*
 * Turns a training record's piece list into feature indices for both views, using the engine's
 * featureIndex relative to each view's own king.
 */
#include "tools/nnue/features.h"

void collectFeatures(const recordBoard& board, sampleFeatures* out) {
    const int stm = board.sideToMove;
    out->count = board.count;
    for (int v = 0; v < 2; ++v) {
        // Slot 0 takes the side to move's view and slot 1 the other; kv comes from that view's own
        // king square.
        const int view = v == 0 ? stm : stm ^ 1;
        const int kv = kingViewSquare(view, board.kingSquare[view]);
        for (int k = 0; k < board.count; ++k)
            out->index[v][k] = static_cast<uint16_t>(featureIndex(view, board.piece[k], board.square[k], kv));
    }
}
