// The command loop's handlers: UCI commands, options, the position command
// and the developer commands, and the search gate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/general.h"  // printLine, for the commands' answers
#include "board/parse.h"    // readDecimal and readInteger, for the commands' numbers
#include "board/types.h"

inline constexpr const char* engineName = "Velidorn 3.1";
inline constexpr const char* engineAuthor = "Carrowlake";

// Reads the words of one command line: maximal runs of characters that are
// not white space.
struct wordReader {
    std::string_view text;
    size_t cursor = 0;
    explicit wordReader(std::string_view line) : text(line) {}
    // The next word, or false when the line has no more.
    bool next(std::string& word);
    // The rest of the line from the start of the next word; empty when no
    // word is left.
    std::string_view rest();
    // Consumes the first n characters of rest(): what is left of that word
    // is then read as the next word.
    void skip(size_t n) { cursor += n; }
};

extern int perftDepth;
extern unsigned texelThreads;

// Runs one command line.  Returns false when the command was quit.
bool executeCommand(const std::string& line);

// The search gate: stops a search that only stop or ponderhit would end, then
// waits until the boss is idle.  Afterwards nothing a search reads changes
// until the next go.
void waitForSearchEnd();

// A move word in UCI notation for the game position, read the trusting way:
// squares, promotion letter, castling (the king's two-square step, or the king
// taking its own rook in Chess960), en passant and double push.  The word must
// have four or five characters naming squares.
moveStruct parseUciMove(const std::string& word);

// Reads a move word and accepts it only when it is a legal move of the game
// position.
bool parseLegalUciMove(const std::string& word, moveStruct* move);

// Start-up (tables, keys, transposition table, network, start position, pool)
// and shutdown (pool stopped, table released).
void startUp();
void shutDown();
