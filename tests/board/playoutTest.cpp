// Random playouts: after every makeMove and unmakeMove the incrementally kept
// state must equal the state computed from scratch, and unmaking must restore
// the record exactly.
#include <gtest/gtest.h>

#include "boardTestUtil.h"
#include "board/classicTables.h"
#include "board/fen.h"
#include "board/hash.h"
#include "board/makeMove.h"

namespace {

// The state makeMove keeps incrementally, recomputed from the board.
void expectConsistent(uint8_t p, positionStruct* pos) {
    // Board and bitboards agree.
    uint64_t white = 0, black = 0;
    for (int code = 2; code < 14; ++code) {
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ((pos->pieceBB[code] >> s) & 1, pos->board[s] == code ? 1u : 0u) << "code " << code << " sq " << s;
        (code & 1 ? black : white) |= pos->pieceBB[code];
    }
    ASSERT_EQ(pos->pieceBB[0], white);
    ASSERT_EQ(pos->pieceBB[1], black);
    ASSERT_EQ(pos->hashKey, calcHashKey(p, pos));
    ASSERT_EQ(pos->pawnKey, calcPawnKey(pos));
    ASSERT_EQ(pos->keyHistory[pos->historyIndex - 1], pos->hashKey);
    const int32_t material[2] = {pos->material[0], pos->material[1]};
    const int32_t pst[2] = {pos->pstScore[0], pos->pstScore[1]};
    const int16_t phase = pos->gamePhase;
    initEvaluation(pos);
    ASSERT_EQ(material[0], pos->material[0]);
    ASSERT_EQ(material[1], pos->material[1]);
    ASSERT_EQ(pst[0], pos->pstScore[0]);
    ASSERT_EQ(pst[1], pos->pstScore[1]);
    ASSERT_EQ(phase, pos->gamePhase);
}

// What unmakeMove must give back, besides the child ply's scratch fields.
struct snapshot {
    int8_t board[64];
    uint64_t pieceBB[14];
    uint64_t hashKey, pawnKey;
    int32_t material[2], pstScore[2];
    int16_t gamePhase, historyIndex, fiftyMoveCounter;
    uint8_t sideToMove;
    plyStruct parent;

    snapshot(uint8_t p, const positionStruct* pos)
        : hashKey(pos->hashKey), pawnKey(pos->pawnKey), gamePhase(pos->gamePhase), historyIndex(pos->historyIndex),
          fiftyMoveCounter(pos->fiftyMoveCounter), sideToMove(pos->sideToMove), parent(pos->ply[p]) {
        std::memcpy(board, pos->board, sizeof board);
        std::memcpy(pieceBB, pos->pieceBB, sizeof pieceBB);
        std::memcpy(material, pos->material, sizeof material);
        std::memcpy(pstScore, pos->pstScore, sizeof pstScore);
    }
    void expectEqual(uint8_t p, const positionStruct* pos) const {
        ASSERT_EQ(0, std::memcmp(board, pos->board, sizeof board));
        ASSERT_EQ(0, std::memcmp(pieceBB, pos->pieceBB, sizeof pieceBB));
        ASSERT_EQ(hashKey, pos->hashKey);
        ASSERT_EQ(pawnKey, pos->pawnKey);
        ASSERT_EQ(0, std::memcmp(material, pos->material, sizeof material));
        ASSERT_EQ(0, std::memcmp(pstScore, pos->pstScore, sizeof pstScore));
        ASSERT_EQ(gamePhase, pos->gamePhase);
        ASSERT_EQ(historyIndex, pos->historyIndex);
        ASSERT_EQ(fiftyMoveCounter, pos->fiftyMoveCounter);
        ASSERT_EQ(sideToMove, pos->sideToMove);
        ASSERT_EQ(0, std::memcmp(&parent, &pos->ply[p], sizeof parent)) << "the parent ply must not change";
    }
};

// The position written as FEN reads back as the same position.
void expectFenRoundTrip(uint8_t p, const positionStruct* pos) {
    const std::string fen = positionToFen(pos, p);
    positionHolderStruct again;
    ASSERT_TRUE(again.set(fen)) << fen << ": " << again.lastError;
    ASSERT_EQ(0, std::memcmp(again->board, pos->board, sizeof pos->board)) << fen;
    ASSERT_EQ(again->hashKey, pos->hashKey) << fen;  // side, castling and en passant included
    ASSERT_EQ(again->ply[0].castlingRights, pos->ply[p].castlingRights) << fen;
    for (int i = 0; i < 4; ++i)
        if (pos->ply[p].castlingRights & (1 << i)) {
            ASSERT_EQ(again->castleRookSquare[i], pos->castleRookSquare[i]) << fen;
        }
    ASSERT_EQ(again->ply[0].epSquare, pos->ply[p].epSquare) << fen;
    ASSERT_EQ(again->fiftyMoveCounter, pos->fiftyMoveCounter) << fen;
    ASSERT_EQ(again->historyIndex, pos->historyIndex) << fen;
}

// Which change-list entries a move must produce.
void expectChangeList(moveStruct move, int mover, int captured, const dirtyPieceStruct& changes) {
    const int expectedCount = (isCastling(move.type) ? 2 : isPromotion(move.type) ? 2 : 1) + (captured ? 1 : 0);
    ASSERT_EQ(changes.count, expectedCount);
    EXPECT_EQ(changes.piece[0], mover);
    EXPECT_EQ(changes.from[0], move.from);
    if (captured) {
        EXPECT_EQ(changes.piece[expectedCount - 1], captured);
        EXPECT_EQ(changes.to[expectedCount - 1], noSquare);
    }
    if (isPromotion(move.type)) {
        EXPECT_EQ(changes.to[0], noSquare);
        EXPECT_EQ(changes.from[1], noSquare);
        EXPECT_EQ(changes.to[1], move.to);
    }
}

}  // namespace

TEST(Playout, IncrementalStateEqualsScratchAndUnmakeRestores) {
    splitMix rng(20261212);
    int movesPlayed = 0;
    for (int round = 0; round < 6; ++round) {
        for (const fenCase& start : playoutStarts()) {
            SCOPED_TRACE(start.fen);
            chess960Scope scope(start.chess960);
            positionHolderStruct pos(start.fen);
            uint8_t p = 0;
            std::vector<moveStruct> line;
            while (p < 120) {
                std::vector<moveStruct> moves = legalMovesAt(p, pos.get());
                if (moves.empty()) break;
                // Try every move once from a few plies, to cover each kind of move.
                if (p % 16 == 0) {
                    for (const moveStruct& m : moves) {
                        const snapshot before(p, pos.get());
                        makeMove(m, p, pos.get());
                        ASSERT_NO_FATAL_FAILURE(expectConsistent(static_cast<uint8_t>(p + 1), pos.get()));
                        unmakeMove(m, p, pos.get());
                        ASSERT_NO_FATAL_FAILURE(before.expectEqual(p, pos.get()));
                    }
                    moves = legalMovesAt(p, pos.get());
                }
                const moveStruct m = moves[rng.below(static_cast<int>(moves.size()))];
                const int mover = pos->board[m.from];
                const int captured = isCastling(m.type) ? 0 : pos->board[m.to];
                const snapshot before(p, pos.get());
                makeMove(m, p, pos.get());
                ASSERT_NO_FATAL_FAILURE(expectConsistent(static_cast<uint8_t>(p + 1), pos.get()));
                ASSERT_NO_FATAL_FAILURE(expectChangeList(m, mover, captured, pos->dirtyPieces[p + 1]));
                ASSERT_NO_FATAL_FAILURE(expectFenRoundTrip(static_cast<uint8_t>(p + 1), pos.get()));
                EXPECT_FALSE(pos->accumulator[p + 1].computed);
                // Unmake and remake once to check the restore on the way.
                unmakeMove(m, p, pos.get());
                ASSERT_NO_FATAL_FAILURE(before.expectEqual(p, pos.get()));
                makeMove(m, p, pos.get());
                line.push_back(m);
                ++p;
                ++movesPlayed;
            }
            // Walk the whole line back.
            while (p > 0) {
                --p;
                unmakeMove(line[p], p, pos.get());
                ASSERT_NO_FATAL_FAILURE(expectConsistent(p, pos.get()));
            }
            positionHolderStruct fresh(start.fen);
            EXPECT_EQ(fresh->hashKey, pos->hashKey);
            EXPECT_EQ(0, std::memcmp(fresh->board, pos->board, sizeof fresh->board));
        }
    }
    EXPECT_GT(movesPlayed, 3000);
}

TEST(MakeMove, CastlingRightsFollowTheirOwnRookSquares) {
    struct rightsCase {
        const char* fen;
        bool chess960;
        moveStruct move;
        uint8_t rightsAfter;
    };
    const rightsCase cases[] = {
        // A rook capture on its start square takes away that one right of the enemy.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {0, 56, moveNormal, 0}, 1 | 2},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {7, 63, moveNormal, 0}, 4 | 8},
        // An own rook leaving clears only its side's bit; a king move clears both.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {0, 1, moveNormal, 0}, 1 | 2 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {4, 5, moveNormal, 0}, 2 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, {63, 62, moveNormal, 0}, 1 | 4 | 8},
        // Chess960: the b1 rook is the queen-side rook, the g1 rook the king-side one.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true, {1, 0, moveNormal, 0}, 1 | 2 | 8},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true, {6, 7, moveNormal, 0}, 4 | 2 | 8},
    };
    for (const rightsCase& c : cases) {
        SCOPED_TRACE(c.fen);
        chess960Scope scope(c.chess960);
        positionHolderStruct pos(c.fen);
        moveStruct move = c.move;
        move.aux = static_cast<uint8_t>(pos->board[move.from]);
        ASSERT_TRUE(isLegalStoredMove(move, 0, pos.get()));
        makeMove(move, 0, pos.get());
        EXPECT_EQ(pos->ply[1].castlingRights, c.rightsAfter);
        EXPECT_EQ(pos->hashKey, calcHashKey(1, pos.get()));
    }
}

TEST(MakeMove, Chess960CastlingOntoTheRookSquare) {
    chess960Scope scope(true);
    // King f1, rook g1: O-O leaves the king on g1 and the rook on f1.
    positionHolderStruct pos("4k3/8/8/8/8/8/8/5KR1 w G - 0 1");
    const moveStruct castle{5, 6, moveCastleKing, 0};
    makeMove(castle, 0, pos.get());
    EXPECT_EQ(pos->board[6], kingCode);
    EXPECT_EQ(pos->board[5], rookCode);
    const dirtyPieceStruct& changes = pos->dirtyPieces[1];
    ASSERT_EQ(changes.count, 2);
    EXPECT_EQ(changes.piece[0], kingCode);
    EXPECT_EQ(changes.from[0], 5);
    EXPECT_EQ(changes.to[0], 6);
    EXPECT_EQ(changes.piece[1], rookCode);
    EXPECT_EQ(changes.from[1], 6);
    EXPECT_EQ(changes.to[1], 5);
    EXPECT_EQ(pos->fiftyMoveCounter, 1) << "castling onto the own rook is no capture";
    unmakeMove(castle, 0, pos.get());
    EXPECT_EQ(pos->board[5], kingCode);
    EXPECT_EQ(pos->board[6], rookCode);
}

TEST(MakeMove, DoublePushSetsTheEnPassantKeyEvenWithoutCapturers) {
    positionHolderStruct pos{std::string(fenStartPos)};
    const moveStruct push{12, 28, moveDoublePush, 0};  // e2e4
    makeMove(push, 0, pos.get());
    EXPECT_EQ(pos->ply[1].epSquare, 28);
    EXPECT_EQ(pos->hashKey, calcHashKey(1, pos.get()));
    const moveStruct reply{62, 45, moveNormal, 0};  // g8f6
    makeMove(reply, 1, pos.get());
    EXPECT_EQ(pos->ply[2].epSquare, 0);
    EXPECT_EQ(pos->hashKey, calcHashKey(2, pos.get()));
}

// The null move changes only the side to move and the key; the child starts
// as the parent's copy without en passant.
TEST(MakeMove, NullMovePassesAndTakesBackExactly) {
    const char* fens[] = {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        positionHolderStruct pos(fen);
        pos->ply[0].currentMove = legalMovesAt(0, pos.get()).front();
        const snapshot before(0, pos.get());
        const uint64_t saved = makeNullMove(0, pos.get());
        EXPECT_EQ(saved, before.hashKey);
        EXPECT_NE(pos->sideToMove, before.sideToMove);
        EXPECT_TRUE(isEmptyMove(pos->ply[0].currentMove));
        EXPECT_EQ(pos->ply[1].epSquare, 0);
        EXPECT_EQ(pos->ply[1].castlingRights, pos->ply[0].castlingRights);
        EXPECT_EQ(pos->ply[1].captured, 0);
        EXPECT_EQ(pos->ply[1].firstMove, pos->ply[0].firstMove);
        // The key is the same position's with the other side to move and no en passant.
        EXPECT_EQ(pos->hashKey, calcHashKey(1, pos.get()));
        EXPECT_EQ(pos->historyIndex, before.historyIndex);
        EXPECT_EQ(pos->dirtyPieces[1].count, 0);
        unmakeNullMove(saved, pos.get());
        pos->ply[0].currentMove = before.parent.currentMove;
        before.expectEqual(0, pos.get());
    }
}

TEST(MakeMove, FiftyMoveCounterSaturates) {
    positionHolderStruct pos("4k3/8/8/8/8/8/8/4K2R w - - 99999 80");
    EXPECT_EQ(pos->fiftyMoveCounter, 32767);
    makeMove({7, 6, moveNormal, 0}, 0, pos.get());
    EXPECT_EQ(pos->fiftyMoveCounter, 32767);
    unmakeMove({7, 6, moveNormal, 0}, 0, pos.get());
    EXPECT_EQ(pos->fiftyMoveCounter, 32767);
}

TEST(KeyHistory, LongGamesSlideTheNewestKeysToTheFront) {
    positionHolderStruct pos{std::string(fenStartPos)};
    // Knights out and back: a long game on ply 0, as the position command plays it.
    const moveStruct shuffle[4] = {{6, 21, moveNormal, 0}, {62, 45, moveNormal, 0}, {21, 6, moveNormal, 0},
                                   {45, 62, moveNormal, 0}};
    int dropped = 0;
    for (int i = 0; i < 3000; ++i) {
        makeMove(shuffle[i % 4], 0, pos.get());
        copyPlyBlock(pos->ply[0], pos->ply[1]);
        dropped += compactKeyHistory(pos.get());
        ASSERT_LE(pos->historyIndex, keyHistorySize - keyHistoryReserve);
        ASSERT_EQ(pos->keyHistory[pos->historyIndex - 1], pos->hashKey);
    }
    EXPECT_GT(dropped, 0);
    // The position repeats every four moves: the key four plies back is the same.
    EXPECT_EQ(pos->keyHistory[pos->historyIndex - 5], pos->hashKey);
}
