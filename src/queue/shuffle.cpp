#include "queue/shuffle.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

namespace fenwa::queue {

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Heap entries compare as unsigned tuples; the largest comes out first. No two entries are
// equal (the group numbers differ), so the sequence of pops does not depend on how the heap
// was built.
struct Pick {
    std::size_t remaining;
    std::uint64_t tie;
    std::size_t group;

    friend bool operator<(const Pick& a, const Pick& b) {
        return std::tie(a.remaining, a.tie, a.group) < std::tie(b.remaining, b.tie, b.group);
    }
};

// One artist's songs: their place in the flat member array and how many there are.
struct Group {
    std::uint64_t key;
    std::size_t start;
    std::size_t len;
};

// Key to group number, open addressing sized for the worst case of one group per entry. A
// library where every song has its own artist makes as many groups as songs, and a node-based
// map then spends most of the rebuild allocating. `Slot` holds group number + 1 (0 marks a free
// slot, since every 64-bit value is a possible key); a narrow slot halves the table for any
// queue that fits in memory.
template <class Slot> class GroupIndex {
public:
    GroupIndex(std::vector<Group>& groups, std::size_t entries) : groups_(groups) {
        std::size_t size = 16;
        unsigned bits = 4;
        while (size < entries * 2) {
            size *= 2;
            ++bits;
        }
        shift_ = 64 - bits;
        mask_ = size - 1;
        slots_ = std::make_unique<Slot[]>(size);
    }

    // The group of `key`, opening a new one at the end of the list when the key is new.
    std::size_t find_or_add(std::uint64_t key) {
        for (std::size_t i = (key * 0x9E3779B97F4A7C15ULL) >> shift_;; i = (i + 1) & mask_) {
            Slot stored = slots_[i];
            if (stored == 0) {
                groups_.push_back({key, 0, 0});
                slots_[i] = static_cast<Slot>(groups_.size());
                return groups_.size() - 1;
            }
            if (groups_[stored - 1].key == key)
                return stored - 1;
        }
    }

private:
    std::vector<Group>& groups_;
    std::unique_ptr<Slot[]> slots_;
    unsigned shift_ = 0;
    std::size_t mask_ = 0;
};

// Groups every list position but `start` by key, in ascending order, and lays the members of
// each group out together in `members`.
template <class Slot>
std::vector<Group> group_by_key(std::span<const std::uint64_t> keys, std::size_t start,
                                std::size_t* members) {
    const std::size_t n = keys.size();
    std::vector<Group> groups;
    groups.reserve(n);
    auto group_of = std::make_unique_for_overwrite<std::size_t[]>(n);
    GroupIndex<Slot> index(groups, n);
    for (std::size_t pos = 0; pos < n; ++pos) {
        if (pos == start)
            continue;
        std::size_t group = index.find_or_add(keys[pos]);
        group_of[pos] = group;
        ++groups[group].len;
    }
    std::size_t offset = 0;
    for (Group& group : groups) {
        group.start = offset;
        offset += group.len;
        group.len = 0;
    }
    for (std::size_t pos = 0; pos < n; ++pos) {
        if (pos == start)
            continue;
        Group& group = groups[group_of[pos]];
        members[group.start + group.len++] = pos;
    }
    return groups;
}

} // namespace

std::uint64_t shuffle_seed(util::WallTime now) {
    // Counting from 1970 directly gives the same ticks as counting from 1601 and taking the
    // gap off, without the risk of overflowing the signed sum.
    std::int64_t since_1970 = std::chrono::floor<Ticks>(now.time_since_epoch()).count();
    if (since_1970 < 0)
        return PRE_EPOCH_SEED;
    return static_cast<std::uint64_t>(since_1970) * 100u;
}

std::vector<std::size_t> plain_shuffle(std::size_t n, std::size_t start, std::uint64_t seed) {
    std::vector<std::size_t> order;
    order.reserve(n);
    order.push_back(start);
    for (std::size_t i = 0; i < n; ++i)
        if (i != start)
            order.push_back(i);
    // The rest is order[1..n); index i of the rest is order[i + 1].
    std::size_t* rest = order.data() + 1;
    std::size_t rest_len = n - 1;
    if (rest_len < 2)
        return order;
    ShuffleRng rng{seed};
    for (std::size_t i = rest_len - 1; i >= 1; --i) {
        auto j = static_cast<std::size_t>(rng.below(i + 1));
        std::swap(rest[i], rest[j]);
    }
    return order;
}

std::vector<std::size_t> smart_shuffle(std::size_t start, std::span<const std::uint64_t> keys,
                                       std::uint64_t seed) {
    const std::size_t n = keys.size();
    std::uint64_t prev = keys[start];
    ShuffleRng g{seed};

    auto members = std::make_unique_for_overwrite<std::size_t[]>(n);
    std::vector<Group> groups = n < std::numeric_limits<std::uint32_t>::max()
                                    ? group_by_key<std::uint32_t>(keys, start, members.get())
                                    : group_by_key<std::size_t>(keys, start, members.get());
    const std::size_t group_count = groups.size();

    std::vector<Pick> heap;
    heap.reserve(group_count);
    for (std::size_t group = 0; group < group_count; ++group) {
        g.step();
        std::size_t len = groups[group].len;
        if (len >= 2) {
            // The members are shuffled with a copy, so the group's shuffle does not move g on.
            ShuffleRng c = g;
            std::size_t* p = members.get() + groups[group].start;
            for (std::size_t i = len; i >= 2; --i) {
                c.step();
                auto j = static_cast<std::size_t>(ShuffleRng::high_product(c.state, i));
                std::swap(p[i - 1], p[j]);
            }
        }
        std::uint64_t tie = g.step();
        heap.push_back({len, tie, group});
    }
    std::make_heap(heap.begin(), heap.end());

    std::vector<std::size_t> order;
    order.reserve(n);
    order.push_back(start);
    // Each group is consumed from its end.
    auto place = [&](const Pick& pick) {
        const Group& group = groups[pick.group];
        order.push_back(members[group.start + pick.remaining - 1]);
        prev = group.key;
    };
    while (!heap.empty()) {
        if (heap.front().remaining == 1) {
            // Every group has one song left, so nothing goes back on the heap any more: the rest
            // comes off in descending order, except that the group that just played swaps with
            // the next one. Sorting gives that sequence without a heap operation per song.
            std::sort(heap.begin(), heap.end(), [](const Pick& a, const Pick& b) { return b < a; });
            if (heap.size() >= 2 && groups[heap[0].group].key == prev)
                std::swap(heap[0], heap[1]);
            for (const Pick& pick : heap)
                place(pick);
            break;
        }
        std::pop_heap(heap.begin(), heap.end());
        Pick chosen = heap.back();
        heap.pop_back();
        // The group that just played waits one turn while anyone else has songs left.
        if (groups[chosen.group].key == prev && !heap.empty()) {
            std::pop_heap(heap.begin(), heap.end());
            std::swap(chosen, heap.back());
            std::push_heap(heap.begin(), heap.end());
        }
        place(chosen);
        if (--chosen.remaining > 0) {
            heap.push_back(chosen);
            std::push_heap(heap.begin(), heap.end());
        }
    }
    return order;
}

std::size_t random_index(std::size_t n, const util::Clock& clock) {
    if (n < 2)
        return 0;
    ShuffleRng rng{shuffle_seed(clock.wall_now())};
    return static_cast<std::size_t>(rng.below(n));
}

} // namespace fenwa::queue
