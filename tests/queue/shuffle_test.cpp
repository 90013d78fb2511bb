/*
 * Pins the shuffle to exact numbers under a stopped clock: how a wall time becomes a seed, the
 * generator's step and draw, the index picked from the clock, and the orders rebuild_order makes
 * for plain and smart shuffle. Two property tests then check that a plain order is a permutation
 * beginning at the start, and that smart shuffle never repeats an artist while another still has
 * songs left. WallAt supplies the fixed wall time and shuffled_queue the queue, with ids from 100
 * upward so ids never match list positions.
 */
#include "queue/queue.hpp"
#include "queue/shuffle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>

namespace fenwa {
namespace {

using namespace std::chrono;
using Order = std::vector<std::size_t>;

// 2023-11-14 22:13:20.123456789 UTC; the clock keeps 100 ns, so the seed drops the last 89 ns.
const util::WallTime FIXED_TIME{seconds(1'700'000'000) + nanoseconds(123'456'789)};
// Nanoseconds since the epoch rounded down to a multiple of 100: the trailing 123,456,789 becomes
// 123,456,700.
constexpr std::uint64_t FIXED_SEED = 1'700'000'000'123'456'700ULL;

// A clock stopped at one wall time.
class WallAt final : public util::Clock {
public:
    explicit WallAt(util::WallTime wall) : wall_(wall) {}
    // The monotonic reading is a default value; every case here turns on the wall time.
    util::Instant now() const override { return {}; }
    util::WallTime wall_now() const override { return wall_; }

private:
    util::WallTime wall_;
};

// Smart shuffle is chosen separately from the keys, so a key list one short can still be paired
// with smart on.
Queue shuffled_queue(std::size_t n, std::vector<std::uint64_t> keys = {}, bool smart = false) {
    Queue q;
    for (std::size_t i = 0; i < n; ++i)
        q.ids.push_back(static_cast<std::int64_t>(100 + i));
    q.shuffle = true;
    q.smart_shuffle = smart;
    q.group_keys = std::move(keys);
    return q;
}

TEST(ShuffleSeed, CountsNanosecondsSince1970InHundredNanosecondSteps) {
    struct Case {
        std::string name;
        util::WallTime when;
        std::uint64_t seed;
    };
    // 99 ns rounds down to 0 and 100 ns stays 100, so the seed keeps nanoseconds in whole
    // hundreds; any time before the epoch, even 1 ns, maps to one fixed seed.
    const std::vector<Case> cases = {
        {"the Unix epoch", util::WallTime{}, 0},
        {"a fixed time", FIXED_TIME, FIXED_SEED},
        {"99 ns after the epoch", util::WallTime{nanoseconds(99)}, 0},
        {"100 ns after the epoch", util::WallTime{nanoseconds(100)}, 100},
        {"one nanosecond before 1970", util::WallTime{nanoseconds(-1)}, queue::PRE_EPOCH_SEED},
        {"the year 1900", util::WallTime{seconds(-2'208'988'800LL)}, queue::PRE_EPOCH_SEED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue::shuffle_seed(c.when), c.seed);
    }
}

TEST(ShuffleRng, StepsAndDrawsWrapModulo2To64) {
    queue::ShuffleRng rng{0};
    // From state 0 the first step gives 1, so a step sets the state to state times the multiplier
    // plus 1 and returns it.
    EXPECT_EQ(rng.step(), 1u);
    EXPECT_EQ(rng.step(), 6364136223846793006ULL);
    // 6364136223846793006 x 6364136223846793005 + 1, reduced modulo 2^64.
    EXPECT_EQ(rng.step(), 13885033948157127959ULL);

    queue::ShuffleRng max_state{~0ULL};
    // (2^64 - 1) x multiplier + 1 wraps to 1 - multiplier.
    EXPECT_EQ(max_state.below(10), 6u);
    // The result fits a draw that steps once and then takes the top 64 bits of state times n:
    // 12082607849862758612 × 10 / 2^64 is about 6.55, so 6.
    EXPECT_EQ(max_state.state, 12082607849862758612ULL);
}

TEST(RandomIndex, PicksFromTheClock) {
    struct Case {
        std::string name;
        util::WallTime when;
        std::size_t n;
        std::size_t index;
    };
    // Seed 0 steps to 1, and the top of 1 × n is 0 for any n, even the largest; empty and
    // one-entry ranges also give 0.
    const std::vector<Case> cases = {
        {"empty range", FIXED_TIME, 0, 0},
        {"one entry", FIXED_TIME, 1, 0},
        {"seed 0 draws the top of 1 x n", util::WallTime{}, 1000, 0},
        {"seed 0, largest range", util::WallTime{}, ~std::size_t{0}, 0},
        {"fixed time, 10", FIXED_TIME, 10, 9},
        {"fixed time, 1000", FIXED_TIME, 1000, 960},
        {"before 1970, 10", util::WallTime{seconds(-5)}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue::random_index(c.n, WallAt(c.when)), c.index);
    }
}

// Expected orders were worked out once with a separate script that follows the generator and
// both shuffles step by step.
TEST(ShuffleOrder, FixedClockGivesFixedOrder) {
    // In every case the start comes first and current is reset to play position 0.
    struct Case {
        std::string name;
        util::WallTime when;
        std::size_t n;
        std::vector<std::uint64_t> keys;
        std::size_t start;
        Order order;
    };
    // Nine entries by four artists; artist 1 has four of them.
    const std::vector<std::uint64_t> artists = {1, 2, 1, 3, 2, 1, 1, 3, 4};
    const std::vector<Case> cases = {
        {"plain, 8 entries from 2", FIXED_TIME, 8, {}, 2, {2, 1, 4, 0, 6, 3, 5, 7}},
        {"plain, 100 ns later", FIXED_TIME + nanoseconds(100), 8, {}, 0, {0, 2, 7, 1, 6, 5, 3, 4}},
        {"plain, before 1970", util::WallTime{seconds(-1)}, 5, {}, 0, {0, 4, 2, 3, 1}},
        {"smart, four artists from 0", FIXED_TIME, 9, artists, 0, {0, 4, 5, 3, 2, 1, 6, 8, 7}},
        {"smart, four artists from 5", FIXED_TIME, 9, artists, 5, {5, 4, 6, 3, 2, 1, 0, 8, 7}},
        {"smart, the artist just played has the larger tie among the last songs",
         FIXED_TIME + nanoseconds(400),
         4,
         {2, 3, 3, 2},
         1,
         {1, 3, 2, 0}},
        {"smart, one artist", FIXED_TIME, 6, {7, 7, 7, 7, 7, 7}, 3, {3, 4, 2, 1, 0, 5}},
        {"smart, three of A starting with A and one of B",
         FIXED_TIME,
         4,
         {1, 1, 1, 2},
         0,
         {0, 3, 2, 1}},
        {"smart, B listed between the A songs", FIXED_TIME, 4, {1, 2, 1, 1}, 2, {2, 1, 3, 0}},
        {"smart with one key short falls back to plain",
         FIXED_TIME,
         8,
         {1, 2, 1, 2, 1, 2, 1},
         2,
         {2, 1, 4, 0, 6, 3, 5, 7}},
        {"one entry", FIXED_TIME, 1, {}, 0, {0}},
        {"two entries", FIXED_TIME, 2, {}, 1, {1, 0}},
        {"smart, two entries of one artist", FIXED_TIME, 2, {3, 3}, 0, {0, 1}},
    };
    // Smart is on exactly when keys are given; the one-key-short case gives seven keys for eight
    // entries and yields the same order as the plain case with the same time and start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue q = shuffled_queue(c.n, c.keys, !c.keys.empty());
        queue::rebuild_order(q, c.start, WallAt(c.when));
        EXPECT_EQ(q.order, c.order);
        EXPECT_EQ(q.current, 0u);
    }
}

TEST(ShuffleOrder, PlainShuffleIsAPermutationStartingWithTheStart) {
    util::TestClock clock;
    clock.set_wall(FIXED_TIME);
    // Small, middle and larger sizes; start n / 2 is 1, 5 and 128.
    for (std::size_t n : {3u, 10u, 257u}) {
        Queue q = shuffled_queue(n);
        queue::rebuild_order(q, n / 2, clock);
        Order sorted = q.order;
        std::sort(sorted.begin(), sorted.end());
        Order identity(n);
        std::iota(identity.begin(), identity.end(), std::size_t{0});
        // Matching 0..n-1 after sorting shows every list position appears exactly once.
        EXPECT_EQ(sorted, identity);
        EXPECT_EQ(q.order.front(), n / 2);
    }
}

// However the artists are spread over the list, no artist plays twice in a row while another
// artist still has songs waiting.
TEST(SmartShuffle, NoArtistFollowsItselfWhileAnotherHasSongsLeft) {
    std::mt19937_64 gen(20261217);
    util::TestClock clock;
    clock.set_wall(FIXED_TIME);
    // 300 rounds of 1 to 60 entries by 1 to 6 artists, each with a random start and a clock moved
    // on.
    for (int round = 0; round < 300; ++round) {
        std::size_t n = 1 + gen() % 60;
        std::size_t artists = 1 + gen() % 6;
        // Draws at or above artists - 1 all fold into the last artist: with 3 artists, draws 0 to
        // 5 map to 0, 1, 2, 2, 2, 2, so the last artist gets about two thirds. The constant only
        // spreads the key values apart.
        std::vector<std::uint64_t> keys(n);
        for (auto& k : keys)
            // Skewed so that one artist often dominates the list.
            k = std::min(gen() % (artists * 2), artists - 1) * 0x9E3779B97F4A7C15ULL;
        Queue q = shuffled_queue(n, keys, true);
        std::size_t start = gen() % n;
        clock.advance(nanoseconds(100 * (1 + gen() % 1000)));
        queue::rebuild_order(q, start, clock);

        ASSERT_EQ(q.order.size(), n);
        ASSERT_EQ(q.order.front(), start);
        // Counts each artist's songs after the start; decremented as positions pass, so at
        // position k it holds what is still to play from k on.
        std::unordered_map<std::uint64_t, std::size_t> remaining;
        for (std::size_t k = 1; k < n; ++k)
            ++remaining[keys[q.order[k]]];
        for (std::size_t k = 1; k < n; ++k) {
            std::uint64_t key = keys[q.order[k]];
            std::uint64_t prev = keys[q.order[k - 1]];
            // With prev A and {A: 1, B: 2} left, B still waits, so position k must not be A.
            bool others_left = std::any_of(remaining.begin(), remaining.end(), [&](auto& kv) {
                return kv.first != prev && kv.second > 0;
            });
            if (others_left) {
                EXPECT_NE(key, prev) << "round " << round << " position " << k;
            }
            --remaining[key];
        }
    }
}

} // namespace
} // namespace fenwa
