#include "search/workForce.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/engineSettings.h"

workForce theWorkForce;

worker::worker(int workerId) : id(workerId) {
    if (!startWorking([this] { searchRoot(); }))
        throw std::runtime_error("no thread for search worker " + std::to_string(workerId));
}

void bindWorkerPosition(worker* w) {
    positionStruct* pos = w->pos;
    // The move picker starts its cursor one slot before a list; the first
    // slot of the buffer stays free so that the cursor never points outside.
    pos->ply[0].firstMove = w->moveBuffer + 1;
    pos->workerId = w->id;
    pos->evalHashTable = w->evalHashTable;
    pos->mainHistory = w->mainHistory;
    pos->followUpHistory = w->followUpHistory;
    pos->counterMoveHistory = w->counterMoveHistory;
}

void clearWorkerHistories(worker* w) {
    std::memset(w->mainHistory, 0, sizeof w->mainHistory);
    std::memset(w->followUpHistory, 0, sizeof w->followUpHistory);
    std::memset(w->counterMoveHistory, 0, sizeof w->counterMoveHistory);
}

namespace {

// A new worker, or null when the system refuses its memory or its thread.
template <typename workerClass>
std::unique_ptr<worker> hireWorker(int id) {
    try {
        return std::make_unique<workerClass>(id);
    } catch (const std::bad_alloc&) {
    } catch (const std::runtime_error&) {
    }
    return nullptr;
}

}  // namespace

std::string workForce::setNofWorkers(int n) {
    if (!workers.empty()) waitUntilIdle(workers[0].get());
    while (!workers.empty()) workers.pop_back();  // highest id first, the boss last
    if (n <= 0) return {};

    std::unique_ptr<worker> chief = hireWorker<boss>(0);
    if (!chief) {
        std::printf("info string No search thread could be started; Velidorn cannot search and exits\n");
        std::fflush(stdout);
        std::exit(1);
    }
    workers.push_back(std::move(chief));
    std::string notice;
    while (static_cast<int>(workers.size()) < n) {
        std::unique_ptr<worker> hand = hireWorker<worker>(static_cast<int>(workers.size()));
        if (!hand) {
            notice = "info string Only " + std::to_string(workers.size()) + " of " + std::to_string(n) +
                     " search threads could be started";
            engine.nofThreads = static_cast<int32_t>(workers.size());
            break;
        }
        workers.push_back(std::move(hand));
    }
    for (const std::unique_ptr<worker>& w : workers) clearWorkerHistories(w.get());
    return notice;
}
