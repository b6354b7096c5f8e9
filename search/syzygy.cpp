#include "search/syzygy.h"

#include <tbprobe.h>

#include <algorithm>
#include <mutex>

#include "board/bitboard.h"
#include "board/general.h"
#include "board/legality.h"
#include "search/hashTable.h"
#include "search/score.h"
#include "search/search.h"

namespace {

int largestPieces = 0;

unsigned kitProbeWdl(const tablebasePositionStruct& p) {
    return tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, p.fifty, 0, p.ep,
                        p.whiteToMove);
}

unsigned kitProbeRoot(const tablebasePositionStruct& p) {
    return tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, p.fifty, 0, p.ep,
                         p.whiteToMove, nullptr);
}

// The kit's view of the position at ply p: its en-passant square is the
// square behind the pawn that has just double-stepped.
tablebasePositionStruct kitPosition(int p, unsigned fifty, const positionStruct* pos) {
    const uint64_t* bb = pos->pieceBB;
    const int ep = pos->ply[p].epSquare;
    const bool whiteToMove = pos->sideToMove == white;
    return {bb[white],
            bb[black],
            bb[kingCode] | bb[kingCode + 1],
            bb[queenCode] | bb[queenCode + 1],
            bb[rookCode] | bb[rookCode + 1],
            bb[bishopCode] | bb[bishopCode + 1],
            bb[knightCode] | bb[knightCode + 1],
            bb[pawnCode] | bb[pawnCode + 1],
            fifty,
            ep == 0 ? 0u : static_cast<unsigned>(whiteToMove ? ep + 8 : ep - 8),
            whiteToMove};
}

// The kit's promotion code (1 queen .. 4 knight) as a move type.
constexpr uint8_t kitPromotionType[5] = {moveNormal, movePromoQueen, movePromoRook, movePromoBishop, movePromoKnight};

constexpr unsigned kitWin = 4, kitLoss = 0;


// Debian's kit is not safe when several threads probe at once: it sets up
// parts of a table lazily, as probes first need them, and threads that do so
// together crash it.  Every call into the kit therefore holds this lock.
// Probes are rare (right after captures and pawn moves, with few pieces
// left), so the threads seldom wait.
std::mutex kitMutex;

}  // namespace

tablebaseKitStruct tablebaseKit = {kitProbeWdl, kitProbeRoot};

std::string usableTablebasePath(const std::string& path) {
    if (path == "<empty>") return {};
    std::string kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!kept.empty()) kept += ':';
            kept.append(path, start, end - start);
        }
        start = end + 1;
    }
    return kept;
}

int initTablebases(const std::string& path) {
    const std::string usable = usableTablebasePath(path);
    if (usable.empty()) {
        // The kit cannot be emptied safely (freeing it breaks the next
        // initialisation), so its old tables stay mapped but are never probed.
        largestPieces = 0;
        return 0;
    }
    // Initialising again without freeing first is what the kit supports.
    tb_init(usable.c_str());
    largestPieces = static_cast<int>(TB_LARGEST);
    return largestPieces;
}

int tablebaseLargest() { return largestPieces; }

int probeWdl(int p, const positionStruct* pos) {
    const tablebasePositionStruct kitPos = kitPosition(p, 0, pos);
    unsigned result;
    {
        std::lock_guard lock(kitMutex);
        result = tablebaseKit.probeWdl(kitPos);
    }
    return result == TB_RESULT_FAILED || result > kitWin ? wdlFailed : static_cast<int>(result) - 2;
}

bool probeTablebasesInTree(uint8_t p, int depth, int alpha, int beta, bool ttPv, positionStruct* pos,
                           int16_t* score) {
    if (largestPieces == 0 || pos->fiftyMoveCounter != 0 || pos->ply[p].castlingRights != 0) return false;
    const int pieces = popCount(pos->pieceBB[white] | pos->pieceBB[black]);
    if (pieces > largestPieces || (pieces == largestPieces && depth < engine.syzygyProbeDepth)) return false;
    const int value = probeWdl(p, pos);
    if (value == wdlFailed) return false;
    bumpCounter(pos->tbHits);

    int bound;
    int result;
    if (value == 2) {
        result = mateThreshold - p;
        if (result < beta) return false;
        bound = boundLower;
    } else if (value == -2) {
        result = p - mateThreshold;
        if (result > alpha) return false;
        bound = boundUpper;
    } else {  // a draw, also a win or loss that the fifty-move rule spoils
        result = 0;
        bound = boundExact;
    }
    storeHashTable(pos->hashKey, p, result, std::min(depth + largestPieces, 127), bound, ttPv, EMPTYMOVE);
    *score = static_cast<int16_t>(result);
    return true;
}

moveStruct syzygyProbeDTZ(positionStruct* pos) {
    const unsigned fifty = static_cast<unsigned>(std::clamp<int>(pos->fiftyMoveCounter, 0, 255));
    const tablebasePositionStruct kitPos = kitPosition(0, fifty, pos);
    unsigned result;
    {
        std::lock_guard lock(kitMutex);
        result = tablebaseKit.probeRoot(kitPos);
    }
    if (result == TB_RESULT_FAILED) return EMPTYMOVE;

    moveStruct move{static_cast<uint8_t>(TB_GET_FROM(result)), static_cast<uint8_t>(TB_GET_TO(result)), moveNormal, 0};
    move.aux = static_cast<uint8_t>(pos->board[move.from]);
    if (TB_GET_EP(result)) {
        move.type = moveEnPassant;
        move.to = static_cast<uint8_t>(pos->sideToMove == white ? move.to - 8 : move.to + 8);
    } else if (typeOf(move.aux) == typeOf(pawnCode) && isDoubleStep(move.from, move.to)) {
        move.type = moveDoublePush;  // the kit does not mark a pawn's first two-square step
    } else {
        move.type = kitPromotionType[std::min(TB_GET_PROMOTES(result), 4u)];
    }
    if (moveBits(move) == 0) return EMPTYMOVE;  // mate or stalemate: no move
    if (!isLegalStoredMove(move, 0, pos)) return EMPTYMOVE;

    const unsigned outcome = TB_GET_WDL(result);
    const int distance = static_cast<int>(TB_GET_DTZ(result));
    const int score = outcome == kitWin ? mateThreshold - distance : outcome == kitLoss ? distance - mateThreshold : 0;
    printLine("info score cp " + std::to_string(score) + " depth 127 seldepth 127 nodes 1 tbhits 1 time 1 pv " +
              moveToLA(&move, pos->sideToMove, pos));
    return move;
}
