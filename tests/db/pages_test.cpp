#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fenwa::test {
namespace {

using Pages = LibraryFixture;

struct Window {
    std::uint64_t offset, limit;
};

// The paging edges: the first rows, a cut inside, the last row, past the end, nothing asked
// for, and a limit far beyond any list.
const Window WINDOWS[] = {{0, 5},  {0, 0},  {3, 4},  {10, 100}, {35, 1},   {36, 1},
                          {37, 10}, {500, 3}, {0, std::numeric_limits<std::uint64_t>::max()},
                          {std::numeric_limits<std::uint64_t>::max(), 2}};

template <class T> std::vector<T> cut(const std::vector<T>& all, Window w) {
    std::uint64_t begin = std::min<std::uint64_t>(w.offset, all.size());
    std::uint64_t end = begin + std::min<std::uint64_t>(w.limit, all.size() - begin);
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(begin),
                          all.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string album_text(const std::vector<db::AlbumRow>& rows) {
    std::string out;
    for (const auto& a : rows)
        out += a.album_key + "|" + a.album + "|" + a.artist + "|" +
               (a.year ? std::to_string(*a.year) : "-") + "|" + std::to_string(a.track_count) +
               "|" + a.artwork_hash.value_or("-") + "\n";
    return out;
}

std::vector<db::TrackId> ids(const std::vector<db::Track>& tracks) {
    std::vector<db::TrackId> out;
    for (const auto& t : tracks)
        out.push_back(t.id);
    return out;
}

// A page of albums is the window of the whole list, read from the kept list and, inside a
// savepoint that drops it, from the grouped songs.
TEST_F(Pages, AnAlbumPageIsTheWindowOfTheWholeList) {
    for (int i = 0; i < 90; ++i) {
        auto id = insert_track("/m/" + std::to_string(i) + ".mp3");
        std::string album = i % 7 == 0 ? "" : "Album " + std::to_string(i % 37);
        must(conn.execute_batch(
            "UPDATE tracks SET album = " + (album.empty() ? "NULL" : "'" + album + "'") +
            ", album_key = 'k" + std::to_string(i % 37) + "', year = " +
            (i % 3 ? std::to_string(1990 + i % 5) : "NULL") + ", missing = " +
            (i % 11 == 0 ? "1" : "0") + " WHERE id = " + std::to_string(id)));
    }
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept list" : "grouped songs");
        if (!kept)
            must(conn.execute_batch("SAVEPOINT plain; DROP TABLE album_list;"));
        auto all = must(db::list_albums(conn));
        ASSERT_EQ(all.size(), 37u);
        for (Window w : WINDOWS) {
            SCOPED_TRACE(std::to_string(w.offset) + "+" + std::to_string(w.limit));
            auto page = must(db::list_albums_page(conn, w.limit, w.offset));
            EXPECT_EQ(page.total, all.size());
            EXPECT_EQ(album_text(page.albums), album_text(cut(all, w)));
        }
        if (!kept)
            must(conn.execute_batch("ROLLBACK TO plain; RELEASE plain;"));
    }
}

// A page of a playlist is the window of its whole list: missing songs and repeated items
// included, nothing for an unknown playlist.
TEST_F(Pages, APlaylistPageIsTheWindowOfTheWholeList) {
    std::vector<db::TrackId> songs;
    for (int i = 0; i < 20; ++i)
        songs.push_back(insert_track("/m/" + std::to_string(i) + ".mp3"));
    std::vector<db::TrackId> items;
    for (int i = 0; i < 37; ++i)
        items.push_back(songs[static_cast<std::size_t>((i * 7) % 20)]);
    auto playlist = must(db::create_playlist_with_tracks(conn, "Mix", items));
    must(conn.execute_batch("UPDATE tracks SET missing = 1 WHERE id % 3 = 0;"
                            "DELETE FROM tracks WHERE id = " + std::to_string(songs[5])));
    auto all = must(db::playlist_tracks(conn, playlist));
    ASSERT_LT(all.size(), 37u);
    for (Window w : WINDOWS) {
        SCOPED_TRACE(std::to_string(w.offset) + "+" + std::to_string(w.limit));
        auto page = must(db::playlist_tracks_page(conn, playlist, w.limit, w.offset));
        EXPECT_EQ(page.total, all.size());
        EXPECT_EQ(ids(page.tracks), ids(cut(all, w)));
    }
    auto none = must(db::playlist_tracks_page(conn, playlist + 1, 10, 0));
    EXPECT_EQ(none.total, 0u);
    EXPECT_TRUE(none.tracks.empty());
}

} // namespace
} // namespace fenwa::test
