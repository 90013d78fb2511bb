#pragma once

// Turning yt-dlp's output into a library track: the video information, clean title and artist
// texts, the two tags written into the file, and a safe file name.

#include "download/error.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::download {

inline constexpr std::size_t MAX_INFO_BYTES = 8'388'608; // 8 MiB
inline constexpr std::size_t MAX_CLEAN_CHARS = 512;
inline constexpr std::size_t MAX_STEM_CHARS = 100;
inline constexpr std::size_t MAX_STEM_BYTES = 200;

// The information file as one JSON value; at most its first 8 MiB are read, and only white
// space may follow the value. Errors are the JSON reader's text.
DlResult<nlohmann::json> read_info_json(const std::filesystem::path& file);

// The string member `key` of an object; nothing for any other value.
std::optional<std::string> string_member(const nlohmann::json& info, std::string_view key);

// `artist` when present, else the string "uploader" of the information.
std::optional<std::string> uploader_field(std::optional<std::string> artist,
                                          const nlohmann::json& info);

// No control characters, at most 512 characters, no white space at either end.
std::string clean_text(std::string_view text);

// A file stem made from a title: no control characters, "_" for each of < > : " / \ | ? *, at
// most 100 characters and 200 bytes, no white space around it, no dots or blanks at its end and
// no dots at its start; "YouTube audio" when nothing is left.
std::string safe_file_stem(std::string_view title);

// Writes the MP4 title ("©nam") and artist ("©ART") items into the file.
DlResult<void> write_title_artist(const std::filesystem::path& path, const std::string& title,
                                  const std::string& artist);

} // namespace fenwa::download
