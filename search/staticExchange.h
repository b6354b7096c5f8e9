// Static exchange: does the sequence of captures that a move starts on its
// target square win at least a given amount?  Also the map of squares the
// opponent attacks, which orders quiet moves.
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"

// Piece values of the exchange test, by piece code.
inline constexpr std::array<int16_t, 14> seeValue = {0,   0,   88,  88,  372,  372,  372,
                                                     372, 566, 566, 1184, 1184, 10000, 10000};

// True when the exchange on move.to, begun by `move`, gains at least
// `threshold` for the side to move.  En passant and castling are not played
// out: they pass exactly when the threshold is 0 or less.
bool staticExchange(moveStruct move, int threshold, const positionStruct* pos);

// The exchange test of a move already made, on the square it went to, where
// `captured` stood: the mover keeps at least an even exchange.  The piece now
// on the square (for a promotion the new piece) is what the opponent may win.
bool exchangeHoldsAfterMove(int to, int captured, const positionStruct* pos);

// The squares attacked by the side not to move (its king's squares left out).
uint64_t computeThreatMap(const positionStruct* pos);
