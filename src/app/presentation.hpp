#pragma once

// Keeping the desktop's view of the player in step with it: the media controls (song, cover,
// play state and position), the progress on the launcher entry, and the notification-area
// icon's tooltip and badge. Each compares with what it showed last and stays quiet when nothing
// changed, so an idle player costs the desktop nothing.

#include "db/track.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::app {

class App;

// The song's title, or its file stem when the title is blank.
std::string shown_title(const db::Track& track);
// The song's artist, or "Unknown artist".
std::string shown_artist(const db::Track& track);
// The song's album, or "Unknown album".
std::string shown_album(const db::Track& track);

// The engine's position: the seek base plus the current player's elapsed time; zero without a
// current player.
std::chrono::nanoseconds presented_position(const App& app);

// A tooltip of 121 or more UTF-16 units becomes the whole characters that fit in 117 units,
// then "...". Shorter texts stay as they are.
std::string fit_tray_tooltip(std::string_view text);

// "file://" and the absolute path, with every byte outside the unreserved characters and '/'
// percent-encoded; none for a relative path.
std::optional<std::string> file_url(const std::filesystem::path& path);

// The song's stored cover when it can be reached, else "smtc-default-cover.png" in the artwork
// folder (written from the program's icon when missing); none when neither is available.
std::optional<std::string> media_cover_url(const std::optional<db::Track>& track);

// Sends new metadata when the song changed and the play state and position at most once per
// whole second of position.
void update_media_controls(App& app);
// Shows a running scan's file count, else the playing song's whole seconds; nothing while
// paused or stopped. Only changes are sent.
void update_taskbar_progress(App& app);
// The tooltip "Playing: title - artist" (or "Paused: …", or "Fenwa Music") and the badge, when
// the song or the play state changed.
void update_tray(App& app);

} // namespace fenwa::app
