// Move generation.  Lists are written into the position's move buffer from
// the start the caller passes; each generator sets ply[p].lastMove and
// ply[p+1].firstMove to one past its last move.
#pragma once

#include <cstdint>

#include "board/position.h"

// Ordering keys of the evasion generator (all above every capture key).
inline constexpr uint8_t evasionKingStep = 202;
inline constexpr uint8_t evasionPawnBlock = 210;
inline constexpr uint8_t evasionPawnCapture = 250;
inline constexpr uint8_t enPassantKey = 14;
inline constexpr uint8_t evasionStage = 99;
// Key of a queen promotion by a push in the quiescence search: after every capture.
inline constexpr uint8_t quiescencePushPromotionKey = 1;

// Complement of the side to move's pinned pieces.
uint64_t calcNotPinned(const positionStruct* pos);

// Pin mask, then the pseudo-legal captures with ordering keys, or the legal
// evasions (pickStage 99) when the side to move is in check.
void generateMovesCaptures(uint8_t p, moveStruct* list, positionStruct* pos);
// Legal check evasions; needs ply[p].notPinned.
void generateMovesEvade(uint8_t p, moveStruct* list, positionStruct* pos);
// Pseudo-legal quiet moves with castling; needs ply[p].notPinned and a side to
// move not in check.
void generateMovesQuiets(uint8_t p, moveStruct* list, positionStruct* pos);
// The legal moves of ply 0; sets ply[0].inCheck.
void generateMovesLegal(moveStruct* list, positionStruct* pos);

// The quiescence search's moves near the horizon: pseudo-legal captures
// (promotions only to a queen), en passant and queen push-promotions, with
// capture keys.  Needs ply[p].notPinned; the side to move is not in check.
void generateMovesQuiescence(uint8_t p, moveStruct* list, positionStruct* pos);
// Deeper down only recaptures: the captures onto the square the last move
// (ply[p-1].currentMove) went to, with every knight (pins are left to the
// legality test).
void generateMovesRecaptures(uint8_t p, moveStruct* list, positionStruct* pos);
