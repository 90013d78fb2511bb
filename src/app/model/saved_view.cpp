/*
 * Maps between the page shown and the saved view kept in settings. saved_view_of folds each of the
 * twenty pages onto one of fifteen saved views, so a payload page or a search drops what it
 * carried. view_of_saved always opens a page with no payload. A round trip from a payload page
 * therefore lands on its list: Artist{"X"} saves Artists and reopens Artists.
 */
#include "app/model/saved_view.hpp"

#include <type_traits>

namespace fenwa::app {

SavedView saved_view_of(const View& view) {
    // std::visit instantiates the lambda once per alternative, and the if constexpr chain keeps
    // exactly one return for each type.
    return std::visit(
        [](const auto& v) -> SavedView {
            using V = std::decay_t<decltype(v)>;
            // A search has no saved form of its own and falls back to the songs list.
            if constexpr (std::is_same_v<V, View::Songs> || std::is_same_v<V, View::Search>)
                return SavedView::Songs;
            else if constexpr (std::is_same_v<V, View::Artists> || std::is_same_v<V, View::Artist>)
                return SavedView::Artists;
            else if constexpr (std::is_same_v<V, View::Albums> || std::is_same_v<V, View::Album>)
                return SavedView::Albums;
            else if constexpr (std::is_same_v<V, View::Playlists> ||
                               std::is_same_v<V, View::Playlist>)
                return SavedView::Playlists;
            else if constexpr (std::is_same_v<V, View::Genres> || std::is_same_v<V, View::Genre>)
                return SavedView::Genres;
            else if constexpr (std::is_same_v<V, View::Recent>)
                return SavedView::Recent;
            else if constexpr (std::is_same_v<V, View::Favorites>)
                return SavedView::Favorites;
            else if constexpr (std::is_same_v<V, View::RecentlyAdded>)
                return SavedView::RecentlyAdded;
            else if constexpr (std::is_same_v<V, View::MostPlayed>)
                return SavedView::MostPlayed;
            else if constexpr (std::is_same_v<V, View::Queue>)
                return SavedView::Queue;
            else if constexpr (std::is_same_v<V, View::Settings>)
                return SavedView::Settings;
            else if constexpr (std::is_same_v<V, View::AiIntegration>)
                return SavedView::AiIntegration;
            else if constexpr (std::is_same_v<V, View::YoutubeDownload>)
                return SavedView::YoutubeDownload;
            else if constexpr (std::is_same_v<V, View::Folders>)
                return SavedView::Folders;
            else {
                // Every other alternative is handled above, so only Duplicates reaches here;
                // adding a variant to View::Value without a branch makes this assertion fail at
                // compile time.
                static_assert(std::is_same_v<V, View::Duplicates>);
                return SavedView::Duplicates;
            }
        },
        view.value);
}

View view_of_saved(SavedView saved) {
    // Each case yields a page with no payload.
    switch (saved) {
    case SavedView::Songs:
        return View{View::Songs{}};
    case SavedView::Artists:
        return View{View::Artists{}};
    case SavedView::Albums:
        return View{View::Albums{}};
    case SavedView::Playlists:
        return View{View::Playlists{}};
    case SavedView::Recent:
        return View{View::Recent{}};
    case SavedView::Favorites:
        return View{View::Favorites{}};
    case SavedView::RecentlyAdded:
        return View{View::RecentlyAdded{}};
    case SavedView::MostPlayed:
        return View{View::MostPlayed{}};
    case SavedView::Queue:
        return View{View::Queue{}};
    case SavedView::Settings:
        return View{View::Settings{}};
    case SavedView::AiIntegration:
        return View{View::AiIntegration{}};
    case SavedView::YoutubeDownload:
        return View{View::YoutubeDownload{}};
    case SavedView::Genres:
        return View{View::Genres{}};
    case SavedView::Folders:
        return View{View::Folders{}};
    case SavedView::Duplicates:
        return View{View::Duplicates{}};
    }
    // Reached only for a value outside the named enumerators; such a value opens the songs page.
    return View{View::Songs{}};
}

} // namespace fenwa::app
