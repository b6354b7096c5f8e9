// The staged move picker: exact hand-out order in hand-made positions, and
// over random games that every generated move comes exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/general.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/position.h"
#include "board/positionHolder.h"
#include "search/movePicker.h"
#include "search/staticExchange.h"

namespace {

int squareOf(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// A stored move as the search keeps it: the moving piece in aux.
moveStruct stored(const char* text, int piece, uint8_t type = moveNormal) {
    return moveStruct{static_cast<uint8_t>(squareOf(text)), static_cast<uint8_t>(squareOf(text + 2)), type,
                      static_cast<uint8_t>(piece)};
}

std::string moveText(moveStruct m) {
    std::string text;
    text += static_cast<char>('a' + fileOf(m.from));
    text += static_cast<char>('1' + rankOf(m.from));
    text += static_cast<char>('a' + fileOf(m.to));
    text += static_cast<char>('1' + rankOf(m.to));
    if (isPromotion(m.type)) text += promotionPieces[m.type >> 1];
    return text;
}

// Where a handed-out move came from, read from the stage the picker is in
// right after handing it out.
std::string stageLabel(uint8_t stage) {
    switch (stage) {
    case pickGenerateCaptures: return "T";
    case pickGoodCaptures: return "C";
    case pickSecondKiller: return "K1";
    case pickCounterMove: return "K2";
    case pickRewind: return "CM";
    case pickBadCaptures: return "B";
    case pickQuiets: return "Q";
    case pickEvasions: return "E";
    default: return std::to_string(stage);
    }
}

constexpr int whitePawn = pawnCode, whiteKnight = knightCode, whiteBishop = bishopCode, whiteQueen = queenCode,
              whiteKing = kingCode, blackRook = rookCode + black;

// A position record with its move buffer and history tables on the heap.
struct pickerBench : positionHolderStruct {
    std::unique_ptr<int16_t[][4][64]> mainHistory = std::make_unique<int16_t[][4][64]>(12);
    std::unique_ptr<int16_t[][64][12][64]> followUpHistory = std::make_unique<int16_t[][64][12][64]>(12);
    std::unique_ptr<int16_t[][64][12][64]> counterMoveHistory = std::make_unique<int16_t[][64][12][64]>(12);

    void setUp(const char* fen) {
        ASSERT_TRUE(set(fen)) << fen << ": " << lastError;
        pos->mainHistory = mainHistory.get();
        pos->followUpHistory = followUpHistory.get();
        pos->counterMoveHistory = counterMoveHistory.get();
        pos->workerId = 0;
        std::memset(pos->counterMoves, 0, sizeof pos->counterMoves);
        for (plyStruct& ply : pos->ply) {
            ply.killers[0] = ply.killers[1] = ply.hashMove = ply.currentMove = EMPTYMOVE;
        }
    }

    // Plays a move from ply p as the search does, recording it with its piece.
    void play(moveStruct move, uint8_t p, bool asNullMove = false) {
        const int piece = pos->board[move.from];
        makeMove(move, p, pos.get());
        givesCheck(p, pos.get());
        pos->ply[p].currentMove = asNullMove ? EMPTYMOVE : moveStruct{move.from, move.to, move.type, uint8_t(piece)};
    }

    // Starts the node at ply p and takes every move it hands out.
    std::vector<std::string> drain(uint8_t p, bool skipQuiets = false) {
        pos->ply[p].firstMove = moves.data();
        pos->ply[p].threatMap = computeThreatMap(pos.get());
        startMovePicker(p, pos.get());
        std::vector<std::string> out;
        for (int guard = 0; guard < 400; ++guard) {
            const moveStruct m = pickNextMove(p, pos.get(), skipQuiets);
            if (isEmptyMove(m)) break;
            out.push_back(stageLabel(pos->ply[p].pickStage) + ":" + moveText(m));
        }
        return out;
    }
};

using order = std::vector<std::string>;

// White: Kh1, pawns e4 g2 h2, knight c3.  Black: Ke8, pawns c6 d5, rook b5.
// Captures: Nxb5 (key 68, wins), exd5 (22, even), Nxd5 (20, loses to c6).
// Quiet moves in generation order: g3 h3 e5 g4 h4 Nb1 Nd1 Na2 Ne2 Na4 Kg1.
constexpr const char* capturesFen = "4k3/8/2p5/1r1p4/4P3/2N5/6PP/7K w - - 0 1";
// The same position two plies later: 1. Nb1-c3 Rb8-b5.
constexpr const char* beforeFen = "1r2k3/8/2p5/3p4/4P3/8/6PP/1N5K w - - 0 1";

}  // namespace

TEST(MovePicker, StagesOutOfCheck) {
    pickerBench bench;
    bench.setUp(capturesFen);
    // b1 is attacked by the rook: Nb1 scores from threat index 1, not 0.
    bench.mainHistory[whiteKnight - 2][1][squareOf("b1")] = 300;
    bench.mainHistory[whiteKnight - 2][0][squareOf("b1")] = 10000;
    bench.mainHistory[whitePawn - 2][0][squareOf("h4")] = 500;
    bench.mainHistory[whiteKing - 2][0][squareOf("g1")] = -50;
    // The second killer is a capture, already handed out as a good capture.
    bench.pos->ply[0].killers[0] = stored("c3e2", whiteKnight);
    bench.pos->ply[0].killers[1] = stored("c3b5", whiteKnight);
    EXPECT_EQ(bench.drain(0), (order{"C:c3b5", "C:e4d5", "K1:c3e2", "B:c3d5", "Q:h2h4", "Q:c3b1", "Q:e4e5", "Q:g2g4",
                                     "Q:g2g3", "Q:h2h3", "Q:c3d1", "Q:c3a2", "Q:c3a4", "Q:h1g1"}));
    // A killer that captures a losing capture's victim waits for stage 7.
    bench.setUp(capturesFen);
    bench.pos->ply[0].killers[0] = stored("c3d5", whiteKnight);
    const order got = bench.drain(0);
    EXPECT_EQ(std::count(got.begin(), got.end(), "B:c3d5"), 1);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.ends_with("c3d5"); }), 1);
}

TEST(MovePicker, TableMoveRootCaptureOrderAndSkippedQuietScores) {
    pickerBench bench;
    bench.setUp(capturesFen);
    bench.pos->workerId = 3;  // root capture order: captures in generation order
    bench.pos->ply[0].hashMove = stored("h2h4", whitePawn, moveDoublePush);
    bench.pos->ply[0].killers[0] = stored("h2h4", whitePawn, moveDoublePush);  // the table move again
    bench.pos->ply[0].killers[1] = stored("c3e2", whiteKnight);
    bench.mainHistory[whitePawn - 2][0][squareOf("h3")] = 1000;  // not read when quiets are skipped
    // The quiet list loses h4 and Ne2: each is replaced by the list's last move.
    EXPECT_EQ(bench.drain(0, true), (order{"T:h2h4", "C:e4d5", "C:c3b5", "K2:c3e2", "B:c3d5", "Q:g2g3", "Q:h2h3",
                                           "Q:e4e5", "Q:g2g4", "Q:h1g1", "Q:c3b1", "Q:c3d1", "Q:c3a2", "Q:c3a4"}));
    // Worker 7 at ply 0 also keeps generation order; worker 2 sorts by key.
    bench.setUp(capturesFen);
    bench.pos->workerId = 7;
    EXPECT_EQ(bench.drain(0)[0], "C:e4d5");
    bench.setUp(capturesFen);
    bench.pos->workerId = 2;
    EXPECT_EQ(bench.drain(0)[0], "C:c3b5");
}

TEST(MovePicker, CounterMoveAndContinuationRows) {
    pickerBench bench;
    auto reach = [&](bool nullBefore) {
        bench.setUp(beforeFen);
        bench.play(stored("b1c3", whiteKnight), 0);
        bench.play(stored("b8b5", blackRook), 1, nullBefore);
        bench.pos->counterMoves[blackRook - 2][squareOf("b5")] = stored("h2h3", whitePawn);
        bench.followUpHistory[whiteKnight - 2][squareOf("c3")][whitePawn - 2][squareOf("h4")] = 100;
        bench.counterMoveHistory[blackRook - 2][squareOf("b5")][whitePawn - 2][squareOf("h4")] = 150;
        bench.counterMoveHistory[blackRook - 2][squareOf("b5")][whiteKnight - 2][squareOf("a4")] = 200;
        bench.mainHistory[whiteKing - 2][0][squareOf("g1")] = 250;
    };
    // h4 scores 100 + 150, Kg1 250, Na4 200; on equal scores the earlier slot wins.
    reach(false);
    EXPECT_EQ(bench.drain(2), (order{"C:c3b5", "C:e4d5", "CM:h2h3", "B:c3d5", "Q:h1g1", "Q:h2h4", "Q:c3a4", "Q:g2g4",
                                     "Q:g2g3", "Q:c3b1", "Q:c3d1", "Q:c3a2", "Q:c3e2", "Q:e4e5"}));
    // After a null move: no counter move and no counter row.
    reach(true);
    EXPECT_EQ(bench.drain(2), (order{"C:c3b5", "C:e4d5", "B:c3d5", "Q:h1g1", "Q:h2h4", "Q:e4e5", "Q:g2g4", "Q:h2h3",
                                     "Q:c3b1", "Q:c3d1", "Q:c3a2", "Q:c3e2", "Q:c3a4", "Q:g2g3"}));
    // At ply 1 there is no follow-up row, but a counter row and counter move.
    bench.setUp(beforeFen);
    bench.play(stored("b1c3", whiteKnight), 0);
    bench.pos->counterMoves[whiteKnight - 2][squareOf("c3")] = stored("b5b8", blackRook);
    bench.pos->ply[1].firstMove = bench.moves.data();
    const order reply = bench.drain(1);
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(std::find(reply.begin(), reply.end(), "CM:b8b5") == reply.end());  // b5 is empty: not pseudo-legal
}

TEST(MovePicker, StoredMovesNamingAnotherPieceBlockNothing) {
    pickerBench bench;
    bench.setUp(beforeFen);
    bench.play(stored("b1c3", whiteKnight), 0);
    bench.play(stored("b8b5", blackRook), 1);
    // A table move and a counter move that name a bishop on c3: neither fits,
    // so the knight's captures and quiet moves on those squares must still come.
    bench.pos->ply[2].hashMove = stored("c3b5", whiteBishop);
    bench.pos->counterMoves[blackRook - 2][squareOf("b5")] = stored("c3e2", whiteBishop);
    bench.counterMoveHistory[blackRook - 2][squareOf("b5")][whitePawn - 2][squareOf("h4")] = 250;
    bench.counterMoveHistory[blackRook - 2][squareOf("b5")][whiteKnight - 2][squareOf("a4")] = 200;
    bench.mainHistory[whiteKing - 2][0][squareOf("g1")] = 250;
    EXPECT_EQ(bench.drain(2), (order{"C:c3b5", "C:e4d5", "B:c3d5", "Q:h2h4", "Q:h1g1", "Q:c3a4", "Q:g2g4", "Q:g2g3",
                                     "Q:c3b1", "Q:c3d1", "Q:c3a2", "Q:c3e2", "Q:e4e5", "Q:h2h3"}));
}

TEST(MovePicker, NoCapturesGoesStraightToKillers) {
    pickerBench bench;
    bench.setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    bench.pos->ply[0].hashMove = stored("e2e4", whitePawn, moveDoublePush);
    bench.pos->ply[0].killers[0] = stored("g1f3", whiteKnight);
    bench.pos->ply[0].killers[1] = stored("b1c3", whiteKnight);
    // Equal scores keep list order; the moves handed out already leave the
    // quiet list, each replaced by the list's last move.
    EXPECT_EQ(bench.drain(0), (order{"T:e2e4", "K1:g1f3", "K2:b1c3", "Q:a2a3", "Q:b2b3", "Q:c2c3", "Q:d2d3", "Q:e2e3",
                                     "Q:f2f3", "Q:g2g3", "Q:h2h3", "Q:a2a4", "Q:b2b4", "Q:c2c4", "Q:d2d4", "Q:g1h3",
                                     "Q:f2f4", "Q:g2g4", "Q:h2h4", "Q:b1a3"}));
}

// White Kh1 in check from the rook a1; black also has a bishop b3 covering d1.
// Evasions: Kh2 (202), Nd1 and Nf1 (206, both lose the knight), Bxa1 (235),
// Be1 (205, loses), Rd1 (204, loses).
constexpr const char* checkFen = "3R4/8/8/7k/8/1bB1N3/6P1/r6K w - - 0 1";

TEST(MovePicker, EvasionStage) {
    pickerBench bench;
    const order plain{"E:c3a1", "E:h1h2", "E:e3f1", "E:e3d1", "E:c3e1", "E:d8d1"};
    bench.setUp(checkFen);
    bench.pos->ply[0].killers[0] = stored("g2g3", whitePawn);  // never handed out in check
    EXPECT_EQ(bench.drain(0), plain);

    bench.setUp(checkFen);
    bench.pos->ply[0].hashMove = stored("e3d1", whiteKnight);
    EXPECT_EQ(bench.drain(0), (order{"T:e3d1", "E:c3a1", "E:h1h2", "E:e3f1", "E:c3e1", "E:d8d1"}));

    // Pseudo-legal but leaves the king in check: never handed out.
    bench.setUp(checkFen);
    bench.pos->ply[0].hashMove = stored("g2g3", whitePawn);
    EXPECT_FALSE(startMovePicker(0, bench.pos.get()));
    EXPECT_EQ(bench.drain(0), plain);

    // Names a queen on c3: the bishop's block still comes.
    bench.setUp(checkFen);
    bench.pos->ply[0].hashMove = stored("c3e1", whiteQueen);
    EXPECT_EQ(bench.drain(0), plain);

    // The keys after marking: losing evasions are 100 lower.
    bench.setUp(checkFen);
    bench.drain(0);
    std::vector<int> keys;
    for (const moveStruct* m = bench.moves.data(); m < bench.pos->ply[0].lastMove; ++m) keys.push_back(m->aux);
    EXPECT_EQ(keys, (std::vector<int>{235, 202, 106, 106, 105, 104}));
}

TEST(MovePicker, SelectBestMoveTakesTheEarliestHighestKey) {
    moveStruct list[5] = {{1, 2, 0, 7}, {3, 4, 0, 200}, {5, 6, 0, 9}, {7, 8, 0, 200}, {9, 10, 0, 255}};
    selectBestMove(list, list + 4);
    EXPECT_EQ(list[0].from, 3);
    EXPECT_EQ(list[1].from, 1);
    selectBestMove(list + 1, list + 5);
    EXPECT_EQ(list[1].from, 9);
    EXPECT_EQ(list[4].from, 1);
}

namespace {

// The score the quiet stage orders by, computed here from the tables.
int32_t quietScore(moveStruct m, uint8_t p, const positionStruct* pos) {
    const int piece = pos->board[m.from] - 2;
    const uint64_t threats = pos->ply[p].threatMap;
    const int threat = 2 * ((threats >> m.from) & 1) + ((threats >> m.to) & 1);
    int32_t score = pos->mainHistory[piece][threat][m.to];
    if (p >= 2 && !isEmptyMove(pos->ply[p - 2].currentMove)) {
        const moveStruct e = pos->ply[p - 2].currentMove;
        score += pos->followUpHistory[e.aux - 2][e.to][piece][m.to];
    }
    if (p >= 1 && !isEmptyMove(pos->ply[p - 1].currentMove)) {
        const moveStruct e = pos->ply[p - 1].currentMove;
        score += pos->counterMoveHistory[e.aux - 2][e.to][piece][m.to];
    }
    return score;
}

}  // namespace

// Over random games: with random table moves (fitting, illegal, naming
// another piece, garbage), killers and counter moves (quiet, capturing,
// stale), every move of the generators' full list comes exactly once, no
// move comes twice, and each stage keeps its order.
TEST(MovePicker, RandomGamesHandOutEveryMoveOnce) {
    pickerBench bench;
    std::mt19937 rng(20261212);
    auto below = [&](int n) { return static_cast<int>(rng() % n); };
    for (auto* table : {&bench.followUpHistory[0][0][0][0], &bench.counterMoveHistory[0][0][0][0]})
        for (int i = 0; i < 12 * 64 * 12 * 64; ++i) table[i] = static_cast<int16_t>(below(16385) - 8192);
    for (int i = 0; i < 12 * 4 * 64; ++i) (&bench.mainHistory[0][0][0])[i] = static_cast<int16_t>(below(16385) - 8192);

    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    std::vector<moveStruct> pool;  // moves of earlier positions, with their pieces
    long nodes = 0, handedOut = 0;

    for (int game = 0; game < 150; ++game) {
        bench.setUp(starts[game % 5]);
        positionStruct* pos = bench.pos.get();
        for (uint8_t p = 0; p < 80; ++p) {
            plyStruct& ply = pos->ply[p];
            ply.firstMove = bench.moves.data();
            const int side = pos->sideToMove;

            // The generators' full list, and which of its moves are legal.
            generateMovesCaptures(p, ply.firstMove, pos);
            const bool inCheck = ply.inCheck;
            if (!inCheck) generateMovesQuiets(p, ply.lastMove, pos);
            std::vector<moveStruct> full(ply.firstMove, ply.lastMove);
            std::vector<moveStruct> legal;
            for (moveStruct& m : full) {
                m.aux = static_cast<uint8_t>(pos->board[m.from]);
                if (inCheck || isLegalMove(m, p, pos)) legal.push_back(m);
            }
            if (legal.empty()) break;

            auto storedMove = [&](bool allowEmpty) {
                const int r = below(100);
                if (allowEmpty && r < 20) return EMPTYMOVE;
                if (r < 55) return full[below(static_cast<int>(full.size()))];
                if (r < 75 && !pool.empty()) return pool[below(static_cast<int>(pool.size()))];
                if (r < 88) {  // a move of this position naming another own piece
                    moveStruct m = full[below(static_cast<int>(full.size()))];
                    m.aux = static_cast<uint8_t>(2 * (1 + below(6)) + side);
                    return m;
                }
                const uint8_t types[] = {0, 4, 6, 8, 10, 12, 13, 14, 15};
                return moveStruct{uint8_t(below(64)), uint8_t(below(64)), types[below(9)], uint8_t(below(14))};
            };
            ply.hashMove = storedMove(true);
            ply.killers[0] = storedMove(true);
            ply.killers[1] = below(10) == 0 ? ply.killers[0] : storedMove(true);
            if (p > 0 && !isEmptyMove(pos->ply[p - 1].currentMove)) {
                const moveStruct prev = pos->ply[p - 1].currentMove;
                pos->counterMoves[prev.aux - 2][prev.to] = below(4) == 0 ? ply.killers[0] : storedMove(true);
            }
            pos->workerId = below(8);
            const bool skipQuiets = below(8) == 0;
            ply.threatMap = computeThreatMap(pos);

            const bool tableMoveFits = !isEmptyMove(ply.hashMove) && isLegalStoredMove(ply.hashMove, p, pos);
            ASSERT_EQ(startMovePicker(p, pos), tableMoveFits);
            const bool generationOrder = p == 0 && pos->workerId % 4 == 3;

            std::vector<moveStruct> out;
            std::vector<uint8_t> stages;
            for (;;) {
                const moveStruct m = pickNextMove(p, pos, skipQuiets);
                if (isEmptyMove(m)) break;
                out.push_back(m);
                stages.push_back(ply.pickStage);
                ASSERT_LT(out.size(), 400u);
            }
            // Asking again keeps answering with no move.
            ASSERT_TRUE(isEmptyMove(pickNextMove(p, pos, skipQuiets)));
            ++nodes;
            handedOut += static_cast<long>(out.size());

            auto count = [&](moveStruct m) {
                return std::count_if(out.begin(), out.end(), [&](moveStruct o) { return sameMove(o, m); });
            };
            for (moveStruct m : out) ASSERT_EQ(count(m), 1) << "handed out twice: " << moveText(m);
            ASSERT_EQ(!out.empty() && stages[0] == pickGenerateCaptures, tableMoveFits);
            if (tableMoveFits) {
                ASSERT_TRUE(sameMove(out[0], ply.hashMove));
            }

            // Every generated move comes, except the twin of a table move that
            // failed its test while naming the same piece: that one is illegal.
            for (moveStruct m : full) {
                const bool blocked = !tableMoveFits && moveBits(m) == moveBits(ply.hashMove);
                ASSERT_EQ(count(m), blocked ? 0 : 1) << "lost: " << moveText(m) << " at ply " << int(p);
                if (blocked) {
                    ASSERT_EQ(std::count_if(legal.begin(), legal.end(), [&](moveStruct l) { return sameMove(l, m); }), 0)
                        << moveText(m) << " type " << int(m.type) << " ply " << int(p) << " incheck " << inCheck
                        << " pseudo " << isPseudoLegalMove(ply.hashMove, p, pos) << "\n"
                        << boardToString(pos);
                }
            }
            // What is not generated is the table move or a pseudo-legal quiet
            // killer or counter move, never in check.
            for (size_t i = 0; i < out.size(); ++i) {
                const bool generated =
                    std::any_of(full.begin(), full.end(), [&](moveStruct f) { return sameMove(f, out[i]); });
                if (generated) continue;
                ASSERT_TRUE((i == 0 && tableMoveFits) ||
                            (!inCheck && stages[i] >= pickSecondKiller && stages[i] <= pickRewind))
                    << moveText(out[i]);
                ASSERT_TRUE(isPseudoLegalMove(out[i], p, pos));
                ASSERT_TRUE(pos->board[out[i].to] == 0 || colourOf(pos->board[out[i].to]) == side);
            }
            // Order within the stages.
            for (size_t i = 1; i < out.size(); ++i) {
                const moveStruct a = out[i - 1], b = out[i];
                if (stages[i] == pickGoodCaptures && stages[i - 1] == pickGoodCaptures && !generationOrder) {
                    ASSERT_GE(a.aux, b.aux);
                }
                if (stages[i] == pickEvasions && stages[i - 1] == pickEvasions) {
                    ASSERT_GE(a.aux, b.aux);
                }
                if (stages[i] == pickQuiets && stages[i - 1] == pickQuiets && !skipQuiets) {
                    ASSERT_GE(quietScore(a, p, pos), quietScore(b, p, pos));
                }
            }
            for (size_t i = 0; i < out.size(); ++i) {
                if (stages[i] == pickGoodCaptures && out[i].type != moveEnPassant) {
                    ASSERT_TRUE(staticExchange(out[i], 0, pos));
                }
                if (stages[i] == pickBadCaptures) {
                    ASSERT_FALSE(staticExchange(out[i], 0, pos));
                }
            }

            // Play on with a random legal move.
            const moveStruct next = legal[below(static_cast<int>(legal.size()))];
            if (pool.size() < 4000) pool.push_back(next);
            else pool[below(4000)] = next;
            bench.play(next, p, below(10) == 0);
        }
    }
    EXPECT_GT(nodes, 5000);
    EXPECT_GT(handedOut, 100000);
}

namespace {

// The quiescence search's order near the horizon at ply p: every capture that
// does not lose material, best key first, earliest among equals.
order quiescenceOrder(pickerBench& bench, uint8_t p) {
    positionStruct* pos = bench.pos.get();
    plyStruct& ply = pos->ply[p];
    ply.firstMove = bench.moves.data() + 512 * p;
    ply.notPinned = calcNotPinned(pos);
    generateMovesQuiescence(p, ply.firstMove, pos);
    order out;
    for (moveStruct* cursor = ply.firstMove; cursor < ply.lastMove; ++cursor)
        if (selectBestWorthCapturing(cursor, ply.lastMove, pos)) out.push_back(moveText(*cursor));
    return out;
}

struct quiescenceOrderCase {
    const char* name;
    const char* fen;
    const char* firstMove;  // played from ply 0 before the node, or nullptr
    order expected;
};

}  // namespace

TEST(MovePicker, QuiescenceSearchesPassingCapturesByKey) {
    const quiescenceOrderCase cases[] = {
        // Nxd5 and Nxe5 share a key and both pass; Qxa6 has the best key but
        // loses the queen to b7xa6.  It must not push Nxd5 behind its twin.
        {"a failing best key leaves equal twins in order", "7k/1p6/r7/3pp3/Q7/2N2N2/8/6K1 b - - 0 1", "h8g8",
         {"c3d5", "f3e5"}},
        // Nxb5 wins a rook, exd5 is even, Nxd5 loses the knight to c6.
        {"descending keys, the losing capture dropped", capturesFen, nullptr, {"c3b5", "e4d5"}},
        // The only capture, Nxe5, loses the knight to d6xe5.
        {"nothing worth capturing", "4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1", nullptr, {}},
    };
    for (const quiescenceOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        pickerBench bench;
        bench.setUp(c.fen);
        uint8_t p = 0;
        if (c.firstMove != nullptr) {
            const std::string word = c.firstMove;
            const std::vector<moveStruct> legal = legalMovesAt(0, bench.pos.get());
            const auto m = std::find_if(legal.begin(), legal.end(), [&](moveStruct x) { return moveText(x) == word; });
            ASSERT_NE(m, legal.end());
            bench.play(*m, 0);
            p = 1;
        }
        EXPECT_EQ(quiescenceOrder(bench, p), c.expected);
    }
}
