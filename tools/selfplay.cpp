// Self-play training data: games of the engine's own search with a fixed node
// budget per move, one search thread per game, several games at once, one
// 32-byte record per kept position (see tools/nnue/selfPlay.h for what is kept
// and how games end), appended to a file a whole game at a time.
//
//   velidorn-selfplay-<build> --book openings.epd --out data.bin [--positions N]
//       [--threads T] [--seed S] [--nodes N] [--random-plies R] [--chess960]
//       [--net FILE] [--syzygy PATH] [--hash MB]
//
// Every game runs in a worker process of its own (the engine's search state is
// per process); the workers hand finished games to this process through
// pipes, and it alone writes the file.  Stopped at any moment (a signal, the
// end of a session), the file holds only whole games: at most the games in
// progress are lost, and a new run continues the file.  A run's games follow
// from the seed and the number of records the file already holds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/hash.h"
#include "board/moveTable.h"
#include "engine/engineSettings.h"
#include "engine/uci.h"
#include "eval/net.h"
#include "search/syzygy.h"
#include "tools/arguments.h"
#include "tools/nnue/generator.h"
#include "tools/nnue/selfPlay.h"

namespace {

// What a worker sends for each finished game: this header, then the records.
struct gameHeader {
    uint32_t records;
    uint8_t result;
    uint8_t ending;
    uint16_t plies;
};

constexpr int endingCount = static_cast<int>(gameEnding::plyCap) + 1;
const char* const endingNames[endingCount] = {"dropped",    "mate",      "stalemate", "fifty-moves",  "repetition",
                                              "material",   "tablebase", "decisive",  "drawn-scores", "ply-cap"};

volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

struct runOptions {
    selfPlayConfig config;
    std::string book, outPath, netFile = "230620-224.nnue", syzygyPath;
    uint64_t positions = 0;  // records to add; 0 runs until stopped
    int threads = 1;
    int hashMb = 16;
    uint64_t seed = 1;
};

bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The body of a worker process: plays games until the pipe closes.
[[noreturn]] void workerProcess(const runOptions& options, uint64_t recordsBefore, int id, int pipeOut) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the writer
    if (getppid() == 1) _exit(0);
    signal(SIGINT, SIG_IGN);           // the writer decides when to stop
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    engine.netFile = options.netFile;
    engine.hashSizeMb = options.hashMb;
    engine.nofThreads = 1;
    startUp();
    if (!netInitialized) {
        std::fprintf(stderr, "network file %s not found or not usable\n", options.netFile.c_str());
        _exit(3);
    }
    if (!options.syzygyPath.empty()) initTablebases(options.syzygyPath);
    randomDraws random;
    random.seed(continuationSeed(options.seed, recordsBefore, id));
    for (;;) {
        const selfPlayGame game = playSelfPlayGame(options.config, random);
        if (game.records.empty()) continue;
        const gameHeader header{static_cast<uint32_t>(game.records.size()), static_cast<uint8_t>(game.result),
                                static_cast<uint8_t>(game.ending), static_cast<uint16_t>(std::min(game.plies, 65535))};
        if (!writeAll(pipeOut, &header, sizeof header) ||
            !writeAll(pipeOut, game.records.data(), game.records.size() * sizeof(trainingRecord)))
            _exit(0);
    }
}

struct workerLink {
    pid_t pid = -1;
    int fd = -1;
    std::string pending;  // bytes of a game not yet complete
};

commandLine runCommandLine(runOptions& o) {
    return {"Self-play training data: games of the engine's own search with a fixed node budget a move, one\n"
            "worker process and search thread a game, appended to the output file a whole game at a time.\n"
            "Stopped at any moment, the file holds whole games; a new run continues it.",
            {{.name = "--book", .target = &o.book, .valueName = "FILE", .help = "EPD file of openings",
              .required = true},
             {.name = "--out", .target = &o.outPath, .valueName = "FILE", .help = "file the games are appended to",
              .required = true},
             {.name = "--positions", .target = &o.positions, .valueName = "N",
              .help = "records to add; 0 runs until stopped"},
             {.name = "--threads", .target = &o.threads, .valueName = "T", .help = "games played at once",
              .atLeast = 1},
             {.name = "--seed", .target = &o.seed, .valueName = "S", .help = "seed of the games"},
             {.name = "--nodes", .target = &o.config.nodes, .valueName = "N", .help = "node budget of each move",
              .atLeast = 1},
             {.name = "--random-plies", .target = &o.config.maxRandomPlies, .valueName = "R",
              .help = "random plies after the opening: 0 to R", .atLeast = 0},
             {.name = "--chess960", .target = &o.config.chess960, .help = "the openings are Chess960 positions"},
             {.name = "--net", .target = &o.netFile, .valueName = "FILE", .help = "network file"},
             {.name = "--syzygy", .target = &o.syzygyPath, .valueName = "PATH", .help = "Syzygy tablebase folders"},
             {.name = "--hash", .target = &o.hashMb, .valueName = "MB",
              .help = "transposition table size of each game, in MB", .atLeast = 1}}};
}

}  // namespace

int main(int argc, char** argv) {
    runOptions options;
    if (const auto status = readArguments(argc, argv, runCommandLine(options))) return *status;
    initBitboardConstants();
    initHashCodes();
    options.config.openings = legalOpenings(readOpenings(options.book), options.config.chess960);
    if (options.config.openings.empty()) {
        std::fprintf(stderr, "no usable openings in %s\n", options.book.c_str());
        return 1;
    }

    const int out = open(options.outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    struct stat info {};
    if (out < 0 || fstat(out, &info) != 0) {
        std::fprintf(stderr, "cannot open %s\n", options.outPath.c_str());
        return 1;
    }
    // A torn last record (a write cut short by a crash) is dropped.
    const uint64_t recordsBefore = static_cast<uint64_t>(info.st_size) / sizeof(trainingRecord);
    const off_t wholeSize = static_cast<off_t>(recordsBefore * sizeof(trainingRecord));
    if (wholeSize != info.st_size && ftruncate(out, wholeSize) != 0) {
        std::fprintf(stderr, "cannot truncate %s\n", options.outPath.c_str());
        return 1;
    }
    if (lseek(out, wholeSize, SEEK_SET) < 0) return 1;

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<workerLink> workers(static_cast<size_t>(options.threads));
    for (int id = 0; id < options.threads; ++id) {
        int ends[2];
        if (pipe(ends) != 0) {
            std::perror("pipe");
            return 1;
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            close(ends[0]);
            for (int k = 0; k < id; ++k) close(workers[static_cast<size_t>(k)].fd);
            close(out);
            workerProcess(options, recordsBefore, id, ends[1]);
        }
        close(ends[1]);
        workers[static_cast<size_t>(id)].pid = pid;
        workers[static_cast<size_t>(id)].fd = ends[0];
    }
    std::printf("%s: %llu records before, %zu openings, %d workers, %llu nodes a move\n", options.outPath.c_str(),
                static_cast<unsigned long long>(recordsBefore), options.config.openings.size(), options.threads,
                static_cast<unsigned long long>(options.config.nodes));
    std::fflush(stdout);

    uint64_t added = 0, games = 0, plies = 0;
    uint64_t endings[endingCount] = {};
    uint64_t results[4] = {};
    bool writeFailed = false;
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    auto report = [&](const char* what) {
        const double hours =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 3600.0;
        std::printf("%s: %llu positions from %llu games (%llu plies), %.0f positions/hour; white %llu draw %llu "
                    "black %llu;",
                    what, static_cast<unsigned long long>(added), static_cast<unsigned long long>(games),
                    static_cast<unsigned long long>(plies), hours > 0 ? added / hours : 0.0,
                    static_cast<unsigned long long>(results[3]), static_cast<unsigned long long>(results[2]),
                    static_cast<unsigned long long>(results[1]));
        for (int e = 1; e < endingCount; ++e)
            if (endings[e]) std::printf(" %s %llu", endingNames[e], static_cast<unsigned long long>(endings[e]));
        std::printf("\n");
        std::fflush(stdout);
    };

    size_t openLinks = workers.size();
    while (!stopRequested && !writeFailed && openLinks > 0 && (options.positions == 0 || added < options.positions)) {
        std::vector<pollfd> polls;
        for (const workerLink& w : workers)
            if (w.fd >= 0) polls.push_back({w.fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), 1000) < 0 && errno != EINTR) break;
        for (workerLink& w : workers) {
            if (w.fd < 0) continue;
            pollfd* p = nullptr;
            for (pollfd& q : polls)
                if (q.fd == w.fd) p = &q;
            if (!p || !(p->revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(w.fd);
                w.fd = -1;
                --openLinks;
                continue;
            }
            w.pending.append(buffer, static_cast<size_t>(n));
            while (w.pending.size() >= sizeof(gameHeader)) {
                gameHeader header;
                std::memcpy(&header, w.pending.data(), sizeof header);
                const size_t size = sizeof header + header.records * sizeof(trainingRecord);
                if (w.pending.size() < size) break;
                // One write per game: the file never holds part of a game.
                if (!writeAll(out, w.pending.data() + sizeof header, size - sizeof header)) writeFailed = true;
                added += header.records;
                ++games;
                plies += header.plies;
                ++endings[std::min<int>(header.ending, endingCount - 1)];
                ++results[header.result & 3];
                w.pending.erase(0, size);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport > std::chrono::seconds(60)) {
            lastReport = now;
            fdatasync(out);
            report("running");
        }
    }
    for (workerLink& w : workers) {
        if (w.fd >= 0) close(w.fd);
        kill(w.pid, SIGTERM);
    }
    bool workerFailed = false;
    for (workerLink& w : workers) {
        int status = 0;
        waitpid(w.pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) workerFailed = true;
    }
    if (close(out) != 0 || writeFailed) {
        std::fprintf(stderr, "writing %s failed\n", options.outPath.c_str());
        return 1;
    }
    report(stopRequested ? "stopped" : "done");
    if (workerFailed || (openLinks == 0 && added < options.positions)) {
        std::fprintf(stderr, "a worker process failed\n");
        return 1;
    }
    return 0;
}
