#pragma once

// The load procedure shared by the settings and session files, and the copy of an unreadable
// file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::settings {

// Moves an unreadable file aside to "<stem>.corrupt.json", unless such a file exists already
// (the bad file then stays until the next save replaces it). Failures are logged at DEBUG only;
// the caller goes on in every case.
void preserve_corrupt_file(const std::filesystem::path& path);

namespace detail {

// The whole text of a saved file, checked to be UTF-8 (leading marks not yet skipped). Nothing
// when the file is missing (silently), can't be read, is larger than 64 MiB or is no regular
// file (WARN, no copy), or is not UTF-8 (as discard_unreadable): the caller then uses its
// defaults.
std::optional<std::string> read_json_text(const std::filesystem::path& path);
// For a file whose text doesn't read as its record: the WARN, then the move aside.
void discard_unreadable(const std::filesystem::path& path, std::string_view error);

} // namespace detail

} // namespace fenwa::settings
