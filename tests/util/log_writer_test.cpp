/*
 * These tests exercise QueueWriter, which takes lines from producers into a bounded queue and
 * hands them to a write callback on another thread, then calls a flush callback when stopping.
 * FakeDisk stands in for the destination and can hold a write open. That lets a test fill the
 * queue at a known point: stall the disk, push one line, wait until the writer thread is blocked
 * on it, then push more. The tests check line order and the final flush, the count of dropped
 * lines, the default capacity, the two time limits that stop takes, and how a failed flush is
 * reported.
 */
#include "util/log_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fenwa::log {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The writer's destination: records lines, and can stall like a hung disk.
struct FakeDisk {
    // Guards every field below; changed wakes both a stalled write and a test waiting for a write
    // to begin.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    int flushes = 0;
    bool stalled = false;
    bool inside_write = false;

    // Marks itself as inside before blocking, so a test can tell the writer thread has taken a
    // line off the queue; the line is recorded only after the stall is released.
    void write(const std::string& line) {
        std::unique_lock lock(mutex);
        inside_write = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !stalled; });
        inside_write = false;
        lines.push_back(line);
    }
    // Affects only writes that reach the wait afterwards; a write already past it is not held.
    void stall() {
        std::lock_guard lock(mutex);
        stalled = true;
    }
    // notify_all wakes the write blocked in its wait so it can record its line.
    void release() {
        std::lock_guard lock(mutex);
        stalled = false;
        changed.notify_all();
    }
    void wait_until_inside_write() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside_write; });
    }
    // Returns a copy taken under the lock, so the test can read while the writer thread is still
    // writing.
    std::vector<std::string> written() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// The flush counts its calls and reports success; both lambdas hold the shared disk, so it stays
// alive for as long as the writer can call them.
std::unique_ptr<QueueWriter> writer_for(const std::shared_ptr<FakeDisk>& disk,
                                        std::size_t capacity) {
    return std::make_unique<QueueWriter>([disk](const std::string& line) { disk->write(line); },
                                         [disk] {
                                             std::lock_guard lock(disk->mutex);
                                             ++disk->flushes;
                                             return true;
                                         },
                                         capacity);
}

TEST(LogWriter, WritesEveryLineInOrderBeforeConfirmingTheStop) {
    auto disk = std::make_shared<FakeDisk>();
    auto writer = writer_for(disk, QueueWriter::DEFAULT_CAPACITY);
    for (int i = 0; i < 5000; ++i)
        writer->push("line " + std::to_string(i) + "\n");
    // The first limit is how long stop waits for queue room for its request, the second how long
    // it waits for the writer to confirm; after this, all 5000 lines must be present in order.
    EXPECT_TRUE(writer->stop(100ms, 10s));

    auto lines = disk->written();
    ASSERT_EQ(lines.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(lines[i], "line " + std::to_string(i) + "\n");
    EXPECT_GE(disk->flushes, 1);
    EXPECT_EQ(writer->lost_lines(), 0u);

    // Lines after the stop request are dropped, not written.
    writer->push("late\n");
    EXPECT_EQ(disk->written().size(), 5000u);
}

TEST(LogWriter, AFullQueueDropsLinesWithoutMakingTheProducerWait) {
    constexpr std::size_t CAPACITY = 1000;
    auto disk = std::make_shared<FakeDisk>();
    auto writer = writer_for(disk, CAPACITY);
    disk->stall();
    writer->push("first\n");
    // Once this returns, the writer thread is blocked holding "first", so the queue is empty and
    // every push below lands in it or is dropped.
    disk->wait_until_inside_write();

    // The writer holds "first"; the queue takes CAPACITY more and drops the rest at once.
    auto start = Clock::now();
    for (std::size_t i = 0; i < CAPACITY + 250; ++i)
        writer->push("burst " + std::to_string(i) + "\n");
    EXPECT_LT(Clock::now() - start, 5s);
    // 1250 pushes against 1000 free slots: exactly the 250 that found the queue full are counted
    // as lost.
    EXPECT_EQ(writer->lost_lines(), 250u);

    disk->release();
    EXPECT_TRUE(writer->stop(100ms, 10s));
    auto lines = disk->written();
    // The held "first" plus the 1000 bursts that fit, the last of which is burst 999.
    ASSERT_EQ(lines.size(), CAPACITY + 1);
    EXPECT_EQ(lines.front(), "first\n");
    EXPECT_EQ(lines.back(), "burst " + std::to_string(CAPACITY - 1) + "\n");
}

TEST(LogWriter, TheQueueHolds128000LinesByDefault) {
    auto disk = std::make_shared<FakeDisk>();
    // No capacity is passed here, so the default applies.
    auto writer = std::make_unique<QueueWriter>(
        [disk](const std::string& line) { disk->write(line); }, [] { return true; });
    disk->stall();
    writer->push("held\n");
    disk->wait_until_inside_write();
    for (int i = 0; i < 128'000 + 10; ++i)
        writer->push("x\n");
    // The held line plus 128010 pushes with 10 lost means the default queue holds 128000 lines.
    EXPECT_EQ(writer->lost_lines(), 10u);
    disk->release();
    EXPECT_TRUE(writer->stop(100ms, 10s));
    EXPECT_EQ(disk->written().size(), 128'001u);
}

TEST(LogWriter, AStuckWriterCostsAtMostTheTwoWaitsOnce) {
    constexpr std::size_t CAPACITY = 4;
    auto disk = std::make_shared<FakeDisk>();
    auto writer = writer_for(disk, CAPACITY);
    disk->stall();
    writer->push("held\n");
    disk->wait_until_inside_write();
    // The held line is out of the queue, and these four fill it to capacity.
    for (std::size_t i = 0; i < CAPACITY; ++i)
        writer->push("queued\n");

    // No room for the stop request: gives up after the room wait.
    auto start = Clock::now();
    // The stop request cannot be queued, so stop returns false after about the 100ms room wait,
    // well before the 1s done wait would end.
    EXPECT_FALSE(writer->stop(100ms, 1s));
    auto first = Clock::now() - start;
    EXPECT_GE(first, 100ms);
    EXPECT_LT(first, 1s);

    // Destroying the writer after a failed stop does not wait all over again.
    start = Clock::now();
    // A failed stop has already spent its waits, so destruction must finish well under the 1s done
    // limit.
    writer.reset();
    EXPECT_LT(Clock::now() - start, 900ms);
    // Lets the write that is still blocked return, so the thread inside it can finish.
    disk->release();
}

TEST(LogWriter, AStopThatIsQueuedButNeverConfirmedGivesUpAfterTheDoneWait) {
    auto disk = std::make_shared<FakeDisk>();
    // Capacity 16 leaves room, so the stop request is queued behind the held line but is never
    // reached while the disk is stalled.
    auto writer = writer_for(disk, 16);
    disk->stall();
    writer->push("held\n");
    disk->wait_until_inside_write();

    auto start = Clock::now();
    EXPECT_FALSE(writer->stop(100ms, 300ms));
    auto waited = Clock::now() - start;
    // At least the 300ms done wait, and well under a second more.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 1300ms);

    // The guard's drop has spent its waits; the destructor must not spend another second.
    start = Clock::now();
    writer.reset();
    EXPECT_LT(Clock::now() - start, 900ms);
    disk->release();
}

TEST(LogWriter, AFailedFinalFlushIsReportedOnStandardError) {
    ::testing::internal::CaptureStderr();
    {
        // The explicit std::function type selects the flush form that returns an optional error
        // text instead of a bool; this one always fails.
        QueueWriter writer([](const std::string&) {},
                           std::function<std::optional<std::string>()>(
                               []() -> std::optional<std::string> { return "No space left"; }));
        writer.push("x\n");
        // stop still returns true: the failed flush is reported, not turned into a failed stop.
        EXPECT_TRUE(writer.stop(100ms, 10s));
    }
    // The exact message format, including the trailing newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to flush. Error: No space left\n");
}

} // namespace
} // namespace fenwa::log
