/*
 * Answers the agent's read-only tools. execute_read visits the command with Reader, whose
 * overloads each read from the ReadContext (library, settings, queue and player state) and build a
 * JSON reply. Any alternative without an overload falls to the catch-all and becomes an internal
 * error. Library failures become agent errors through from_db. Lists are paged in three ways: some
 * are read whole and then cut with page_window, some ask the library for only the window, and for
 * the queue the window is cut from the ids before their rows are read.
 */
#include "agent/dispatch/read_executor.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/dispatch/row_json.hpp"
#include "agent/dispatch/settings_json.hpp"
#include "agent/tools/tools.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "db/search_queries.hpp"
#include "db/stats.hpp"
#include "engine/engine.hpp"
#include "util/unicode.hpp"

#include <cmath>
#include <type_traits>

namespace fenwa::agent::dispatch {

namespace {

using Cmd = AgentCommand;

// The list position of the current entry: the play order's element at the current position,
// when there is one inside the order.
Json current_list_position(const Queue& queue) {
    // A current position outside the order gives null rather than an out-of-range read. For
    // example, with order [2, 0, 1] and current 1, the list position is 0.
    if (queue.current && *queue.current < queue.order.size())
        return queue.order[*queue.current];
    return nullptr;
}

// Player fields come from the context, volume, mute, equalizer and crossfade from the settings,
// and shuffle and repeat from the queue.
Json status_json(const ReadContext& ctx) {
    const Settings& s = ctx.settings;
    Json out = Json::object();
    out["player_running"] = ctx.player_running;
    out["playing"] = ctx.playing;
    out["position_ms"] = ctx.position_ms;
    out["duration_ms"] = ctx.duration_ms;
    // JSON cannot hold NaN or infinity, so a non-finite volume is sent as null.
    out["volume"] = std::isfinite(s.volume) ? Json(static_cast<double>(s.volume)) : Json(nullptr);
    out["muted"] = s.muted;
    out["shuffle"] = ctx.queue.shuffle;
    out["repeat"] = repeat_name(ctx.queue.repeat);
    out["eq_enabled"] = s.eq_enabled;
    out["eq_gains_db"] = eq_gains_json(settings::eq_gains(s));
    out["crossfade_ms"] = settings::crossfade_ms(s);
    // The playing track is built the same way as a list item; it is null when the context has
    // none.
    out["now"] = ctx.now_playing ? track_json(track_view(*ctx.now_playing, false)) : Json(nullptr);
    out["queue_len"] = ctx.queue.ids.size();
    out["queue_index"] = current_list_position(ctx.queue);
    return out;
}

// The value of a library call, or the agent's form of its failure.
template <class T> AgentResult<T> from_db(Result<T> result) {
    if (!result)
        return std::unexpected(db_error(std::move(result.error())));
    return std::move(*result);
}

// A page of a list as the tools answer it: the list's size, the window asked for, its items.
Json page_json(std::uint64_t total, std::uint64_t offset, std::uint64_t limit, Json items) {
    // Offset and limit are echoed as the caller gave them, not as page_window clamps them, and
    // total is the size of the whole list.
    Json page = Json::object();
    page["total"] = total;
    page["offset"] = offset;
    page["limit"] = limit;
    page["items"] = std::move(items);
    return page;
}

// The whole list is read, but only the rows in the window [begin, end) are converted; total is
// still the full row count.
template <class Row, class ToJson>
AgentResult<Json> rows_page(Result<std::vector<Row>> rows, std::uint64_t offset,
                            std::uint64_t limit, ToJson to_json) {
    auto list = from_db(std::move(rows));
    if (!list)
        return std::unexpected(list.error());
    PageWindow window = page_window(list->size(), offset, limit);
    Json items = Json::array();
    for (std::size_t i = window.begin; i < window.end; ++i)
        items.push_back(to_json((*list)[i]));
    return page_json(list->size(), offset, limit, std::move(items));
}

// Unlike rows_page, this leaves the windowing and the reply shape to track_page_json.
AgentResult<Json> tracks_page(Result<std::vector<db::Track>> rows, std::uint64_t offset,
                              std::uint64_t limit) {
    auto list = from_db(std::move(rows));
    if (!list)
        return std::unexpected(list.error());
    return track_page_json(*list, offset, limit);
}

AgentResult<Json> queue_page(const ReadContext& ctx, const Cmd::QueueGet& cmd) {
    const Queue& queue = ctx.queue;
    PageWindow window = page_window(queue.ids.size(), cmd.offset, cmd.limit);
    // Only the ids inside the window are looked up, so one lookup covers at most the page's rows,
    // however long the queue is.
    std::span<const std::int64_t> ids(queue.ids.data() + window.begin, window.end - window.begin);
    auto rows = from_db(db::tracks_by_ids(ctx.library, ids));
    if (!rows)
        return std::unexpected(rows.error());
    Json items = Json::array();
    for (const db::Track& track : *rows)
        items.push_back(track_json(track_view(track, false)));
    Json out = Json::object();
    out["total"] = queue.ids.size();
    out["offset"] = cmd.offset;
    out["limit"] = cmd.limit;
    // index is the current entry's list position over the whole queue, so it can lie outside this
    // page.
    out["index"] = current_list_position(queue);
    out["shuffle"] = queue.shuffle;
    out["repeat"] = repeat_name(queue.repeat);
    out["items"] = std::move(items);
    return out;
}

// Pages over the tracks of all groups laid end to end; a group cut by the window shows only
// its tracks inside it. Only the groups that reach into the window are read.
AgentResult<Json> duplicates_page(const ReadContext& ctx, const Cmd::LibraryDuplicates& cmd) {
    auto found = from_db(db::duplicates_window(ctx.library, cmd.offset, cmd.limit));
    if (!found)
        return std::unexpected(found.error());
    // total_tracks counts the tracks of all groups laid end to end, which is the flat sequence the
    // window is cut from.
    PageWindow window = page_window(found->total_tracks, cmd.offset, cmd.limit);

    Json indices = Json::array();
    Json page_groups = Json::array();
    // first_group_start is the flat position where the first returned group begins. For example,
    // groups of 3 and 4 from 8 cover 8 to 10 and 11 to 14; with a window from 10 to 12, the first
    // group gives its track at 10 and the second its track at 11, and the loop stops once start
    // reaches 12.
    std::size_t start = found->first_group_start;
    for (std::size_t k = 0; k < found->groups.size() && start < window.end; ++k) {
        const auto& tracks = found->groups[k].tracks;
        std::size_t end = start + tracks.size();
        std::size_t from = std::max(start, window.begin);
        std::size_t to = std::min(end, window.end);
        // A group that ends before the window begins adds nothing, but its size still moves start
        // forward.
        if (from < to) {
            Json part = Json::array();
            for (std::size_t i = from; i < to; ++i)
                part.push_back(track_json(track_view(tracks[i - start], false)));
            // The index recorded is the group's position among all groups: first_group plus k.
            indices.push_back(found->first_group + k);
            page_groups.push_back(std::move(part));
        }
        start = end;
    }
    Json out = Json::object();
    out["total"] = found->total_tracks;
    out["total_groups"] = found->total_groups;
    out["offset"] = cmd.offset;
    out["limit"] = cmd.limit;
    out["group_indices"] = std::move(indices);
    out["groups"] = std::move(page_groups);
    return out;
}

// Same length in bytes, and equal when ASCII letters are compared without case.
bool same_name(std::string_view stored, std::string_view wanted) {
    if (stored.size() != wanted.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (lower(stored[i]) != lower(wanted[i]))
            return false;
    return true;
}

AgentResult<Json> playlist_page(const ReadContext& ctx, const Cmd::PlaylistGet& cmd) {
    auto playlists = from_db(db::list_playlists(ctx.library));
    if (!playlists)
        return std::unexpected(playlists.error());
    const db::PlaylistSummary* found = nullptr;
    // An id wins over a name: when an id is given, the name is never consulted. With neither,
    // nothing matches and NotFound follows. The first match in list order is returned, so of two
    // names that differ only in case, the earlier one wins.
    if (cmd.id) {
        for (const auto& p : *playlists)
            if (p.id == *cmd.id) {
                found = &p;
                break;
            }
    } else if (cmd.name) {
        // Only the requested name is trimmed; stored names are compared as they are.
        std::string_view wanted = util::trim(*cmd.name);
        for (const auto& p : *playlists)
            if (same_name(p.name, wanted)) {
                found = &p;
                break;
            }
    }
    if (!found)
        return std::unexpected(AgentError::not_found("No playlist matched."));
    // Only the page's songs are read: the same rows as the whole list cut to the window.
    auto page = from_db(db::playlist_tracks_page(ctx.library, found->id, cmd.limit, cmd.offset));
    if (!page)
        return std::unexpected(page.error());
    Json items = Json::array();
    for (const db::Track& track : page->tracks)
        items.push_back(track_json(track_view(track, false)));
    Json out = page_json(page->total, cmd.offset, cmd.limit, std::move(items));
    out["id"] = found->id;
    out["name"] = found->name;
    // track_count repeats the page's total, so it is the whole playlist's size, not the number of
    // items on this page.
    out["track_count"] = page->total;
    return out;
}

Json app_info_json(const ReadContext& ctx) {
    Json names = Json::array();
    // The tool names follow the order of tools::TOOLS.
    for (const ToolSpec& spec : tools::TOOLS)
        names.push_back(spec.name);
    Json out = Json::object();
    out["name"] = "Fenwa Music";
    out["version"] = "1.0.0";
    out["protocol"] = "2025-03-26";
    out["player_running"] = ctx.player_running;
    out["tools"] = std::move(names);
    return out;
}

Json devices_json(const ReadContext& ctx) {
    Json names = Json::array();
    // The device names are read afresh on each call rather than taken from the context.
    for (const std::string& name : engine::output_device_names())
        names.push_back(name);
    Json out = Json::object();
    out["devices"] = std::move(names);
    // current is null when the settings hold no output device.
    out["current"] = ctx.settings.output_device ? Json(*ctx.settings.output_device) : Json(nullptr);
    return out;
}

// A visitor over the command's alternatives. It holds the context by reference, so it is valid
// only for the single visit in execute_read.
struct Reader {
    const ReadContext& ctx;

    AgentResult<Json> operator()(const Cmd::PlayerStatus&) const { return status_json(ctx); }
    AgentResult<Json> operator()(const Cmd::PlayerListDevices&) const { return devices_json(ctx); }
    AgentResult<Json> operator()(const Cmd::QueueGet& cmd) const { return queue_page(ctx, cmd); }

    AgentResult<Json> operator()(const Cmd::LibrarySearch& cmd) const {
        // Search takes a limit but no offset, and the reply echoes the query instead of a total.
        auto rows = from_db(db::search_tracks(ctx.library, cmd.query, cmd.limit));
        if (!rows)
            return std::unexpected(rows.error());
        Json items = Json::array();
        for (const db::Track& track : *rows)
            items.push_back(track_json(track_view(track, false)));
        Json out = Json::object();
        out["query"] = cmd.query;
        out["items"] = std::move(items);
        return out;
    }

    AgentResult<Json> operator()(const Cmd::LibraryGetTrack& cmd) const {
        auto track = from_db(db::track_by_id(ctx.library, cmd.id));
        if (!track)
            return std::unexpected(track.error());
        // The outer result carries library failures; an empty inner optional means there is no
        // such row and becomes NotFound. This is the only read here that calls track_view with
        // true.
        if (!*track)
            return std::unexpected(no_such_track());
        return track_json(track_view(**track, true));
    }

    AgentResult<Json> operator()(const Cmd::LibraryListTracks& cmd) const {
        // Sorting, the favorites filter and the window are applied by the library call, which
        // returns the page together with the full total.
        auto page = from_db(db::list_tracks_page(ctx.library, cmd.sort, false, cmd.favorites_only,
                                                 cmd.limit, cmd.offset));
        if (!page)
            return std::unexpected(page.error());
        Json items = Json::array();
        for (const db::Track& track : page->tracks)
            items.push_back(track_json(track_view(track, false)));
        return page_json(page->total, cmd.offset, cmd.limit, std::move(items));
    }

    AgentResult<Json> operator()(const Cmd::LibraryListAlbums& cmd) const {
        // Only the page's albums are read: the same rows as the whole list cut to the window.
        auto page = from_db(db::list_albums_page(ctx.library, cmd.limit, cmd.offset));
        if (!page)
            return std::unexpected(page.error());
        Json items = Json::array();
        for (const db::AlbumRow& album : page->albums)
            items.push_back(album_summary_json(album));
        return page_json(page->total, cmd.offset, cmd.limit, std::move(items));
    }
    AgentResult<Json> operator()(const Cmd::LibraryListArtists& cmd) const {
        return rows_page(db::list_artists(ctx.library), cmd.offset, cmd.limit, artist_item_json);
    }
    AgentResult<Json> operator()(const Cmd::LibraryListGenres& cmd) const {
        return rows_page(db::list_genres(ctx.library), cmd.offset, cmd.limit, genre_item_json);
    }
    AgentResult<Json> operator()(const Cmd::LibraryFolders& cmd) const {
        return rows_page(db::list_folders(ctx.library), cmd.offset, cmd.limit, folder_item_json);
    }
    AgentResult<Json> operator()(const Cmd::PlaylistList& cmd) const {
        return rows_page(db::list_playlists(ctx.library), cmd.offset, cmd.limit,
                         playlist_item_json);
    }

    AgentResult<Json> operator()(const Cmd::LibraryAlbumTracks& cmd) const {
        auto page =
            tracks_page(db::tracks_for_album(ctx.library, cmd.album_key), cmd.offset, cmd.limit);
        // The echoed key is added only when the page succeeded; a failure passes through
        // unchanged. The artist and genre readers below do the same.
        if (page)
            (*page)["album_key"] = cmd.album_key;
        return page;
    }
    AgentResult<Json> operator()(const Cmd::LibraryArtistTracks& cmd) const {
        auto page =
            tracks_page(db::tracks_for_artist(ctx.library, cmd.artist), cmd.offset, cmd.limit);
        if (page)
            (*page)["artist"] = cmd.artist;
        return page;
    }
    AgentResult<Json> operator()(const Cmd::LibraryGenreTracks& cmd) const {
        auto page =
            tracks_page(db::tracks_for_genre(ctx.library, cmd.genre), cmd.offset, cmd.limit);
        if (page)
            (*page)["genre"] = cmd.genre;
        return page;
    }

    AgentResult<Json> operator()(const Cmd::LibraryStats&) const {
        auto stats = from_db(db::library_stats(ctx.library));
        if (!stats)
            return std::unexpected(stats.error());
        // Duplicate groups are counted by a separate call and written into the stats before
        // conversion; if either call fails, the whole reply fails.
        auto groups = from_db(db::count_duplicate_groups(ctx.library));
        if (!groups)
            return std::unexpected(groups.error());
        stats->duplicate_groups = *groups;
        return library_stats_json(*stats);
    }

    AgentResult<Json> operator()(const Cmd::LibraryDuplicates& cmd) const {
        return duplicates_page(ctx, cmd);
    }
    AgentResult<Json> operator()(const Cmd::PlaylistGet& cmd) const {
        return playlist_page(ctx, cmd);
    }
    AgentResult<Json> operator()(const Cmd::AppInfo&) const { return app_info_json(ctx); }
    AgentResult<Json> operator()(const Cmd::AppGetSettings&) const {
        return settings_json(ctx.settings);
    }

    // Catches writes and any other command without a read overload, so a non-read sent here comes
    // back as an internal error instead of failing to compile.
    template <class Other> AgentResult<Json> operator()(const Other&) const {
        return std::unexpected(AgentError::internal("That command is not a read."));
    }
};

} // namespace

// The context is borrowed only for the length of this visit.
AgentResult<Json> execute_read(const ReadContext& context, const AgentCommand& command) {
    return std::visit(Reader{context}, command.value);
}

// The NotFound that the track lookup above returns for an id with no row.
AgentError no_such_track() {
    return AgentError::not_found("No track with that id.");
}

} // namespace fenwa::agent::dispatch
