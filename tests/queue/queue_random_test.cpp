/*
 * Drives one Queue through 100,000 operations picked by a fixed-seed generator, advancing a test
 * clock before each so shuffles see a new wall time. Each step copies the queue and its current
 * list position first. It then runs one operation inside a lambda that checks what that operation
 * promises about ids, order and the current song, and finally runs check_invariants on the
 * structure. The loop stops at the first failure and adds the step number and operation name to
 * the report.
 */
#include "queue/queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace fenwa {
namespace {

// The list position of the current entry, or none.
std::optional<std::size_t> current_list(const Queue& q) {
    // current is a play position, an index into order, so the list position is reached through
    // order.
    if (!q.current)
        return std::nullopt;
    return q.order[*q.current];
}

// Checks that order is a permutation of 0..n-1 (right size, each value in range, none twice), that
// it is the identity while shuffle is off, and that current points inside it. ASSERT only leaves
// this helper; the caller's HasFailure check is what stops the test.
void check_invariants(const Queue& q) {
    const std::size_t n = q.ids.size();
    ASSERT_EQ(q.order.size(), n);
    std::vector<bool> seen(n, false);
    for (std::size_t v : q.order) {
        ASSERT_LT(v, n);
        ASSERT_FALSE(seen[v]) << "list position " << v << " plays twice";
        seen[v] = true;
    }
    if (!q.shuffle) {
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_EQ(q.order[k], k) << "list order is not the identity";
        }
    }
    if (q.current) {
        ASSERT_LT(*q.current, n);
    }
}

// Keys follow the artist of each id, the way the application derives them; now and then they
// are left out of step to exercise the fallback to plain shuffle.
std::vector<std::uint64_t> keys_for(const std::vector<std::int64_t>& ids) {
    // One key per id, taken as id % 5, so there are five artists; id 7 gets key 2.
    std::vector<std::uint64_t> keys;
    for (std::int64_t id : ids)
        keys.push_back(static_cast<std::uint64_t>(id % 5));
    return keys;
}

// Runs random operations and checks after each one that the structure still holds and that the
// song being played is still the one it should be.
TEST(QueueRandom, InvariantsHoldAfterEveryOperation) {
    // A fixed seed makes every run draw the same operations, so a reported step can be reproduced.
    std::mt19937_64 gen(0xF3E1A);
    // Every call below passes n of at least 1; n of 0 would be a modulo by zero.
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    util::TestClock clock;
    Queue q;
    std::int64_t next_id = 1;
    // Reuses an existing id with chance 1 in 4 when the queue has entries; otherwise hands out
    // fresh ids from 1 upward, so ids are always positive.
    auto random_id = [&]() -> std::int64_t {
        // Reuse existing ids now and then so duplicates occur.
        if (!q.ids.empty() && below(4) == 0)
            return q.ids[below(q.ids.size())];
        return next_id++;
    };
    const RepeatMode modes[] = {RepeatMode::Off, RepeatMode::All, RepeatMode::One};

    for (int step = 0; step < 100'000; ++step) {
        // Moves the clock on by 100 ns to 500,000 ns in 100 ns steps, so shuffles on consecutive
        // steps see different wall times.
        clock.advance(std::chrono::nanoseconds(100 * (1 + below(5000))));
        // Full copy taken before the operation; n and cur_list describe the same earlier state.
        const Queue before = q;
        const std::size_t n = q.ids.size();
        const auto cur_list = current_list(q);
        // Ops 0 to 17 normally; past 120 entries, 18 and 19 add two more remove_at draws, so
        // removals grow likelier as the queue grows.
        std::size_t op = below(n > 120 ? 20 : 18);
        // Kept outside the lambda so the failure report after the step can name the operation.
        const char* name = "";

        // A failed check returns from this lambda, so the step is still reported below.
        [&] {
            switch (op) {
            case 0: {
                name = "replace";
                std::vector<std::int64_t> ids(below(40));
                for (auto& id : ids)
                    id = random_id();
                // start may reach two past the end and the queue clamps it: with 5 ids and start 6
                // the current list position is 4.
                std::size_t start = below(ids.size() + 3);
                // Keys are set before replace so they match the new ids one for one.
                queue::set_group_keys(q, keys_for(ids));
                queue::replace(q, ids, start, clock);
                ASSERT_EQ(q.ids, ids);
                if (!ids.empty()) {
                    ASSERT_EQ(current_list(q), std::min(start, ids.size() - 1));
                }
                break;
            }
            case 1: {
                name = "restore";
                std::vector<std::int64_t> ids(below(40));
                for (auto& id : ids)
                    id = random_id();
                std::optional<std::size_t> saved;
                // Two draws in three give a saved position, which may lie past the end.
                if (below(3) != 0)
                    saved = below(ids.size() + 3);
                queue::restore(q, ids, saved, below(2) == 0, modes[below(3)], clock);
                // An absent or out-of-range saved position leaves nothing current; with 4 ids a
                // saved 5 gives nullopt.
                if (saved && *saved < ids.size()) {
                    ASSERT_EQ(current_list(q), saved);
                } else {
                    ASSERT_EQ(q.current, std::nullopt);
                }
                break;
            }
            // Two case labels, so push is drawn twice as often as a single-label op.
            case 2:
            case 3: {
                name = "push";
                std::int64_t id = random_id();
                queue::push(q, id);
                ASSERT_EQ(q.ids.back(), id);
                // The new list position n goes last in the play order, shuffled or not.
                ASSERT_EQ(q.order.back(), n);
                if (cur_list) {
                    ASSERT_EQ(current_list(q), cur_list);
                } else {
                    // With nothing current, push makes the new entry current at play position n.
                    ASSERT_EQ(q.current, n);
                }
                break;
            }
            case 4:
            case 5: {
                name = "insert_next";
                std::int64_t id = random_id();
                queue::insert_next(q, id);
                if (cur_list) {
                    ASSERT_EQ(q.current, before.current);
                    ASSERT_EQ(q.ids[*current_list(q)], before.ids[*cur_list]);
                    // The current song keeps its play and list positions, so the new entry is
                    // placed later in the list, and it plays right after the current one.
                    ASSERT_EQ(current_list(q), *cur_list);
                    ASSERT_EQ(queue::id_at_play(q, *q.current + 1), id);
                } else {
                    // With nothing current, insert_next must make the new entry current; the
                    // dereference relies on that.
                    ASSERT_EQ(queue::id_at_play(q, *q.current), id);
                }
                break;
            }
            case 6:
            case 18:
            case 19: {
                name = "remove_at";
                // p reaches n + 1, so positions at and past the end are tried too.
                std::size_t p = below(n + 2);
                queue::remove_at(q, p);
                // The caller takes the removed entry's key out itself.
                if (p < n && p < q.group_keys.size())
                    q.group_keys.erase(q.group_keys.begin() + static_cast<std::ptrdiff_t>(p));
                // An out-of-range position removes nothing.
                if (p >= n) {
                    ASSERT_EQ(q.ids, before.ids);
                    ASSERT_EQ(q.current, before.current);
                } else if (cur_list && *cur_list != p) {
                    // Removing an entry before the current one shifts it down: current 5, removed
                    // 2, now 4. Removing the current entry itself is not checked.
                    ASSERT_EQ(current_list(q), *cur_list - (*cur_list > p ? 1 : 0));
                }
                break;
            }
            case 7: {
                name = "move_track";
                // Either end may be n, one past the end; then no move is checked.
                std::size_t from = below(n + 1), to = below(n + 1);
                queue::move_track(q, from, to);
                // The same move applied to the keys keeps them aligned with ids.
                queue::move_group_key(q, from, to);
                if (cur_list && from < n && to < n && from != to) {
                    std::size_t x = *cur_list;
                    // Entries between the two ends shift one toward from's old place: from 2, to
                    // 5, current 4 becomes 3; from 5, to 2, current 3 becomes 4.
                    std::size_t moved = x == from               ? to
                                        : (from < x && x <= to) ? x - 1
                                        : (to <= x && x < from) ? x + 1
                                                                : x;
                    ASSERT_EQ(current_list(q), moved);
                    ASSERT_EQ(q.ids[moved], before.ids[x]);
                }
                break;
            }
            case 8: {
                name = "set_shuffle";
                bool on = below(2) == 0;
                queue::set_shuffle(q, on, clock);
                // Switching keeps the current song, and switching on also puts it first in play
                // order; setting the state it already had leaves order untouched.
                if (on != before.shuffle) {
                    ASSERT_EQ(current_list(q), cur_list);
                    if (on && cur_list) {
                        ASSERT_EQ(q.current, 0u);
                    }
                } else {
                    ASSERT_EQ(q.order, before.order);
                }
                break;
            }
            case 9: {
                name = "set_smart_shuffle";
                queue::set_smart_shuffle(q, below(2) == 0, clock);
                // Either setting keeps the current list position.
                ASSERT_EQ(current_list(q), cur_list);
                break;
            }
            case 10: {
                name = "retain_ids";
                std::unordered_set<std::int64_t> keep;
                // Each occurrence draws separately, and an id kept by any of its draws stays, so
                // about 7 in 8 ids survive.
                for (std::int64_t id : q.ids)
                    if (below(8) != 0)
                        keep.insert(id);
                queue::retain_ids(q, keep);
                // The current song survives only if its id is kept; otherwise, or with nothing
                // current before, nothing is current after.
                if (cur_list && keep.contains(before.ids[*cur_list])) {
                    ASSERT_EQ(q.ids[*current_list(q)], before.ids[*cur_list]);
                } else {
                    ASSERT_EQ(q.current, std::nullopt);
                }
                break;
            }
            case 11: {
                name = "remove_id";
                // On an empty queue id 0 is removed, which never occurs because ids start at 1.
                std::int64_t id = n > 0 ? q.ids[below(n)] : 0;
                queue::remove_id(q, id);
                // Every occurrence goes, not only the first.
                ASSERT_EQ(std::count(q.ids.begin(), q.ids.end(), id), 0);
                if (cur_list && before.ids[*cur_list] != id) {
                    ASSERT_EQ(q.ids[*current_list(q)], before.ids[*cur_list]);
                } else {
                    ASSERT_EQ(q.current, std::nullopt);
                }
                break;
            }
            case 12:
            case 13: {
                name = "advance";
                RepeatMode mode = modes[below(3)];
                auto id = queue::advance(q, mode);
                if (id) {
                    ASSERT_EQ(queue::id_at_play(q, *q.current), id);
                } else {
                    // No id means an empty queue or that advancing left nothing current.
                    ASSERT_TRUE(n == 0 || !q.current);
                }
                if (mode == RepeatMode::One) {
                    // Repeat One stays on the same play position.
                    ASSERT_EQ(q.current, before.current);
                }
                break;
            }
            case 14: {
                name = "previous";
                auto id = queue::previous(q);
                // previous yields a song whenever the queue has any.
                ASSERT_EQ(id.has_value(), n > 0);
                if (id) {
                    ASSERT_EQ(queue::id_at_play(q, *q.current), id);
                }
                break;
            }
            case 15: {
                name = "jump_to";
                // p is a list position; p == n is one past the end and must change nothing.
                std::size_t p = below(n + 1);
                auto id = queue::jump_to(q, p);
                if (p < n) {
                    ASSERT_EQ(id, before.ids[p]);
                    ASSERT_EQ(current_list(q), p);
                } else {
                    ASSERT_EQ(id, std::nullopt);
                    ASSERT_EQ(q.current, before.current);
                }
                break;
            }
            case 16: {
                name = "rebuild_order";
                std::size_t start = below(n + 2);
                queue::rebuild_order(q, start, clock);
                if (n > 0) {
                    // start may reach n + 1 and is clamped: n 3, start 4 gives list position 2.
                    ASSERT_EQ(current_list(q), std::min(start, n - 1));
                }
                break;
            }
            case 17: {
                name = "keys and repeat";
                // Changes no positions, so no list check follows; four draws in five also refresh
                // the keys from the current ids.
                q.repeat = modes[below(3)];
                if (below(5) != 0)
                    queue::set_group_keys(q, keys_for(q.ids));
                break;
            }
            }
        }();
        // Runs even when the step lambda returned early, so a structural break shows up next to
        // the operation's own failure.
        check_invariants(q);
        // HasFailure sees failures from both the lambda and check_invariants; returning at the
        // first keeps the report to one step.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "after step " << step << ": " << name;
            return;
        }
    }
}

} // namespace
} // namespace fenwa
