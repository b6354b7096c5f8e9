// The pool of search threads: creation and destruction, shrinking and
// growing, the hand-over handshake, and pools the system refuses threads to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/poolThread.h"
#include "board/position.h"
#include "engine/engineSettings.h"
#include "engine/uci.h"
#include "search/hashTable.h"
#include "search/workForce.h"

namespace {

int threadsOfProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The number of the process's threads once it has settled on `expected`, or
// the last count seen after a few seconds: a joined thread may still be
// listed for a moment while the system reaps it.
int threadsOfProcessSettlingOn(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = threadsOfProcess();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadsOfProcess();
    }
    return count;
}

// The number of the process's threads once it has stayed the same for 50 ms.
int settledThreadCount() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = threadsOfProcess();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int again = threadsOfProcess();
        if (again == count) break;
        count = again;
    }
    return count;
}

template <typename T>
bool allZero(const T& object) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&object);
    for (size_t i = 0; i < sizeof object; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

class WorkForce : public testing::Test {
protected:
    void SetUp() override { savedThreads = engine.nofThreads; }
    void TearDown() override {
        startThread = savedStarter;
        theWorkForce.setNofWorkers(0);
        engine.nofThreads = savedThreads;
    }
    std::vector<std::unique_ptr<worker>>& workers() { return theWorkForce.workers; }

    int32_t savedThreads = 0;
    threadStarterFunction savedStarter = startThread;
};

TEST_F(WorkForce, PoolsOfOneTwoEightAnd256Workers) {
    theWorkForce.setNofWorkers(1);
    theWorkForce.setNofWorkers(0);
    const int baseline = settledThreadCount();
    for (int n : {1, 2, 8, 256}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(theWorkForce.setNofWorkers(n), "");
        ASSERT_EQ(workers().size(), static_cast<size_t>(n));
        EXPECT_EQ(threadsOfProcessSettlingOn(baseline + n), baseline + n);
        for (int i = 0; i < n; ++i) {
            worker* w = workers()[i].get();
            waitUntilIdle(w);  // every new worker waits for work
            ASSERT_EQ(w->id, i);
            EXPECT_EQ(dynamic_cast<boss*>(w) != nullptr, i == 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
            EXPECT_EQ(w->pos, &w->ownPosition);
            EXPECT_EQ(w->depthInProgress.load(), 0);
            ASSERT_TRUE(allZero(w->mainHistory) && allZero(w->followUpHistory) && allZero(w->counterMoveHistory));
            ASSERT_TRUE(allZero(w->evalHashTable) && allZero(w->moveBuffer));
        }
    }
    theWorkForce.setNofWorkers(0);
    EXPECT_TRUE(workers().empty());
    EXPECT_EQ(threadsOfProcessSettlingOn(baseline), baseline);
}

TEST_F(WorkForce, ShrinkingAndGrowingGivesFreshWorkers) {
    for (int n : {4, 2, 6, 1, 3}) {
        SCOPED_TRACE(n);
        theWorkForce.setNofWorkers(n);
        ASSERT_EQ(workers().size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            worker* w = workers()[i].get();
            EXPECT_EQ(w->id, i);
            EXPECT_EQ(dynamic_cast<boss*>(w) != nullptr, i == 0);
            ASSERT_TRUE(allZero(w->mainHistory) && allZero(w->followUpHistory) && allZero(w->counterMoveHistory));
            // Dirty the tables: the next pool must not inherit them.
            w->mainHistory[11][3][63] = 5;
            w->followUpHistory[0][0][0][0] = -7;
            w->counterMoveHistory[11][63][11][63] = 9;
        }
    }
}

TEST_F(WorkForce, ClearingHistoriesLeavesTheCacheAlone) {
    theWorkForce.setNofWorkers(2);
    worker* w = workers()[1].get();
    w->mainHistory[1][2][3] = 4;
    w->followUpHistory[5][6][7][8] = 9;
    w->counterMoveHistory[10][11][1][2] = 3;
    w->evalHashTable[123] = {0x1234, 56};
    clearWorkerHistories(w);
    EXPECT_TRUE(allZero(w->mainHistory) && allZero(w->followUpHistory) && allZero(w->counterMoveHistory));
    EXPECT_EQ(w->evalHashTable[123].key, 0x1234u);
}

TEST_F(WorkForce, BindingPointsTheCopyAtTheWorkersOwnStorage) {
    theWorkForce.setNofWorkers(3);
    for (const auto& owned : workers()) {
        worker* w = owned.get();
        *w->pos = GPSData;
        bindWorkerPosition(w);
        // One guard slot: the move picker's cursor starts one slot before a list.
        EXPECT_EQ(w->pos->ply[0].firstMove, w->moveBuffer + 1);
        EXPECT_EQ(w->pos->workerId, w->id);
        EXPECT_EQ(w->pos->evalHashTable, w->evalHashTable);
        EXPECT_EQ(w->pos->mainHistory, w->mainHistory);
        EXPECT_EQ(w->pos->followUpHistory, w->followUpHistory);
        EXPECT_EQ(w->pos->counterMoveHistory, w->counterMoveHistory);
        EXPECT_EQ(w->pos->hashKey, GPSData.hashKey);
    }
}

// Gives every worker a copy of the start position, with the stop flag already
// set, so that a woken search ends at once.
void prepareStoppedSearch() {
    if (hashTable == nullptr) resizeHashTable(1);
    setPosition(std::string(fenStartPos), &GPSData);
    for (const auto& w : theWorkForce.workers) {
        *w->pos = GPSData;
        bindWorkerPosition(w.get());
    }
    theWorkForce.stopSearch = stopAsked;
    theWorkForce.searchDone = false;
    theWorkForce.deepestDepth = 0;
}

// The hand-over as go and the boss drive it, many times over, with searches
// stopped before they begin.  Each still answers with a legal move.
TEST_F(WorkForce, ManyStoppedHandOversInARow) {
    engine.nofThreads = 8;
    theWorkForce.setNofWorkers(8);
    testing::internal::CaptureStdout();
    for (int search = 0; search < 500; ++search) {
        worker* chief = workers()[0].get();
        waitUntilIdle(chief);
        prepareStoppedSearch();
        wakeWorker(chief);
    }
    waitUntilIdle(workers()[0].get());
    const std::string output = testing::internal::GetCapturedStdout();
    size_t answers = 0;
    for (size_t at = output.find("bestmove "); at != std::string::npos; at = output.find("bestmove ", at + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 500u);
    EXPECT_EQ(output.find("bestmove a1a1"), std::string::npos);
}

struct countingWorker : worker {
    explicit countingWorker(int id) : worker(id) {}
    void searchRoot() override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> runs{0};
};

TEST(WorkerHandOver, EveryWakeRunsOneSearch) {
    countingWorker w(1);
    for (int search = 1; search <= 5000; ++search) {
        wakeWorker(&w);
        waitUntilIdle(&w);
        ASSERT_EQ(w.runs.load(), search);
    }
}

// A boss whose search wakes its crew, works until the test lets it finish,
// and then waits for the crew, as the real boss does.
struct gatedBoss : boss {
    explicit gatedBoss(int id) : boss(id) {}
    void searchRoot() override {
        for (worker* w : crew) wakeWorker(w);
        {
            std::unique_lock lock(gateMutex);
            gateCv.wait(lock, [this] { return open; });
            open = false;
        }
        for (worker* w : crew) waitUntilIdle(w);
        searches.fetch_add(1, std::memory_order_relaxed);
    }
    void letFinish() {
        {
            std::lock_guard lock(gateMutex);
            open = true;
        }
        gateCv.notify_one();
    }
    std::vector<worker*> crew;
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    std::atomic<int> searches{0};
};

TEST(WorkerHandOver, WaitUntilIdleWaitsForTheWorkingBoss) {
    std::vector<std::unique_ptr<countingWorker>> crew;
    for (int id = 1; id <= 3; ++id) crew.push_back(std::make_unique<countingWorker>(id));
    gatedBoss chief(0);
    for (const auto& w : crew) chief.crew.push_back(w.get());
    for (int search = 1; search <= 3; ++search) {
        waitUntilIdle(&chief);
        wakeWorker(&chief);
        std::atomic<bool> idleSeen{false};
        std::thread waiter([&] {
            waitUntilIdle(&chief);
            idleSeen = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(idleSeen.load()) << "the boss is still searching";
        chief.letFinish();
        waiter.join();
        EXPECT_TRUE(idleSeen.load());
        EXPECT_EQ(chief.searches.load(), search);
        for (const auto& w : crew) EXPECT_EQ(w->runs.load(), search);
    }
}

// Lets the first `allowed` thread starts through, then refuses every one.
int allowedStarts = 0;
bool rationedStarter(std::thread& thread, std::function<void()> body) {
    return allowedStarts-- > 0 && startSystemThread(thread, std::move(body));
}

TEST_F(WorkForce, RefusedThreadsLeaveThePoolWithTheWorkersCreated) {
    theWorkForce.setNofWorkers(2);
    allowedStarts = 3;
    startThread = rationedStarter;
    engine.nofThreads = 8;
    const std::string notice = theWorkForce.setNofWorkers(8);
    EXPECT_EQ(notice.rfind("info string ", 0), 0u) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    ASSERT_EQ(workers().size(), 3u);
    EXPECT_EQ(engine.nofThreads, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(workers()[i]->id, i);
    // The smaller pool still takes work.
    prepareStoppedSearch();
    testing::internal::CaptureStdout();
    wakeWorker(workers()[0].get());
    waitUntilIdle(workers()[0].get());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bestmove "), std::string::npos);
}

// Counts the threads started through the seam.
int threadStarts = 0;
bool countingStarter(std::thread& thread, std::function<void()> body) {
    ++threadStarts;
    return startSystemThread(thread, std::move(body));
}

std::vector<std::thread::id> threadIdsOfPool() {
    std::vector<std::thread::id> ids;
    for (const auto& w : theWorkForce.workers) ids.push_back(w->thread.get_id());
    return ids;
}

// WindowsNumaNode builds a new pool when its value changes, and keeps the
// running one (the same threads) when it does not.
TEST_F(WorkForce, WindowsNumaNodeRebuildsThePoolOnlyOnChange) {
    const int32_t savedNode = engine.numaNode;
    engine.numaNode = 0;
    engine.nofThreads = 3;
    theWorkForce.setNofWorkers(3);
    startThread = countingStarter;
    const struct {
        const char* value;
        int threadsStarted;
        const char* reply;
    } steps[] = {
        {"2", 3, "info string WindowsNumaNode set to: 2\n"},
        {"2", 0, "info string WindowsNumaNode set to: 2\n"},
        {"9", 3, "info string WindowsNumaNode set to: 4\n"},
        {"4", 0, "info string WindowsNumaNode set to: 4\n"},
        {"x", 0, "info string WindowsNumaNode value 'x' is not a number; the option keeps WindowsNumaNode unchanged\n"},
        {"0", 3, "info string WindowsNumaNode set to: 0\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        const std::vector<std::thread::id> before = threadIdsOfPool();
        threadStarts = 0;
        testing::internal::CaptureStdout();
        executeCommand(std::string("setoption name WindowsNumaNode value ") + step.value);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), step.reply);
        EXPECT_EQ(threadStarts, step.threadsStarted);
        ASSERT_EQ(workers().size(), 3u);
        if (step.threadsStarted == 0) {
            EXPECT_EQ(threadIdsOfPool(), before);
        }
    }
    engine.numaNode = savedNode;
}

TEST(WorkForceDeathTest, NoBossEndsTheEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startThread = [](std::thread&, std::function<void()>) { return false; };
            theWorkForce.setNofWorkers(4);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
