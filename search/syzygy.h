// Syzygy endgame tablebases through the Fathom kit: win/draw/loss probes in
// the search tree and the choice of a root move by distance to zeroing.
#pragma once

#include <cstdint>
#include <string>

#include "board/position.h"

// Loads the tables of the ':'-separated directory list and returns the
// largest piece count found, 0 for none.  Empty parts of the list are
// dropped ("" and "<empty>" mean no tables).  The count is the engine's own
// record: the kit keeps an old count after an empty path.
int initTablebases(const std::string& path);

// The directory list as handed to the kit: without empty parts, "" for none.
std::string usableTablebasePath(const std::string& path);

// The largest piece count of the loaded tables, 0 when none are loaded.
int tablebaseLargest();

// A position as the kit sees it.
struct tablebasePositionStruct {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned fifty;
    unsigned ep;  // the square behind a pawn that has just double-stepped, 0 for none
    bool whiteToMove;
};

// The two kit calls the engine makes (replaceable in tests, which need
// answers no real table gives).  The answers are the kit's: 0..4 from loss
// to win or its failure value for the first, its root result word for the
// second.
struct tablebaseKitStruct {
    unsigned (*probeWdl)(const tablebasePositionStruct& position);
    unsigned (*probeRoot)(const tablebasePositionStruct& position);
};
extern tablebaseKitStruct tablebaseKit;

inline constexpr int wdlFailed = -3;
// The win/draw/loss value of the position at ply p from the side to move's
// view: -2 loss, -1 loss spoilt by the fifty-move rule, 0 draw, 1 win spoilt
// by the fifty-move rule, 2 win; wdlFailed when the kit has no answer.  The
// fifty-move counter is taken as 0 and castling as impossible.
int probeWdl(int p, const positionStruct* pos);

// The tablebase step of a node at ply p > 0 with its depth and window: right
// after a capture or pawn move, without castling rights and with few enough
// pieces, a decisive or drawn answer ends the node (stored in the table).
// True with the node's score when it does.
bool probeTablebasesInTree(uint8_t p, int depth, int alpha, int beta, bool ttPv, positionStruct* pos,
                           int16_t* score);

// The kit's root move for the position at ply 0 (no castling rights, few
// enough pieces), checked against the position and announced with its info
// line; EMPTYMOVE when there is none or it does not fit.
moveStruct syzygyProbeDTZ(positionStruct* pos);
