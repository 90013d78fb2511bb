#pragma once

// Opening paths from wherever they come (the command line, a second launch, a drop on the
// window, the add and import actions, the agent): folders are watched and scanned, audio files
// scanned, M3U and M3U8 playlists read so that they become library playlists once the scan has
// added their songs.

#include <filesystem>
#include <vector>

namespace fenwa::app {

class App;

// Sorts the paths into folders, audio files and playlist imports and starts one scan over the
// folders and files (queued behind a running one). With nothing usable and no import waiting,
// the user is told so and no scan starts.
void open_paths(App& app, const std::vector<std::filesystem::path>& paths);

// True when the file name's extension is "m3u" or "m3u8" in any letter case. A name whose
// only dot is its first character has no extension.
bool is_playlist_file(const std::filesystem::path& path);

} // namespace fenwa::app
