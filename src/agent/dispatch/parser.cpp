/*
 * Turns a tool name and its JSON arguments into an AgentCommand, with one reader function per
 * tool. parse_tool_call finds the tool in the table, treats null arguments as an empty object, and
 * calls the reader stored at the tool's table position in PARSERS. PARSERS is generated from the
 * variant's alternatives in order. Compile-time checks make the variant and the tool table the
 * same length and require each alternative's TOOL to equal the name at its position, so a position
 * lookup always reaches the matching reader. Readers use the args.hpp functions, stop at the first
 * bad argument, and leave unread fields at their defaults. tool_name maps a command back through
 * the same table.
 */
#include "agent/dispatch/parser.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/tools/tools.hpp"

#include <type_traits>
#include <utility>

namespace fenwa::agent::dispatch {

namespace {

using C = AgentCommand;

// True only when, at every position K, alternative K's TOOL equals table entry K's name. A swapped
// pair in either list fails the static_assert below.
template <std::size_t... K> constexpr bool variant_follows_table(std::index_sequence<K...>) {
    return ((std::variant_alternative_t<K, C::Variant>::TOOL == tools::TOOLS[K].name) && ...);
}
// The lengths are checked first, so the fold below never indexes past the end of either list.
static_assert(std::variant_size_v<C::Variant> == tools::TOOL_COUNT);
static_assert(variant_follows_table(std::make_index_sequence<tools::TOOL_COUNT>{}));

// Reads one field: on failure the error leaves the enclosing parse function at once, so the
// first faulty argument in reading order is the one reported.
#define FENWA_READ(target, reader)                                                                 \
    do {                                                                                           \
        auto read_ = (reader);                                                                     \
        if (!read_)                                                                                \
            return std::unexpected(std::move(read_.error()));                                      \
        target = std::move(*read_);                                                                \
    } while (0)

using Parsed = AgentResult<C>;

// Commands without arguments.
template <class T> Parsed parse(const Json&) {
    // Any type with fields that lacks its own specialisation fails to compile here, rather than
    // silently ignoring its arguments.
    static_assert(std::is_empty_v<T>, "a command with fields needs its own reader");
    return C{T{}};
}

// Shared by the list tools that take only limit and offset. limit is read first, so when both are
// bad the limit error is the one reported.
template <class T> Parsed parse_page(const Json& args) {
    T command;
    FENWA_READ(command.limit, arg_limit(args));
    FENWA_READ(command.offset, arg_offset(args));
    return C{std::move(command)};
}

// Both fields are optional and both may be sent; no choice between them is made here.
template <> Parsed parse<C::PlayerSeek>(const Json& args) {
    C::PlayerSeek c;
    FENWA_READ(c.position_ms, arg_non_negative(args, "position_ms"));
    FENWA_READ(c.fraction, arg_number(args, "fraction"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetVolume>(const Json& args) {
    C::PlayerSetVolume c;
    FENWA_READ(c.volume, arg_number(args, "volume"));
    FENWA_READ(c.muted, arg_bool(args, "muted"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetShuffle>(const Json& args) {
    C::PlayerSetShuffle c;
    // Required: an absent or null `on` is an error, never false.
    FENWA_READ(c.on, arg_required_bool(args, "on"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetRepeat>(const Json& args) {
    std::string mode;
    // The mode is read as a string first, so a non-string or blank value gets the generic string
    // error before the mode name itself is judged.
    FENWA_READ(mode, arg_required_string(args, "mode"));
    C::PlayerSetRepeat c;
    FENWA_READ(c.mode, parse_repeat_mode(mode));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetEq>(const Json& args) {
    C::PlayerSetEq c;
    FENWA_READ(c.enabled, arg_bool(args, "enabled"));
    FENWA_READ(c.gains_db, arg_eq_gains(args));
    FENWA_READ(c.preset, arg_string(args, "preset"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetDevice>(const Json& args) {
    C::PlayerSetDevice c;
    FENWA_READ(c.name, arg_string(args, "name"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSleepTimer>(const Json& args) {
    C::PlayerSleepTimer c;
    FENWA_READ(c.minutes, arg_u32(args, "minutes"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetCrossfade>(const Json& args) {
    C::PlayerSetCrossfade c;
    FENWA_READ(c.ms, arg_required_u32(args, "ms"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSetPreamp>(const Json& args) {
    C::PlayerSetPreamp c;
    FENWA_READ(c.db, arg_db(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerSaveEqPreset>(const Json& args) {
    C::PlayerSaveEqPreset c;
    FENWA_READ(c.name, arg_required_string(args, "name"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayerDeleteEqPreset>(const Json& args) {
    C::PlayerDeleteEqPreset c;
    FENWA_READ(c.name, arg_required_string(args, "name"));
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueGet>(const Json& args) {
    return parse_page<C::QueueGet>(args);
}

template <> Parsed parse<C::QueuePlayTracks>(const Json& args) {
    C::QueuePlayTracks c;
    FENWA_READ(c.track_ids, arg_required_track_ids(args));
    FENWA_READ(c.start_id, arg_integer(args, "start_id"));
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueAdd>(const Json& args) {
    C::QueueAdd c;
    FENWA_READ(c.track_ids, arg_required_track_ids(args));
    // Optional booleans are read into a std::optional and resolved here, so the command holds a
    // plain bool; an absent play_next becomes false.
    std::optional<bool> play_next;
    FENWA_READ(play_next, arg_bool(args, "play_next"));
    c.play_next = play_next.value_or(false);
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueRemove>(const Json& args) {
    C::QueueRemove c;
    // Only the index form is checked here; no upper bound against the queue's length is applied
    // while parsing.
    FENWA_READ(c.index, arg_required_index(args, "index"));
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueMove>(const Json& args) {
    C::QueueMove c;
    FENWA_READ(c.from, arg_required_index(args, "from"));
    FENWA_READ(c.to, arg_required_index(args, "to"));
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueJump>(const Json& args) {
    C::QueueJump c;
    FENWA_READ(c.index, arg_required_index(args, "index"));
    return C{std::move(c)};
}

template <> Parsed parse<C::QueueSaveAsPlaylist>(const Json& args) {
    C::QueueSaveAsPlaylist c;
    FENWA_READ(c.name, arg_string(args, "name"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayAlbum>(const Json& args) {
    C::PlayAlbum c;
    // Each of the three may be absent; the parser requires no combination of them.
    FENWA_READ(c.album_key, arg_string(args, "album_key"));
    FENWA_READ(c.album, arg_string(args, "album"));
    FENWA_READ(c.artist, arg_string(args, "artist"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayArtist>(const Json& args) {
    C::PlayArtist c;
    FENWA_READ(c.artist, arg_required_string(args, "artist"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayPlaylist>(const Json& args) {
    C::PlayPlaylist c;
    FENWA_READ(c.id, arg_id(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlayGenre>(const Json& args) {
    C::PlayGenre c;
    FENWA_READ(c.genre, arg_required_string(args, "genre"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaySearch>(const Json& args) {
    C::PlaySearch c;
    FENWA_READ(c.query, arg_required_string(args, "query"));
    std::optional<bool> shuffle;
    FENWA_READ(shuffle, arg_bool(args, "shuffle"));
    c.shuffle = shuffle.value_or(false);
    std::optional<std::int64_t> limit;
    FENWA_READ(limit, arg_non_negative(args, "limit"));
    // Search tools have their own page rule. An absent value or 0 gives 25, and anything above 100
    // gives 100; for example, 250 becomes 100 and 30 stays 30.
    c.limit = page_limit(limit, DEFAULT_SEARCH_LIMIT, MAX_SEARCH_LIMIT);
    return C{std::move(c)};
}

template <> Parsed parse<C::LibrarySearch>(const Json& args) {
    C::LibrarySearch c;
    FENWA_READ(c.query, arg_required_string(args, "query"));
    std::optional<std::int64_t> limit;
    FENWA_READ(limit, arg_non_negative(args, "limit"));
    c.limit = page_limit(limit, DEFAULT_SEARCH_LIMIT, MAX_SEARCH_LIMIT);
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryGetTrack>(const Json& args) {
    C::LibraryGetTrack c;
    FENWA_READ(c.id, arg_id(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryListTracks>(const Json& args) {
    std::optional<std::string> sort;
    FENWA_READ(sort, arg_string(args, "sort"));
    C::LibraryListTracks c;
    // An absent sort reaches parse_sort_column as nullopt, which gives Album. A sent name is
    // matched there ignoring case and surrounding white space.
    FENWA_READ(c.sort,
               parse_sort_column(sort ? std::optional<std::string_view>(*sort) : std::nullopt));
    FENWA_READ(c.limit, arg_limit(args));
    FENWA_READ(c.offset, arg_offset(args));
    std::optional<bool> favorites_only;
    FENWA_READ(favorites_only, arg_bool(args, "favorites_only"));
    c.favorites_only = favorites_only.value_or(false);
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryListAlbums>(const Json& args) {
    return parse_page<C::LibraryListAlbums>(args);
}

template <> Parsed parse<C::LibraryListArtists>(const Json& args) {
    return parse_page<C::LibraryListArtists>(args);
}

template <> Parsed parse<C::LibraryListGenres>(const Json& args) {
    return parse_page<C::LibraryListGenres>(args);
}

template <> Parsed parse<C::LibraryAlbumTracks>(const Json& args) {
    C::LibraryAlbumTracks c;
    FENWA_READ(c.album_key, arg_required_string(args, "album_key"));
    FENWA_READ(c.limit, arg_limit(args));
    FENWA_READ(c.offset, arg_offset(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryArtistTracks>(const Json& args) {
    C::LibraryArtistTracks c;
    FENWA_READ(c.artist, arg_required_string(args, "artist"));
    FENWA_READ(c.limit, arg_limit(args));
    FENWA_READ(c.offset, arg_offset(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryGenreTracks>(const Json& args) {
    C::LibraryGenreTracks c;
    FENWA_READ(c.genre, arg_required_string(args, "genre"));
    FENWA_READ(c.limit, arg_limit(args));
    FENWA_READ(c.offset, arg_offset(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryDuplicates>(const Json& args) {
    return parse_page<C::LibraryDuplicates>(args);
}

template <> Parsed parse<C::LibrarySetFavorite>(const Json& args) {
    C::LibrarySetFavorite c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.favorite, arg_required_bool(args, "favorite"));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibrarySetRating>(const Json& args) {
    C::LibrarySetRating c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.rating, arg_required_u32(args, "rating"));
    // Over-range ratings are lowered, not refused; for example, 8 is stored as 5.
    if (c.rating > 5)
        c.rating = 5;
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryFolders>(const Json& args) {
    return parse_page<C::LibraryFolders>(args);
}

template <> Parsed parse<C::LibraryAddFolder>(const Json& args) {
    std::string path;
    FENWA_READ(path, arg_required_string(args, "path"));
    // The text becomes a filesystem::path unchanged. Existence, canonical form and the folder
    // checks happen when the command runs, in add_folder.
    return C{C::LibraryAddFolder{std::filesystem::path(std::move(path))}};
}

template <> Parsed parse<C::LibraryRemoveFolder>(const Json& args) {
    C::LibraryRemoveFolder c;
    FENWA_READ(c.id, arg_id(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::LibraryRemoveTrack>(const Json& args) {
    C::LibraryRemoveTrack c;
    FENWA_READ(c.id, arg_id(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistList>(const Json& args) {
    return parse_page<C::PlaylistList>(args);
}

template <> Parsed parse<C::PlaylistGet>(const Json& args) {
    C::PlaylistGet c;
    // id and name are both optional, so a playlist can be named either way; neither one is
    // required here.
    FENWA_READ(c.id, arg_integer(args, "id"));
    FENWA_READ(c.name, arg_string(args, "name"));
    FENWA_READ(c.limit, arg_limit(args));
    FENWA_READ(c.offset, arg_offset(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistCreate>(const Json& args) {
    C::PlaylistCreate c;
    FENWA_READ(c.name, arg_required_string(args, "name"));
    // Unlike the other track-id tools, track_ids is optional here, so an absent list creates an
    // empty playlist.
    FENWA_READ(c.track_ids, arg_track_ids(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistRename>(const Json& args) {
    C::PlaylistRename c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.name, arg_required_string(args, "name"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistDelete>(const Json& args) {
    C::PlaylistDelete c;
    FENWA_READ(c.id, arg_id(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistAddTracks>(const Json& args) {
    C::PlaylistAddTracks c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.track_ids, arg_required_track_ids(args));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistRemoveTrack>(const Json& args) {
    C::PlaylistRemoveTrack c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.index, arg_required_index(args, "index"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistReorder>(const Json& args) {
    C::PlaylistReorder c;
    FENWA_READ(c.id, arg_id(args));
    FENWA_READ(c.from, arg_required_index(args, "from"));
    FENWA_READ(c.to, arg_required_index(args, "to"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistExport>(const Json& args) {
    C::PlaylistExport c;
    FENWA_READ(c.id, arg_id(args));
    // Kept as the sent string, not a path, so the export checks see exactly what the client wrote.
    FENWA_READ(c.path, arg_required_string(args, "path"));
    return C{std::move(c)};
}

template <> Parsed parse<C::PlaylistImport>(const Json& args) {
    std::string path;
    FENWA_READ(path, arg_required_string(args, "path"));
    return C{C::PlaylistImport{std::filesystem::path(std::move(path))}};
}

// parse_tool_call answers this tool before it reaches PARSERS. This specialisation supplies the
// generated table's entry, and it copies the whole object without checks.
template <> Parsed parse<C::AppSetSettings>(const Json& args) {
    return C{C::AppSetSettings{args}};
}

#undef FENWA_READ

using ParseFn = Parsed (*)(const Json&);

// Expands to one function pointer per alternative, in variant order. Each pointer takes the
// explicit specialisation where one exists and the generic argument-free reader otherwise.
template <std::size_t... K> constexpr auto parsers(std::index_sequence<K...>) {
    return std::array<ParseFn, sizeof...(K)>{&parse<std::variant_alternative_t<K, C::Variant>>...};
}

constexpr auto PARSERS = parsers(std::make_index_sequence<tools::TOOL_COUNT>{});

} // namespace

AgentResult<AgentCommand> parse_tool_call(std::string_view name, Json arguments) {
    const ToolSpec* spec = tools::find_tool(name);
    if (!spec)
        return std::unexpected(AgentError::unknown_method());
    // Null arguments count as an empty object. For example, player_play sent with null reaches its
    // reader with {}, while an array or a number is refused.
    if (arguments.is_null())
        arguments = Json::object();
    else if (!arguments.is_object())
        return std::unexpected(AgentError::invalid_params("Arguments must be an object."));
    // The settings patch takes the whole object over, unchecked.
    if (spec->name == C::AppSetSettings::TOOL)
        return C{C::AppSetSettings{std::move(arguments)}};
    // spec points into tools::TOOLS, so its distance from the start is the tool's index. That is
    // the same index as its variant alternative and its PARSERS entry.
    return PARSERS[static_cast<std::size_t>(spec - tools::TOOLS.data())](arguments);
}

std::string_view tool_name(const AgentCommand& command) {
    // The inverse of the lookup in parse_tool_call: the variant index is used directly as the
    // table index.
    return tools::TOOLS[command.value.index()].name;
}

} // namespace fenwa::agent::dispatch
