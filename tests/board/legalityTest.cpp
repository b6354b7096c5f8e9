// The legality tests: the pin method against the board method on every
// generated move, the evasion generator against brute force, and the
// validation of stored moves against random and foreign move words.
#include <gtest/gtest.h>

#include <algorithm>

#include "boardTestUtil.h"
#include "board/general.h"
#include "board/makeMove.h"

namespace {

// The board method: play the move on the board, is the mover's king attacked?
bool boardSaysLegal(moveStruct m, uint8_t p, positionStruct* pos) {
    const int side = pos->sideToMove;
    makeMoveOnBoard(m, p, pos);
    const bool legal = !isSquareAttacked(kingSquare(side, pos), side ^ 1, occupancyOf(pos), pos);
    unmakeMoveOnBoard(m, p, pos);
    return legal;
}

bool contains(const std::vector<moveStruct>& list, moveStruct m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

// Visits the positions of random playouts from every start position.
template <typename visitor>
void forPlayoutPositions(uint64_t seed, int rounds, visitor visit) {
    splitMix rng(seed);
    for (int round = 0; round < rounds; ++round)
        for (const fenCase& start : playoutStarts()) {
            chess960Scope scope(start.chess960);
            positionHolderStruct pos(start.fen);
            for (uint8_t p = 0; p < 100; ++p) {
                visit(p, pos.get(), rng);
                const std::vector<moveStruct> moves = legalMovesAt(p, pos.get());
                if (moves.empty()) break;
                makeMove(moves[rng.below(static_cast<int>(moves.size()))], p, pos.get());
            }
        }
}

}  // namespace

TEST(Legality, PinMethodAgreesWithBoardMethod) {
    int checked = 0, inCheck = 0;
    forPlayoutPositions(7, 4, [&](uint8_t p, positionStruct* pos, splitMix&) {
        const std::vector<moveStruct> generated = generatedMovesAt(p, pos);
        if (pos->ply[p].inCheck) {
            ++inCheck;
            // Evasions are legal by construction and complete: compare with all
            // pseudo-legal moves that pass the board test.
            for (const moveStruct& m : generated) ASSERT_TRUE(boardSaysLegal(m, p, pos)) << moveToLA(&m, pos->sideToMove, pos);
            pos->ply[p].inCheck = 0;
            generateMovesCaptures(p, pos->ply[p].firstMove, pos);
            generateMovesQuiets(p, pos->ply[p].lastMove, pos);
            std::vector<moveStruct> all(pos->ply[p].firstMove, pos->ply[p].lastMove);
            pos->ply[p].inCheck = 1;
            size_t legal = 0;
            for (const moveStruct& m : all)
                if (!isCastling(m.type) && boardSaysLegal(m, p, pos)) {
                    ++legal;
                    ASSERT_TRUE(contains(generated, m)) << "missing evasion " << moveToLA(&m, pos->sideToMove, pos);
                }
            ASSERT_EQ(legal, generated.size());
            return;
        }
        for (const moveStruct& m : generated) {
            ASSERT_EQ(isLegalMove(m, p, pos), boardSaysLegal(m, p, pos)) << moveToLA(&m, pos->sideToMove, pos);
            ++checked;
        }
    });
    EXPECT_GT(checked, 10000);
    EXPECT_GT(inCheck, 10);
}

TEST(Legality, StoredMoveValidationAcceptsEveryLegalMove) {
    forPlayoutPositions(11, 2, [&](uint8_t p, positionStruct* pos, splitMix&) {
        for (moveStruct m : legalMovesAt(p, pos)) {
            m.aux = static_cast<uint8_t>(pos->board[m.from]);
            ASSERT_TRUE(isPseudoLegalMove(m, p, pos)) << moveToLA(&m, pos->sideToMove, pos);
            ASSERT_TRUE(isLegalStoredMove(m, p, pos)) << moveToLA(&m, pos->sideToMove, pos);
        }
    });
}

TEST(Legality, StoredMoveValidationRejectsRandomAndForeignMoves) {
    std::vector<moveStruct> foreign;  // legal moves of earlier positions, with their movers
    int accepted = 0;
    forPlayoutPositions(13, 3, [&](uint8_t p, positionStruct* pos, splitMix& rng) {
        const std::vector<moveStruct> legal = legalMovesAt(p, pos);
        auto check = [&](moveStruct m) {
            if (isPseudoLegalMove(m, p, pos) && boardSaysLegal(m, p, pos)) {
                ++accepted;
                ASSERT_TRUE(contains(legal, m)) << "accepted an illegal move " << int(m.from) << "-" << int(m.to)
                                                << " type " << int(m.type);
            }
        };
        for (int i = 0; i < 300; ++i) {
            const uint32_t word = static_cast<uint32_t>(rng.next());
            moveStruct m;
            std::memcpy(&m, &word, sizeof m);
            m.from &= 63;  // squares outside the board are rejected outright; keep most words interesting
            if (i % 4) m.to &= 63;
            if (i % 2) m.aux = static_cast<uint8_t>(pos->board[m.from]);
            if (i % 3 == 0) m.type &= 15;
            ASSERT_NO_FATAL_FAILURE(check(m));
        }
        for (const moveStruct& m : foreign) ASSERT_NO_FATAL_FAILURE(check(m));
        for (int i = 0; i < 8 && !legal.empty(); ++i) {
            moveStruct m = legal[rng.below(static_cast<int>(legal.size()))];
            m.aux = static_cast<uint8_t>(pos->board[m.from]);
            if (foreign.size() < 400) foreign.push_back(m);
            else foreign[rng.below(400)] = m;
        }
    });
    EXPECT_GT(accepted, 100);
}

TEST(Legality, HandPickedCases) {
    struct legalityCase {
        const char* name;
        const char* fen;
        bool chess960;
        moveStruct move;  // aux is filled in from the board
        bool legal;
    };
    const legalityCase cases[] = {
        // King h5, pawns e5 and d5 between it and the a5 rook: en passant opens the rank.
        {"ep exposes king along the rank", "8/8/8/r2pP2K/8/8/8/4k3 w - d6 0 2", false, {36, 35, moveEnPassant, 0}, false},
        {"push next to the pinned pair", "8/8/8/r2pP2K/8/8/8/4k3 w - d6 0 2", false, {36, 44, moveNormal, 0}, true},
        // A pawn pinned on a diagonal may take its pinner and nothing else.
        {"pinned pawn takes pinner", "4k3/8/8/8/8/2b5/3P4/4K3 w - - 0 1", false, {11, 18, moveNormal, 0}, true},
        {"pinned pawn pushes", "4k3/8/8/8/8/2b5/3P4/4K3 w - - 0 1", false, {11, 19, moveNormal, 0}, false},
        // A rook pinned on a file moves along it.
        {"pinned rook along the file", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", false, {12, 28, moveNormal, 0}, true},
        {"pinned rook takes pinner", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", false, {12, 60, moveNormal, 0}, true},
        {"pinned rook leaves the file", "4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", false, {12, 8, moveNormal, 0}, false},
        // The king takes an unprotected piece but not a protected one.
        {"king takes loose piece", "4k3/8/8/8/8/8/3n4/4K3 w - - 0 1", false, {4, 11, moveNormal, 0}, true},
        {"king takes protected piece", "4k3/8/8/8/8/4p3/3n4/4K3 w - - 0 1", false, {4, 11, moveNormal, 0}, false},
        // Standard castling with g1 attacked is generated but illegal.
        {"castling into check", "4k1r1/8/8/8/8/8/8/4K2R w K - 0 1", false, {4, 6, moveCastleKing, 0}, false},
        {"castling", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", false, {4, 6, moveCastleKing, 0}, true},
        // Chess960: king b1, rook a1, queen side: king to c1, rook to d1.
        {"960 queen-side b1", "4k3/8/8/8/8/8/8/RK6 w A - 0 1", true, {1, 2, moveCastleQueen, 0}, true},
        // King c1 castles queen side without moving; once the b1 rook leaves, the a1 queen gives check.
        {"960 rook shields target", "4k3/8/8/8/8/8/8/qRK5 w B - 0 1", true, {2, 2, moveCastleQueen, 0}, false},
    };
    for (const legalityCase& c : cases) {
        SCOPED_TRACE(c.name);
        chess960Scope scope(c.chess960);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        const std::vector<moveStruct> generated = generatedMovesAt(0, pos.get());
        moveStruct m = c.move;
        m.aux = static_cast<uint8_t>(pos->board[m.from]);
        EXPECT_EQ(contains(legalMovesAt(0, pos.get()), m), c.legal);
        EXPECT_EQ(isLegalStoredMove(m, 0, pos.get()), c.legal);
        if (contains(generated, m) && !pos->ply[0].inCheck) {
            generatedMovesAt(0, pos.get());
            EXPECT_EQ(isLegalMove(m, 0, pos.get()), c.legal);
        }
    }
}

TEST(Legality, StoredMovesThatNoRuleAllows) {
    struct stored {
        const char* name;
        const char* fen;
        moveStruct move;  // aux filled from the board unless given
    };
    const stored cases[] = {
        {"pawn steps backwards", "4k3/8/8/4p3/8/8/8/4K3 b - - 0 1", {36, 44, moveNormal, 0}},
        {"white pawn captures backwards", "4k3/8/8/4P3/3p4/8/8/4K3 w - - 0 1", {36, 27, moveNormal, 0}},
        {"capture wraps round the edge", "4k3/8/p7/7P/8/8/8/4K3 w - - 0 1", {39, 40, moveNormal, 0}},
        {"promotion below the last rank", "4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", {20, 28, movePromoQueen, 0}},
        {"reaching the last rank unpromoted", "8/4P3/8/8/8/8/k7/4K3 w - - 0 1", {52, 60, moveNormal, 0}},
        {"en passant on the wrong square", "4k3/8/8/3pPp2/8/8/8/4K3 w - d6 0 1", {36, 37, moveEnPassant, 0}},
        {"double push from the third rank", "4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", {20, 36, moveDoublePush, 0}},
        {"knight with a promotion type", "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", {1, 18, movePromoQueen, 0}},
        {"castling without the rook", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", {4, 6, moveCastleKing, 0}},
        {"moving the enemy's piece", "4k3/8/8/8/8/8/8/1n2K3 w - - 0 1", {1, 18, moveNormal, 0}},
        {"empty from-square", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", {20, 28, moveNormal, 0}},
    };
    for (const stored& c : cases) {
        SCOPED_TRACE(c.name);
        positionHolderStruct pos;
        ASSERT_TRUE(pos.set(c.fen)) << pos.lastError;
        moveStruct m = c.move;
        m.aux = static_cast<uint8_t>(pos->board[m.from]);
        EXPECT_FALSE(isPseudoLegalMove(m, 0, pos.get()));
    }
    // The stored castling move is refused once its right has gone.
    positionHolderStruct pos("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    EXPECT_FALSE(isPseudoLegalMove({4, 6, moveCastleKing, kingCode}, 0, pos.get()));
}

TEST(MoveGeneration, OrderAndKeys) {
    // The start position: sixteen pawn moves (single pushes first), then the knights.
    positionHolderStruct start{std::string(fenStartPos)};
    generateMovesLegal(start->ply[0].firstMove, start.get());
    const std::vector<moveStruct> moves(start->ply[0].firstMove, start->ply[0].lastMove);
    ASSERT_EQ(moves.size(), 20u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(moves[i].type, moveNormal);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(moves[i].type, moveDoublePush);
    EXPECT_EQ(moveToLA(&moves[16], white, start.get()), "b1a3");
    EXPECT_EQ(moveToLA(&moves[19], white, start.get()), "g1h3");

    // A pawn on the seventh that can push and take: four promotions each way,
    // the captures among the captures (queen first), the pushes among the quiets.
    positionHolderStruct promo("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    promo->ply[0].inCheck = 0;
    generateMovesCaptures(0, promo->ply[0].firstMove, promo.get());
    const std::vector<moveStruct> caps(promo->ply[0].firstMove, promo->ply[0].lastMove);
    ASSERT_EQ(caps.size(), 4u);
    EXPECT_EQ(caps[0].type, movePromoQueen);
    EXPECT_EQ(caps[0].aux, 8 * 5 - 14);
    EXPECT_EQ(caps[3].type, movePromoKnight);
    generateMovesQuiets(0, promo->ply[0].lastMove, promo.get());
    EXPECT_EQ(promo->ply[0].lastMove[-1].type, moveNormal);  // a king step ends the quiets
    int pushes = 0;
    for (const moveStruct* m = promo->ply[0].firstMove + 4; m < promo->ply[0].lastMove; ++m)
        pushes += isPromotion(m->type);
    EXPECT_EQ(pushes, 4);

    // Double check: king moves only.
    positionHolderStruct dbl("4k3/8/8/8/1b6/8/4r3/R3K3 w - - 0 1");
    const std::vector<moveStruct> evasions = legalMovesAt(0, dbl.get());
    EXPECT_EQ(dbl->ply[0].pickStage, pickEvasions);
    for (const moveStruct& m : evasions) EXPECT_EQ(m.from, 4);

    // In check from a rook on the file, the king does not step away along it.
    positionHolderStruct file("4k3/8/8/4r3/8/8/4K3/8 w - - 0 1");
    const std::vector<moveStruct> away = legalMovesAt(0, file.get());
    EXPECT_EQ(away.size(), 6u);  // d1, f1, d2, f2, d3, f3
    for (const moveStruct& m : away) EXPECT_NE(m.to, 4) << "e2-e1 stays on the rook's file";
    // An en-passant capture of a checking pawn is an evasion with key 250.
    positionHolderStruct epCheck("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
    bool found = false;
    for (const moveStruct& m : legalMovesAt(0, epCheck.get()))
        if (m.type == moveEnPassant) {
            found = true;
            EXPECT_EQ(m.aux, evasionPawnCapture);
        }
    EXPECT_TRUE(found);
}
