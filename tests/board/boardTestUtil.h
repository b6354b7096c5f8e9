// Helpers shared by the board tests: pseudo-legal move lists at any ply, the
// Chess960 switch for one scope, and start positions for random playouts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/legality.h"
#include "board/move.h"
#include "board/position.h"
#include "board/positionHolder.h"
#include "board/random.h"
#include "engine/engineSettings.h"

// All pseudo-legal moves at ply p (captures then quiets, or the evasions).
inline std::vector<moveStruct> generatedMovesAt(uint8_t p, positionStruct* pos) {
    plyStruct& ply = pos->ply[p];
    const int side = pos->sideToMove;
    ply.inCheck = isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    generateMovesCaptures(p, ply.firstMove, pos);
    if (!ply.inCheck) generateMovesQuiets(p, ply.lastMove, pos);
    return {ply.firstMove, ply.lastMove};
}


// Sets the Chess960 flag for the lifetime of the object.
struct chess960Scope {
    bool saved;
    explicit chess960Scope(bool on) : saved(engine.chess960) { engine.chess960 = on; }
    ~chess960Scope() { engine.chess960 = saved; }
};

struct fenCase {
    const char* fen;
    bool chess960;
};

// Start positions for random playouts: standard, tactical and Chess960.
inline const std::vector<fenCase>& playoutStarts() {
    static const std::vector<fenCase> starts = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
        {"4k3/1P6/8/3pP3/8/8/6p1/4K3 w - d6 0 1", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", true},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1", true},
        {"4k3/8/8/8/8/8/8/R1K2R2 w FA - 0 1", true},
        {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", true},
    };
    return starts;
}
