/*
 * Builds, once at start-up, the attack and mask tables that the board code reads: knight, king and
 * pawn attacks, en passant neighbours, empty-board slider rays, the squares between two aligned
 * squares, passed-pawn masks and a reduction table by depth and move number. Rook and bishop
 * attacks for any blocker set live in one slice per square of a shared table. Each square's lookup
 * entry holds its slice, its relevant-blocker mask and a multiplier with shift. The slices are
 * filled from a slow ray walk, indexed either by bit extraction or by multipliers from a
 * fixed-seed search.
 */
#include "board/moveTable.h"

#include <cmath>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/random.h"

uint64_t knightAttackTable[64];
uint64_t kingAttackTable[64];
uint64_t enpassantTable[64];
uint64_t attackByPawnTable[2][64];
uint64_t bishopAttackAll[64];
uint64_t rookAttackAll[64];
attackLookupStruct rookAttackLUT[64];
attackLookupStruct bishopAttackLUT[64];
uint64_t rookAttackTable[rookAttackTableSize];
uint64_t bishopAttackTable[bishopAttackTableSize];
uint64_t inBetweenSquares[64][64];
uint64_t passedPawnsMask[2][64];
int8_t LMR[128][256];

namespace {

struct direction { int fileStep, rankStep; };
constexpr direction rookDirections[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr direction bishopDirections[4] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Rays from a square up to and including the first occupied square.
uint64_t rayAttacks(int square, uint64_t occupancy, const direction (&dirs)[4]) {
    uint64_t attacks = 0;
    for (const direction& d : dirs) {
        int file = fileOf(square) + d.fileStep, rank = rankOf(square) + d.rankStep;
        while (onBoard(file, rank)) {
            const int s = rank * 8 + file;
            attacks |= squareBit(s);
            // The blocker itself is included, so the set holds the captures: a rook on a1 with a3
            // occupied gets a2 and a3 on its north ray and stops there.
            if (occupancy & squareBit(s)) break;
            file += d.fileStep;
            rank += d.rankStep;
        }
    }
    return attacks;
}

// The squares whose occupancy can change a slider's attacks: the rays without
// their last square.
uint64_t relevantMask(int square, const direction (&dirs)[4]) {
    uint64_t mask = 0;
    for (const direction& d : dirs) {
        int file = fileOf(square) + d.fileStep, rank = rankOf(square) + d.rankStep;
        // The loop tests the square beyond, so the edge square of each ray is left out, since a
        // blocker there hides nothing. A rook on a1 gets b1..g1 and a2..a7, 12 bits and so 4096
        // subsets.
        while (onBoard(file + d.fileStep, rank + d.rankStep)) {
            mask |= squareBit(rank * 8 + file);
            file += d.fileStep;
            rank += d.rankStep;
        }
    }
    return mask;
}

// Magic candidates from a fixed seed, so every start finds the same numbers.
struct candidateGenerator {
    splitMix random{0x9e3779b97f4a7c15ull};
    // Nine distinct bits: sparse multipliers find collision-free indexings fast.
    uint64_t candidate() {
        uint64_t magic = 0;
        for (int bits = 0; bits < 9;) {
            const uint64_t bit = squareBit(static_cast<int>(random.next() & 63));
            if (!(magic & bit)) {
                magic |= bit;
                ++bits;
            }
        }
        return magic;
    }
};

// Fills the lookup entries and the slices of one slider kind.  With magic
// indexing every square tries candidates until one maps all occupancies
// without a harmful collision; a stamp per slot tells which attempt wrote it,
// so the slice is never cleared between attempts.
void fillSliderTables(bool pext, attackLookupStruct* lut, uint64_t* table, const direction (&dirs)[4],
                      candidateGenerator& generator, int32_t* stamps, int32_t& attempt) {
    // A slider has at most 12 relevant bits, so 4096 entries hold every subset for one square.
    uint64_t occupancies[4096], references[4096];
    uint64_t* slice = table;
    for (int square = 0; square < 64; ++square) {
        attackLookupStruct& entry = lut[square];
        entry.mask = relevantMask(square, dirs);
        // The shift keeps the top popCount(mask) bits of the product, so indices run from 0 to
        // 2^bits - 1, which is exactly the slice length n.
        entry.shift = 64 - popCount(entry.mask);
        entry.attacks = slice;
        int n = 0;
        uint64_t subset = 0;
        do {
            occupancies[n] = subset;
            references[n] = rayAttacks(square, subset, dirs);
            ++n;
            // Subtracting the mask and masking again steps through every subset of the mask,
            // starting and ending at 0. For mask 1010b it gives 0, 0010b, 1000b, 1010b.
            subset = (subset - entry.mask) & entry.mask;
        } while (subset);
        // Slices lie back to back, each n entries long, so the table must hold the sum of n over
        // all 64 squares.
        slice += n;

        if (pext) {
            // Every subset has a slot of its own: the first candidate is accepted.
            entry.magic = generator.candidate();
            // extractBits packs the masked occupancy bits lowest first, the same order as the
            // hardware bit extraction used at lookup time.
            for (int i = 0; i < n; ++i) entry.attacks[extractBits(occupancies[i], entry.mask)] = references[i];
            continue;
        }
        for (;;) {
            entry.magic = generator.candidate();
            bool ok = true;
            for (int i = 0; i < n && ok; ++i) {
                const uint64_t index = magicIndex(entry, occupancies[i]);
                // A slot stamped at most attempt was written by an earlier try, or never, and
                // counts as free; attempt + 1 marks it as this try's. A slot this try already
                // wrote may be shared only by occupancies with the same attack set.
                if (stamps[index] <= attempt) {
                    stamps[index] = attempt + 1;
                    entry.attacks[index] = references[i];
                } else if (entry.attacks[index] != references[i]) {
                    ok = false;
                }
            }
            // attempt grows after every try, failed or not, so all earlier stamps are at most the
            // new value and the next try or square starts with every slot free.
            ++attempt;
            if (ok) break;
        }
    }
}

}  // namespace

// Walks the mask's set bits from the lowest, which mask & (~mask + 1) isolates, and each one moves
// the output bit up one place: mask 10100b with value 10000b gives index 10b.
uint64_t extractBits(uint64_t value, uint64_t mask) {
    uint64_t index = 0, bit = 1;
    for (; mask; mask &= mask - 1, bit <<= 1)
        if (value & mask & (~mask + 1)) index |= bit;
    return index;
}

uint64_t magicIndex(const attackLookupStruct& entry, uint64_t occupancy) {
    return ((occupancy & entry.mask) * entry.magic) >> entry.shift;
}

uint64_t slowRookAttacks(int square, uint64_t occupancy) { return rayAttacks(square, occupancy, rookDirections); }
uint64_t slowBishopAttacks(int square, uint64_t occupancy) { return rayAttacks(square, occupancy, bishopDirections); }

void buildSliderTables(bool pext, attackLookupStruct* rookLut, uint64_t* rookTable, attackLookupStruct* bishopLut,
                       uint64_t* bishopTable) {
    static int32_t stamps[4096];
    // Zeroed on every call to match attempt 0, so a rebuild starts with every slot free.
    for (int32_t& s : stamps) s = 0;
    int32_t attempt = 0;
    // A fresh generator per call repeats the same candidate sequence, so a rebuild finds the same
    // multipliers. Bishops continue the sequence after the rooks, and attempt carries over so the
    // shared stamps need no clearing between the two kinds.
    candidateGenerator generator;
    fillSliderTables(pext, rookLut, rookTable, rookDirections, generator, stamps, attempt);
    fillSliderTables(pext, bishopLut, bishopTable, bishopDirections, generator, stamps, attempt);
}

void initBitboardConstants() {
    GPSData.ply[0].firstMove = GMS;

    for (int d = 0; d < 128; ++d) {
        // From index 4 on, d * (m - 1) is divided by 9 in integers before the root, then
        // truncated: d = 10, m = 10 gives 90 / 9 = 10, sqrt 3.16, so 3.
        LMR[d][0] = LMR[d][1] = LMR[d][2] = 0;
        LMR[d][3] = 1;
        for (int m = 4; m < 256; ++m) LMR[d][m] = static_cast<int8_t>(std::sqrt(static_cast<double>((d * (m - 1)) / 9)));
    }

    for (int s = 0; s < 64; ++s) {
        const int f = fileOf(s), r = rankOf(s);
        knightAttackTable[s] = kingAttackTable[s] = 0;
        constexpr int knightSteps[8][2] = {{1, 2}, {-1, 2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {1, -2}, {-1, -2}};
        // The onBoard test on file and rank keeps a step from wrapping around an edge, which plain
        // square arithmetic would not.
        for (const auto& step : knightSteps)
            if (onBoard(f + step[0], r + step[1])) knightAttackTable[s] |= squareBit((r + step[1]) * 8 + f + step[0]);
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr)
                if ((df || dr) && onBoard(f + df, r + dr)) kingAttackTable[s] |= squareBit((r + dr) * 8 + f + df);

        enpassantTable[s] = 0;
        // Squares 24..39 are the fourth and fifth ranks, where a pawn stands after a double step.
        // The entry holds its neighbours on that rank; on a4 (24) only b4 (25) remains.
        if (s >= 24 && s <= 39) {
            if (f > 0) enpassantTable[s] |= squareBit(s - 1);
            if (f < 7) enpassantTable[s] |= squareBit(s + 1);
        }
        // Entry [c][s] holds the squares a pawn of colour c must stand on to attack s: e3 (20) is
        // attacked by white pawns from d2 (11) and f2 (13). White needs s >= 16 because its pawns
        // never stand on the first rank, and black mirrors this with s <= 47.
        attackByPawnTable[white][s] = attackByPawnTable[black][s] = 0;
        if (s >= 16) {
            if (f > 0) attackByPawnTable[white][s] |= squareBit(s - 9);
            if (f < 7) attackByPawnTable[white][s] |= squareBit(s - 7);
        }
        if (s <= 47) {
            if (f > 0) attackByPawnTable[black][s] |= squareBit(s + 7);
            if (f < 7) attackByPawnTable[black][s] |= squareBit(s + 9);
        }
        rookAttackAll[s] = rayAttacks(s, 0, rookDirections);
        bishopAttackAll[s] = rayAttacks(s, 0, bishopDirections);
    }

    // This must precede the between-squares pass, which reads rookAttacks and bishopAttacks.
    buildSliderTables(usePextIndexing, rookAttackLUT, rookAttackTable, bishopAttackLUT, bishopAttackTable);

    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            uint64_t between = 0;
            // On a shared line each attack set stops at the other square, so the intersection is
            // exactly the squares strictly between them; a1 and a3 give a2. Unaligned pairs and a
            // == b give 0.
            if (rookAttackAll[a] & squareBit(b)) between |= rookAttacks(b, squareBit(a)) & rookAttacks(a, squareBit(b));
            if (bishopAttackAll[a] & squareBit(b))
                between |= bishopAttacks(b, squareBit(a)) & bishopAttacks(a, squareBit(b));
            inBetweenSquares[a][b] = between;
        }

    for (int s = 0; s < 64; ++s) {
        passedPawnsMask[white][s] = passedPawnsMask[black][s] = 0;
        const int r = rankOf(s);
        // Skipping rank 7 also keeps the shift below from reaching 64.
        if (r == 0 || r == 7) continue;
        uint64_t files = fileA << fileOf(s);
        if (fileOf(s) > 0) files |= fileA << (fileOf(s) - 1);
        if (fileOf(s) < 7) files |= fileA << (fileOf(s) + 1);
        // above covers ranks r+1..7 and below covers ranks 0..r-1: for e2 (12), white's mask is
        // the d, e and f files from the third rank up.
        const uint64_t above = ~0ull << (8 * (r + 1));
        const uint64_t below = (1ull << (8 * r)) - 1;
        passedPawnsMask[white][s] = files & above;
        passedPawnsMask[black][s] = files & below;
    }
}
