#pragma once

// The load procedure shared by the settings and session files, and the copy of an unreadable
// file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::settings {

// Copies an unreadable file to "<stem>.corrupt.json" beside it, unless a copy exists already.
// Failures are logged at DEBUG only; the caller goes on in every case.
void preserve_corrupt_file(const std::filesystem::path& path);

namespace detail {

// The whole text of a saved file, checked to be UTF-8 (leading marks not yet skipped). Nothing
// when the file is missing (silently), can't be read (WARN, no copy) or is not UTF-8 (as
// discard_unreadable): the caller then uses its defaults.
std::optional<std::string> read_json_text(const std::filesystem::path& path);
// For a file whose text doesn't read as its record: the WARN, then the copy aside.
void discard_unreadable(const std::filesystem::path& path, std::string_view error);

} // namespace detail

} // namespace fenwa::settings
