// Test entry: the start-up tables are built once, as the program does.
#include <gtest/gtest.h>

#include "board/hash.h"
#include "board/moveTable.h"

int main(int argc, char** argv) {
    initBitboardConstants();
    initHashCodes();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
