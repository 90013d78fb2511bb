#pragma once

// Searching the library: ranked full-text search through the FTS5 index, with substring
// matching (LIKE) as the fallback and for filter-only searches.

#include "db/search_text.hpp"
#include "db/sqlite.hpp"
#include "db/track.hpp"
#include "search/query.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::db {

// FTS5 bm25 weights in the index's column order: title, artist, album, album artist, genre.
inline constexpr std::string_view SEARCH_RANK = "bm25(tracks_fts, 10.0, 6.0, 4.0, 3.0, 1.0)";

// The one entry point: checks the limits, parses the filters and picks the search.
Result<std::vector<Track>> search_tracks(Connection& connection, std::string_view text,
                                         std::uint32_t limit);

// Free words only, best match first. Falls back to unranked substring matching when the
// full-text query fails; the caller never sees that failure.
Result<std::vector<Track>> search_plain(Connection& connection, std::string_view text,
                                        std::uint32_t limit);

// A present match of a ranked search and what orders it.
struct RankedTrack {
    Track track;
    double score = 0;                      // the rank above; lower is better
    std::optional<std::string> sort_title; // the lower-cased title; none sorts first
};

// The order of ranked matches: score, then lower-cased title, then id.
bool ranked_before(const RankedTrack& a, const RankedTrack& b);

// The best `limit` present matches of an FTS5 MATCH expression among the songs whose ids lie
// from `first` to `last`, in the order above. The scores are those of a search of the whole
// library, so the best of two id ranges are the best of both. Fails where the full-text query
// fails, one unreadable row included; never falls back.
Result<std::vector<RankedTrack>> ranked_matches(Connection& connection,
                                                const std::string& expression,
                                                std::uint32_t limit, std::int64_t first,
                                                std::int64_t last);

// Whether a search failed only because a newer one stopped it.
bool interrupted_search(const AppError& error);

// Free words (full-text or substring, as `full_text` says) combined with the filters.
Result<std::vector<Track>> search_tracks_filtered(Connection& connection,
                                                  const search::SearchQuery& query,
                                                  std::uint32_t limit, bool full_text);

} // namespace fenwa::db
