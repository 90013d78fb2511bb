#pragma once

#include "error/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace fenwa::paths {

namespace fs = std::filesystem;

// Resolved anew at every call: FENWA_MUSIC_DATA_DIR when set and not empty, else "FenwaMusic"
// under $XDG_DATA_HOME (or ~/.local/share), else "./FenwaMusic" with a WARN.
fs::path data_dir();

// Creates the data directory, "artwork", "logs" and "agent" (mode 0700), in that order; the
// first failure is returned.
IoResult<void> ensure_data_dirs();

// Creates `dir` and every missing parent with mode 0700 (as the umask allows); an existing
// folder is no error. The error names the folder that could not be made.
IoResult<void> create_private_dirs(const fs::path& dir);

fs::path artwork_dir();
fs::path logs_dir();
fs::path library_db_file();
fs::path hwnd_file();
fs::path agent_token_file();
fs::path agent_exports_dir();
fs::path agent_listen_file();

// The text that identifies a file or folder: the real path when the system can resolve it,
// else the path as given. Letter case is kept (file names differ by case here) and the
// separator is '/'.
std::string path_key(const fs::path& path);

// Whether `key` is `folder_key` or lies below it, comparing whole components ("/music" holds
// "/music/a.mp3" but not "/music2/a.mp3"). An empty folder key holds nothing.
bool key_is_under(std::string_view key, std::string_view folder_key);

// True when the extension is one of mp3, wav, wave, aac, m4a, mp4, ogg, oga, aif, aiff, flac
// (ASCII case ignored). Reads only the text of the path.
bool is_audio_file(const fs::path& path);

// The file name without its extension, or the whole path when there is no file name.
std::string file_stem_string(const fs::path& path);

// The last component of a path as the rules above see it: nothing for a root, an empty path or
// one that ends in "..".
std::optional<std::string> file_name_of(const fs::path& path);

} // namespace fenwa::paths
