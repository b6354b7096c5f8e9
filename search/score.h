// Search scores: signed 16-bit centipawns from the side to move's view.
#pragma once

#include <cstdint>

// A side mated at ply p scores p - mateValue.
inline constexpr int mateValue = 32000;
// Scores at or beyond +-mateThreshold are mate scores (tablebase wins and
// losses, 31872 -+ ply, stay just inside).
inline constexpr int mateThreshold = 31872;
