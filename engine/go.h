// The go command's limits, the time allocation of a move and the hand-over of
// a search to the search threads.
#pragma once

#include "engine/engineSettings.h"
#include "engine/uci.h"
#include "search/timeAllocation.h"

// Default clock of a go without time words: 15 minutes for each side.
inline constexpr int32_t defaultClockMs = 900000;
inline constexpr int32_t defaultMovesToGo = 30;
inline constexpr int32_t defaultTimeCheckInterval = 4096;

// Resets the per-go fields of settings and reads the words after go into
// them.  A number is taken from the start of the word after its keyword;
// whatever follows the digits in that word is read as the next word.  A
// missing number leaves the field as it is; a word that is no number sets the
// field to 0 and ends the reading, and so does a number outside 32 bits,
// which saturates.  Returns true when the words ask for pondering.
bool readGoLimits(wordReader& words, engineStruct& settings);

// Hands the game position to the search threads and wakes the boss: clears
// the search flags, advances the table's age and gives every worker its own
// copy of the position.  Returns without waiting for the search.
void startSearch();
