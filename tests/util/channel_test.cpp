/*
 * Tests a channel whose Sender and Receiver handles can be copied and share one queue, either
 * bounded or unbounded. Closing follows handle lifetimes. Receivers see Closed only after every
 * sender is gone and the queue is drained, while senders see Closed as soon as every receiver is
 * gone. Non-blocking, blocking and timed calls are checked on both ends for order, capacity,
 * wake-up on close and deadlines at the extremes of the duration range. Threads close their end by
 * moving a handle into a scope that ends at once.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace fenwa::util {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Channel, UnboundedKeepsOrderAndDrainsAfterTheLastSenderLeaves) {
    auto [tx, rx] = unbounded<int>();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tx.try_send(i));
    EXPECT_EQ(rx.size(), 5u);
    { auto gone = std::move(tx); }

    // Values sent before the senders went stay receivable; only then is the channel closed.
    for (int i = 0; i < 5; ++i) {
        auto v = rx.try_recv();
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(*v, i);
    }
    // Closed appears only after the last queued value is taken. recv_timeout then reports it at
    // once rather than waiting out the ten seconds, and recv gives an empty result.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    EXPECT_EQ(rx.recv_timeout(10s).error(), RecvError::Closed);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, EmptyIsNotClosedWhileASenderLives) {
    auto [tx, rx] = unbounded<int>();
    // With a live sender an empty queue is Empty, not Closed.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    auto start = Clock::now();
    EXPECT_EQ(rx.recv_timeout(30ms).error(), RecvError::Timeout);
    // A timed receive on an empty open channel waits the whole span before reporting Timeout.
    EXPECT_GE(Clock::now() - start, 30ms);
}

TEST(Channel, BoundedHoldsExactlyItsCapacity) {
    struct Case {
        std::size_t asked;
        std::size_t holds;
    };
    // Capacity 0 is raised to one slot; each pair gives the capacity asked for and the count it
    // actually holds.
    for (auto c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{8, 8}}) {
        auto [tx, rx] = bounded<int>(c.asked);
        for (std::size_t i = 0; i < c.holds; ++i)
            ASSERT_TRUE(tx.try_send(static_cast<int>(i))) << c.asked;
        EXPECT_EQ(tx.try_send(99).error(), SendError::Full) << c.asked;
        // On a full channel send_timeout waits the 20 ms and then reports Timeout instead of Full.
        EXPECT_EQ(tx.send_timeout(99, 20ms).error(), SendError::Timeout) << c.asked;

        // One taken makes room for exactly one more.
        ASSERT_TRUE(rx.try_recv());
        EXPECT_TRUE(tx.try_send(100));
        EXPECT_EQ(tx.try_send(101).error(), SendError::Full);
        // After the refill the queue is back at its capacity.
        EXPECT_EQ(rx.size(), c.holds);
    }
}

TEST(Channel, SendTimeoutWaitsForRoomThatAppears) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    // The receiver moves into the thread, so the main thread keeps only the sender. The 30 ms
    // delay makes send_timeout find the one slot taken and wait for the first recv to free it.
    std::thread taker([rx = std::move(rx)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto first = rx.recv();
        auto second = rx.recv();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    });
    EXPECT_TRUE(tx.send_timeout(2, 10s));
    { auto gone = std::move(tx); }
    taker.join();
}

TEST(Channel, SendersSeeClosedOnceEveryReceiverIsGone) {
    auto [tx, rx] = bounded<int>(2);
    // Copying a receiver adds another handle on the same channel, and the channel stays open while
    // any of them lives.
    auto rx2 = rx;
    { auto gone = std::move(rx); }
    // One receiver is left: still open.
    EXPECT_FALSE(tx.is_closed());
    EXPECT_TRUE(tx.try_send(1));
    { auto gone = std::move(rx2); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.try_send(2).error(), SendError::Closed);
    EXPECT_EQ(tx.send(3).error(), SendError::Closed);
    EXPECT_EQ(tx.send_timeout(4, 10s).error(), SendError::Closed);
}

TEST(Channel, ReceiversSeeClosedOnlyWhenEveryClonedSenderIsGone) {
    auto [tx, rx] = unbounded<int>();
    auto tx2 = tx;
    // A default-constructed sender holds no channel until the copy assignment below joins it to
    // tx2's.
    Sender<int> tx3;
    tx3 = tx2;
    { auto gone = std::move(tx); }
    { auto gone = std::move(tx2); }
    // tx and tx2 are gone, but tx3 keeps the channel open, so an empty read is still Empty.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(tx3.try_send(7));
    { auto gone = std::move(tx3); }
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

TEST(Channel, BlockedSenderWakesWhenTheLastReceiverLeaves) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    std::thread leaver([rx = std::move(rx)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(rx);
    });
    auto start = Clock::now();
    // send blocks on the full one-slot channel until leaver drops the last receiver, then fails
    // with Closed. The ten-second bound shows it was woken rather than left waiting.
    EXPECT_EQ(tx.send(2).error(), SendError::Closed);
    EXPECT_LT(Clock::now() - start, 10s);
    leaver.join();
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderLeaves) {
    auto [tx, rx] = unbounded<int>();
    std::thread leaver([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(tx);
    });
    auto start = Clock::now();
    // The thirty-second wait ends with Closed as soon as the only sender is dropped, well before
    // its deadline.
    EXPECT_EQ(rx.recv_timeout(30s).error(), RecvError::Closed);
    EXPECT_LT(Clock::now() - start, 10s);
    leaver.join();
}

TEST(Channel, HugeTimeoutsMeanNoDeadline) {
    auto [tx, rx] = bounded<int>(1);
    // hours::max must act as no deadline at all, so the free slot is simply taken.
    ASSERT_TRUE(tx.send_timeout(5, std::chrono::hours::max()));
    EXPECT_EQ(rx.recv_timeout(std::chrono::hours::max()), 5);
    // An overflowed deadline would lie in the past and give Timeout at once.
    std::thread leaver([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(tx);
    });
    // The receive ends with Closed once the sender leaves about 30 ms later, never with Timeout.
    EXPECT_EQ(rx.recv_timeout(std::chrono::nanoseconds::max()).error(), RecvError::Closed);
    leaver.join();
}

TEST(Channel, ZeroOrNegativeTimeoutsStillTakeWhatIsThere) {
    auto [tx, rx] = bounded<int>(1);
    // A zero timeout still takes a free slot; a negative one on a full channel gives Timeout
    // without waiting.
    ASSERT_TRUE(tx.send_timeout(1, 0ms));
    EXPECT_EQ(tx.send_timeout(2, -5ms).error(), SendError::Timeout);
    EXPECT_EQ(rx.recv_timeout(0ms), 1);
    // A negative timeout on an empty channel whose sender lives gives Timeout rather than Empty.
    EXPECT_EQ(rx.recv_timeout(-5ms).error(), RecvError::Timeout);
}

TEST(Channel, ValuesLeftBehindAreReleasedWithTheLastReceiver) {
    auto [tx, rx] = unbounded<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(1);
    ASSERT_TRUE(tx.try_send(value));
    // The queued copy holds the second reference.
    EXPECT_EQ(value.use_count(), 2);
    { auto gone = std::move(rx); }
    // Dropping the last receiver destroys the values still queued, releasing that reference.
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_EQ(tx.try_send(value).error(), SendError::Closed);
}

TEST(Channel, EmptyEndsAreClosed) {
    Sender<int> tx;
    Receiver<int> rx;
    EXPECT_FALSE(tx.valid());
    // Handles without a channel count as closed: each operation fails with Closed instead of
    // blocking, and size is 0.
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.try_send(1).error(), SendError::Closed);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    EXPECT_EQ(rx.recv_timeout(10s).error(), RecvError::Closed);
    EXPECT_FALSE(rx.recv().has_value());
    EXPECT_EQ(rx.size(), 0u);
}

TEST(Channel, ManyProducersThroughASmallChannelLoseNothingAndKeepEachOrder) {
    constexpr int PRODUCERS = 4;
    constexpr int EACH = 2000;
    // Pushing 4 × 2000 pairs through 8 slots makes producers block over and over.
    auto [tx, rx] = bounded<std::pair<int, int>>(8);
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p)
        producers.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < EACH; ++i)
                ASSERT_TRUE(tx.send({p, i}));
        });
    { auto gone = std::move(tx); }

    // next[p] is the index expected next from producer p. Streams may interleave, but each one
    // must arrive in its own order.
    std::vector<int> next(PRODUCERS, 0);
    int total = 0;
    // The loop ends only when recv returns nothing. That needs the main sender dropped above as
    // well as every producer finished.
    while (auto item = rx.recv()) {
        auto [p, i] = *item;
        EXPECT_EQ(i, next[p]) << "producer " << p;
        next[p] = i + 1;
        ++total;
    }
    // Joining only after draining matters, because producers blocked on the full channel would
    // never finish if the join came first.
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(total, PRODUCERS * EACH);
}

TEST(Channel, ManyReceiversShareTheValues) {
    auto [tx, rx] = bounded<int>(4);
    std::atomic<long> sum{0};
    std::vector<std::thread> receivers;
    for (int r = 0; r < 3; ++r)
        receivers.emplace_back([&sum, rx = rx]() mutable {
            while (auto v = rx.recv())
                sum += *v;
        });
    { auto gone = std::move(rx); }
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE(tx.send(i));
    { auto gone = std::move(tx); }
    // The receivers leave their loops once tx is dropped and the queue runs dry.
    for (auto& t : receivers)
        t.join();
    // Each value is received exactly once: 1 to 1000 sums to 500500.
    EXPECT_EQ(sum.load(), 1000L * 1001 / 2);
}

} // namespace
} // namespace fenwa::util
