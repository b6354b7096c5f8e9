/*
 * Builds training records from playouts. readOpenings turns EPD lines into FENs. generatePositions
 * keeps the openings that set up, then runs one worker per thread. Each worker plays games with
 * playOneGame, gathers records in its own buffer and hands them to the sink under one shared lock.
 * The atomic counters written, games and plies are shared by the workers. written stops them, and
 * the global engine.chess960 is set before they start.
 */
#include "tools/nnue/generator.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "board/fen.h"
#include "board/legality.h"
#include "board/makeMove.h"
#include "board/move.h"
#include "board/positionHolder.h"
#include "engine/engineSettings.h"
#include "tools/nnue/randomDraws.h"
#include "tools/nnue/teacher.h"

std::vector<std::string> readOpenings(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string field, fen;
        // Board, side, castling, en passant; EPD operations after that are dropped.
        for (int i = 0; i < 4 && words >> field; ++i) fen += (i ? " " : "") + field;
        if (fen.empty()) continue;
        std::string fifty, full;
        // The next two words are kept as the counters only when both are all digits; otherwise " 0
        // 1" is added. For "... - bm e4;", "bm" holds letters, so the FEN ends in " 0 1".
        if ((words >> fifty >> full) && fifty.find_first_not_of("0123456789") == std::string::npos &&
            full.find_first_not_of("0123456789") == std::string::npos)
            fen += " " + fifty + " " + full;
        else
            fen += " 0 1";
        lines.push_back(fen);
    }
    return lines;
}

namespace {

// Used as the full window of every quiescence search.
constexpr int infinity = 32767;
constexpr int maxRootMoves = 256;
// Labels are clamped to plus or minus this value, so mate scores and other large scores are stored
// as it.
constexpr int recordLabelLimit = 4000;  // mate scores are stored as this
// A worker hands its records to the sink once it holds this many.
constexpr int flushBatch = 4096;
// A game ends once this many plies in a row have a best score beyond decidedScore.
constexpr int decidedPlies = 4;

struct playoutThread {
    positionHolderStruct game;
    randomDraws random;
    std::vector<trainingRecord> out;
};

// Makes the position after a move at ply 0 the new ply 0, so that a game can
// go on for longer than the ply stack.
void playAtRoot(moveStruct move, positionStruct* pos) {
    // After makeMove at ply 0, the new state sits in ply[1]. Castling rights and en passant are
    // copied back to ply[0], and the key history is restarted with the new position, so
    // repetitions are seen only from here on.
    makeMove(move, 0, pos);
    pos->ply[0].castlingRights = pos->ply[1].castlingRights;
    pos->ply[0].epSquare = pos->ply[1].epSquare;
    pos->historyIndex = 1;
    pos->keyHistory[0] = pos->hashKey;
}

void playOneGame(playoutThread& t, const generatorConfig& config, std::atomic<uint64_t>& plies) {
    positionStruct* pos = t.game.get();
    const std::string& fen = config.openings[t.random.below(config.openings.size())];
    if (!t.game.set(fen)) return;
    // Each game draws one temperature, uniform in the range from minTemperature to maxTemperature.
    const double temperature =
        config.minTemperature + t.random.uniform() * (config.maxTemperature - config.minTemperature);
    moveStruct rootMoves[maxRootMoves];
    double weights[maxRootMoves];
    int decidedRun = 0;
    for (int gamePly = 0; gamePly < config.maxGamePlies; ++gamePly) {
        // A game ends without a record on the fifty-move limit or a material draw.
        if (pos->fiftyMoveCounter >= 100 || isMaterialDraw(pos)) return;
        generateMovesLegal(t.game.moves.data(), pos);
        const int count = static_cast<int>(pos->ply[0].lastMove - pos->ply[0].firstMove);
        if (count == 0) return;
        std::copy(pos->ply[0].firstMove, pos->ply[0].lastMove, rootMoves);
        const bool inCheck = pos->ply[0].inCheck;

        // Score every move by the quiescence search after it.
        int bestScore = -infinity;
        int scores[maxRootMoves];
        for (int i = 0; i < count; ++i) {
            makeMove(rootMoves[i], 0, pos);
            givesCheck(0, pos);
            // Negamax: each move's score is the negated quiescence score of the opponent at ply 1,
            // so every score is from the side to move's view.
            scores[i] = -quiescence(pos, 1, -infinity, infinity);
            unmakeMove(rootMoves[i], 0, pos);
            bestScore = std::max(bestScore, scores[i]);
        }

        const int stat = staticScore(pos);
        // Only positions out of check, with a classic score within classicThreshold, and the
        // keepShare draw are labelled.
        if (!inCheck && std::abs(stat) <= classicThreshold && t.random.uniform() < config.keepShare) {
            // The label: the quiescence score of the position itself.
            pos->ply[0].firstMove = t.game.moves.data();
            int label = quiescence(pos, 0, -infinity, infinity);
            // The label is clamped to the record limit.
            label = std::clamp(label, -recordLabelLimit, recordLabelLimit);
            trainingRecord r = packRecord(pos, 0);
            r.score = static_cast<int16_t>(label);
            r.kind = static_cast<uint8_t>(labelKind::quiescence);
            // The game ply is stored saturated at 65535.
            r.gamePly = static_cast<uint16_t>(std::min(gamePly, 65535));
            t.out.push_back(r);
        }

        // The position is recorded before this test, so the last decided ply of a game can still
        // yield a record.
        decidedRun = std::abs(bestScore) > config.decidedScore ? decidedRun + 1 : 0;
        if (decidedRun >= decidedPlies) return;

        double total = 0;
        for (int i = 0; i < count; ++i) {
            // The best move weighs exp(0) = 1; a move 100 cp worse at temperature 50 weighs
            // exp(-2), about 0.135. Subtracting bestScore keeps every exponent at or below zero.
            weights[i] = std::exp((scores[i] - bestScore) / temperature);
            total += weights[i];
        }
        double pick = t.random.uniform() * total;
        // The last move is the fallback when rounding leaves pick slightly above zero after the
        // loop.
        int chosen = count - 1;
        for (int i = 0; i < count; ++i) {
            pick -= weights[i];
            if (pick <= 0) {
                chosen = i;
                break;
            }
        }
        playAtRoot(rootMoves[chosen], pos);
        // A relaxed increment is enough, since plies is only a counter read after the join.
        plies.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

generatorStats generatePositions(const generatorConfig& config,
                                 const std::function<void(const std::vector<trainingRecord>&)>& sink) {
    generatorStats stats;
    // This global setting is shared by every worker, so it is set before any of them start.
    engine.chess960 = config.chess960;
    // Only openings the engine accepts; without any there is nothing to play.
    generatorConfig checked = config;
    checked.openings.clear();
    {
        auto probe = std::make_unique<positionStruct>();
        for (const std::string& fen : config.openings)
            if (setPosition(fen, probe.get())) checked.openings.push_back(fen);
    }
    // With no playable opening, or zero positions asked for, the stats stay zero.
    if (checked.openings.empty() || config.positions == 0) return stats;
    std::atomic<uint64_t> written{0}, games{0}, plies{0};
    std::mutex sinkLock;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&](int id) {
        playoutThread t;
        // Adding id + 1 gives each worker its own seed for a given config.seed.
        t.random.seed(config.seed * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(id) + 1);
        auto flush = [&] {
            std::lock_guard<std::mutex> guard(sinkLock);
            const uint64_t done = written.load();
            // Under the lock, written is read again; a batch that would pass the target is cut.
            // With 1000 positions, 900 written and 300 waiting, 100 go to the sink.
            if (done >= config.positions) {
                t.out.clear();
                return;
            }
            if (done + t.out.size() > config.positions) t.out.resize(config.positions - done);
            sink(t.out);
            written += t.out.size();
            t.out.clear();
        };
        // The target is checked only between games; records a worker still holds after another
        // worker reached the target are never written.
        while (written.load() < config.positions) {
            playOneGame(t, checked, plies);
            games.fetch_add(1, std::memory_order_relaxed);
            // A worker also flushes early when its batch alone would reach the target.
            if (t.out.size() >= flushBatch || written.load() + t.out.size() >= config.positions) flush();
        }
    };
    std::vector<std::thread> pool;
    for (int id = 1; id < config.threads; ++id) pool.emplace_back(work, id);
    // The calling thread is worker 0, so with threads at 1 or below it does all the work.
    work(0);
    for (auto& th : pool) th.join();
    stats.games = games;
    stats.plies = plies;
    stats.records = written;
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}
