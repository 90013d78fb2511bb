#pragma once

// The play queue: the songs in the order the user arranged them (list order) and the order in
// which they play (play order). `current` is a play position. Every operation tolerates a stale
// `current` or `order` and treats it as "nothing current" instead of failing.

#include "settings/types.hpp"
#include "util/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace fenwa {

struct Queue {
    std::optional<std::size_t> current;
    std::vector<std::int64_t> ids;
    // order[k] is the list position of the k-th entry to play.
    std::vector<std::size_t> order;
    // One smart-shuffle key per list entry; with any other count plain shuffle is used.
    std::vector<std::uint64_t> group_keys;
    bool shuffle = false;
    bool smart_shuffle = false;
    RepeatMode repeat = RepeatMode::Off;
};

namespace queue {

// The operations that may shuffle read the wall clock for their seed; tests pass their own.

void rebuild_order(Queue& q, std::size_t start, const util::Clock& clock = util::system_clock());
void replace(Queue& q, std::vector<std::int64_t> ids, std::size_t start,
             const util::Clock& clock = util::system_clock());
// Session restore: `current` survives only when a saved index inside the list was given.
void restore(Queue& q, std::vector<std::int64_t> ids, std::optional<std::size_t> saved_index,
             bool shuffle, RepeatMode repeat, const util::Clock& clock = util::system_clock());

void push(Queue& q, std::int64_t id);
void insert_next(Queue& q, std::int64_t id);
void remove_at(Queue& q, std::size_t position);
void move_track(Queue& q, std::size_t from, std::size_t to);
void move_group_key(Queue& q, std::size_t from, std::size_t to);
void set_group_keys(Queue& q, std::vector<std::uint64_t> keys);
void set_shuffle(Queue& q, bool on, const util::Clock& clock = util::system_clock());
void set_smart_shuffle(Queue& q, bool on, const util::Clock& clock = util::system_clock());
void retain_ids(Queue& q, const std::unordered_set<std::int64_t>& keep);
void remove_id(Queue& q, std::int64_t id);

std::optional<std::int64_t> advance(Queue& q, RepeatMode repeat);
std::optional<std::int64_t> previous(Queue& q);
std::optional<std::int64_t> jump_to(Queue& q, std::size_t position);

// The play position of the current entry when it is inside `order`.
std::optional<std::size_t> valid_current(const Queue& q);
// The track at a play position, when both the position and the list position it holds exist.
std::optional<std::int64_t> id_at_play(const Queue& q, std::size_t play_position);

} // namespace queue

} // namespace fenwa
