// The search benchmark's positions and its search of one of them, shared by
// the benchmark program and the test that guards the search's signature.
// Every position is searched the way a GUI's "go depth D" searches it after
// ucinewgame: a fresh table, fresh histories.
#pragma once

#include <cstdint>
#include <string>

#include "engine/uci.h"
#include "search/search.h"
#include "search/workForce.h"

// A benchmark position and the castling rule its FEN is read under; true makes the HFhf-style
// castling fields of the Chess960 entries read as Chess960.
struct benchPosition {
    const char* fen;
    bool chess960;
};

// 40 positions in four groups: 10 openings, 15 middlegames, 10 endgames and 5 Chess960. The
// benchmark searches them in this order and adds up their node counts into the signature, so
// adding, removing or editing an entry changes that total.
inline constexpr benchPosition benchPositions[] = {
    // Openings.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4", false},
    {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", false},
    {"rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4", false},
    {"rnbqk2r/ppppppbp/5np1/8/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4", false},
    {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2P2N2/PP1P1PPP/RNBQK2R w KQkq - 4 5", false},
    {"rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6", false},
    {"rnbqkbnr/pp2pppp/3p4/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3", false},
    {"rn1qkbnr/pp2pppp/2p5/5b2/3PN3/8/PPP2PPP/R1BQKBNR w KQkq - 1 5", false},
    {"r1bqkbnr/pp1ppppp/2n5/2p5/4P3/2N5/PPPP1PPP/R1BQKBNR w KQkq - 2 3", false},
    // Middlegames.
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"r1bq1rk1/pp2bppp/2n2n2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w - - 2 10", false},
    {"r2q1rk1/pp1bbppp/2n1pn2/3p4/2PP4/P1N1PN2/1P1B1PPP/R2QKB1R w KQ - 3 10", false},
    {"2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 4 12", false},
    {"r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 12", false},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
    {"r2qr1k1/1b1nbppp/p2p1n2/1pp1p3/4P3/2PP1NN1/PPB2PPP/R1BQR1K1 w - - 0 13", false},
    {"rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP2BPPP/R1BQK2R b KQ - 3 6", false},
    {"r1bqr1k1/pp1n1pbp/2pp1np1/4p3/2PPP3/2N1BP2/PP1QN1PP/R3KB1R w KQ - 0 9", false},
    {"3r1rk1/p4ppp/1qb1pn2/2p5/2P5/1P2PN2/P2Q1PPP/2RR2K1 w - - 2 19", false},
    {"r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 0 18", false},
    {"4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19", false},
    {"r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15", false},
    {"r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13", false},
    {"r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", false},
    // Endgames.
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"8/8/4k3/8/2p5/8/B2K4/8 w - - 0 1", false},
    {"6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1", false},
    {"3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1", false},
    {"2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1", false},
    {"8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1", false},
    {"7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1", false},
    {"8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1", false},
    {"8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124", false},
    {"4k3/3q1r2/1N2r1b1/3ppN2/2nPP3/1B1R2n1/2R1Q3/3K4 w - - 5 1", false},
    // Chess960.
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
    {"bqnnrbkr/pppppppp/8/8/8/8/PPPPPPPP/BQNNRBKR w KQkq - 0 1", true},
    {"qbbnnrkr/pppppppp/8/8/8/8/PPPPPPPP/QBBNNRKR w KQkq - 0 1", true},
    {"nrbkqbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w KQkq - 0 1", true},
};

// Searches one benchmark position to `depth` with the pool as it is and
// returns the nodes of all its threads.  The engine's lines go to standard
// output.
inline uint64_t benchSearch(const benchPosition& position, int depth) {
    // Set on every call, before the position is given, so that its castling field is read under
    // this entry's rule. Otherwise a false entry that follows a Chess960 one would still be read
    // as Chess960.
    executeCommand(std::string("setoption name UCI_Chess960 value ") + (position.chess960 ? "true" : "false"));
    // Clears the table and histories so that each position's count does not depend on the
    // positions searched before it or on their order.
    executeCommand("ucinewgame");
    executeCommand(std::string("position fen ") + position.fen);
    executeCommand("go depth " + std::to_string(depth));
    // The counters are read only after worker 0 is idle. Reading them earlier could catch a search
    // still in progress and give a partial count.
    waitUntilIdle(theWorkForce.workers[0].get());
    uint64_t nodes = 0;
    // Each worker adds its main nodes and its quiescence nodes. For example, two workers with
    // 1000+300 and 900+200 return 2400.
    for (const auto& w : theWorkForce.workers) nodes += readCounter(w->pos->nodes) + readCounter(w->pos->qNodes);
    return nodes;
}
