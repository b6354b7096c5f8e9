/*
 * Plays self-play games on the engine's own search and turns them into training records.
 * playSelfPlayGame resets the engine with startNewGame, sets up a book line plus random plies
 * through gameLine, then loops: it tests the game endings in a fixed order, calls
 * searchWithNodeBudget, keeps a record for suitable positions, tracks runs of decisive or
 * near-zero scores, and plays the found move. All of this works on the shared engine globals
 * (engine, GPSData, theWorkForce), so each step sees the position the previous one left. finish
 * writes the game's result into every kept record.
 */
#include "tools/nnue/selfPlay.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/general.h"
#include "board/move.h"
#include "engine/commands.h"
#include "engine/engineSettings.h"
#include "engine/go.h"
#include "engine/uci.h"
#include "eval/eval.h"
#include "search/clock.h"
#include "search/hashTable.h"
#include "search/score.h"
#include "search/search.h"
#include "search/syzygy.h"
#include "search/workForce.h"
#include "tools/nnue/teacher.h"

namespace {

constexpr int recordLabelLimit = 4000;  // mate and tablebase scores are stored as this
// Set as the depth limit so that only the node budget ends the search.
constexpr int deepestIteration = 127;

// The new-game state of the engine, and a little more: the evaluation caches
// too, so that nothing of an earlier game can change this one.
void startNewGame() {
    clearHashTableMT();
    for (auto& w : theWorkForce.workers) {
        clearWorkerHistories(w.get());
        std::fill(std::begin(w->evalHashTable), std::end(w->evalHashTable), evalHashStruct{});
    }
    engine.gamePly = 0;
    engine.newGame = true;
    // Beyond the table and worker histories, the game position's key history and counter-move
    // table are reset too.
    std::fill(std::begin(GPSData.keyHistory), std::end(GPSData.keyHistory), 0);
    for (auto& row : GPSData.counterMoves) std::fill(std::begin(row), std::end(row), EMPTYMOVE);
}

// The game so far as the position command that sets it up.
struct gameLine {
    std::string fen;
    std::string moves;

    // Every call replays the whole game from the FEN, so GPSData is rebuilt after each move; add
    // keeps a leading space, so moves " e2e4 e7e5" gives "position fen <fen> moves e2e4 e7e5".
    void apply() const { executeCommand("position fen " + fen + (moves.empty() ? "" : " moves" + moves)); }
    void add(const std::string& move) { moves += " " + move; }
};

// The legal moves of the game position (sets ply[0].inCheck).
int legalMoveCount() {
    // Fills ply[0]'s move list, which callers index right afterwards through firstMove.
    generateMovesLegal(GPSData.ply[0].firstMove, &GPSData);
    return static_cast<int>(GPSData.ply[0].lastMove - GPSData.ply[0].firstMove);
}

gameResult winnerFromWhite(int whiteViewSign) {
    return whiteViewSign > 0 ? gameResult::whiteWon : whiteViewSign < 0 ? gameResult::blackWon : gameResult::draw;
}

}  // namespace

std::vector<std::string> legalOpenings(const std::vector<std::string>& lines, bool chess960) {
    const bool was = engine.chess960;
    engine.chess960 = chess960;
    std::vector<std::string> kept;
    auto probe = std::make_unique<positionStruct>();
    for (const std::string& fen : lines)
        if (setPosition(fen, probe.get())) kept.push_back(fen);
    engine.chess960 = was;
    return kept;
}

uint64_t continuationSeed(uint64_t seed, uint64_t recordsBefore, int worker) {
    // recordsBefore + 1 keeps a non-zero term when the file is empty; the loop then draws worker +
    // 1 more values, so worker 0 gets the mix's second output and worker 1 its third.
    splitMix mix(seed * 0x9e3779b97f4a7c15ull ^ (recordsBefore + 1) * 0xbf58476d1ce4e5b9ull);
    uint64_t value = mix.next();
    for (int i = 0; i <= worker; ++i) value = mix.next();
    return value;
}

selfPlaySearch searchWithNodeBudget(const selfPlayConfig& config) {
    engine.depthLimit = deepestIteration;
    engine.moveTime = 0;
    engine.infiniteSearch = false;
    engine.timeCheckInterval = config.timeCheckInterval;
    engine.nodeLimit = config.nodes;
    // Time limits of about 12 days and no move time leave the node limit as the only stop.
    engine.optimumTimeMs = 1 << 30;
    engine.maximumTimeMs = 1 << 30;
    engine.elapsedScale = 1.0f;
    engine.startTimeMs = monotonicMs();
    theWorkForce.pondering.store(false, std::memory_order_relaxed);
    startSearch();
    worker* chief = theWorkForce.workers[0].get();
    waitUntilIdle(chief);
    engine.nodeLimit = 0;

    selfPlaySearch found;
    const positionStruct* pos = chief->pos;
    moveStruct move = pos->ply[0].pvMove;
    // Regenerates the legal moves so that the search's move can be checked against them; the
    // fallback to the first move relies on at least one legal move, which playSelfPlayGame has
    // tested before searching.
    legalMoveCount();
    bool legal = false;
    for (const moveStruct* m = GPSData.ply[0].firstMove; m < GPSData.ply[0].lastMove; ++m)
        legal = legal || sameMove(*m, move);
    if (!legal) move = *GPSData.ply[0].firstMove;  // a search stopped before any root move (not seen in practice)
    found.move = moveToLA(&move, static_cast<uint8_t>(GPSData.sideToMove), &GPSData);
    // A search that finished no iteration reports 0 rather than noScore.
    found.score = pos->rootScore == noScore ? 0 : pos->rootScore;
    found.depth = std::max<int>(pos->rootDepth, 0);
    // Castling is ruled out first, so a castling move whose destination square holds a piece is
    // not taken for a capture.
    const bool capture =
        !isCastling(move.type) && (move.type == moveEnPassant || GPSData.board[move.to] != 0);
    found.quietMove = !capture && !isPromotion(move.type);
    return found;
}

selfPlayGame playSelfPlayGame(const selfPlayConfig& config, randomDraws& random) {
    selfPlayGame game;
    // With no openings the default game comes back: no records and droppedOpening.
    if (config.openings.empty()) return game;
    engine.chess960 = config.chess960;
    startNewGame();
    gameLine line{config.openings[random.below(config.openings.size())], ""};
    line.apply();
    // Draws 0..maxRandomPlies inclusive, so a limit of 4 gives one of five counts.
    const int randomPlies = static_cast<int>(random.below(static_cast<uint64_t>(config.maxRandomPlies) + 1));
    for (int i = 0; i < randomPlies; ++i) {
        const int count = legalMoveCount();
        // A random line that reaches mate or stalemate drops the game.
        if (count == 0) return game;
        const moveStruct move = GPSData.ply[0].firstMove[random.below(static_cast<uint64_t>(count))];
        line.add(moveToLA(&move, static_cast<uint8_t>(GPSData.sideToMove), &GPSData));
        line.apply();
    }

    // Keys start at the position after the random plies, so repetitions count only from there; the
    // index passed is that of the newest key.
    std::vector<uint64_t> keys{GPSData.hashKey};
    int whiteAheadRun = 0, blackAheadRun = 0, drawnRun = 0;
    const int tablebasePieces = tablebaseLargest();
    auto finish = [&](gameResult result, gameEnding ending) {
        game.result = result;
        game.ending = ending;
        for (trainingRecord& r : game.records) setRecordResult(r, result);
        return game;
    };
    // The endings are tested in this order, so a mate on the ply-cap ply still counts as a mate,
    // and the cap is tested only after the tablebase.
    for (int ply = 0;; ++ply) {
        game.plies = ply;
        const int side = GPSData.sideToMove;
        const gameResult sideLoses = side == white ? gameResult::blackWon : gameResult::whiteWon;
        const gameResult sideWins = side == white ? gameResult::whiteWon : gameResult::blackWon;
        if (legalMoveCount() == 0)
            return GPSData.ply[0].inCheck ? finish(sideLoses, gameEnding::mate) : finish(gameResult::draw, gameEnding::stalemate);
        if (GPSData.fiftyMoveCounter >= fiftyMoveDrawPlies) return finish(gameResult::draw, gameEnding::fiftyMoves);
        if (isThreefoldRepetition(keys.data(), static_cast<int>(keys.size()) - 1, GPSData.fiftyMoveCounter))
            return finish(gameResult::draw, gameEnding::repetition);
        if (isMaterialDraw(&GPSData)) return finish(gameResult::draw, gameEnding::materialDraw);
        // Probes only without castling rights and with at most the largest tablebase's piece
        // count; wdl 2 and -2 are a win and a loss for the side to move, and any other successful
        // value counts as a draw.
        if (tablebasePieces > 0 && GPSData.ply[0].castlingRights == 0 &&
            popCount(GPSData.pieceBB[white] | GPSData.pieceBB[black]) <= tablebasePieces) {
            const int wdl = probeWdl(0, &GPSData);
            if (wdl != wdlFailed)
                return finish(wdl == 2 ? sideWins : wdl == -2 ? sideLoses : gameResult::draw, gameEnding::tablebase);
        }
        if (ply >= config.maxGamePlies) return finish(gameResult::draw, gameEnding::plyCap);

        const bool inCheck = GPSData.ply[0].inCheck;
        const int stat = staticScore(&GPSData);
        const selfPlaySearch found = searchWithNodeBudget(config);
        // A first search beyond the limit returns the game still empty and marked droppedOpening.
        if (ply == 0 && std::abs(found.score) > config.openingScoreLimit) return game;

        // The static score is taken before the search; a position is kept only when it is not in
        // check, the best move is quiet and the classic score is within classicThreshold.
        if (!inCheck && found.quietMove && std::abs(stat) <= classicThreshold) {
            trainingRecord r = packRecord(&GPSData, 0);
            r.score = static_cast<int16_t>(std::clamp(found.score, -recordLabelLimit, recordLabelLimit));
            r.kind = static_cast<uint8_t>(labelKind::search);
            r.labelDepth = static_cast<uint8_t>(std::min(found.depth, 255));
            // Counts the random plies as well as the searched ones.
            r.gamePly = static_cast<uint16_t>(std::min(randomPlies + ply, 65535));
            game.records.push_back(r);
        }

        // Each run resets to 0 whenever its test fails, so it counts consecutive plies; with the
        // defaults, eight searches in a row with White at 1000 or more end the game as a White
        // win.
        const int whiteScore = side == white ? found.score : -found.score;
        whiteAheadRun = whiteScore >= config.decisiveScore ? whiteAheadRun + 1 : 0;
        blackAheadRun = -whiteScore >= config.decisiveScore ? blackAheadRun + 1 : 0;
        // Near-zero scores count only from drawFromPly on.
        drawnRun = ply >= config.drawFromPly && std::abs(whiteScore) <= config.drawScore ? drawnRun + 1 : 0;
        if (whiteAheadRun >= config.decisivePlies) return finish(winnerFromWhite(1), gameEnding::decisiveScores);
        if (blackAheadRun >= config.decisivePlies) return finish(winnerFromWhite(-1), gameEnding::decisiveScores);
        if (drawnRun >= config.drawPlies) return finish(gameResult::draw, gameEnding::drawnScores);

        line.add(found.move);
        line.apply();
        keys.push_back(GPSData.hashKey);
    }
}
