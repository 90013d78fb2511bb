/*
 * Turns track ids into the queue's artist group keys, one per id and in input order. It fetches
 * all their artists in one batch and keys each through queue::artist_group_key.
 */
#include "app/playback.hpp"

#include "db/lookup.hpp"
#include "queue/group_key.hpp"

#include <unordered_map>

namespace fenwa::app {

std::uint64_t artist_group_key(std::string_view artist) {
    return queue::artist_group_key(artist);
}

std::vector<std::uint64_t> group_keys_for_ids(db::Connection& db,
                                              std::span<const db::TrackId> ids) {
    if (ids.empty())
        return {};
    std::unordered_map<db::TrackId, std::string> artists;
    if (auto rows = db::artists_by_ids(db, ids)) {
        for (auto& [id, artist] : *rows)
            artists.emplace(id, std::move(artist));
    }
    std::vector<std::uint64_t> keys;
    keys.reserve(ids.size());
    for (db::TrackId id : ids) {
        auto it = artists.find(id);
        // An id the batch did not return gets the key of an empty artist, and so does every id
        // when the batch failed.
        keys.push_back(artist_group_key(it == artists.end() ? std::string_view() : it->second));
    }
    return keys;
}

} // namespace fenwa::app
