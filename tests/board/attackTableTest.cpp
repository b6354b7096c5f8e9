// Attack tables: magic and bit-extraction indexing against each other and
// against rays walked square by square, and the small tables' edge cases.
#include <gtest/gtest.h>

#include <memory>

#include "boardTestUtil.h"
#include "board/bitboard.h"
#include "board/moveTable.h"

namespace {

// Builds a bitboard from square names such as "d4": file letter minus 'a' plus eight times rank
// digit minus '1', so "d4" is 3 + 8 × 3 = 27; names must be a lowercase file and a digit.
uint64_t squares(std::initializer_list<const char*> names) {
    uint64_t set = 0;
    for (const char* n : names) set |= squareBit((n[0] - 'a') + 8 * (n[1] - '1'));
    return set;
}

int sq(const char* n) { return (n[0] - 'a') + 8 * (n[1] - '1'); }

// A private set of slider tables built in either indexing mode, so magic and bit-extraction
// indexing can both be checked in one run, whichever one the build uses itself; the large attack
// arrays sit on the heap.
struct sliderTables {
    attackLookupStruct rookLut[64], bishopLut[64];
    std::unique_ptr<uint64_t[]> rooks = std::make_unique<uint64_t[]>(rookAttackTableSize);
    std::unique_ptr<uint64_t[]> bishops = std::make_unique<uint64_t[]>(bishopAttackTableSize);
    explicit sliderTables(bool pext) { buildSliderTables(pext, rookLut, rooks.get(), bishopLut, bishops.get()); }
    // The pext flag must match the one the tables were built with, since the two modes fill the
    // attack array in different orders.
    uint64_t rook(int s, uint64_t occ, bool pext) const {
        return rookLut[s].attacks[pext ? extractBits(occ, rookLut[s].mask) : magicIndex(rookLut[s], occ)];
    }
    uint64_t bishop(int s, uint64_t occ, bool pext) const {
        return bishopLut[s].attacks[pext ? extractBits(occ, bishopLut[s].mask) : magicIndex(bishopLut[s], occ)];
    }
};

}  // namespace

TEST(AttackTables, MagicAndBitExtractionAgreeWithTheRays) {
    const sliderTables magic(false), pext(true);
    splitMix rng(99);
    for (int s = 0; s < 64; ++s) {
        // Every subset of the mask, and a sample of whole-board occupancies.
        for (uint64_t subset = 0;;) {
            ASSERT_EQ(magic.rook(s, subset, false), slowRookAttacks(s, subset));
            ASSERT_EQ(pext.rook(s, subset, true), slowRookAttacks(s, subset));
            // Steps to the next subset of the mask: subtracting the mask lets the carry ripple
            // through the bits outside it. For mask bits {1,3} this gives 0, 2, 8, 10 and then 0
            // again, which ends the loop after all four.
            subset = (subset - magic.rookLut[s].mask) & magic.rookLut[s].mask;
            if (!subset) break;
        }
        for (uint64_t subset = 0;;) {
            ASSERT_EQ(magic.bishop(s, subset, false), slowBishopAttacks(s, subset));
            ASSERT_EQ(pext.bishop(s, subset, true), slowBishopAttacks(s, subset));
            subset = (subset - magic.bishopLut[s].mask) & magic.bishopLut[s].mask;
            if (!subset) break;
        }
        for (int i = 0; i < 2000; ++i) {
            // ANDing two random words sets about a quarter of the squares, and the slider's own
            // square is cleared. Squares outside the mask are set too, so both indexings must
            // ignore them.
            const uint64_t occ = rng.next() & rng.next() & ~squareBit(s);
            ASSERT_EQ(magic.rook(s, occ, false), pext.rook(s, occ, true));
            ASSERT_EQ(magic.bishop(s, occ, false), pext.bishop(s, occ, true));
            // The build's own lookup gives the same sets.
            ASSERT_EQ(rookAttacks(s, occ), slowRookAttacks(s, occ));
            ASSERT_EQ(bishopAttacks(s, occ), slowBishopAttacks(s, occ));
        }
    }
}

// A mask leaves out the last square of each ray, since a blocker there changes nothing. A corner
// rook therefore has 12 squares, and a central one 10.
TEST(AttackTables, MaskSizesAndSlices) {
    EXPECT_EQ(popCount(rookAttackLUT[sq("a1")].mask), 12);
    EXPECT_EQ(rookAttackLUT[sq("a1")].mask, squares({"b1", "c1", "d1", "e1", "f1", "g1", "a2", "a3", "a4", "a5", "a6", "a7"}));
    EXPECT_EQ(popCount(rookAttackLUT[sq("e1")].mask), 11);
    EXPECT_EQ(popCount(rookAttackLUT[sq("d4")].mask), 10);
    size_t rookEntries = 0, bishopEntries = 0;
    for (int s = 0; s < 64; ++s) {
        rookEntries += size_t{1} << popCount(rookAttackLUT[s].mask);
        bishopEntries += size_t{1} << popCount(bishopAttackLUT[s].mask);
    }
    // The magic index keeps as many top bits as the mask has squares.
    EXPECT_EQ(rookAttackLUT[sq("a1")].shift, 52u);
    EXPECT_EQ(rookAttackLUT[sq("d4")].shift, 54u);
    EXPECT_EQ(bishopAttackLUT[sq("a1")].shift, 58u);
    EXPECT_EQ(bishopAttackLUT[sq("d4")].shift, 55u);
    // Each square needs 2^(mask squares) entries, and the slices must fill the shared array
    // exactly.
    EXPECT_EQ(rookEntries, size_t{rookAttackTableSize});
    EXPECT_EQ(bishopEntries, size_t{bishopAttackTableSize});
}

TEST(AttackTables, KnownSets) {
    EXPECT_EQ(popCount(rookAttacks(sq("a1"), 0)), 14);
    // Blockers are part of the attacked set and end their ray.
    EXPECT_EQ(rookAttacks(sq("d4"), squares({"d6", "f4", "d1"})),
              squares({"d5", "d6", "e4", "f4", "c4", "b4", "a4", "d3", "d2", "d1"}));
    EXPECT_EQ(inBetweenSquares[sq("a1")][sq("h8")], squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
    EXPECT_EQ(inBetweenSquares[sq("a1")][sq("b3")], 0u);
    EXPECT_EQ(inBetweenSquares[sq("e1")][sq("e1")], 0u);
    EXPECT_EQ(inBetweenSquares[sq("e1")][sq("e2")], 0u);
    // Only fourth- and fifth-rank squares have entries, and an edge file has one neighbour.
    EXPECT_EQ(enpassantTable[sq("a4")], squares({"b4"}));
    EXPECT_EQ(enpassantTable[sq("h5")], squares({"g5"}));
    EXPECT_EQ(enpassantTable[sq("e3")], 0u);
    // Indexed by target: the squares from which a white pawn would attack e4.
    EXPECT_EQ(attackByPawnTable[white][sq("e4")], squares({"d3", "f3"}));
    EXPECT_EQ(attackByPawnTable[white][sq("e2")], 0u);
    EXPECT_EQ(attackByPawnTable[black][sq("e5")], squares({"d6", "f6"}));
    EXPECT_EQ(attackByPawnTable[black][sq("e7")], 0u);
    EXPECT_EQ(popCount(passedPawnsMask[white][sq("e4")]), 12);
    EXPECT_EQ(passedPawnsMask[white][sq("a2")] & fileA, fileA & ~(rank1 | rank2));
    EXPECT_EQ(popCount(passedPawnsMask[white][sq("a2")]), 12);
    // The first rank for white and the eighth for black give empty masks.
    EXPECT_EQ(passedPawnsMask[white][sq("e1")], 0u);
    EXPECT_EQ(passedPawnsMask[black][sq("e8")], 0u);
    EXPECT_EQ(knightAttackTable[sq("a1")], squares({"b3", "c2"}));
    EXPECT_EQ(kingAttackTable[sq("h8")], squares({"g8", "g7", "h7"}));
}

TEST(AttackTables, ReductionTable) {
    // By hand: the first three moves are never reduced and the fourth by one
    // ply, at every depth; from there on the reduction is the square root of
    // depth x (moves before this one) / 9, each division rounded down.
    struct lmrCase { int depth, move, value; };
    // LMR[8][20]: 8 × 19 = 152, 152 / 9 = 16, and its root is 4.
    const lmrCase cases[] = {
        {0, 0, 0},    {0, 1, 0},     {0, 2, 0},      {0, 3, 1},      {127, 2, 0},    {127, 3, 1},
        {0, 4, 0},    {0, 255, 0},   {1, 9, 0},      {1, 10, 1},     {2, 6, 1},      {3, 4, 1},
        {4, 10, 2},   {5, 10, 2},    {9, 10, 3},     {8, 20, 4},     {16, 10, 4},    {64, 4, 4},
        {64, 12, 8},  {16, 64, 10},  {32, 255, 30},  {127, 128, 42}, {127, 255, 59}, {1, 255, 5},
    };
    for (const lmrCase& c : cases) EXPECT_EQ(LMR[c.depth][c.move], c.value) << c.depth << " " << c.move;
    // More depth or a later move never reduces less.
    for (int d = 0; d < 128; ++d)
        for (int m = 4; m < 256; ++m) {
            if (d > 0) {
                ASSERT_GE(LMR[d][m], LMR[d - 1][m]) << d << " " << m;
            }
            if (m > 4) {
                ASSERT_GE(LMR[d][m], LMR[d][m - 1]) << d << " " << m;
            }
        }
}

TEST(AttackTables, RebuildingGivesTheSameAttacks) {
    // Builds the tables a second time over the ones already in place; the lookups must still match
    // the slow rays.
    initBitboardConstants();
    splitMix rng(5);
    for (int i = 0; i < 20000; ++i) {
        const int s = rng.below(64);
        const uint64_t occ = rng.next() & rng.next();
        ASSERT_EQ(queenAttacks(s, occ), slowRookAttacks(s, occ) | slowBishopAttacks(s, occ));
    }
}
