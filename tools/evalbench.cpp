// Evaluation benchmark: network evaluations per second, single thread, with
// the accumulators updated incrementally as the search updates them, beside
// the speed of the plain scalar model of the same arithmetic.
//
//   velidorn-evalbench-<build>           synthetic fixed-seed weights
//   velidorn-evalbench-<build> NETFILE   the weights of a network file
//
// A fixed set of positions is walked by random playouts (moves, take-backs and
// null moves, fixed seed).  The walk is recorded once and replayed three
// times: without evaluation, with the engine's network evaluation after most
// moves, and with the scalar model's.  The replay without evaluation is
// subtracted, so the rates count evaluation time only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board/buildVariant.h"
#include "board/hash.h"
#include "board/makeMove.h"
#include "board/moveTable.h"
#include "board/positionHolder.h"
#include "board/random.h"
#include "eval/accumulator.h"
#include "eval/eval.h"
#include "eval/net.h"
#include "tools/arguments.h"
#include "tools/netModel.h"

namespace {

// Each start position gets a recorded walk of at least this many steps, evaluation steps included;
// the loop tests the size once per round, so a round that adds a step and its evaluation can pass
// it by one.
constexpr int stepsPerPosition = 150000;
// The walk never goes deeper than this ply, which keeps every ply well inside the uint8_t that
// makeMove takes.
constexpr int maxWalkPly = 60;
// Each of the three replay kinds runs this many times per position, and main keeps the shortest
// time of each.
constexpr int repeats = 3;


// Weights of the magnitude a trained network has, from a fixed seed.
void fillSyntheticNetwork() {
    // The fixed seed makes every synthetic run build the same network, so the checksums are the
    // same from run to run; outWeight slots at or past hiddenNeurons are set to 0.
    splitMix rng{2026};
    for (int16_t& v : inBias) v = static_cast<int16_t>(rng.range(-120, 120));
    for (auto& row : inWeight)
        for (int16_t& v : row) v = static_cast<int16_t>(rng.range(-60, 60));
    for (int32_t& v : hid1Bias) v = rng.range(-3000, 3000);
    for (auto& row : hid1Weight)
        for (int8_t& v : row) v = static_cast<int8_t>(rng.range(-128, 127));
    outBias = rng.range(-200, 200);
    for (int j = 0; j < outWeightSlots; ++j)
        outWeight[j] = j < hiddenNeurons ? static_cast<int8_t>(rng.range(-128, 127)) : 0;
    netInitialized = true;
}

// Evaluate steps carry EMPTYMOVE; takeBack steps keep the move, because unmakeMove needs it.
enum class stepKind : uint8_t { move, takeBack, nullMove, takeBackNull, evaluate };
struct step {
    stepKind kind;
    moveStruct move;
};

// A random walk from one position, as a list of steps.
std::vector<step> recordWalk(positionHolderStruct& game, const std::string& fen, splitMix& rng) {
    // The walk opens with an evaluation at the root, before any move.
    std::vector<step> walk;
    game.set(fen);
    positionStruct* pos = game.pos.get();
    // The line is a stack of the moves and null moves on the current path; nullKeys keeps what
    // each makeNullMove returned, so unmakeNullMove can restore it in last-in, first-out order.
    std::vector<step> line;  // moves and null moves on the current path
    std::vector<uint64_t> nullKeys;
    walk.push_back({stepKind::evaluate, EMPTYMOVE});
    while (static_cast<int>(walk.size()) < stepsPerPosition) {
        const int ply = static_cast<int>(line.size());
        const std::vector<moveStruct> moves = legalMovesAt(ply, pos);
        // At ply 0 the walk always goes deeper when there is a legal move; elsewhere it does so
        // two times in three. At maxWalkPly, or with no legal move, it backs up one ply.
        const bool deeper = ply < maxWalkPly && !moves.empty() && (ply == 0 || rng.next() % 3 != 0);
        if (deeper) {
            const bool afterNull = !line.empty() && line.back().kind == stepKind::nullMove;
            // A null move is made one time in ten, and never in check or straight after another
            // null move.
            if (!pos->ply[ply].inCheck && !afterNull && rng.next() % 10 == 0) {
                nullKeys.push_back(makeNullMove(ply, pos));
                line.push_back({stepKind::nullMove, EMPTYMOVE});
            } else {
                const moveStruct move = moves[rng.next() % moves.size()];
                makeMove(move, static_cast<uint8_t>(ply), pos);
                line.push_back({stepKind::move, move});
            }
            walk.push_back(line.back());
            // Most nodes need the network; some return before it (the cache,
            // a clear classic score), which leaves longer update chains.
            if (rng.next() % 5 != 0) walk.push_back({stepKind::evaluate, EMPTYMOVE});
        } else if (!line.empty()) {
            const step last = line.back();
            line.pop_back();
            if (last.kind == stepKind::nullMove) {
                unmakeNullMove(nullKeys.back(), pos);
                nullKeys.pop_back();
                walk.push_back({stepKind::takeBackNull, EMPTYMOVE});
            } else {
                // After the pop, line.size() is the ply the move was made at, so it is the ply
                // unmakeMove must undo.
                unmakeMove(last.move, static_cast<uint8_t>(line.size()), pos);
                walk.push_back({stepKind::takeBack, last.move});
            }
        }
    }
    return walk;
}

// The scalar model of the engine's network evaluation at `ply`: the same
// choice of update or refresh, with the model's plain loops.
int32_t modelNetOutput(int ply, positionStruct* pos) {
    // findAccumulatorBase chooses the work. A base equal to ply means this accumulator is usable
    // as it stands, so nothing is updated. With noAccumulatorBase the sums are rebuilt from inBias
    // plus every active feature, with no removals. Otherwise they are the base ply's sums with the
    // feature changes between base and ply applied.
    accumulatorStruct& accumulator = pos->accumulator[ply];
    const int base = findAccumulatorBase(pos, ply);
    if (base != ply) {
        for (int view : {white, black}) {
            featureListStruct removed, added;
            if (base == noAccumulatorBase) {
                collectActiveFeatures(pos, view, added);
                netModel::applyRows(accumulator.values[view], inBias, removed.index, 0, added.index, added.count);
            } else {
                collectFeatureChanges(pos, ply, base, view, removed, added);
                netModel::applyRows(accumulator.values[view], pos->accumulator[base].values[view], removed.index,
                                    removed.count, added.index, added.count);
            }
        }
    }
    // Marked as computed so that later evaluations at deeper plies can start from it, as they do
    // with the engine's own accumulators.
    accumulator.computed = true;
    alignas(64) uint8_t in[hiddenInputs];
    // The side to move's view fills the first half of the input. hiddenGroupWidth gives the same
    // grouped 16-bit sums as the build's vector code, so the outputs can match the engine's bit
    // for bit, as main checks.
    netModel::clip(accumulator.values[pos->sideToMove], accumulator.values[pos->sideToMove ^ 1], in);
    return netModel::rawOutput(in, hiddenGroupWidth);
}

// The enumerator values 0, 1 and 2 index best and results in main, so their order matters.
enum class evaluator { none, engine, model };

struct replayResult {
    double seconds;
    uint64_t evaluations;
    uint64_t checksum;
};

replayResult replay(positionHolderStruct& game, const std::string& fen, const std::vector<step>& walk, evaluator how) {
    // Each replay starts again from the FEN and replays exactly the recorded steps, so all three
    // kinds walk the same positions.
    game.set(fen);
    positionStruct* pos = game.pos.get();
    std::vector<uint64_t> nullKeys;
    int ply = 0;
    uint64_t evaluations = 0, checksum = 0;
    // The timing covers the makes and unmakes as well; the run with evaluator::none measures that
    // cost alone, and main subtracts it.
    const auto start = std::chrono::steady_clock::now();
    for (const step& s : walk) {
        switch (s.kind) {
        case stepKind::move:
            makeMove(s.move, static_cast<uint8_t>(ply++), pos);
            break;
        case stepKind::takeBack:
            unmakeMove(s.move, static_cast<uint8_t>(--ply), pos);
            break;
        case stepKind::nullMove:
            nullKeys.push_back(makeNullMove(ply++, pos));
            break;
        case stepKind::takeBackNull:
            unmakeNullMove(nullKeys.back(), pos);
            nullKeys.pop_back();
            --ply;
            break;
        case stepKind::evaluate:
            // With no evaluator, evaluate steps cost nothing and are not counted.
            if (how == evaluator::none) break;
            ++evaluations;
            // A rolling hash of the outputs in order, wrapping in 64 bits; negative outputs enter
            // as their uint32_t value. For outputs 5 and then 7 from 0, the checksum is 5 and then
            // 5*31+7 = 162. Using each result also keeps the evaluation from being dropped.
            checksum = checksum * 31 + static_cast<uint32_t>(how == evaluator::engine ? calcNetOutput(ply, pos)
                                                                                      : modelNetOutput(ply, pos));
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, evaluations, checksum};
}

}  // namespace

int main(int argc, char** argv) {
    std::string netFile;
    const commandLine line{
        "Evaluation benchmark, one thread: network evaluations per second of the engine's vector code and of\n"
        "the scalar model of the same arithmetic, on random walks from fixed positions.",
        {{.name = "NETFILE", .target = &netFile, .help = "network file (default: synthetic fixed-seed weights)"}}};
    // When readArguments returns a status, main exits with it at once.
    if (const auto status = readArguments(argc, argv, line)) return *status;
    // Both tables must be built before any position is set.
    initBitboardConstants();
    initHashCodes();
    std::string weights = "synthetic fixed-seed weights";
    if (!netFile.empty()) {
        std::ifstream file(netFile, std::ios::binary);
        // Whether the file loaded is judged only by netInitialized afterwards; a file that cannot
        // be opened ends the run the same way, with status 1.
        if (file.is_open() && file.good()) readNet(file);
        if (!netInitialized) {
            std::printf("%s is not a network file\n", netFile.c_str());
            return 1;
        }
        weights = netFile;
    } else {
        fillSyntheticNetwork();
    }
    std::printf("evaluation benchmark, %s build, one thread, %s\n", buildName, weights.c_str());

    // Five fixed start positions, each walked in turn.
    const std::string fens[] = {
        std::string(fenStartPos),
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "2r3k1/5pp1/p3p2p/1p1nP3/3P4/P2B1N2/1P3PPP/2R3K1 b - - 1 28",
    };
    positionHolderStruct game;
    // One generator serves every walk, so each walk depends on those recorded before it; the whole
    // run is fixed by this seed.
    splitMix rng{7};
    double engineSeconds = 0, modelSeconds = 0;
    uint64_t engineEvaluations = 0, modelEvaluations = 0;
    bool agree = true;
    for (const std::string& fen : fens) {
        const std::vector<step> walk = recordWalk(game, fen, rng);
        // best holds the shortest time of each kind over the repeats. results keeps the last run's
        // counts and checksums, which every run repeats, because the walk is fixed.
        double best[3] = {1e9, 1e9, 1e9};
        replayResult results[3];
        for (int r = 0; r < repeats; ++r)
            for (evaluator how : {evaluator::none, evaluator::engine, evaluator::model}) {
                const int i = static_cast<int>(how);
                results[i] = replay(game, fen, walk, how);
                best[i] = std::min(best[i], results[i].seconds);
            }
        // The engine and the model must produce the same output sequence on every position for the
        // run to report agreement.
        agree = agree && results[1].checksum == results[2].checksum;
        // The walk cost is subtracted from the best evaluation time; the floor of 1e-9 s keeps a
        // noisy difference at or below zero from making the rate infinite or negative.
        engineSeconds += std::max(best[1] - best[0], 1e-9);
        modelSeconds += std::max(best[2] - best[0], 1e-9);
        // Both evaluators see the same evaluate steps, so the two counts are equal; each still
        // divides its own time.
        engineEvaluations += results[1].evaluations;
        modelEvaluations += results[2].evaluations;
    }
    const double engineRate = engineEvaluations / engineSeconds, modelRate = modelEvaluations / modelSeconds;
    std::printf("network evaluations %llu over %zu positions\n", static_cast<unsigned long long>(engineEvaluations),
                std::size(fens));
    std::printf("vector code   %9.3f M eval/s  %7.1f ns per evaluation\n", engineRate / 1e6, 1e9 / engineRate);
    std::printf("scalar model  %9.3f M eval/s  %7.1f ns per evaluation\n", modelRate / 1e6, 1e9 / modelRate);
    std::printf("vector / scalar %.1fx, outputs %s\n", engineRate / modelRate, agree ? "identical" : "DIFFER");
    // A disagreement between vector code and model fails the run with status 1.
    return agree ? 0 : 1;
}
