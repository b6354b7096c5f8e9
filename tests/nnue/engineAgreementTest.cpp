// The trainer's network is the engine's network: an exported network, read by
// the engine's reader, evaluates every position exactly as the trainer's
// integer forward pass does, in every build.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "board/boardTestUtil.h"
#include "board/fen.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/positionHolder.h"
#include "engine/engineSettings.h"
#include "eval/eval.h"
#include "eval/syntheticNetwork.h"
#include "nnue/nnueFixtures.h"
#include "tools/nnue/teacher.h"

namespace {

// The trainer's integer evaluation of the position at ply p.
int trainerEvaluation(const integerNetwork& net, const positionStruct* pos, int p) {
    trainingSample s;
    EXPECT_TRUE(makeSample(packRecord(pos, p), lossSettings{}, &s));
    return integerEvaluate(net, s.features, s.scaling);
}

bool networkDecides(const positionStruct* pos) {
    return !isMaterialDraw(pos) && std::abs(calcClassicScore(pos)) <= classicThreshold;
}

}  // namespace

TEST(EngineAgreement, ExportedNetworkEvaluatesAsTheTrainerComputes) {
    const integerNetwork net = quantise(randomNetwork(44));
    std::ostringstream file;
    ASSERT_TRUE(writeNetworkFile(net, "agreement test", file));
    ASSERT_TRUE(testnet::loadNetwork(file.str()));

    for (const bool chess960 : {false, true}) {
        const std::vector<trainingRecord> records = generateTestRecords(chess960 ? 100 : 300, 51, chess960);
        chess960Scope mode(chess960);
        positionHolderStruct game;  // no evaluation cache: every call computes
        int compared = 0, children = 0;
        double floatGap = 0, worstGap = 0;
        for (const trainingRecord& r : records) {
            const std::string fen = recordToFen(r);
            ASSERT_TRUE(game.set(fen)) << fen;
            positionStruct* pos = game.pos.get();
            ASSERT_TRUE(networkDecides(pos)) << fen;
            const int expected = trainerEvaluation(net, pos, 0);
            ASSERT_EQ(evaluateN(0, pos), expected) << fen;
            ++compared;
            trainingSample s;
            ASSERT_TRUE(makeSample(r, lossSettings{}, &s));
            const double gap = std::abs(expected - floatEvaluate(net, s.features, s.scaling));
            floatGap += gap;
            worstGap = std::max(worstGap, gap);

            // One move on: the engine updates its accumulators from ply 0.
            generateMovesLegal(game.moves.data(), pos);
            const int count = static_cast<int>(pos->ply[0].lastMove - pos->ply[0].firstMove);
            if (count == 0) continue;
            const moveStruct move = pos->ply[0].firstMove[r.gamePly % count];
            makeMove(move, 0, pos);
            givesCheck(0, pos);
            if (networkDecides(pos) && !pos->ply[1].inCheck) {
                ASSERT_EQ(evaluateN(1, pos), trainerEvaluation(net, pos, 1)) << fen << " after a move";
                ++children;
            }
            unmakeMove(move, 0, pos);
        }
        EXPECT_EQ(compared, static_cast<int>(records.size()));
        EXPECT_GT(children, compared / 2);
        // Float arithmetic on the same weights stays within a few centipawns.
        EXPECT_LT(floatGap / compared, 2.0);
        EXPECT_LT(worstGap, 6.0);
    }
}
