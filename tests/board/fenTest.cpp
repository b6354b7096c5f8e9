// FEN set-up: well-formed input behaves exactly as documented; malformed input
// is refused with a reason and never touches the record.
#include <gtest/gtest.h>

#include "boardTestUtil.h"
#include "board/classicTables.h"
#include "board/hash.h"
#include "board/makeMove.h"
#include "board/parse.h"

// A FEN holding only the placement and the side to move sets no castling rights, no en-passant
// square and a zero fifty-move counter, and starts a one-entry history holding the position's own
// key.
TEST(Fen, DefaultsForMissingFields) {
    positionHolderStruct pos("8/8/8/8/8/8/8/K6k w");
    EXPECT_EQ(pos->ply[0].castlingRights, 0);
    EXPECT_EQ(pos->ply[0].epSquare, 0);
    EXPECT_EQ(pos->fiftyMoveCounter, 0);
    EXPECT_EQ(pos->historyIndex, 1);
    EXPECT_EQ(pos->keyHistory[0], pos->hashKey);
}

// The expected index is one plus the half-moves before the position: 2 * (move - 1), plus one when
// black moves. For example, move 40 with black to move gives 78 + 1 + 1 = 80. A move number of 0
// or below gives 1. Large numbers stop at 513, which is where 300 and the overflowing number both
// end up.
TEST(Fen, KeyHistoryFromTheMoveNumber) {
    struct historyCase { const char* fen; int index; };
    const historyCase cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 40", 80},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 300", 513},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 -7", 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 99999999999999999999", 513},
    };
    for (const historyCase& c : cases) {
        SCOPED_TRACE(c.fen);
        positionHolderStruct pos(c.fen);
        EXPECT_EQ(pos->historyIndex, c.index);
        // Every slot before the position's own stays zero, because no earlier keys are known from
        // a FEN.
        for (int i = 0; i < c.index - 1; ++i) ASSERT_EQ(pos->keyHistory[i], 0u);
        EXPECT_EQ(pos->keyHistory[c.index - 1], pos->hashKey);
    }
}

// The start key is the XOR of the all-rights castling code (index 15, rights bits 1|2|4|8) and one
// code for each occupied square; black to move XORs in one more code.
TEST(Fen, KeysAndSums) {
    positionHolderStruct start{std::string(fenStartPos)};
    uint64_t key = hashCodeCastling[15];
    for (int s = 0; s < 64; ++s)
        if (start->board[s]) key ^= hashCodePiece[start->board[s]][s];
    EXPECT_EQ(start->hashKey, key);
    positionHolderStruct blackToMove("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(blackToMove->hashKey, key ^ hashCodeBlackToMove);
    // The start position is symmetric, so both sides must get the same material and square-table
    // sums.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(mgScore(start->material[side]), 3997);
        EXPECT_EQ(egScore(start->material[side]), 4038);
        EXPECT_EQ(mgScore(start->pstScore[side]), -266);
        EXPECT_EQ(egScore(start->pstScore[side]), -196);
    }
    EXPECT_EQ(start->gamePhase, 24);
    // En passant e3 and "-" give different keys even without a capturer.
    positionHolderStruct ep("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    positionHolderStruct noEp("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    // The stored square is the pawn that double-stepped (e4, 4 + 8*3 = 28), not the FEN's target
    // square e3 (20).
    EXPECT_EQ(ep->ply[0].epSquare, 28);
    EXPECT_NE(ep->hashKey, noEp->hashKey);
    // The en-passant key part is chosen by file, and e is file 4.
    EXPECT_EQ(ep->hashKey, noEp->hashKey ^ hashCodeEnpassant[4]);
    // In check is set from the position.
    positionHolderStruct check("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1");
    EXPECT_EQ(check->ply[0].inCheck, 1);
    EXPECT_EQ(start->ply[0].inCheck, 0);
}

TEST(Fen, CastlingLetters) {
    struct castlingCase {
        const char* fen;
        bool chess960;
        uint8_t rights;
        // Rook square per slot: 0 white king side, 1 black king side, 2 white queen side, 3 black
        // queen side, matching rights bits 1, 2, 4 and 8. Square 0 is a1, 7 is h1, 56 is a8 and 63
        // is h8.
        int8_t rooks[4];
    };
    const castlingCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, 15, {7, 63, 0, 56}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", true, 15, {7, 63, 0, 56}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, 15, {7, 63, 0, 56}},
        // KQ in Chess960 take the outermost back-rank rooks; d4 is not on the back rank.
        {"4k3/8/8/8/3R4/8/8/1R2K1R1 w KQ - 0 1", true, 1 | 4, {6, 65, 1, 65}},
        // Shredder letters: B with the king on d1 is queen side, F king side.
        {"4k3/8/8/8/8/8/8/1R1K1R2 w BF - 0 1", true, 1 | 4, {5, 65, 1, 65}},
        {"1r1k1r2/8/8/8/8/8/8/4K3 w fb - 0 1", true, 2 | 8, {65, 61, 65, 57}},
        // Rights whose rook or king is missing are dropped.
        {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", false, 1 | 8, {7, 63, 0, 56}},
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", false, 1 | 2 | 4 | 8, {7, 63, 0, 56}},
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq - 0 1", false, 2 | 8, {7, 63, 0, 56}},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", true, 0, {65, 65, 65, 65}},
        // A Shredder letter naming a file without a rook.
        {"4k3/8/8/8/8/8/8/R3K3 w C - 0 1", true, 0, {65, 65, 2, 65}},
        {"4k3/8/8/8/8/8/8/R3K3 w -x!Q - 0 1", false, 4, {7, 63, 0, 56}},
    };
    for (const castlingCase& c : cases) {
        SCOPED_TRACE(c.fen);
        // The flag is restored at the end of each pass, so a Chess960 case never leaks into the
        // next.
        chess960Scope scope(c.chess960);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        EXPECT_EQ(pos->ply[0].castlingRights, c.rights);
        // Only the slots whose right survived are compared, so the entries for dropped rights are
        // never checked.
        for (int i = 0; i < 4; ++i)
            if (c.rights & (1 << i)) {
                EXPECT_EQ(pos->castleRookSquare[i], c.rooks[i]) << "slot " << i;
            }
    }
}

TEST(Fen, EnPassantFieldIsKeptOnlyWhenItNamesADoubleStep) {
    struct epCase { const char* fen; int epSquare; };
    const epCase cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", 35},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", 27},
        {"4k3/8/8/8/8/8/8/4K3 w - a1 0 1", 0},     // would index outside the tables
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 2", 0},  // wrong rank for white to move
        {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 2", 0},   // no pawn that double-stepped
        {"4k3/3n4/8/3pP3/8/8/8/4K3 w - d6 0 2", 0},  // origin square occupied
        {"4k3/8/8/3pP3/8/8/8/4K3 w - z9 0 2", 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d 0 2", 0},
    };
    for (const epCase& c : cases) {
        SCOPED_TRACE(c.fen);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        EXPECT_EQ(pos->ply[0].epSquare, c.epSquare);
        // Recomputing the key from scratch must agree, so a field dropped as invalid leaves no
        // en-passant term in the key.
        EXPECT_EQ(pos->hashKey, calcHashKey(0, pos.get()));
    }
}

TEST(Fen, MalformedInputIsRefusedAndLeavesThePosition) {
    const char* const bad[] = {
        "",
        " ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR  w KQkq - 0 1",  // empty side field
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",           // seven ranks
        "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine ranks
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppp0ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",  // no black king
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w KQkq - 0 1",  // two white kings
        "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",                            // pawn on the first rank
        "p3k3/8/8/8/8/8/8/4K3 w - - 0 1",                            // pawn on the last rank
        "4k3/8/8/8/8/8/8/4K2R w - - 0 1x",                           // fine: counters read leniently
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",                           // black (not to move) in check
        "QQQQkQQQ/QQQQQQQQ/8/8/8/8/8/4K3 w - - 0 1",                 // 16 queens: too many pieces
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",
        "////////// w",
        "8/8/8/8/8/8/8/8 w - - 0 1",
    };
    // The record is set to a busy position first, so any partial write by a refused FEN would
    // change its key.
    positionHolderStruct pos("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const uint64_t key = pos->hashKey;
    for (const char* fen : bad) {
        SCOPED_TRACE(fen);
        // The trailing-junk case is accepted, so it goes to a fresh holder and the guarded record
        // stays untouched.
        if (std::string(fen) == "4k3/8/8/8/8/8/8/4K2R w - - 0 1x") {
            positionHolderStruct lenient;
            EXPECT_TRUE(lenient.set(fen));
            continue;
        }
        std::string error;
        // Each refusal must return false and fill in a non-empty reason.
        EXPECT_FALSE(setPosition(fen, pos.get(), &error));
        EXPECT_FALSE(error.empty());
        // The key must both equal the saved one and match a full recompute, which shows the board
        // and the key were left as they were.
        EXPECT_EQ(pos->hashKey, key);
        EXPECT_EQ(pos->hashKey, calcHashKey(0, pos.get()));
    }
    // A very long text is read in one pass and refused.
    EXPECT_FALSE(setPosition(std::string(1 << 20, '1') + " w", pos.get()));
    EXPECT_FALSE(setPosition(std::string(1 << 20, ' '), pos.get()));
    EXPECT_EQ(pos->hashKey, key);
}

TEST(Fen, RandomTextNeverBreaksTheRecord) {
    splitMix rng(3);
    const std::string alphabet = "pnbrqkPNBRQK12345678/ wb-KQkqAHah0123456789e";
    positionHolderStruct pos{std::string(fenStartPos)};
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string fen;
        // Odd passes overwrite rng.below(4) + 1 random characters of the start FEN; a spot may be
        // hit twice. Even passes build a text of rng.below(80) random alphabet characters.
        if (i % 2) {
            fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
            for (int k = rng.below(4); k >= 0; --k) fen[rng.below(static_cast<int>(fen.size()))] = alphabet[rng.below(static_cast<int>(alphabet.size()))];
        } else {
            for (int k = rng.below(80); k > 0; --k) fen += alphabet[rng.below(static_cast<int>(alphabet.size()))];
        }
        // Every third text is read with Chess960 on, so both castling readers get random input.
        chess960Scope scope(i % 3 == 0);
        if (setPosition(fen, pos.get())) {
            ++accepted;
            // Any accepted text must give exactly one king per side and a key equal to a full
            // recompute.
            ASSERT_EQ(popCount(pos->pieceBB[kingCode]), 1);
            ASSERT_EQ(popCount(pos->pieceBB[kingCode + 1]), 1);
            ASSERT_EQ(pos->hashKey, calcHashKey(0, pos.get()));
            for (int r = 0; r < 4; ++r)
                if (pos->ply[0].castlingRights & (1 << r)) {
                    // Odd slots are black's, so r & 1 picks the rook colour that each kept right's
                    // square must hold.
                    ASSERT_EQ(pos->board[pos->castleRookSquare[r]], rookCode + (r & 1));
                }
        }
    }
    // More than 100 acceptances ensure that the checks above actually ran.
    EXPECT_GT(accepted, 100);
}

TEST(Fen, WrittenTextReadsBackAsTheSamePosition) {
    struct writeCase {
        const char* fen;
        bool chess960;
        const char* moves;    // played from the FEN, in UCI text (king steps for castling)
        const char* written;  // positionToFen afterwards; nullptr: the FEN itself
    };
    const writeCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 40", false, "", nullptr},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", false, "", nullptr},
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1", true, "", nullptr},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQkq - 0 1", true, "", "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAgb - 0 1"},
        {"8/8/8/8/8/8/8/K6k w", false, "", "8/8/8/8/8/8/8/K6k w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 300", false, "", "4k3/8/8/8/8/8/8/4K3 w - - 0 257"},  // history stops at 512
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "e2e4",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "g1f3 g8f6 h1g1",
         "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKBR1 b Qkq - 3 2"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
    };
    for (const writeCase& c : cases) {
        SCOPED_TRACE(c.fen + std::string(" ") + c.moves);
        chess960Scope scope(c.chess960);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        uint8_t p = 0;
        for (const std::string& word : splitAt(c.moves, ' ')) {
            if (word.empty()) continue;
            // A UCI square is its file plus 8 times its rank, so e2 gives 4 + 8*1 = 12. Characters
            // after the fourth, such as a promotion letter, are not read.
            const int from = (word[0] - 'a') + 8 * (word[1] - '1'), to = (word[2] - 'a') + 8 * (word[3] - '1');
            bool played = false;
            // The first legal move with the same from and to squares is played at the current ply,
            // and the ply then advances. A word that matches nothing fails the case.
            for (const moveStruct& m : legalMovesAt(p, pos.get()))
                if (m.from == from && m.to == to) {
                    makeMove(m, p++, pos.get());
                    played = true;
                    break;
                }
            ASSERT_TRUE(played) << word;
        }
        // The ply is passed so that the written counters and rights come from the position reached
        // after the moves. For example, history capped at 513 entries gives move 2 * 256 + 1, that
        // is move 257, for the FEN at move 300.
        const std::string written = positionToFen(pos.get(), p);
        EXPECT_EQ(written, c.written ? c.written : c.fen);
        // And it reads back as the same position.
        positionHolderStruct again;
        ASSERT_TRUE(again.set(written)) << again.lastError;
        // Reading the written text back must give the same key and the same history length, which
        // also checks the capped move number.
        EXPECT_EQ(again->hashKey, pos->hashKey);
        EXPECT_EQ(again->historyIndex, pos->historyIndex);
    }
}
