// Training positions from self-play with the engine's own search: games
// started at book positions plus a few random plies, every move chosen by a
// one-thread search with a fixed node budget.  Each kept position carries the
// search's score for the side to move (with the depth of the last finished
// iteration) and, once the game is over, the game's result.
//
// Not written: positions in check, positions whose best move is a capture or
// a promotion (their static score is not what the search says), positions
// the network never scores (a classic score beyond +-399, material draws) and
// the random plies.  A game ends at mate or stalemate, the fifty-move rule, a
// threefold repetition, a material draw, a tablebase position (its
// win/draw/loss decides), a long run of decisive search scores for one side,
// a long run of near-zero scores late in the game, or the ply cap (a draw).
//
// The search is the engine's: the functions here need the network loaded,
// the table allocated and a pool of one worker (startUp with one thread), and
// they set the game position.  They print what the engine prints; callers
// that want none of it send standard output elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/nnue/randomDraws.h"
#include "tools/nnue/trainingRecord.h"

struct selfPlayConfig {
    std::vector<std::string> openings;  // FEN lines to start from (legal ones only)
    bool chess960 = false;
    uint64_t nodes = 6000;          // node budget of each move's search
    int timeCheckInterval = 127;    // the search tests the budget every this + 1 nodes
    int maxRandomPlies = 4;         // uniformly random plies after the book position: 0..this
    int openingScoreLimit = 400;    // an opening the first search scores beyond this is dropped
    int maxGamePlies = 400;         // then the game is called a draw
    int decisiveScore = 1000;       // a side this far ahead ...
    int decisivePlies = 8;          // ... for this many plies in a row wins
    int drawScore = 8;              // scores within +-this ...
    int drawPlies = 16;             // ... this many plies in a row ...
    int drawFromPly = 80;           // ... from this game ply on are a draw
};

// How a game ended.
enum class gameEnding : uint8_t {
    droppedOpening,  // no game: the opening was lopsided or had no moves
    mate,
    stalemate,
    fiftyMoves,
    repetition,
    materialDraw,
    tablebase,
    decisiveScores,
    drawnScores,
    plyCap,
};

struct selfPlayGame {
    std::vector<trainingRecord> records;  // all with the game's result
    gameResult result = gameResult::unknown;
    gameEnding ending = gameEnding::droppedOpening;
    int plies = 0;  // plies played after the random ones
};

// The outcome of one fixed-budget search of the game position.
struct selfPlaySearch {
    std::string move;  // the move the engine plays, as its move word
    int score = 0;     // from the side to move's view, of the last finished iteration
    int depth = 0;     // that iteration's depth
    bool quietMove = false;  // neither capture nor promotion (castling counts as quiet)
};

// Searches the game position with the node budget of `config` (a fresh
// search; the table keeps what earlier moves of the game stored).
selfPlaySearch searchWithNodeBudget(const selfPlayConfig& config);

// Plays one game from a random opening of `config` (new-game state: cleared
// table, histories and evaluation caches, so that a game depends only on the
// draws).  A dropped opening returns no records and gameEnding::droppedOpening.
selfPlayGame playSelfPlayGame(const selfPlayConfig& config, randomDraws& random);

// The openings of `lines` the engine accepts as positions (castling read as
// Chess960 when chess960 is set).
std::vector<std::string> legalOpenings(const std::vector<std::string>& lines, bool chess960);

// The seed of a run's game sequence: the run's seed mixed with the number of
// records the output file already holds, so that a continued run plays new
// games, and the same file and seed give the same games.
uint64_t continuationSeed(uint64_t seed, uint64_t recordsBefore, int worker);
