/*
 * Defines the value that carries one agent tool call from the parser to the executors: one small
 * struct per tool, each generated by a local macro, all gathered in a single variant held by
 * AgentCommand. The parser builds an AgentCommand from a tool name and its JSON arguments. The
 * read executor, the write executor and the offline executor then take it and act on whichever
 * alternative it holds. Each struct holds plain C++ values with in-class defaults, so any
 * alternative can be default-constructed; offline.cpp relies on this to compute indexes. Fields
 * the parser does not set keep those defaults.
 */
#pragma once

// One parsed tool call. The variant's alternatives stand in the order of the tool table, so the
// variant index is the tool's index: tool_name() and the tool flags are found through it. Each
// alternative names its tool, and the order is checked against the table at compile time.
// A command owns its texts and lists; the argument checks of single values are done when it is
// built, so executors never read JSON.

#include "agent/json.hpp"
#include "settings/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenwa {

// Holds exactly one tool call in `value`. Each nested struct serves twice: its TOOL constant names
// the tool, and its fields are that tool's typed arguments. `Ids` is the one track-id list type
// shared by the queue and playlist commands.
struct AgentCommand {
    using Ids = std::vector<std::int64_t>;

// Expands to one struct per tool. It has a compile-time TOOL name, which parser.cpp compares with
// the tool table entry at the same position. The fields come from the trailing arguments, each
// ending in its own semicolon, so any number of fields can be passed as one argument. It also gets
// a defaulted equality. A tool listed without fields gives an empty struct, and only empty structs
// are accepted by the generic argument-free reader in parser.cpp.
#define FENWA_AGENT_COMMAND(Type, tool, ...)                                                       \
    struct Type {                                                                                  \
        static constexpr std::string_view TOOL = tool;                                             \
        __VA_ARGS__                                                                                \
        bool operator==(const Type&) const = default;                                              \
    };

    // The defaults matter because a reader fills only what it reads. For example, limit and offset
    // start at 0 and are then overwritten by arg_limit and arg_offset, which turn an absent limit
    // into 40. Optional fields stay empty when their argument is not sent, so "not sent" stays
    // distinguishable from any sent value, including false or 0.
    FENWA_AGENT_COMMAND(PlayerStatus, "player_status")
    FENWA_AGENT_COMMAND(PlayerPlay, "player_play")
    FENWA_AGENT_COMMAND(PlayerPause, "player_pause")
    FENWA_AGENT_COMMAND(PlayerStop, "player_stop")
    FENWA_AGENT_COMMAND(PlayerNext, "player_next")
    FENWA_AGENT_COMMAND(PlayerPrevious, "player_previous")
    FENWA_AGENT_COMMAND(PlayerSeek, "player_seek", std::optional<std::int64_t> position_ms{};
                        std::optional<float> fraction{};)
    FENWA_AGENT_COMMAND(PlayerSetVolume, "player_set_volume", std::optional<float> volume{};
                        std::optional<bool> muted{};)
    FENWA_AGENT_COMMAND(PlayerSetShuffle, "player_set_shuffle", bool on = false;)
    FENWA_AGENT_COMMAND(PlayerSetRepeat, "player_set_repeat", RepeatMode mode = RepeatMode::Off;)
    FENWA_AGENT_COMMAND(PlayerSetEq, "player_set_eq", std::optional<bool> enabled{};
                        std::optional<std::array<float, 5>> gains_db{};
                        std::optional<std::string> preset{};)
    FENWA_AGENT_COMMAND(PlayerListDevices, "player_list_devices")
    FENWA_AGENT_COMMAND(PlayerSetDevice, "player_set_device", std::optional<std::string> name{};)
    FENWA_AGENT_COMMAND(PlayerSleepTimer, "player_sleep_timer",
                        std::optional<std::uint32_t> minutes{};)
    FENWA_AGENT_COMMAND(PlayerSetCrossfade, "player_set_crossfade", std::uint32_t ms = 0;)
    FENWA_AGENT_COMMAND(PlayerSetPreamp, "player_set_preamp", float db = 0;)
    FENWA_AGENT_COMMAND(PlayerSaveEqPreset, "player_save_eq_preset", std::string name{};)
    FENWA_AGENT_COMMAND(PlayerDeleteEqPreset, "player_delete_eq_preset", std::string name{};)
    FENWA_AGENT_COMMAND(QueueGet, "queue_get", std::uint32_t limit = 0; std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(QueuePlayTracks, "queue_play_tracks", Ids track_ids{};
                        std::optional<std::int64_t> start_id{};)
    FENWA_AGENT_COMMAND(QueueAdd, "queue_add", Ids track_ids{}; bool play_next = false;)
    FENWA_AGENT_COMMAND(QueueRemove, "queue_remove", std::size_t index = 0;)
    FENWA_AGENT_COMMAND(QueueMove, "queue_move", std::size_t from = 0; std::size_t to = 0;)
    FENWA_AGENT_COMMAND(QueueJump, "queue_jump", std::size_t index = 0;)
    FENWA_AGENT_COMMAND(QueueClear, "queue_clear")
    FENWA_AGENT_COMMAND(QueueSaveAsPlaylist, "queue_save_as_playlist",
                        std::optional<std::string> name{};)
    FENWA_AGENT_COMMAND(PlayAlbum, "play_album", std::optional<std::string> album_key{};
                        std::optional<std::string> album{}; std::optional<std::string> artist{};)
    FENWA_AGENT_COMMAND(PlayArtist, "play_artist", std::string artist{};)
    FENWA_AGENT_COMMAND(PlayPlaylist, "play_playlist", std::int64_t id = 0;)
    FENWA_AGENT_COMMAND(PlayGenre, "play_genre", std::string genre{};)
    FENWA_AGENT_COMMAND(PlaySearch, "play_search", std::string query{}; bool shuffle = false;
                        std::uint32_t limit = 0;)
    FENWA_AGENT_COMMAND(ShuffleLibrary, "shuffle_library")
    FENWA_AGENT_COMMAND(LibrarySearch, "library_search", std::string query{};
                        std::uint32_t limit = 0;)
    FENWA_AGENT_COMMAND(LibraryGetTrack, "library_get_track", std::int64_t id = 0;)
    FENWA_AGENT_COMMAND(LibraryListTracks, "library_list_tracks",
                        SortColumn sort = SortColumn::Album;
                        std::uint32_t limit = 0; std::uint32_t offset = 0;
                        bool favorites_only = false;)
    FENWA_AGENT_COMMAND(LibraryListAlbums, "library_list_albums", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryListArtists, "library_list_artists", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryListGenres, "library_list_genres", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryAlbumTracks, "library_album_tracks", std::string album_key{};
                        std::uint32_t limit = 0; std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryArtistTracks, "library_artist_tracks", std::string artist{};
                        std::uint32_t limit = 0; std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryGenreTracks, "library_genre_tracks", std::string genre{};
                        std::uint32_t limit = 0; std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryStats, "library_stats")
    FENWA_AGENT_COMMAND(LibraryDuplicates, "library_duplicates", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibrarySetFavorite, "library_set_favorite", std::int64_t id = 0;
                        bool favorite = false;)
    FENWA_AGENT_COMMAND(LibrarySetRating, "library_set_rating", std::int64_t id = 0;
                        std::uint32_t rating = 0;)
    FENWA_AGENT_COMMAND(LibraryFolders, "library_folders", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(LibraryAddFolder, "library_add_folder", std::filesystem::path path{};)
    FENWA_AGENT_COMMAND(LibraryRemoveFolder, "library_remove_folder", std::int64_t id = 0;)
    FENWA_AGENT_COMMAND(LibraryRescan, "library_rescan")
    FENWA_AGENT_COMMAND(LibraryRemoveTrack, "library_remove_track", std::int64_t id = 0;)
    FENWA_AGENT_COMMAND(LibraryClearMissing, "library_clear_missing")
    FENWA_AGENT_COMMAND(LibraryClearPlayHistory, "library_clear_play_history")
    FENWA_AGENT_COMMAND(PlaylistList, "playlist_list", std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(PlaylistGet, "playlist_get", std::optional<std::int64_t> id{};
                        std::optional<std::string> name{}; std::uint32_t limit = 0;
                        std::uint32_t offset = 0;)
    FENWA_AGENT_COMMAND(PlaylistCreate, "playlist_create", std::string name{}; Ids track_ids{};)
    FENWA_AGENT_COMMAND(PlaylistRename, "playlist_rename", std::int64_t id = 0; std::string name{};)
    FENWA_AGENT_COMMAND(PlaylistDelete, "playlist_delete", std::int64_t id = 0;)
    FENWA_AGENT_COMMAND(PlaylistAddTracks, "playlist_add_tracks", std::int64_t id = 0;
                        Ids track_ids{};)
    FENWA_AGENT_COMMAND(PlaylistRemoveTrack, "playlist_remove_track", std::int64_t id = 0;
                        std::size_t index = 0;)
    FENWA_AGENT_COMMAND(PlaylistReorder, "playlist_reorder", std::int64_t id = 0;
                        std::size_t from = 0; std::size_t to = 0;)
    // The path as sent: the export checks judge the text itself.
    FENWA_AGENT_COMMAND(PlaylistExport, "playlist_export", std::int64_t id = 0; std::string path{};)
    FENWA_AGENT_COMMAND(PlaylistImport, "playlist_import", std::filesystem::path path{};)
    FENWA_AGENT_COMMAND(AppInfo, "app_info")
    FENWA_AGENT_COMMAND(AppGetSettings, "app_get_settings")
    // The whole arguments object, unchecked: the settings patch judges its keys and values.
    FENWA_AGENT_COMMAND(AppSetSettings, "app_set_settings",
                        agent::Json patch = agent::Json::object();)
    FENWA_AGENT_COMMAND(AppShowWindow, "app_show_window")
    FENWA_AGENT_COMMAND(AppQuit, "app_quit")

#undef FENWA_AGENT_COMMAND

    using Variant = std::variant<
        PlayerStatus, PlayerPlay, PlayerPause, PlayerStop, PlayerNext, PlayerPrevious, PlayerSeek,
        PlayerSetVolume, PlayerSetShuffle, PlayerSetRepeat, PlayerSetEq, PlayerListDevices,
        PlayerSetDevice, PlayerSleepTimer, PlayerSetCrossfade, PlayerSetPreamp, PlayerSaveEqPreset,
        PlayerDeleteEqPreset, QueueGet, QueuePlayTracks, QueueAdd, QueueRemove, QueueMove,
        QueueJump, QueueClear, QueueSaveAsPlaylist, PlayAlbum, PlayArtist, PlayPlaylist, PlayGenre,
        PlaySearch, ShuffleLibrary, LibrarySearch, LibraryGetTrack, LibraryListTracks,
        LibraryListAlbums, LibraryListArtists, LibraryListGenres, LibraryAlbumTracks,
        LibraryArtistTracks, LibraryGenreTracks, LibraryStats, LibraryDuplicates,
        LibrarySetFavorite, LibrarySetRating, LibraryFolders, LibraryAddFolder, LibraryRemoveFolder,
        LibraryRescan, LibraryRemoveTrack, LibraryClearMissing, LibraryClearPlayHistory,
        PlaylistList, PlaylistGet, PlaylistCreate, PlaylistRename, PlaylistDelete,
        PlaylistAddTracks, PlaylistRemoveTrack, PlaylistReorder, PlaylistExport, PlaylistImport,
        AppInfo, AppGetSettings, AppSetSettings, AppShowWindow, AppQuit>;

    // The only state of a command. The alternative it holds decides both which tool runs and,
    // through index(), which tool-table entry tool_name() reads.
    Variant value;

    // The index of the command's tool in the tool table.
    std::size_t index() const {
        // This is the same number as std::variant::index. Reordering the Variant list shifts these
        // numbers for every later alternative. parser.cpp checks every alternative's TOOL against
        // the table at that position. offline.cpp builds its READS list from the types rather than
        // from literal numbers, so it follows a reorder by itself.
        return value.index();
    }

    // Two commands are equal only when they hold the same alternative and every field compares
    // equal through that struct's defaulted operator==. For AppSetSettings this means the whole
    // JSON patch objects must be equal.
    bool operator==(const AgentCommand&) const = default;
};

} // namespace fenwa
