// The handlers of the command loop, one per command word.
#pragma once

#include "engine/uci.h"

void positionCommand(wordReader& words);
void goCommand(wordReader& words);
void stopCommand();
void ponderHitCommand();
void uciCommand();
void uciNewGameCommand();
void setOptionCommand(wordReader& words);
void perftCommand(wordReader& words);
void texelCommand(wordReader& words);
void rtestCommand();
void rtestRFCCommand();
void showBoardCommand();
void evilCommand();
void hashStatsCommand();
void helpCommand();

// Reads the network file named by engine.netFile; netInitialized tells
// whether it was taken.
void loadNetworkFile();

// Reads a decimal integer from the start of the text the lenient way (leading
// white space and a sign, whatever follows the digits ignored), saturated to
// 64 bits.  False when the text does not begin with a number.
bool readInteger(const std::string& text, long long* value);
