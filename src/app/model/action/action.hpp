/*
 * Defines Action, a struct holding a std::variant of 86 kinds, together with tag and lookup
 * helpers and the tag ranges that split the kinds between handlers. Each kind is a small struct of
 * plain data (ids, positions, numbers, owned texts or FixedKey words) with a defaulted operator==,
 * which Action's own defaulted == relies on. The static_asserts pin the total count and each range
 * boundary to a named kind. Adding or removing a kind, or moving one across a boundary, therefore
 * stops the build instead of sending it to the wrong handler.
 */
#pragma once

// The one vocabulary in which the UI, the keyboard, the notification-area menu, the media
// controls and the agent ask the application to change something. One struct per kind; the
// variant's index is the kind's tag, and the dispatcher routes by tag ranges, so the order of
// the kinds below is fixed.

#include "app/model/action/view.hpp"
#include "db/metadata_patch.hpp"
#include "db/playlists.hpp"
#include "db/track.hpp"
#include "settings/types.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenwa {

// One of the program's constant words (a setting's key, a theme or preset name). It always
// points at text with static storage and is never built from what a user typed.
using FixedKey = std::string_view;

struct Action {
    struct TogglePlay { // 0
        bool operator==(const TogglePlay&) const = default;
    };
    struct Next { // 1
        bool operator==(const Next&) const = default;
    };
    struct Previous { // 2
        bool operator==(const Previous&) const = default;
    };
    // A single float with default 0.0f and no range enforced here.
    struct SeekFraction { // 3
        float fraction = 0.0f;
        bool operator==(const SeekFraction&) const = default;
    };
    // Signed, so the value can be negative.
    struct SeekBy { // 4
        std::int64_t seconds = 0;
        bool operator==(const SeekBy&) const = default;
    };
    struct SetVolume { // 5
        float volume = 0.0f;
        bool operator==(const SetVolume&) const = default;
    };
    struct ToggleMute { // 6
        bool operator==(const ToggleMute&) const = default;
    };
    struct ToggleShuffle { // 7
        bool operator==(const ToggleShuffle&) const = default;
    };
    struct CycleRepeat { // 8
        bool operator==(const CycleRepeat&) const = default;
    };
    struct Stop { // 9
        bool operator==(const Stop&) const = default;
    };
    struct SetPreamp { // 10
        float db = 0.0f;
        bool operator==(const SetPreamp&) const = default;
    };
    struct SetMaxVolume { // 11
        float volume = 0.0f;
        bool operator==(const SetMaxVolume&) const = default;
    };
    // Carries the whole list and, separately, a track id to start from, unlike PlayFromIndex,
    // which gives a position in the list.
    struct PlayTracks { // 12
        std::vector<db::TrackId> track_ids;
        db::TrackId start_id = 0;
        bool operator==(const PlayTracks&) const = default;
    };
    struct PlayFromIndex { // 13
        std::vector<db::TrackId> track_ids;
        std::size_t index = 0;
        bool operator==(const PlayFromIndex&) const = default;
    };
    // Carries only the list, with no start track or position, unlike PlayTracks and PlayFromIndex.
    struct ShuffleTracks { // 14
        std::vector<db::TrackId> track_ids;
        bool operator==(const ShuffleTracks&) const = default;
    };
    struct ShuffleLibrary { // 15
        bool operator==(const ShuffleLibrary&) const = default;
    };
    struct EnqueueTrack { // 16
        db::TrackId track_id = 0;
        bool operator==(const EnqueueTrack&) const = default;
    };
    struct EnqueueTracks { // 17
        std::vector<db::TrackId> track_ids;
        bool operator==(const EnqueueTracks&) const = default;
    };
    // Takes a single id; there is no list form of it here, unlike EnqueueTrack and EnqueueTracks.
    struct PlayNext { // 18
        db::TrackId track_id = 0;
        bool operator==(const PlayNext&) const = default;
    };
    // Queue positions are std::size_t, so they cannot be negative, and none is checked against the
    // queue's length here.
    struct JumpToQueueItem { // 19
        std::size_t position = 0;
        bool operator==(const JumpToQueueItem&) const = default;
    };
    struct RemoveQueueItem { // 20
        std::size_t position = 0;
        bool operator==(const RemoveQueueItem&) const = default;
    };
    // Both ends are queue positions; from equal to to can be expressed and nothing here rejects
    // it.
    struct MoveQueueItem { // 21
        std::size_t from = 0;
        std::size_t to = 0;
        bool operator==(const MoveQueueItem&) const = default;
    };
    struct ClearQueue { // 22
        bool operator==(const ClearQueue&) const = default;
    };
    // Tag 23, PLAYBACK_LAST, closes the playback and queue range.
    struct SaveQueueAsPlaylist { // 23
        bool operator==(const SaveQueueAsPlaylist&) const = default;
    };
    // The first library kind, tag 24. It carries no target state, since the handler inverts the
    // stored value.
    struct ToggleFavourite { // 24
        db::TrackId track_id = 0;
        bool operator==(const ToggleFavourite&) const = default;
    };
    // Holds a whole View, so comparing or cloning the action compares or copies that View as well.
    struct Navigate { // 25
        View view;
        bool operator==(const Navigate&) const = default;
    };
    struct Back { // 26
        bool operator==(const Back&) const = default;
    };
    struct SetSort { // 27
        SortColumn column = SortColumn::Title;
        bool operator==(const SetSort&) const = default;
    };
    struct ToggleSortDescending { // 28
        bool operator==(const ToggleSortDescending&) const = default;
    };
    // Carries no text, unlike SearchFor, which also sets the search text before opening the view.
    struct FocusSearch { // 29
        bool operator==(const FocusSearch&) const = default;
    };
    struct AddFolder { // 30
        bool operator==(const AddFolder&) const = default;
    };
    struct AddFiles { // 31
        bool operator==(const AddFiles&) const = default;
    };
    struct Rescan { // 32
        bool operator==(const Rescan&) const = default;
    };
    // Takes a signed 64-bit folder id, not a TrackId.
    struct RemoveFolder { // 33
        std::int64_t folder_id = 0;
        bool operator==(const RemoveFolder&) const = default;
    };
    struct RemoveMissing { // 34
        bool operator==(const RemoveMissing&) const = default;
    };
    struct ClearArtworkCache { // 35
        bool operator==(const ClearArtworkCache&) const = default;
    };
    struct ResetPlayCounts { // 36
        bool operator==(const ResetPlayCounts&) const = default;
    };
    struct ShowInFolder { // 37
        db::TrackId track_id = 0;
        bool operator==(const ShowInFolder&) const = default;
    };
    // stars is a uint8_t, so values up to 255 fit here; the library handler's set_rating clamps
    // them to 5.
    struct SetRating { // 38
        db::TrackId track_id = 0;
        std::uint8_t stars = 0;
        bool operator==(const SetRating&) const = default;
    };
    struct ShowSongInfo { // 39
        db::TrackId track_id = 0;
        bool operator==(const ShowSongInfo&) const = default;
    };
    struct EditSong { // 40
        db::TrackId track_id = 0;
        bool operator==(const EditSong&) const = default;
    };
    // Names the album by its key text; EditArtist below names the artist by its text.
    struct EditAlbum { // 41
        std::string album_key;
        bool operator==(const EditAlbum&) const = default;
    };
    struct EditArtist { // 42
        std::string artist;
        bool operator==(const EditArtist&) const = default;
    };
    // The same patch applies to every listed id; save_tag_edits reads only the first id to keep
    // the view in step.
    struct SaveTagEdits { // 43
        std::vector<db::TrackId> track_ids;
        MetadataPatch patch;
        bool operator==(const SaveTagEdits&) const = default;
    };
    struct RemoveFromLibrary { // 44
        db::TrackId track_id = 0;
        bool operator==(const RemoveFromLibrary&) const = default;
    };
    struct SearchFor { // 45
        std::string text;
        bool operator==(const SearchFor&) const = default;
    };
    struct NewPlaylist { // 46
        bool operator==(const NewPlaylist&) const = default;
    };
    // Like NewPlaylist but seeded with ids; an empty list can be expressed.
    struct NewPlaylistFromTracks { // 47
        std::vector<db::TrackId> track_ids;
        bool operator==(const NewPlaylistFromTracks&) const = default;
    };
    struct RenamePlaylist { // 48
        db::PlaylistId playlist_id = 0;
        std::string name;
        bool operator==(const RenamePlaylist&) const = default;
    };
    struct DeletePlaylist { // 49
        db::PlaylistId playlist_id = 0;
        bool operator==(const DeletePlaylist&) const = default;
    };
    // A single-id form beside AddTracksToPlaylist's list form.
    struct AddToPlaylist { // 50
        db::PlaylistId playlist_id = 0;
        db::TrackId track_id = 0;
        bool operator==(const AddToPlaylist&) const = default;
    };
    struct AddTracksToPlaylist { // 51
        db::PlaylistId playlist_id = 0;
        std::vector<db::TrackId> track_ids;
        bool operator==(const AddTracksToPlaylist&) const = default;
    };
    struct RemoveFromPlaylist { // 52
        db::PlaylistId playlist_id = 0;
        std::size_t position = 0;
        // The song the list showed at that position; nothing is removed when another is there.
        db::TrackId track_id = 0;
        bool operator==(const RemoveFromPlaylist&) const = default;
    };
    struct RestoreToPlaylist { // 53
        db::PlaylistId playlist_id = 0;
        db::TrackId track_id = 0;
        std::size_t position = 0;
        bool operator==(const RestoreToPlaylist&) const = default;
    };
    struct MovePlaylistItem { // 54
        db::PlaylistId playlist_id = 0;
        std::size_t from = 0;
        std::size_t to = 0;
        bool operator==(const MovePlaylistItem&) const = default;
    };
    struct ExportPlaylist { // 55
        db::PlaylistId playlist_id = 0;
        bool operator==(const ExportPlaylist&) const = default;
    };
    // Tag 56 is DISPATCH_LAST, the last kind the dispatcher carries out itself.
    struct ImportPlaylist { // 56
        bool operator==(const ImportPlaylist&) const = default;
    };
    // The first kind of the window handler's range, tags 57 to 63.
    struct CloseWindow { // 57
        bool operator==(const CloseWindow&) const = default;
    };
    struct Quit { // 58
        bool operator==(const Quit&) const = default;
    };
    struct Minimize { // 59
        bool operator==(const Minimize&) const = default;
    };
    struct ToggleMaximize { // 60
        bool operator==(const ToggleMaximize&) const = default;
    };
    struct ToggleMiniPlayer { // 61
        bool operator==(const ToggleMiniPlayer&) const = default;
    };
    struct ToggleQueuePanel { // 62
        bool operator==(const ToggleQueuePanel&) const = default;
    };
    struct ToggleFullPlayer { // 63
        bool operator==(const ToggleFullPlayer&) const = default;
    };
    // From here to the end, tags 64 to 85, the settings handler takes over.
    struct OpenSettings { // 64
        bool operator==(const OpenSettings&) const = default;
    };
    struct ChooseDownloadFolder { // 65
        bool operator==(const ChooseDownloadFolder&) const = default;
    };
    struct StartDownload { // 66
        bool operator==(const StartDownload&) const = default;
    };
    struct CancelDownload { // 67
        bool operator==(const CancelDownload&) const = default;
    };
    struct ShowDownloadInFolder { // 68
        bool operator==(const ShowDownloadInFolder&) const = default;
    };
    struct SetSleepTimer {                    // 69
        std::optional<std::uint32_t> minutes; // absent: cancel
        bool operator==(const SetSleepTimer&) const = default;
    };
    struct SaveSettings { // 70
        bool operator==(const SaveSettings&) const = default;
    };
    struct SetOutputDevice {               // 71
        std::optional<std::string> device; // absent: the system default
        bool operator==(const SetOutputDevice&) const = default;
    };
    // key is a FixedKey, so SetFlag can only name one of the program's constant words; the new
    // state travels in value.
    struct SetFlag { // 72
        FixedKey key;
        bool value = false;
        bool operator==(const SetFlag&) const = default;
    };
    struct SetCrossfade { // 73
        std::uint32_t ms = 0;
        bool operator==(const SetCrossfade&) const = default;
    };
    // band is an index that is not checked against any band count here, and gain_db is a float.
    struct SetEqBand { // 74
        std::size_t band = 0;
        float gain_db = 0.0f;
        bool operator==(const SetEqBand&) const = default;
    };
    struct ResetEq { // 75
        bool operator==(const ResetEq&) const = default;
    };
    // The preset is named by a FixedKey, so only the program's constant names fit, unlike
    // SaveEqPreset and DeleteEqPreset, which own their names.
    struct ApplyEqPreset { // 76
        FixedKey name;
        bool operator==(const ApplyEqPreset&) const = default;
    };
    // SetTheme, SetAccent and SetDensity all name their choice by a FixedKey.
    struct SetTheme { // 77
        FixedKey name;
        bool operator==(const SetTheme&) const = default;
    };
    struct SetAccent { // 78
        FixedKey name;
        bool operator==(const SetAccent&) const = default;
    };
    struct SetDensity { // 79
        FixedKey name;
        bool operator==(const SetDensity&) const = default;
    };
    // Owns a std::string, unlike the FixedKey kinds, so the name may come from text without static
    // storage.
    struct SaveEqPreset { // 80
        std::string name;
        bool operator==(const SaveEqPreset&) const = default;
    };
    struct DeleteEqPreset { // 81
        std::string name;
        bool operator==(const DeleteEqPreset&) const = default;
    };
    struct ToggleLyrics { // 82
        bool operator==(const ToggleLyrics&) const = default;
    };
    struct CopyAgentSetup { // 83
        std::uint8_t client = 0;
        bool operator==(const CopyAgentSetup&) const = default;
    };
    struct CopyAgentToken { // 84
        bool operator==(const CopyAgentToken&) const = default;
    };
    // The last kind, tag 85, which is ACTION_COUNT - 1.
    struct ReplaceAgentToken { // 85
        bool operator==(const ReplaceAgentToken&) const = default;
    };

    using Value = std::variant<
        TogglePlay, Next, Previous, SeekFraction, SeekBy, SetVolume, ToggleMute, ToggleShuffle,
        CycleRepeat, Stop, SetPreamp, SetMaxVolume, PlayTracks, PlayFromIndex, ShuffleTracks,
        ShuffleLibrary, EnqueueTrack, EnqueueTracks, PlayNext, JumpToQueueItem, RemoveQueueItem,
        MoveQueueItem, ClearQueue, SaveQueueAsPlaylist, ToggleFavourite, Navigate, Back, SetSort,
        ToggleSortDescending, FocusSearch, AddFolder, AddFiles, Rescan, RemoveFolder, RemoveMissing,
        ClearArtworkCache, ResetPlayCounts, ShowInFolder, SetRating, ShowSongInfo, EditSong,
        EditAlbum, EditArtist, SaveTagEdits, RemoveFromLibrary, SearchFor, NewPlaylist,
        NewPlaylistFromTracks, RenamePlaylist, DeletePlaylist, AddToPlaylist, AddTracksToPlaylist,
        RemoveFromPlaylist, RestoreToPlaylist, MovePlaylistItem, ExportPlaylist, ImportPlaylist,
        CloseWindow, Quit, Minimize, ToggleMaximize, ToggleMiniPlayer, ToggleQueuePanel,
        ToggleFullPlayer, OpenSettings, ChooseDownloadFolder, StartDownload, CancelDownload,
        ShowDownloadInFolder, SetSleepTimer, SaveSettings, SetOutputDevice, SetFlag, SetCrossfade,
        SetEqBand, ResetEq, ApplyEqPreset, SetTheme, SetAccent, SetDensity, SaveEqPreset,
        DeleteEqPreset, ToggleLyrics, CopyAgentSetup, CopyAgentToken, ReplaceAgentToken>;
    // The held kind. Its index is the tag, so the order of the variant's alternatives is the tag
    // order.
    Value value;

    // Tags are positions in Value: TogglePlay is 0 and ReplaceAgentToken is 85.
    std::size_t tag() const { return value.index(); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    // Returns a null pointer when the action holds another kind, so callers must check before use.
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }
    template <class T> T* get_if() { return std::get_if<T>(&value); }

    // A deep copy: lists, texts, the view, the device name and the patch are copied.
    Action clone() const { return *this; }

    // Different kinds are never equal; the same kind compares field by field. Floats compare
    // exactly, so a kind holding NaN is unequal even to its own clone.
    bool operator==(const Action&) const = default;
};

namespace action {

// Derived from the variant, so it follows the list, and the assert below turns any change to the
// count into a build error.
inline constexpr std::size_t ACTION_COUNT = std::variant_size_v<Action::Value>;
static_assert(ACTION_COUNT == 86);
// Tags 0..DISPATCH_LAST are carried out by the dispatcher itself, WINDOW_FIRST..WINDOW_LAST by
// the window handler and SETTINGS_FIRST..ACTION_COUNT-1 by the settings handler.
inline constexpr std::size_t DISPATCH_LAST = 56;
// Within the dispatcher's own range: the playback and queue kinds up to PLAYBACK_LAST, the
// library, view and editing kinds up to LIBRARY_LAST, the playlist kinds after them.
inline constexpr std::size_t PLAYBACK_LAST = 23;
// Worked through: AddFolder, tag 30, is above PLAYBACK_LAST (23) and at most LIBRARY_LAST (45), so
// it reaches the library actions; ToggleMaximize, tag 60, lies in 57..63 and goes to the window
// handler.
inline constexpr std::size_t LIBRARY_LAST = 45;
// Follows DISPATCH_LAST directly, and SETTINGS_FIRST follows WINDOW_LAST directly, so every tag
// from 0 to 85 belongs to exactly one handler.
inline constexpr std::size_t WINDOW_FIRST = 57;
inline constexpr std::size_t WINDOW_LAST = 63;
inline constexpr std::size_t SETTINGS_FIRST = 64;
// Each assert ties a boundary constant to the kind meant to sit there, so shifting the kinds moves
// the constant's target and fails the build.
static_assert(std::is_same_v<std::variant_alternative_t<DISPATCH_LAST, Action::Value>,
                             Action::ImportPlaylist>);
static_assert(std::is_same_v<std::variant_alternative_t<PLAYBACK_LAST, Action::Value>,
                             Action::SaveQueueAsPlaylist>);
static_assert(
    std::is_same_v<std::variant_alternative_t<LIBRARY_LAST, Action::Value>, Action::SearchFor>);
static_assert(
    std::is_same_v<std::variant_alternative_t<WINDOW_FIRST, Action::Value>, Action::CloseWindow>);
static_assert(std::is_same_v<std::variant_alternative_t<WINDOW_LAST, Action::Value>,
                             Action::ToggleFullPlayer>);
static_assert(std::is_same_v<std::variant_alternative_t<SETTINGS_FIRST, Action::Value>,
                             Action::OpenSettings>);

// The kind's name, "TogglePlay" to "ReplaceAgentToken", for log fields.
std::string_view name_of(const Action& action);

} // namespace action

} // namespace fenwa
