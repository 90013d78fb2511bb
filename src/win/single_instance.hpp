#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::win {

// "Local\FenwaMusicSingleton" for the default data directory, else that name, "_" and the
// SHA-256 of the data directory's path key in lower-case hex.
std::string single_instance_name();

enum class InstanceCheck { Proceed, AlreadyRunning };

// Takes the lock that names this data directory and holds it for the life of the process.
InstanceCheck acquire_single_instance();

// Writes the paths, made absolute against the current folder, into one hand-over file in the
// data directory's "open-files" folder. A path that is not valid UTF-8 is left out with a WARN;
// a failure of the file is logged, and the paths are then lost. A folder of that name that is a
// link or belongs to another user is not written into.
void forward_paths(const std::vector<std::filesystem::path>& paths);

// Brings the running player's window forward when the "hwnd" file names a live window of it.
void activate_running_window();

// Holds the "Local\FenwaMusicInUse" marker for the life of the process.
void create_running_marker();

// The contents of the "hwnd" file: window id and, in the full form, the process id.
struct HwndRecord {
    std::uint64_t window = 0;
    std::optional<std::uint32_t> pid;
};
std::optional<HwndRecord> parse_hwnd_record(std::string_view text);

// The hand-over file's content: a compact JSON array of the paths. Nothing when a path is not
// valid UTF-8.
std::optional<std::string> encode_path_list(const std::vector<std::filesystem::path>& paths);

// Where the lock files live: $XDG_RUNTIME_DIR when set, else the data directory.
std::filesystem::path lock_dir();
// The lock file that stands for a mutex name.
std::filesystem::path lock_file_for(std::string_view mutex_name);

} // namespace fenwa::win
