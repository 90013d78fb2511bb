#pragma once

// The running player's side of the single-instance hand-over: the "hwnd" file through which a
// second launch finds the window, and the inbox ("open-files/*.json" and "open-files.txt")
// through which it passes its paths. The inbox is shared with other processes, so each file is
// first moved to a name of this process's own, then read and deleted, whatever it held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::win {

// Writes "{window}:{pid}" to the "hwnd" file; nothing for window 0. A failure is ignored.
void write_hwnd_file(std::uint64_t window);

// The name a file of the inbox is moved to before it is read:
// "{name}.take.{pid}.{nanos}.tmp" beside it.
std::filesystem::path claim_forwarded_file(const std::filesystem::path& path);

// Claims, reads and deletes every file waiting in the inbox: the JSON files of "open-files" in
// name order, then "open-files.txt". Returns their paths in that order. Costs one listing and
// one look-up while the inbox is empty.
std::vector<std::string> take_forwarded_paths();

// The paths of an inbox file: exactly one JSON array of strings; nothing otherwise.
std::optional<std::vector<std::string>> parse_forwarded_json(std::string_view text);
// The non-blank lines of "open-files.txt", trimmed; nothing when the text is not UTF-8.
std::optional<std::vector<std::string>> parse_forwarded_lines(std::string_view text);

} // namespace fenwa::win
