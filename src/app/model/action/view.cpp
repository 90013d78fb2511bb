/*
 * Turns a View into text: a fixed table gives each variant's name by its index, and the diagnostic
 * form adds the quoted payload of the four pages that carry one.
 */
#include "app/model/action/view.hpp"

#include "error/error.hpp"

#include <array>

namespace fenwa::view {

namespace {

// Entries follow the order of View::Value's alternatives, since name_of reads them by the
// variant's index.
constexpr std::array<std::string_view, VIEW_COUNT> NAMES = {
    "Songs",    "Artists",       "Albums",          "Playlists",  "Genres",
    "Recent",   "Favorites",     "RecentlyAdded",   "MostPlayed", "Queue",
    "Settings", "AiIntegration", "YoutubeDownload", "Folders",    "Duplicates",
    "Artist",   "Album",         "Genre",           "Playlist",   "Search",
};

} // namespace

std::string_view name_of(const View& view) {
    return NAMES[view.index()];
}

std::string debug_text(const View& view) {
    std::string out(name_of(view));
    // Only these four payload pages get parentheses; every other page returns its bare name.
    if (auto* a = view.get_if<View::Artist>())
        out += "(" + error::debug_quote(a->name) + ")";
    else if (auto* b = view.get_if<View::Album>())
        out += "(" + error::debug_quote(b->key) + ")";
    else if (auto* g = view.get_if<View::Genre>())
        out += "(" + error::debug_quote(g->name) + ")";
    else if (auto* p = view.get_if<View::Playlist>())
        out += "(PlaylistId(" + std::to_string(p->id) + "))";
    return out;
}

} // namespace fenwa::view
