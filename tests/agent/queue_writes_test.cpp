/*
 * Tests the queue write operations against a real library database in a temporary directory. The
 * operations covered are per-track artist group keys, adding tracks next or at the end, removing,
 * moving, clearing, and saving the queue as a playlist. The fixture seeds tracks 1 to 9 whose
 * artists differ only in case, spacing, punctuation or accents. queue_add must refresh group_keys
 * for the whole queue, and remove and move must keep group_keys aligned with ids.
 */
#include "agent/dispatch/queue_writes.hpp"

#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "queue/group_key.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace fenwa::agent::dispatch {
namespace {

class QueueWrites : public ::testing::Test {
protected:
    // Must stay declared before library, because members are initialized in declaration order and
    // library's initializer calls open_library, which needs dir.
    test::TempDir dir;
    db::Connection library = open_library();

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    db::Connection open_library() {
        auto c = db::open(dir / "library.db");
        EXPECT_TRUE(c.has_value());
        return std::move(*c);
    }
    // Tracks 1..9, with the artists the key tests compare.
    void SetUp() override {
        // Track id i gets artists[i - 1], so track 5 has an empty artist. The strings are spliced
        // into single-quoted SQL, so none may contain a quote.
        const char* artists[] = {"AC DC", "  ac   dc ", "AC/DC", "AC / DC", "", "Björk",
                                 "BJÖRK", "Nina", "Nina Simone"};
        for (int i = 1; i <= 9; ++i)
            ASSERT_TRUE(library.execute_batch(fmt::format(
                "INSERT INTO tracks (id, path, path_key, file_size, mtime, artist, album_key, "
                "date_added) VALUES ({0}, '/m/{0}', '/m/{0}', 1, 1, '{1}', '', 1)",
                i, artists[i - 1])));
    }
};

// Fills order with 0..n-1 from ids.size() before ids is moved from. group_keys stays empty, so any
// keys a test sees come from queue_add.
Queue listed(std::vector<std::int64_t> ids, std::optional<std::size_t> current) {
    Queue q;
    for (std::size_t i = 0; i < ids.size(); ++i)
        q.order.push_back(i);
    q.ids = std::move(ids);
    q.current = current;
    return q;
}

TEST_F(QueueWrites, GroupKeysAreThePlayersArtistKeys) {
    // Id 99 has no row, yet a key is still expected for it, one key per input id.
    std::vector<std::int64_t> ids{1, 2, 3, 4, 5, 6, 7, 99};
    auto keys = artist_group_keys(library, ids);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), ids.size());
    EXPECT_EQ((*keys)[0], queue::artist_group_key("AC DC"));
    EXPECT_EQ((*keys)[0], (*keys)[1]);  // case and white space
    EXPECT_NE((*keys)[2], (*keys)[3]);  // "AC/DC" is one word, "AC / DC" three
    EXPECT_EQ((*keys)[5], (*keys)[6]);  // full Unicode lower case
    EXPECT_EQ((*keys)[4], (*keys)[7]);  // no artist and no row
    EXPECT_EQ((*keys)[7], queue::artist_group_key(""));
}

TEST_F(QueueWrites, AddAppendsOrFollowsTheCurrentSong) {
    struct Case {
        const char* what;
        Queue queue;
        std::vector<std::int64_t> add;
        bool play_next;
        std::vector<std::int64_t> ids_after;
        std::vector<std::size_t> order_after;
        std::optional<std::size_t> current_after;
    };
    Queue shuffled = listed({1, 2, 3}, 0);
    shuffled.shuffle = true;
    shuffled.order = {2, 0, 1};
    // First case: current is list index 1 (track 2), so 5, 6 and 7 go in at index 2, giving {1, 2,
    // 5, 6, 7, 3, 4, 8} with current still 1. On an empty queue current becomes 0. Appending to
    // the shuffled queue puts the new index 3 after {2, 0, 1}.
    const Case cases[] = {
        {"play next after the second of five", listed({1, 2, 3, 4, 8}, 1), {5, 6, 7}, true,
         {1, 2, 5, 6, 7, 3, 4, 8}, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
        {"play next on an empty queue", listed({}, std::nullopt), {5, 6}, true, {5, 6}, {0, 1}, 0},
        {"append keeps current", listed({1}, 0), {2, 2}, false, {1, 2, 2}, {0, 1, 2}, 0},
        {"append to a shuffled queue", shuffled, {9}, false, {1, 2, 3, 9}, {2, 0, 1, 3}, 0},
        {"nothing to add", listed({1, 2}, 1), {}, false, {1, 2}, {0, 1}, 1},
    };
    for (const auto& c : cases) {
        Queue q = c.queue;
        auto reply = queue_add(library, q, c.add, c.play_next);
        ASSERT_TRUE(reply) << c.what;
        // queued counts requested ids including repeats, so {2, 2} reports 2, and queue_len is the
        // new list length.
        EXPECT_EQ(*reply, (Json{{"queued", c.add.size()}, {"queue_len", c.ids_after.size()}}))
            << c.what;
        EXPECT_EQ(q.ids, c.ids_after) << c.what;
        EXPECT_EQ(q.order, c.order_after) << c.what;
        EXPECT_EQ(q.current, c.current_after) << c.what;
        // Keys must match a fresh computation over every id after the add, not only the added
        // ones.
        EXPECT_EQ(q.group_keys, *artist_group_keys(library, q.ids)) << c.what;
    }
}

TEST_F(QueueWrites, AddRefusesMissingTracksWithoutTouchingTheQueue) {
    Queue q = listed({1, 2}, 0);
    // Id 77 has no row, so the add fails before any change: ids keep both entries and group_keys
    // stays unfilled.
    auto reply = queue_add(library, q, std::vector<std::int64_t>{3, 77}, false);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              AgentError::not_found("One or more tracks are no longer in the library."));
    EXPECT_EQ(q.ids, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(q.group_keys.empty());
}

TEST_F(QueueWrites, RemoveAndMoveCheckTheIndexAndCarryTheKeys) {
    Queue q = listed({1, 3, 6}, 0);
    // Adding nothing still fills group_keys for {1, 3, 6}, giving three keys to follow through the
    // moves.
    ASSERT_TRUE(queue_add(library, q, {}, false));
    const auto keys = q.group_keys;

    EXPECT_EQ(queue_remove(q, 3).error(), AgentError::not_found("Queue index is out of range."));
    EXPECT_EQ(queue_move(q, 0, 3).error(), AgentError::not_found("Queue index is out of range."));

    // Moving 0 to 2 takes track 1 out and reinserts it last: {1, 3, 6} becomes {3, 6, 1}, and the
    // keys move with it.
    EXPECT_EQ(*queue_move(q, 0, 2), (Json{{"from", 0}, {"to", 2}}));
    EXPECT_EQ(q.ids, (std::vector<std::int64_t>{3, 6, 1}));
    EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{keys[1], keys[2], keys[0]}));

    EXPECT_EQ(*queue_remove(q, 2), (Json{{"queue_len", 2}}));
    EXPECT_EQ(q.ids, (std::vector<std::int64_t>{3, 6}));
    EXPECT_EQ(q.group_keys, (std::vector<std::uint64_t>{keys[1], keys[2]}));
}

TEST_F(QueueWrites, ClearKeepsTheFlags) {
    Queue q = listed({1, 2}, 1);
    q.shuffle = true;
    q.repeat = RepeatMode::All;
    // The later add, made with shuffle still on, appends in list order {0, 1}.
    EXPECT_EQ(queue_clear(q), (Json{{"queue_len", 0}}));
    EXPECT_TRUE(q.ids.empty());
    EXPECT_TRUE(q.order.empty());
    EXPECT_FALSE(q.current);
    EXPECT_TRUE(q.shuffle);
    EXPECT_EQ(q.repeat, RepeatMode::All);
    ASSERT_TRUE(queue_add(library, q, std::vector<std::int64_t>{4, 5}, false));
    EXPECT_EQ(q.order, (std::vector<std::size_t>{0, 1}));
}

TEST_F(QueueWrites, SaveAsPlaylistTakesListOrderAndTheNextFreeName) {
    Queue q = listed({3, 1, 3}, 0);
    q.shuffle = true;
    // Play order differs from list order, so the saved order shows which one is used.
    q.order = {2, 1, 0};
    EXPECT_EQ(queue_save_as_playlist(library, listed({}, std::nullopt), {}).error(),
              AgentError::invalid_params("The queue is empty."));

    // A lower-case "playlist 1" exists, yet the blank name "   " still yields "Playlist 1". Once
    // Playlist 1 and 2 exist the default is "Playlist 3", and a given name is trimmed.
    ASSERT_TRUE(db::create_playlist(library, "playlist 1"));
    auto first = queue_save_as_playlist(library, q, "   ");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["name"], "Playlist 1");
    EXPECT_EQ((*first)["track_count"], 3);
    ASSERT_TRUE(db::create_playlist(library, "Playlist 2"));
    EXPECT_EQ((*queue_save_as_playlist(library, q, {}))["name"], "Playlist 3");
    EXPECT_EQ((*queue_save_as_playlist(library, q, "  Road  "))["name"], "Road");

    auto tracks = db::playlist_tracks(library, (*first)["id"].get<std::int64_t>());
    ASSERT_TRUE(tracks);
    std::vector<std::int64_t> saved;
    for (const auto& t : *tracks)
        saved.push_back(t.id);
    // Saved in list order {3, 1, 3}, repeated id kept, not in play order {2, 1, 0}.
    EXPECT_EQ(saved, (std::vector<std::int64_t>{3, 1, 3}));
}

} // namespace
} // namespace fenwa::agent::dispatch
