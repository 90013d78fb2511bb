/*
 * Exercises the queue:: functions on a Queue whose ids hold tracks in list order. Its order maps
 * each play position to a list index, and its current is a play position into order, not a list
 * index. Most tests are OpCase tables: run_cases copies the starting queue, applies one operation,
 * then compares ids, order, current and the returned id. Editing functions keep the playing track
 * current by shifting or remapping indices, and treat out-of-range positions as no-ops. The last
 * tests rebuild order through restore, replace, set_shuffle and set_smart_shuffle, each given a
 * util::TestClock.
 */
#include "queue/queue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fenwa {
namespace {

using Ids = std::vector<std::int64_t>;
using Order = std::vector<std::size_t>;
using Id = std::optional<std::int64_t>;
using Pos = std::optional<std::size_t>;

// Sets the fields directly, so rows can start from states no operation would build, such as a
// stale current.
Queue make(Ids ids, Order order, Pos current, bool shuffle = false,
           RepeatMode repeat = RepeatMode::Off) {
    Queue q;
    q.ids = std::move(ids);
    q.order = std::move(order);
    q.current = current;
    q.shuffle = shuffle;
    q.repeat = repeat;
    return q;
}

// The fields after op are the expected state; result is the expected return, and rows built with
// act expect {} there.
struct OpCase {
    std::string name;
    Queue before;
    std::function<Id(Queue&)> op;
    Ids ids;
    Order order;
    Pos current;
    Id result;
};

void run_cases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on its own copy of before, so rows cannot affect each other.
        Queue q = c.before;
        Id result = c.op(q);
        EXPECT_EQ(q.ids, c.ids);
        EXPECT_EQ(q.order, c.order);
        EXPECT_EQ(q.current, c.current);
        EXPECT_EQ(result, c.result);
    }
}

// Wraps an operation without a result.
template <class F> std::function<Id(Queue&)> act(F f) {
    // Returns nullopt, so a void operation matches a row whose expected result is empty.
    return [f](Queue& q) -> Id {
        f(q);
        return std::nullopt;
    };
}

TEST(QueueOps, RemoveAt) {
    // The current play position is kept, so removing the current entry makes its successor
    // current; an entry that played earlier lowers current by one, and list indices above the
    // removed one each drop by one. Example: order {2,0,3,1} with current 1 plays list 0; removing
    // list 2, at play position 0, leaves {0,2,1} with current 0, still track 10. At the end of
    // order, only All wraps to 0.
    run_cases({
        {"removing the current entry makes its successor current",
         make({10, 20, 30}, {0, 1, 2}, 1),
         act([](Queue& q) { queue::remove_at(q, 1); }),
         {10, 30},
         {0, 1},
         1,
         {}},
        {"removing an entry before the current one keeps the same track current",
         make({10, 20, 30}, {0, 1, 2}, 2),
         act([](Queue& q) { queue::remove_at(q, 0); }),
         {20, 30},
         {0, 1},
         1,
         {}},
        {"removing an entry after the current one changes nothing else",
         make({10, 20, 30}, {0, 1, 2}, 0),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20},
         {0, 1},
         0,
         {}},
        {"removing the last current entry with repeat off leaves nothing current",
         make({10, 20, 30}, {0, 1, 2}, 2),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20},
         {0, 1},
         std::nullopt,
         {}},
        {"removing the last current entry with repeat all wraps to the first",
         make({10, 20, 30}, {0, 1, 2}, 2, false, RepeatMode::All),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20},
         {0, 1},
         0,
         {}},
        {"removing the last current entry with repeat one leaves nothing current",
         make({10, 20, 30}, {0, 1, 2}, 2, false, RepeatMode::One),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20},
         {0, 1},
         std::nullopt,
         {}},
        {"shuffled: an entry that plays earlier shifts current back to the same track",
         make({10, 20, 30, 40}, {2, 0, 3, 1}, 1, true),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20, 40},
         {0, 2, 1},
         0,
         {}},
        {"shuffled: an entry listed earlier but playing later keeps current",
         make({10, 20, 30, 40}, {2, 3, 0, 1}, 1, true),
         act([](Queue& q) { queue::remove_at(q, 0); }),
         {20, 30, 40},
         {1, 2, 0},
         1,
         {}},
        {"removing the only entry empties the order",
         make({10}, {0}, 0),
         act([](Queue& q) { queue::remove_at(q, 0); }),
         {},
         {},
         std::nullopt,
         {}},
        {"with nothing current nothing becomes current",
         make({10, 20}, {0, 1}, std::nullopt),
         act([](Queue& q) { queue::remove_at(q, 0); }),
         {20},
         {0},
         std::nullopt,
         {}},
        {"a position past the end changes nothing",
         make({10, 20}, {0, 1}, 1),
         act([](Queue& q) { queue::remove_at(q, 2); }),
         {10, 20},
         {0, 1},
         1,
         {}},
    });
}

TEST(QueueOps, PushAndInsertNext) {
    // push appends to both ids and order, never shuffling in, and becomes current only when
    // current is none or stale ({10} with current 5 gives 1). insert_next puts the id right after
    // the current list index and right after the current play position. Example: order {2,0,1}
    // with current 1 plays list 0, so 99 goes to list 1; old indices 1 and 2 become 2 and 3,
    // giving {3,0,1,2}.
    run_cases({
        {"push with nothing current makes the new entry current",
         make({}, {}, std::nullopt),
         act([](Queue& q) { queue::push(q, 7); }),
         {7},
         {0},
         0,
         {}},
        {"push while shuffled appends to the play order unshuffled",
         make({10, 20, 30}, {2, 0, 1}, 1, true),
         act([](Queue& q) { queue::push(q, 40); }),
         {10, 20, 30, 40},
         {2, 0, 1, 3},
         1,
         {}},
        {"push with a stale current makes the new entry current",
         make({10}, {0}, 5),
         act([](Queue& q) { queue::push(q, 20); }),
         {10, 20},
         {0, 1},
         1,
         {}},
        {"insert next in list order plays right after the current entry",
         make({10, 20, 30}, {0, 1, 2}, 0),
         [](Queue& q) {
             // Inserts after the current entry, which is at list 0 and play position 0.
             queue::insert_next(q, 99);
             // The following advance must land on the new entry and return 99.
             return queue::advance(q, RepeatMode::Off);
         },
         {10, 99, 20, 30},
         {0, 1, 2, 3},
         1,
         99},
        {"insert next with nothing current appends and becomes current",
         make({10, 20}, {0, 1}, std::nullopt),
         act([](Queue& q) { queue::insert_next(q, 99); }),
         {10, 20, 99},
         {0, 1, 2},
         2,
         {}},
        {"insert next into an empty queue",
         make({}, {}, std::nullopt),
         act([](Queue& q) { queue::insert_next(q, 99); }),
         {99},
         {0},
         0,
         {}},
        {"shuffled: listed after the current track, played next",
         make({10, 20, 30}, {2, 0, 1}, 1, true),
         act([](Queue& q) { queue::insert_next(q, 99); }),
         {10, 99, 20, 30},
         {3, 0, 1, 2},
         1,
         {}},
        {"shuffled: current track last in the list",
         make({10, 20, 30}, {2, 0, 1}, 0, true),
         act([](Queue& q) { queue::insert_next(q, 99); }),
         {10, 20, 30, 99},
         {2, 3, 0, 1},
         0,
         {}},
    });
}

TEST(QueueOps, MoveTrack) {
    // Unshuffled, order stays the identity and current follows the playing track's list index:
    // moving 0 to 3 past current 2 leaves that track at 1. Shuffled, the play position is kept and
    // list indices are remapped: moving 0 to 2 maps 0 to 2, 1 to 0 and 2 to 1, turning {3,1,0,2}
    // into {3,0,2,1}. A to equal to the size counts as past the end.
    run_cases({
        {"moving the current track keeps it current",
         make({10, 20, 30, 40}, {0, 1, 2, 3}, 1),
         act([](Queue& q) { queue::move_track(q, 1, 3); }),
         {10, 30, 40, 20},
         {0, 1, 2, 3},
         3,
         {}},
        {"moving a track forward across the current one shifts it down",
         make({10, 20, 30, 40}, {0, 1, 2, 3}, 2),
         act([](Queue& q) { queue::move_track(q, 0, 3); }),
         {20, 30, 40, 10},
         {0, 1, 2, 3},
         1,
         {}},
        {"moving a track backward across the current one shifts it up",
         make({10, 20, 30, 40}, {0, 1, 2, 3}, 1),
         act([](Queue& q) { queue::move_track(q, 3, 0); }),
         {40, 10, 20, 30},
         {0, 1, 2, 3},
         2,
         {}},
        {"moving a track that does not cross the current one",
         make({10, 20, 30, 40}, {0, 1, 2, 3}, 0),
         act([](Queue& q) { queue::move_track(q, 2, 3); }),
         {10, 20, 40, 30},
         {0, 1, 2, 3},
         0,
         {}},
        {"list order without a current entry stays without one",
         make({10, 20, 30}, {0, 1, 2}, std::nullopt),
         act([](Queue& q) { queue::move_track(q, 0, 2); }),
         {20, 30, 10},
         {0, 1, 2},
         std::nullopt,
         {}},
        {"shuffled: the play order is remapped and current keeps its play position",
         make({10, 20, 30, 40}, {3, 1, 0, 2}, 1, true),
         act([](Queue& q) { queue::move_track(q, 0, 2); }),
         {20, 30, 10, 40},
         {3, 0, 2, 1},
         1,
         {}},
        {"shuffled: moving backward remaps the other way",
         make({10, 20, 30, 40}, {3, 1, 0, 2}, 2, true),
         act([](Queue& q) { queue::move_track(q, 3, 1); }),
         {10, 40, 20, 30},
         {1, 2, 0, 3},
         2,
         {}},
        {"from equal to to changes nothing",
         make({10, 20}, {0, 1}, 0),
         act([](Queue& q) { queue::move_track(q, 1, 1); }),
         {10, 20},
         {0, 1},
         0,
         {}},
        {"a position past the end changes nothing",
         make({10, 20}, {0, 1}, 0),
         act([](Queue& q) { queue::move_track(q, 0, 2); }),
         {10, 20},
         {0, 1},
         0,
         {}},
    });
}

TEST(QueueOps, MoveGroupKeyFollowsTheSameMovement) {
    Queue q = make({10, 20, 30, 40}, {0, 1, 2, 3}, 0);
    q.group_keys = {100, 200, 300, 400};
    queue::move_track(q, 0, 2);
    // move_track leaves group_keys alone, or this second move would give {300,100,200,400};
    // callers must move both.
    queue::move_group_key(q, 0, 2);
    EXPECT_EQ(q.ids, (Ids{20, 30, 10, 40}));
    EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{200, 300, 100, 400}));
    // 4 is past the end for four keys, so nothing moves.
    queue::move_group_key(q, 0, 4);
    EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{200, 300, 100, 400}));
}

TEST(QueueOps, Duplicates) {
    // remove_id drops every copy and renumbers the rest, but unlike remove_at it leaves nothing
    // current when the playing id goes. In the shuffled row, 9 sits at list 3 and play position 2,
    // and ends at list 1 and position 1. jump_to takes a list index and finds its play position in
    // order, so with 5 at lists 0 and 2 and order {2,1,0}, jump_to(0) gives position 2. retain_ids
    // keeps duplicates.
    run_cases({
        {"remove_id removes every copy and keeps the current track",
         make({5, 7, 5, 9, 5}, {0, 1, 2, 3, 4}, 1),
         act([](Queue& q) { queue::remove_id(q, 5); }),
         {7, 9},
         {0, 1},
         0,
         {}},
        {"remove_id of the current track leaves nothing current",
         make({5, 7, 5, 9}, {0, 1, 2, 3}, 2),
         act([](Queue& q) { queue::remove_id(q, 5); }),
         {7, 9},
         {0, 1},
         std::nullopt,
         {}},
        {"remove_id keeps the relative play order of the rest",
         make({5, 7, 5, 9, 8}, {4, 2, 3, 0, 1}, 2, true),
         act([](Queue& q) { queue::remove_id(q, 5); }),
         {7, 9, 8},
         {2, 1, 0},
         1,
         {}},
        {"jump_to while shuffled finds the play position of the list position, not of the id",
         make({5, 7, 5}, {0, 1, 2}, 0, true),
         [](Queue& q) { return queue::jump_to(q, 2); },
         {5, 7, 5},
         {0, 1, 2},
         2,
         5},
        {"jump_to while shuffled with the copy playing first",
         make({5, 7, 5}, {2, 1, 0}, 1, true),
         [](Queue& q) { return queue::jump_to(q, 0); },
         {5, 7, 5},
         {2, 1, 0},
         2,
         5},
        {"jump_to in list order",
         make({5, 7, 5}, {0, 1, 2}, 0),
         [](Queue& q) { return queue::jump_to(q, 1); },
         {5, 7, 5},
         {0, 1, 2},
         1,
         7},
        {"jump_to past the end changes nothing",
         make({5, 7}, {0, 1}, 0),
         [](Queue& q) { return queue::jump_to(q, 2); },
         {5, 7},
         {0, 1},
         0,
         std::nullopt},
        {"retain_ids keeps the listed ids in list order",
         make({1, 2, 3, 2, 4}, {0, 1, 2, 3, 4}, 2),
         act([](Queue& q) {
             // Track 3 at list 2 moves to list 1 when the leading 1 goes, so current becomes 1.
             queue::retain_ids(q, {2, 3});
         }),
         {2, 3, 2},
         {0, 1, 2},
         1,
         {}},
        {"retain_ids with an empty set leaves nothing",
         make({1, 2}, {0, 1}, 0),
         act([](Queue& q) { queue::retain_ids(q, {}); }),
         {},
         {},
         std::nullopt,
         {}},
    });
}

TEST(QueueOps, RetainCarriesGroupKeysAlong) {
    Queue q = make({1, 2, 3, 4}, {0, 1, 2, 3}, 0);
    q.group_keys = {11, 22, 33, 44, 55};
    // Keys follow their entries by position, and the fifth key, with no entry, is dropped.
    queue::retain_ids(q, {2, 4});
    EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{22, 44}));

    Queue short_keys = make({1, 2, 3, 4}, {0, 1, 2, 3}, 0);
    short_keys.group_keys = {11, 22};
    // Removing entry 0 keeps key 22; entries that had no key do not gain one.
    queue::remove_id(short_keys, 1);
    EXPECT_EQ(short_keys.group_keys, (std::vector<std::uint64_t>{22}));
}

TEST(QueueOps, RepeatModesAtTheEnds) {
    // advance obeys its mode argument, not q.repeat, which stays Off for these rows; previous
    // takes no mode and reads q.repeat, so its rows set repeat through make.
    auto advance = [](RepeatMode mode) {
        return [mode](Queue& q) { return queue::advance(q, mode); };
    };
    // Off at the end clears current and returns nothing, and the next call starts again at 0. One
    // never moves, and a current at or past the order's size counts as none. previous at the first
    // position stays and returns that id unless repeat is All, which goes to the last position, as
    // it also does with nothing current.
    run_cases({
        {"off: at the last position nothing is current",
         make({10, 20, 30}, {0, 1, 2}, 2),
         advance(RepeatMode::Off),
         {10, 20, 30},
         {0, 1, 2},
         std::nullopt,
         std::nullopt},
        {"off: after the end the next call starts again",
         make({10, 20, 30}, {0, 1, 2}, std::nullopt),
         advance(RepeatMode::Off),
         {10, 20, 30},
         {0, 1, 2},
         0,
         10},
        {"off: in the middle moves on",
         make({10, 20, 30}, {2, 0, 1}, 0, true),
         advance(RepeatMode::Off),
         {10, 20, 30},
         {2, 0, 1},
         1,
         10},
        {"all: the last position wraps to the first",
         make({10, 20, 30}, {0, 1, 2}, 2),
         advance(RepeatMode::All),
         {10, 20, 30},
         {0, 1, 2},
         0,
         10},
        {"all: nothing current starts at the first",
         make({10, 20, 30}, {1, 2, 0}, std::nullopt),
         advance(RepeatMode::All),
         {10, 20, 30},
         {1, 2, 0},
         0,
         20},
        {"one: returns the current track and moves nothing",
         make({10, 20, 30}, {0, 1, 2}, 2),
         advance(RepeatMode::One),
         {10, 20, 30},
         {0, 1, 2},
         2,
         30},
        {"one: nothing current gives nothing",
         make({10, 20}, {0, 1}, std::nullopt),
         advance(RepeatMode::One),
         {10, 20},
         {0, 1},
         std::nullopt,
         std::nullopt},
        {"a stale current counts as none",
         make({10, 20}, {0, 1}, 9),
         advance(RepeatMode::Off),
         {10, 20},
         {0, 1},
         0,
         10},
        {"previous at the first position with repeat all goes to the last",
         make({10, 20, 30}, {0, 1, 2}, 0, false, RepeatMode::All),
         [](Queue& q) { return queue::previous(q); },
         {10, 20, 30},
         {0, 1, 2},
         2,
         30},
        {"previous at the first position with repeat off stays",
         make({10, 20, 30}, {0, 1, 2}, 0),
         [](Queue& q) { return queue::previous(q); },
         {10, 20, 30},
         {0, 1, 2},
         0,
         10},
        {"previous at the first position with repeat one stays",
         make({10, 20, 30}, {0, 1, 2}, 0, false, RepeatMode::One),
         [](Queue& q) { return queue::previous(q); },
         {10, 20, 30},
         {0, 1, 2},
         0,
         10},
        {"previous with nothing current and repeat all goes to the last",
         make({10, 20, 30}, {0, 1, 2}, std::nullopt, false, RepeatMode::All),
         [](Queue& q) { return queue::previous(q); },
         {10, 20, 30},
         {0, 1, 2},
         2,
         30},
        {"previous in the middle steps back",
         make({10, 20, 30}, {2, 1, 0}, 2, true),
         [](Queue& q) { return queue::previous(q); },
         {10, 20, 30},
         {2, 1, 0},
         1,
         20},
    });
}

TEST(QueueOps, EmptyQueueGivesNothing) {
    // Every mode on an empty queue returns nothing and leaves current empty.
    for (RepeatMode mode : {RepeatMode::Off, RepeatMode::All, RepeatMode::One}) {
        Queue q;
        q.repeat = mode;
        EXPECT_EQ(queue::advance(q, mode), std::nullopt);
        EXPECT_EQ(queue::previous(q), std::nullopt);
        EXPECT_EQ(queue::jump_to(q, 0), std::nullopt);
        EXPECT_EQ(q.current, std::nullopt);
        // Even with a nonzero second argument, rebuilding an empty queue gives an empty order.
        queue::rebuild_order(q, 3);
        EXPECT_TRUE(q.order.empty());
        EXPECT_EQ(q.current, std::nullopt);
    }
}

// first_played is the expected order.front() for shuffled rows, and current is the expected play
// position.
struct RestoreCase {
    std::string name;
    Ids ids;
    Pos saved;
    bool shuffle;
    std::size_t first_played;
    Pos current;
};

TEST(QueueOps, RestoreClampsTheSavedIndex) {
    // Unshuffled gives the identity order, with current equal to saved when it is inside the list
    // and nothing current otherwise. Shuffled puts the saved entry first with current 0; past the
    // end, the last entry (3 of four) goes first with nothing current; with no saved index, entry
    // 0 goes first with nothing current.
    const std::vector<RestoreCase> cases = {
        {"saved index inside the list", {10, 20, 30}, 1, false, 0, 1},
        {"saved index at the length starts at the last entry, nothing current",
         {10, 20, 30},
         3,
         false,
         0,
         std::nullopt},
        {"saved index far past the end", {10, 20, 30}, 1000, false, 0, std::nullopt},
        {"no saved index starts at the first entry, nothing current",
         {10, 20, 30},
         std::nullopt,
         false,
         0,
         std::nullopt},
        {"shuffled: the saved entry plays first and is current", {10, 20, 30, 40}, 2, true, 2, 0},
        {"shuffled: past the end the last entry plays first",
         {10, 20, 30, 40},
         9,
         true,
         3,
         std::nullopt},
        {"shuffled: no saved index plays the first entry first",
         {10, 20, 30, 40},
         std::nullopt,
         true,
         0,
         std::nullopt},
    };
    util::TestClock clock;
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the opposite shuffle flag, repeat One and an unrelated order and current, so
        // each checked field must come from restore.
        Queue q = make({1, 2}, {1, 0}, 1, !c.shuffle, RepeatMode::One);
        // Preset so the checks below show restore keeps smart_shuffle and group_keys as they were.
        q.smart_shuffle = true;
        q.group_keys = {5, 6, 7};
        queue::restore(q, c.ids, c.saved, c.shuffle, RepeatMode::All, clock);
        EXPECT_EQ(q.ids, c.ids);
        EXPECT_EQ(q.shuffle, c.shuffle);
        EXPECT_EQ(q.repeat, RepeatMode::All);
        EXPECT_TRUE(q.smart_shuffle);
        EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{5, 6, 7}));
        ASSERT_EQ(q.order.size(), c.ids.size());
        if (c.shuffle)
            EXPECT_EQ(q.order.front(), c.first_played);
        else
            EXPECT_EQ(q.order, (Order{0, 1, 2}));
        EXPECT_EQ(q.current, c.current);
    }

    Queue q = make({1, 2}, {0, 1}, 1);
    queue::restore(q, {}, 0, false, RepeatMode::Off, clock);
    EXPECT_TRUE(q.order.empty());
    EXPECT_EQ(q.current, std::nullopt);
}

TEST(QueueOps, ReplaceClampsTheStart) {
    util::TestClock clock;
    Queue q;
    // Start 7 with three ids is clamped to the last index 2 and, unlike restore, becomes current.
    queue::replace(q, {10, 20, 30}, 7, clock);
    EXPECT_EQ(q.order, (Order{0, 1, 2}));
    EXPECT_EQ(q.current, 2u);
    queue::replace(q, {}, 7, clock);
    EXPECT_TRUE(q.order.empty());
    EXPECT_EQ(q.current, std::nullopt);

    q.shuffle = true;
    // Shuffled, the start entry 3 is placed first and current is play position 0.
    queue::replace(q, {10, 20, 30, 40, 50}, 3, clock);
    EXPECT_EQ(q.order.front(), 3u);
    EXPECT_EQ(q.current, 0u);
}

TEST(QueueOps, SwitchingShuffleKeepsTheCurrentTrack) {
    util::TestClock clock;
    Queue q;
    // Current is 4, which plays track 50.
    queue::replace(q, {10, 20, 30, 40, 50, 60}, 4, clock);

    // Turning shuffle on puts the playing entry first, so current becomes 0.
    queue::set_shuffle(q, true, clock);
    EXPECT_EQ(q.current, 0u);
    EXPECT_EQ(q.order.front(), 4u);
    EXPECT_EQ(queue::id_at_play(q, 0), 50);

    queue::advance(q, RepeatMode::Off);
    std::int64_t playing = *queue::id_at_play(q, *q.current);
    // Read before shuffle goes off, while current is still a shuffled play position.
    std::size_t playing_list = q.order[*q.current];
    // Unshuffled, play position equals list index, so current becomes the recorded list index.
    queue::set_shuffle(q, false, clock);
    EXPECT_EQ(q.order, (Order{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(q.current, playing_list);
    EXPECT_EQ(queue::id_at_play(q, *q.current), playing);

    // Without a current entry the rebuild starts at the first entry and nothing is current.
    q.current.reset();
    queue::set_shuffle(q, true, clock);
    EXPECT_EQ(q.order.front(), 0u);
    EXPECT_EQ(q.current, std::nullopt);
}

TEST(QueueOps, SmartShuffleSwitchRebuildsOnlyWhileShuffled) {
    util::TestClock clock;
    Queue q;
    queue::replace(q, {10, 20, 30, 40}, 2, clock);
    // Not shuffled, so only the flag changes; order and current stay as replace left them.
    queue::set_smart_shuffle(q, true, clock);
    EXPECT_TRUE(q.smart_shuffle);
    EXPECT_EQ(q.order, (Order{0, 1, 2, 3}));
    EXPECT_EQ(q.current, 2u);

    queue::set_shuffle(q, true, clock);
    queue::advance(q, RepeatMode::Off);
    std::size_t playing_list = q.order[*q.current];
    // While shuffled, the order is rebuilt with the playing entry first and current 0.
    queue::set_smart_shuffle(q, false, clock);
    EXPECT_EQ(q.current, 0u);
    EXPECT_EQ(q.order.front(), playing_list);
}

} // namespace
} // namespace fenwa
