#pragma once

// The library, view, editing and playlist actions (tags 24 to 56) and the few pieces of them
// that stand on their own: the artwork re-read mark and the file name an exported playlist is
// offered under.

#include "db/connection.hpp"
#include "db/playlists.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa {
struct Action;
}

namespace fenwa::app {

class App;

// Tags 24 to 45: favourites, ratings, navigation, sorting, adding and removing music, library
// maintenance and song details.
void apply_library_action(App& app, Action& action);

// Tags 46 to 56: playlists.
void apply_playlist_action(App& app, Action& action);

// Marks every song with a stored picture as changed, so the next scan reads its tags and
// pictures again. The number of songs marked.
Result<std::uint32_t> mark_artwork_for_rescan(db::Connection& db);

// The file name stem an exported playlist is offered under: characters that file systems refuse
// become hyphens, white space and full stops at both ends go, at most 80 characters remain,
// and "playlist" stands in for nothing.
std::string playlist_file_stem(std::string_view name);

// After a dialog gave no answer: tells the user when no dialog could be shown at all.
void tell_if_no_dialog(App& app);

// The playlist's track ids in position order.
Result<std::vector<db::TrackId>> playlist_item_ids(db::Connection& db, db::PlaylistId playlist);

} // namespace fenwa::app
