#include <gtest/gtest.h>

#include "board/fen.h"
#include "board/perft.h"
#include "board/position.h"

TEST(Perft, StartPosition) {
    ASSERT_TRUE(setPosition(std::string(fenStartPos), &GPSData));
    EXPECT_EQ(perft(0, 1, &GPSData), 20u);
    EXPECT_EQ(perft(0, 2, &GPSData), 400u);
    EXPECT_EQ(perft(0, 3, &GPSData), 8902u);
    EXPECT_EQ(perft(0, 4, &GPSData), 197281u);
}
