#pragma once

// A search of a large library spread over several connections. Ranking is most of the cost of
// a search for a common word or a short prefix (every match is scored), and it splits well: each
// connection ranks the matches among one range of song ids, with the scores of the whole
// library, and the best of every range together hold the best of all. The search worker uses
// it so that the newest results reach the window sooner.

#include "db/connection.hpp"
#include "db/track.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fenwa::db {

// The songs `db::search_tracks` finds for `text` on the first connection, in its order. A
// search with filters, or with one connection, is that search itself. The other connections
// rank their ranges on threads of their own while the calling thread ranks the first. A part
// that fails, unless a newer search stopped it, makes the whole search run again on the first
// connection alone, with the fallback that search has. Each connection reads its own snapshot:
// a change committed while the parts run can show in some of them, as it would show in a
// search started a moment later.
Result<std::vector<Track>> search_tracks_split(std::span<Connection> connections,
                                               std::string_view text, std::uint32_t limit);

} // namespace fenwa::db
