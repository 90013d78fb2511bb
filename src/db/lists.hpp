#pragma once

// The read-only queries behind the library's views: grouped lists (albums, artists, genres),
// watched folders, playlists, the short song lists and the song list whole or by page. Only
// present songs are read, except where a caller asks for missing ones too.

#include "db/sqlite.hpp"
#include "db/track.hpp"
#include "settings/types.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::db {

struct AlbumRow {
    std::string album_key;
    std::string album;  // "Unknown album" when no track names it
    std::string artist; // "Unknown artist" when no track names one
    std::optional<std::string> artwork_hash;
    std::optional<std::uint32_t> year;
    std::uint32_t track_count = 0;
};

struct ArtistRow {
    std::string name;
    std::uint32_t album_count = 0;
    std::uint32_t track_count = 0;
};

struct GenreRow {
    std::string genre;
    std::uint32_t track_count = 0;
};

struct Folder {
    std::int64_t id = 0;
    std::filesystem::path path;
    std::int64_t added_at = 0;
};

struct PlaylistSummary {
    std::int64_t id = 0;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::uint32_t track_count = 0; // items, present or not
};

struct AlbumPage {
    std::uint64_t total = 0; // rows of the whole list
    std::vector<AlbumRow> albums;
};

struct TrackPage {
    std::uint64_t total = 0; // present rows that the page's filter matches in all
    std::vector<Track> tracks;
};

inline constexpr std::string_view UNKNOWN_ALBUM = "Unknown album";
inline constexpr std::string_view UNKNOWN_ARTIST = "Unknown artist";

// The fixed ORDER BY text of a sort column. Only these texts ever reach the ORDER BY of the song
// list: no caller text does.
std::string_view sort_order_text(SortColumn sort);

// One term of a page's ORDER BY: trimmed, and when descending turned around ("x DESC" becomes
// "x ASC", anything else gets " DESC").
std::string reverse_order_terms_next(std::string_view term, bool descending);
// The whole ORDER BY list of a page, the id tie-break included.
std::string page_order_terms(SortColumn sort, bool descending);

// The statements of the grouped lists and of one song page (?1 limit, ?2 offset), as the
// functions below run them; the tests read their query plans.
std::string_view list_albums_sql();
std::string_view list_artists_sql();
std::string track_page_sql(SortColumn sort, bool descending, bool favorites_only);

Result<std::vector<AlbumRow>> list_albums(Connection& connection);
// The rows of `list_albums` from min(total, offset), at most `limit` of them, with the count of
// all rows, read in one transaction; only the page's rows are read. A row that can't be read
// is left out of the page but counted (the whole list leaves it out of both).
Result<AlbumPage> list_albums_page(Connection& connection, std::uint64_t limit,
                                   std::uint64_t offset);
Result<std::vector<ArtistRow>> list_artists(Connection& connection);
Result<std::vector<GenreRow>> list_genres(Connection& connection);
Result<std::vector<Folder>> list_folders(Connection& connection);
Result<std::vector<PlaylistSummary>> list_playlists(Connection& connection);

Result<std::vector<Track>> list_recent(Connection& connection, std::uint32_t limit);
Result<std::vector<Track>> list_favorites(Connection& connection);
Result<std::vector<Track>> list_recently_added(Connection& connection, std::uint32_t limit);
Result<std::vector<Track>> list_most_played(Connection& connection, std::uint32_t limit);

Result<std::vector<Track>> list_tracks(Connection& connection, SortColumn sort,
                                       bool include_missing);
// Count and rows are read in one transaction so that they agree while another connection
// writes; inside the caller's transaction the page joins it.
Result<TrackPage> list_tracks_page(Connection& connection, SortColumn sort, bool descending,
                                   bool favorites_only, std::uint64_t limit, std::uint64_t offset);

Result<std::vector<Track>> tracks_for_album(Connection& connection, std::string_view album_key);
// The name "Unknown artist", exactly so, also finds the tracks whose artist is blank.
Result<std::vector<Track>> tracks_for_artist(Connection& connection, std::string_view artist);
Result<std::vector<Track>> tracks_for_genre(Connection& connection, std::string_view genre);
// The folder and everything below it, by path key.
Result<std::vector<Track>> tracks_for_folder(Connection& connection,
                                             const std::filesystem::path& folder);

} // namespace fenwa::db
