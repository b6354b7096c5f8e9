// Training records, the quiescence teacher and the playout generator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "board/fen.h"
#include "board/legality.h"
#include "board/move.h"
#include "board/boardTestUtil.h"
#include "board/positionHolder.h"
#include "engine/engineSettings.h"
#include "nnue/nnueFixtures.h"
#include "tools/nnue/teacher.h"

// Each case round-trips a position through packRecord, recordToFen and packRecord again. Equal
// bytes show that the packing is a fixed point, and the field checks show that the board, castling
// rights, en passant square, side to move and fifty-move counter all survive. The cases cover en
// passant for both sides, partial castling rights, Chess960 castling letters and a counter of 255.
TEST(TrainingRecord, PackingKeepsEverythingAPositionNeeds) {
    const fenCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 40", false},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", false},
        {"rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 3", false},
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w EGeg - 0 1", true},
        {"1rkr4/8/8/8/8/8/8/1RK1R3 w Bb - 3 20", true},
        {"8/8/3k4/8/8/8/4K3/8 w - - 255 90", false},
    };
    for (const fenCase& c : cases) {
        SCOPED_TRACE(c.fen);
        // The Chess960 mode follows the case while this scope lives, so parsing and writing the
        // castling letters use the same convention as the FEN.
        chess960Scope mode(c.chess960);
        positionHolderStruct a, b;
        ASSERT_TRUE(a.set(c.fen));
        const trainingRecord packed = packRecord(a.pos.get(), 0);
        ASSERT_TRUE(b.set(recordToFen(packed)));
        // Repacking the reparsed position must give the same bytes; on a difference the message
        // shows the FEN that the record produced.
        const trainingRecord again = packRecord(b.pos.get(), 0);
        EXPECT_EQ(std::memcmp(&packed, &again, sizeof packed), 0) << recordToFen(packed);
        EXPECT_EQ(std::memcmp(a.pos->board, b.pos->board, 64), 0);
        EXPECT_EQ(a.pos->ply[0].castlingRights, b.pos->ply[0].castlingRights);
        EXPECT_EQ(a.pos->ply[0].epSquare, b.pos->ply[0].epSquare);
        EXPECT_EQ(a.pos->sideToMove, b.pos->sideToMove);
        EXPECT_EQ(a.pos->fiftyMoveCounter, b.pos->fiftyMoveCounter);

        // unpackRecord lists the occupied squares. Its count must equal the set bits of the
        // occupancy, and each listed square must hold the same piece code as the parsed board.
        recordBoard board;
        ASSERT_TRUE(unpackRecord(packed, &board));
        EXPECT_EQ(board.count, std::popcount(occupancyOf(a.pos.get())));
        for (int k = 0; k < board.count; ++k) EXPECT_EQ(board.piece[k], a.pos->board[board.square[k]]);
        EXPECT_EQ(board.sideToMove, a.pos->sideToMove);
    }
}

// Score, label kind, label depth and game result are label fields: setting them must not change
// the FEN, and the side to move must still read black. The second setRecordResult checks that a
// later result replaces the earlier one and still leaves the side alone.
TEST(TrainingRecord, LabelFieldsStayApartFromThePosition) {
    positionHolderStruct h;
    ASSERT_TRUE(h.set("r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 40"));
    trainingRecord r = packRecord(h.pos.get(), 0);
    const trainingRecord bare = r;
    r.score = -1234;
    r.kind = static_cast<uint8_t>(labelKind::search);
    r.labelDepth = 12;
    setRecordResult(r, gameResult::whiteWon);
    EXPECT_EQ(recordResult(r), gameResult::whiteWon);
    EXPECT_EQ(recordSideToMove(r), black);
    EXPECT_EQ(recordToFen(r), recordToFen(bare));
    setRecordResult(r, gameResult::draw);
    EXPECT_EQ(recordResult(r), gameResult::draw);
    EXPECT_EQ(recordSideToMove(r), black);
}

// unpackRecord must return false for bytes that no position could have: a full occupancy, an
// unknown piece code, and two kings of one colour. The bare two-king position is the control that
// does unpack.
TEST(TrainingRecord, RecordsThatAreNoPositionAreRefused) {
    positionHolderStruct h;
    ASSERT_TRUE(h.set("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    const trainingRecord good = packRecord(h.pos.get(), 0);
    recordBoard board;
    ASSERT_TRUE(unpackRecord(good, &board));

    trainingRecord tooMany = good;
    tooMany.occupancy = ~0ull;  // 64 pieces
    EXPECT_FALSE(unpackRecord(tooMany, &board));
    trainingRecord badCode = good;
    badCode.pieces[0] = 0xee;  // code 14 is no piece
    EXPECT_FALSE(unpackRecord(badCode, &board));
    trainingRecord twoWhiteKings = good;
    twoWhiteKings.pieces[0] = 0xaa;  // both kings white
    EXPECT_FALSE(unpackRecord(twoWhiteKings, &board));
}

// Quiescence starts from the stand-pat score with a full window. Here the pawn takes the queen, so
// the search result rises by more than a queen over the static score.
TEST(Teacher, QuiescenceResolvesCaptures) {
    positionHolderStruct h;
    // White to move can take an undefended queen with a pawn.
    ASSERT_TRUE(h.set("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1"));
    generateMovesLegal(h.moves.data(), h.pos.get());
    const int stat = staticScore(h.pos.get());
    const int q = quiescence(h.pos.get(), 0, -32767, 32767);
    EXPECT_LT(stat, -600);
    EXPECT_GT(q, 0);  // the pawn that is left
    EXPECT_GT(q - stat, 900);
    // A quiet position: the quiescence score is the static score.
    ASSERT_TRUE(h.set("4k3/pppp4/8/8/8/8/PPPP4/4K3 b - - 0 1"));
    generateMovesLegal(h.moves.data(), h.pos.get());
    EXPECT_EQ(quiescence(h.pos.get(), 0, -32767, 32767), staticScore(h.pos.get()));
    // King and knight against king: a material draw scores 0 whatever the sums say.
    ASSERT_TRUE(h.set("4k3/8/8/8/8/8/8/3NK3 w - - 0 1"));
    // The static score of a material draw is 0 whatever the piece sums give.
    EXPECT_TRUE(isMaterialDraw(h.pos.get()));
    EXPECT_EQ(staticScore(h.pos.get()), 0);
}

// For standard and Chess960 playouts, each record must reparse, carry a quiescence label and an
// unknown result, be out of check, not be a material draw, have a static score within
// classicThreshold, and hold exactly the clamped quiescence score.
TEST(Generator, RecordsAreEligibleAndLabelledByQuiescence) {
    for (const bool chess960 : {false, true}) {
        SCOPED_TRACE(chess960 ? "Chess960" : "standard");
        const std::vector<trainingRecord> records = generateTestRecords(300, 7, chess960, 2);
        ASSERT_EQ(records.size(), 300u);
        chess960Scope mode(chess960);
        positionHolderStruct h;
        int labelsAboveStatic = 0;
        for (const trainingRecord& r : records) {
            const std::string fen = recordToFen(r);
            ASSERT_TRUE(h.set(fen)) << fen;
            EXPECT_EQ(r.kind, static_cast<uint8_t>(labelKind::quiescence));
            EXPECT_EQ(recordResult(r), gameResult::unknown);
            generateMovesLegal(h.moves.data(), h.pos.get());
            EXPECT_FALSE(h.pos->ply[0].inCheck) << fen;
            EXPECT_FALSE(isMaterialDraw(h.pos.get())) << fen;
            const int stat = staticScore(h.pos.get());
            EXPECT_LE(std::abs(stat), classicThreshold) << fen;
            // The stored label is clamped to [-4000, 4000]; for example, a quiescence score of
            // 4500 would be stored as 4000.
            const int label = std::clamp(quiescence(h.pos.get(), 0, -32767, 32767), -4000, 4000);
            EXPECT_EQ(r.score, label) << fen;
            EXPECT_GE(r.score, stat) << fen;  // standing pat is always allowed
            labelsAboveStatic += r.score > stat;
        }
        EXPECT_GT(labelsAboveStatic, 0);  // some positions had captures to resolve
    }
}

// The same seed must give byte-identical records, and a different seed must change at least one
// byte.
TEST(Generator, SameSeedSameRecords) {
    const std::vector<trainingRecord> a = generateTestRecords(200, 3);
    const std::vector<trainingRecord> b = generateTestRecords(200, 3);
    const std::vector<trainingRecord> c = generateTestRecords(200, 4);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(trainingRecord)), 0);
    EXPECT_NE(std::memcmp(a.data(), c.data(), a.size() * sizeof(trainingRecord)), 0);
}

// A string that does not parse and an empty board are both unusable openings, so with only those
// two no records come out. Adding one usable opening gives exactly the 20 positions asked for.
TEST(Generator, UnusableOpeningsAreLeftOut) {
    generatorConfig config;
    config.positions = 20;
    config.openings = {"not a position", "8/8/8/8/8/8/8/8 w - - 0 1"};
    uint64_t received = 0;
    auto sink = [&](const std::vector<trainingRecord>& batch) { received += batch.size(); };
    // received accumulates over both runs; the final check at 20 shows that the first run sent
    // nothing to the sink.
    EXPECT_EQ(generatePositions(config, sink).records, 0u);
    config.openings.push_back(testOpenings[0]);
    EXPECT_EQ(generatePositions(config, sink).records, 20u);
    EXPECT_EQ(received, 20u);
}

// A line with EPD operations has no move counters. readOpenings drops the operations, appends "0
// 1" and skips the blank line. A line that is already a full FEN keeps its own counters.
TEST(Generator, OpeningsAreReadFromEpdLines) {
    const std::string path = ::testing::TempDir() + "/openings-" + std::to_string(getpid()) + ".epd";
    {
        std::ofstream out(path);
        out << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4; id \"start\";\n\n"
            << "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n";
    }
    const std::vector<std::string> lines = readOpenings(path);
    // The file is removed before the assertions, so a failing assertion leaves no file behind.
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(lines[1], "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
}
