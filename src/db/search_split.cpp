#include "db/search_split.hpp"

#include "db/search_queries.hpp"
#include "util/thread.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace fenwa::db {

namespace {

struct IdRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The ids of the songs, cut into `parts` ranges of equal width. The outer ranges stay open so
// that no index entry falls between them. One range when there are fewer ids than parts.
Result<std::vector<IdRange>> id_ranges(Connection& connection, std::size_t parts) {
    auto stmt = connection.prepare("SELECT min(id), max(id) FROM tracks");
    if (!stmt)
        return std::unexpected(stmt.error());
    auto has_row = stmt->step();
    if (!has_row)
        return std::unexpected(has_row.error());
    if (!*has_row || stmt->row().is_null(0))
        return std::vector<IdRange>{{INT64_MIN, INT64_MAX}};
    // Unsigned arithmetic: ids may span the whole signed range.
    auto low = static_cast<std::uint64_t>(stmt->row().int64(0));
    auto high = static_cast<std::uint64_t>(stmt->row().int64(1));
    std::uint64_t step = (high - low) / parts;
    if (step == 0)
        return std::vector<IdRange>{{INT64_MIN, INT64_MAX}};
    std::vector<IdRange> ranges;
    std::int64_t first = INT64_MIN;
    for (std::size_t i = 1; i < parts; ++i) {
        auto next = static_cast<std::int64_t>(low + step * i);
        ranges.push_back({first, next - 1});
        first = next;
    }
    ranges.push_back({first, INT64_MAX});
    return ranges;
}

} // namespace

Result<std::vector<Track>> search_tracks_split(std::span<Connection> connections,
                                               std::string_view text, std::uint32_t limit) {
    Connection& first = connections.front();
    if (connections.size() < 2 || limit == 0)
        return search_tracks(first, text, limit);
    if (auto ok = check_search_limits(text); !ok)
        return std::unexpected(ok.error());
    search::SearchQuery query = search::parse_query(text);
    std::string expression = search::fts_match_expression(query.text);
    if (query.has_filters() || expression.empty())
        return search_tracks(first, text, limit);
    auto ranges = id_ranges(first, connections.size());
    if (!ranges || ranges->size() < 2)
        return search_tracks(first, text, limit);

    std::vector<std::optional<Result<std::vector<RankedTrack>>>> parts(ranges->size());
    auto rank = [&](std::size_t i) {
        parts[i] = ranked_matches(connections[i], expression, limit, (*ranges)[i].first,
                                  (*ranges)[i].last);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < ranges->size(); ++i) {
        try {
            threads.push_back(util::spawn_thread("fenwa-search-" + std::to_string(i),
                                                 [&rank, i] { rank(i); }));
        } catch (const std::system_error&) {
            rank(i); // no thread to be had: this part runs here, after the others started
        }
    }
    rank(0);
    for (auto& thread : threads)
        thread.join();

    std::vector<RankedTrack> merged;
    bool failed = false;
    for (auto& part : parts) {
        if (!*part) {
            // A part stopped by a newer search ends the whole search the same way.
            if (interrupted_search(part->error()))
                return std::unexpected(part->error());
            failed = true;
            continue;
        }
        for (auto& row : **part)
            merged.push_back(std::move(row));
    }
    if (failed)
        return search_tracks(first, text, limit);

    std::size_t keep = std::min<std::size_t>(limit, merged.size());
    std::partial_sort(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(keep),
                      merged.end(), ranked_before);
    std::vector<Track> tracks;
    tracks.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i)
        tracks.push_back(std::move(merged[i].track));
    return tracks;
}

} // namespace fenwa::db
