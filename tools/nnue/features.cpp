#include "tools/nnue/features.h"

// Temporary local reading of the feature index; replaced by the engine's.
namespace {
constexpr int16_t regionOfKing[64] = {
    0,  1,  2,  3,  3,  2,  1,  0,  4,  5,  6,  7,  7,  6,  5,  4,  8,  9,  10, 11, 11, 10,
    9,  8,  8,  9,  10, 11, 11, 10, 9,  8,  12, 12, 13, 13, 13, 13, 12, 12, 12, 12, 13, 13,
    13, 13, 12, 12, 14, 14, 15, 15, 15, 15, 14, 14, 14, 14, 15, 15, 15, 15, 14, 14};
}

int viewFeatureIndex(int view, int piece, int square, int kingSq) {
    const int kv = view == white ? kingSq : kingSq ^ 56;
    int o = view == white ? 0 : 56;
    if (kv & 4) o ^= 7;
    const int plane = 2 * (typeOf(piece) - 1) + (colourOf(piece) != view);
    return regionOfKing[kv] * 768 + plane * 64 + (square ^ o);
}

void collectFeatures(const recordBoard& board, sampleFeatures* out) {
    const int stm = board.sideToMove;
    out->count = board.count;
    for (int k = 0; k < board.count; ++k) {
        for (int v = 0; v < 2; ++v) {
            const int view = v == 0 ? stm : stm ^ 1;
            out->index[v][k] = static_cast<uint16_t>(viewFeatureIndex(view, board.piece[k], board.square[k],
                                                                       board.kingSquare[view]));
        }
    }
}
