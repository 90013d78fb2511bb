#pragma once

// Enumerations kept in the settings file. They sit in the foundation so that the library, the
// playback queue and the views can share them without depending on each other; each carries
// the exact name under which the file stores it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa {

// The song list's sort column. The stored name is also the text shown for it.
enum class SortColumn : std::uint8_t {
    Title,
    Artist,
    Album,
    DateAdded,
    Duration,
    TrackNumber,
    PlayCount,
    Year,
    Rating,
};

// The library view remembered as the last one shown. Its own enumeration, not the navigation
// target: the order differs.
enum class SavedView : std::uint8_t {
    Songs,
    Artists,
    Albums,
    Playlists,
    Recent,
    Favorites,
    RecentlyAdded,
    MostPlayed,
    Queue,
    Settings,
    AiIntegration,
    YoutubeDownload,
    Genres,
    Folders,
    Duplicates,
};

// The play queue's repeat mode. It belongs to playback, but the settings file stores it and the
// foundation may not depend on playback, so it is declared here.
enum class RepeatMode : std::uint8_t {
    Off,
    All,
    One,
};

// A named equalizer curve: five gains in dB for the bands 60 Hz, 250 Hz, 1 kHz, 4 kHz and
// 12 kHz. The equalizer's built-in table and the user's saved curves share it; the saved ones
// live in the settings file, which is why it is declared with the foundation.
struct EqPreset {
    std::string name;
    std::array<float, 5> gains_db{};

    bool operator==(const EqPreset&) const = default;
};

namespace settings {

inline constexpr std::array<std::string_view, 9> SORT_COLUMN_NAMES = {
    "Title",       "Artist",    "Album", "DateAdded", "Duration",
    "TrackNumber", "PlayCount", "Year",  "Rating",
};

inline constexpr std::array<std::string_view, 15> SAVED_VIEW_NAMES = {
    "Songs",         "Artists",         "Albums",     "Playlists", "Recent",
    "Favorites",     "RecentlyAdded",   "MostPlayed", "Queue",     "Settings",
    "AiIntegration", "YoutubeDownload", "Genres",     "Folders",   "Duplicates",
};

inline constexpr std::array<std::string_view, 3> REPEAT_MODE_NAMES = {"Off", "All", "One"};

// The stored name of each variant.
constexpr std::string_view name_of(SortColumn v) {
    return SORT_COLUMN_NAMES[static_cast<std::size_t>(v)];
}
constexpr std::string_view name_of(SavedView v) {
    return SAVED_VIEW_NAMES[static_cast<std::size_t>(v)];
}
constexpr std::string_view name_of(RepeatMode v) {
    return REPEAT_MODE_NAMES[static_cast<std::size_t>(v)];
}

namespace detail {
template <class E, std::size_t N>
constexpr std::optional<E> find_name(const std::array<std::string_view, N>& names,
                                     std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<E>(i);
    return std::nullopt;
}
} // namespace detail

// The variant whose stored name is exactly `name` (letter case included); nothing otherwise.
constexpr std::optional<SortColumn> sort_column_from_name(std::string_view name) {
    return detail::find_name<SortColumn>(SORT_COLUMN_NAMES, name);
}
constexpr std::optional<SavedView> saved_view_from_name(std::string_view name) {
    return detail::find_name<SavedView>(SAVED_VIEW_NAMES, name);
}
constexpr std::optional<RepeatMode> repeat_mode_from_name(std::string_view name) {
    return detail::find_name<RepeatMode>(REPEAT_MODE_NAMES, name);
}

} // namespace settings

} // namespace fenwa
