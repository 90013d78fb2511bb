/*
 * Keeps the queue's list order, play order and current play position in step through edits,
 * shuffle changes and playback steps. Each edit to `ids` rewrites the list positions in `order` so
 * every play entry still names the same song, and moves `current` so it stays with its entry
 * wherever that song remains. Shuffling seeds from the clock and uses smart_shuffle only when
 * there is one group key per entry, else plain_shuffle. push, insert_next, remove_at and
 * move_track leave `group_keys` alone, so after them the key count differs from `ids` unless the
 * caller updates it, and shuffling falls back to plain.
 */
#include "queue/queue.hpp"

#include "queue/shuffle.hpp"

#include <algorithm>
#include <numeric>

namespace fenwa::queue {

namespace {

void set_identity(std::vector<std::size_t>& order, std::size_t n) {
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
}

// Where list position x lands when the entry at `from` moves to `to`.
std::size_t remap_moved(std::size_t x, std::size_t from, std::size_t to) {
    if (x == from)
        return to;
    if (from < x && x <= to)
        return x - 1;
    if (to <= x && x < from)
        return x + 1;
    return x;
}

// The list position of the current entry when it is a real entry.
std::optional<std::size_t> current_list_position(const Queue& q) {
    auto cur = valid_current(q);
    if (!cur || q.order[*cur] >= q.ids.size())
        return std::nullopt;
    return q.order[*cur];
}

// Keeps the entries `keep` says yes to, carrying keys, play order and current along.
template <class Keep> void retain_where(Queue& q, Keep keep) {
    const std::size_t n = q.ids.size();
    std::optional<std::size_t> cur_play = valid_current(q);

    std::vector<std::size_t> new_position(n, 0);
    std::vector<bool> kept(n, false);
    std::size_t write = 0;
    std::size_t key_write = 0;
    for (std::size_t i = 0; i < n; ++i) {
        kept[i] = keep(q.ids[i]);
        new_position[i] = write;
        if (!kept[i])
            continue;
        q.ids[write++] = q.ids[i];
        // `group_keys` may be shorter than `ids`; key_write then counts only the kept entries that
        // had a key.
        if (i < q.group_keys.size())
            q.group_keys[key_write++] = q.group_keys[i];
    }
    q.ids.resize(write);
    // Keys past the list never belonged to an entry; keys of removed entries go with them.
    q.group_keys.resize(key_write);

    std::optional<std::size_t> new_current;
    std::size_t out = 0;
    for (std::size_t k = 0; k < q.order.size(); ++k) {
        std::size_t v = q.order[k];
        if (v >= n || !kept[v])
            continue;
        if (cur_play == k)
            new_current = out;
        q.order[out++] = new_position[v];
    }
    q.order.resize(out);
    q.current = new_current;
}

} // namespace

// A `current` beyond `order` is stale and reads as nothing current.
std::optional<std::size_t> valid_current(const Queue& q) {
    if (q.current && *q.current < q.order.size())
        return q.current;
    return std::nullopt;
}

std::optional<std::int64_t> id_at_play(const Queue& q, std::size_t play_position) {
    if (play_position >= q.order.size())
        return std::nullopt;
    std::size_t list_position = q.order[play_position];
    if (list_position >= q.ids.size())
        return std::nullopt;
    return q.ids[list_position];
}

// `start` is a list position clamped to the last entry. Unshuffled, the order is the list order
// and `start` becomes current; shuffled, `start` goes to the shuffle and play position 0 becomes
// current.
void rebuild_order(Queue& q, std::size_t start, const util::Clock& clock) {
    const std::size_t n = q.ids.size();
    if (n == 0) {
        q.order.clear();
        q.current.reset();
        return;
    }
    start = std::min(start, n - 1);
    if (!q.shuffle) {
        set_identity(q.order, n);
        q.current = start;
        return;
    }

    std::uint64_t seed = shuffle_seed(clock.wall_now());
    if (q.smart_shuffle && q.group_keys.size() == n)
        q.order = smart_shuffle(start, q.group_keys, seed);
    else
        q.order = plain_shuffle(n, start, seed);
    q.current = 0;
}

// An empty list clamps `start` to 0, and rebuild_order then clears order and current.
void replace(Queue& q, std::vector<std::int64_t> ids, std::size_t start, const util::Clock& clock) {
    q.ids = std::move(ids);
    rebuild_order(q, q.ids.empty() ? 0 : std::min(start, q.ids.size() - 1), clock);
}

void restore(Queue& q, std::vector<std::int64_t> ids, std::optional<std::size_t> saved_index,
             bool shuffle, RepeatMode repeat, const util::Clock& clock) {
    q.ids = std::move(ids);
    q.shuffle = shuffle;
    q.repeat = repeat;
    const std::size_t n = q.ids.size();
    if (n == 0) {
        q.order.clear();
        q.current.reset();
        return;
    }
    // The order is built from the clamped index, then `current` is cleared when no index was saved
    // or it lay past the end.
    rebuild_order(q, saved_index ? std::min(*saved_index, n - 1) : 0, clock);
    // A saved index past the list means the saved song is gone: the order still starts near
    // it, but nothing is shown as playing.
    if (!saved_index || *saved_index >= n)
        q.current.reset();
}

// The new song goes last in both orders, even when shuffled, and becomes current only when nothing
// was.
void push(Queue& q, std::int64_t id) {
    bool had_current = valid_current(q).has_value();
    q.order.push_back(q.ids.size());
    q.ids.push_back(id);
    if (!had_current)
        q.current = q.order.size() - 1;
}

// The song goes in list order just after the current song, and in play order just after the
// current play position. Example: ids [a,b,c], order [2,0,1], current 0 (c): list position 3, play
// position 1, order [2,3,0,1]. With nothing current it goes last in both and becomes current.
void insert_next(Queue& q, std::int64_t id) {
    const std::size_t n = q.ids.size();
    auto cur = valid_current(q);
    auto cur_list = current_list_position(q);
    std::size_t list_position = cur_list ? *cur_list + 1 : n;

    q.ids.insert(q.ids.begin() + static_cast<std::ptrdiff_t>(list_position), id);
    for (std::size_t& v : q.order)
        if (v >= list_position)
            ++v;

    std::size_t play_position = cur ? *cur + 1 : q.order.size();
    q.order.insert(q.order.begin() + static_cast<std::ptrdiff_t>(play_position), list_position);
    if (!cur)
        q.current = play_position;
}

// `position` is a list position. A current entry played after the removed one slides back one
// place. If the current song itself is removed, the same play position stays current and now holds
// the next song; past the end it wraps to 0 under repeat All, else nothing is current.
void remove_at(Queue& q, std::size_t position) {
    if (position >= q.ids.size())
        return;
    auto cur = valid_current(q);

    std::optional<std::size_t> first_play;
    for (std::size_t k = 0; k < q.order.size(); ++k)
        if (q.order[k] == position) {
            first_play = k;
            break;
        }

    q.ids.erase(q.ids.begin() + static_cast<std::ptrdiff_t>(position));
    std::size_t out = 0;
    for (std::size_t v : q.order) {
        if (v == position)
            continue;
        q.order[out++] = v > position ? v - 1 : v;
    }
    q.order.resize(out);

    if (!cur || q.order.empty()) {
        q.current.reset();
        return;
    }
    std::size_t candidate = (first_play && *first_play < *cur) ? *cur - 1 : *cur;
    if (candidate < q.order.size())
        q.current = candidate;
    else if (q.repeat == RepeatMode::All)
        q.current = 0;
    else
        q.current.reset();
}

// Shuffled, only the list positions in `order` are remapped, so play order and current play
// position stay. Unshuffled, the order is rebuilt as list order and `current` follows the current
// song: moving 0 to 2 with song 1 current makes 0 current.
void move_track(Queue& q, std::size_t from, std::size_t to) {
    const std::size_t n = q.ids.size();
    if (from == to || from >= n || to >= n)
        return;
    std::int64_t id = q.ids[from];
    q.ids.erase(q.ids.begin() + static_cast<std::ptrdiff_t>(from));
    q.ids.insert(q.ids.begin() + static_cast<std::ptrdiff_t>(to), id);

    if (q.shuffle) {
        for (std::size_t& v : q.order)
            v = remap_moved(v, from, to);
        return;
    }
    auto cur_list = current_list_position(q);
    set_identity(q.order, n);
    if (cur_list)
        q.current = remap_moved(*cur_list, from, to);
    else
        q.current.reset();
}

// Does nothing when either index lies outside `group_keys`, even when it lies inside `ids`.
void move_group_key(Queue& q, std::size_t from, std::size_t to) {
    const std::size_t count = q.group_keys.size();
    if (from >= count || to >= count)
        return;
    std::uint64_t key = q.group_keys[from];
    q.group_keys.erase(q.group_keys.begin() + static_cast<std::ptrdiff_t>(from));
    q.group_keys.insert(q.group_keys.begin() + static_cast<std::ptrdiff_t>(to), key);
}

void set_group_keys(Queue& q, std::vector<std::uint64_t> keys) {
    q.group_keys = std::move(keys);
}

namespace {

// Switching shuffle or its kind keeps the current song and plays it first (shuffle on) or
// leaves it current in list order (shuffle off).
void rebuild_around_current(Queue& q, const util::Clock& clock) {
    if (auto cur_list = current_list_position(q)) {
        rebuild_order(q, *cur_list, clock);
        return;
    }
    rebuild_order(q, 0, clock);
    q.current.reset();
}

} // namespace

// Setting the same value returns at once, so it never reshuffles.
void set_shuffle(Queue& q, bool on, const util::Clock& clock) {
    if (q.shuffle == on)
        return;
    q.shuffle = on;
    rebuild_around_current(q, clock);
}

// With shuffle off only the flag changes; it takes effect at the next shuffled rebuild.
void set_smart_shuffle(Queue& q, bool on, const util::Clock& clock) {
    if (q.smart_shuffle == on)
        return;
    q.smart_shuffle = on;
    if (q.shuffle)
        rebuild_around_current(q, clock);
}

void retain_ids(Queue& q, const std::unordered_set<std::int64_t>& keep) {
    retain_where(q, [&](std::int64_t id) { return keep.contains(id); });
}

void remove_id(Queue& q, std::int64_t id) {
    retain_where(q, [id](std::int64_t other) { return other != id; });
}

// Off: with nothing current play starts at 0, and stepping past the last entry clears `current`
// and gives nothing. All: wraps, so with 3 entries play position 2 is followed by 0. One: gives
// the current song again without moving, or nothing when nothing is current.
std::optional<std::int64_t> advance(Queue& q, RepeatMode repeat) {
    if (q.ids.empty())
        return std::nullopt;
    auto cur = valid_current(q);
    switch (repeat) {
    case RepeatMode::Off: {
        std::size_t next = cur ? *cur + 1 : 0;
        if (next >= q.order.size()) {
            q.current.reset();
            return std::nullopt;
        }
        q.current = next;
        return id_at_play(q, next);
    }
    case RepeatMode::All:
        if (q.order.empty())
            return std::nullopt;
        q.current = cur ? (*cur + 1) % q.order.size() : 0;
        return id_at_play(q, *q.current);
    case RepeatMode::One:
        return cur ? id_at_play(q, *cur) : std::nullopt;
    }
    return std::nullopt;
}

// Uses `q.repeat`, not a parameter: at play position 0 or with nothing current it goes to the last
// entry under repeat All, else to play position 0.
std::optional<std::int64_t> previous(Queue& q) {
    if (q.ids.empty() || q.order.empty())
        return std::nullopt;
    auto cur = valid_current(q);
    if (cur && *cur > 0)
        q.current = *cur - 1;
    else if (q.repeat == RepeatMode::All)
        q.current = q.order.size() - 1;
    else
        q.current = 0;
    return id_at_play(q, *q.current);
}

// `position` is a list position. Shuffled, its play position is searched, and play position 0 is
// used when `order` lacks it; unshuffled, list and play positions are taken to match, and
// id_at_play gives nothing when `order` is stale.
std::optional<std::int64_t> jump_to(Queue& q, std::size_t position) {
    if (position >= q.ids.size())
        return std::nullopt;
    if (q.shuffle) {
        auto it = std::find(q.order.begin(), q.order.end(), position);
        q.current = it == q.order.end() ? 0 : static_cast<std::size_t>(it - q.order.begin());
    } else {
        q.current = position;
    }
    return id_at_play(q, *q.current);
}

} // namespace fenwa::queue
