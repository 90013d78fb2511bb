#pragma once

// The page the window shows. Twenty targets; the artist, album, genre and playlist pages carry
// what they show. The variant's index is the target's number.

#include "db/playlists.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace fenwa {

struct View {
    struct Songs {
        bool operator==(const Songs&) const = default;
    };
    struct Artists {
        bool operator==(const Artists&) const = default;
    };
    struct Albums {
        bool operator==(const Albums&) const = default;
    };
    struct Playlists {
        bool operator==(const Playlists&) const = default;
    };
    struct Genres {
        bool operator==(const Genres&) const = default;
    };
    struct Recent {
        bool operator==(const Recent&) const = default;
    };
    struct Favorites {
        bool operator==(const Favorites&) const = default;
    };
    struct RecentlyAdded {
        bool operator==(const RecentlyAdded&) const = default;
    };
    struct MostPlayed {
        bool operator==(const MostPlayed&) const = default;
    };
    struct Queue {
        bool operator==(const Queue&) const = default;
    };
    struct Settings {
        bool operator==(const Settings&) const = default;
    };
    struct AiIntegration {
        bool operator==(const AiIntegration&) const = default;
    };
    struct YoutubeDownload {
        bool operator==(const YoutubeDownload&) const = default;
    };
    struct Folders {
        bool operator==(const Folders&) const = default;
    };
    struct Duplicates {
        bool operator==(const Duplicates&) const = default;
    };
    struct Artist {
        std::string name;
        bool operator==(const Artist&) const = default;
    };
    struct Album {
        std::string key; // as Track::album_key
        bool operator==(const Album&) const = default;
    };
    struct Genre {
        std::string name;
        bool operator==(const Genre&) const = default;
    };
    struct Playlist {
        db::PlaylistId id = 0;
        bool operator==(const Playlist&) const = default;
    };
    struct Search {
        bool operator==(const Search&) const = default;
    };

    using Value =
        std::variant<Songs, Artists, Albums, Playlists, Genres, Recent, Favorites, RecentlyAdded,
                     MostPlayed, Queue, Settings, AiIntegration, YoutubeDownload, Folders,
                     Duplicates, Artist, Album, Genre, Playlist, Search>;
    Value value;

    std::size_t index() const { return value.index(); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }

    // Variants equal and, for the pages that carry one, the text (byte for byte) or id equal.
    bool operator==(const View&) const = default;
};

inline constexpr std::size_t VIEW_COUNT = std::variant_size_v<View::Value>;

namespace view {

// The variant's name: "Songs", "RecentlyAdded", ...
std::string_view name_of(const View& view);
// The diagnostic form: the name, and for the pages that carry one the payload in parentheses:
// Artist("Name"), Playlist(PlaylistId(7)).
std::string debug_text(const View& view);

} // namespace view

} // namespace fenwa
