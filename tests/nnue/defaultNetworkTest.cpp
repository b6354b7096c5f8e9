// The default network committed at the repository root loads in every build
// and scores plainly: the start position near level, a pawn more good for the
// side that has it, whichever side is to move.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "board/positionHolder.h"
#include "eval/eval.h"
#include "eval/net.h"

namespace {

const std::string defaultNetworkPath = std::string(VELIDORN_FIXTURES) + "/../../230620-224.nnue";

int evaluateFen(const std::string& fen) {
    positionHolderStruct pos;  // no evaluation cache
    EXPECT_TRUE(pos.set(fen)) << fen;
    EXPECT_FALSE(isMaterialDraw(pos.get())) << fen;
    EXPECT_LE(std::abs(calcClassicScore(pos.get())), classicThreshold) << fen << ": the network must decide";
    return evaluateN(0, pos.get());
}

}  // namespace

TEST(DefaultNetwork, LoadsAndScoresPlainPositionsSanely) {
    std::ifstream file(defaultNetworkPath, std::ios::binary);
    ASSERT_TRUE(file.is_open()) << defaultNetworkPath;
    testing::internal::CaptureStdout();
    readNet(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Net read\n");
    ASSERT_TRUE(netInitialized);

    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"})
        EXPECT_LE(std::abs(evaluateFen(fen)), 60) << fen;

    // One side has an extra pawn (the other's e-pawn is gone), each side to
    // move; the same in a pawn ending; both with colours exchanged.  The
    // classic score counts these 49 to 115 centipawns for the side with the
    // pawn (a tempo less when the other side is to move).
    struct pawnUp {
        const char* fen;
        int sign;  // +1: the side to move has the extra pawn
    };
    const pawnUp cases[] = {
        {"rnbqkbnr/pppp1ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1},
        {"rnbqkbnr/pppp1ppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -1},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1", -1},
        {"4k3/pp3ppp/8/8/8/8/PPP2PPP/4K3 w - - 0 1", 1},
        {"4k3/pp3ppp/8/8/8/8/PPP2PPP/4K3 b - - 0 1", -1},
        {"4k3/ppp2ppp/8/8/8/8/PP3PPP/4K3 b - - 0 1", 1},
        {"4k3/ppp2ppp/8/8/8/8/PP3PPP/4K3 w - - 0 1", -1},
    };
    for (const pawnUp& c : cases) EXPECT_GT(c.sign * evaluateFen(c.fen), 25) << c.fen;
}
