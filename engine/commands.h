// The handlers of the command loop, one per command word.
#pragma once

#include "board/parse.h"  // readInteger, for the commands' numbers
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
