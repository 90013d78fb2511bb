#pragma once

// Whether a pasted link names exactly one YouTube video, and that video's canonical watch link.
// Only the link rebuilt from the 11-character id is ever passed on: playlist and time
// parameters, tracking parameters and the rest of the pasted text never reach the downloader.

#include "download/error.hpp"

#include <string>
#include <string_view>

namespace fenwa::download {

inline constexpr std::size_t MAX_LINK_BYTES = 2048;
inline constexpr std::string_view CANONICAL_WATCH_PREFIX = "https://www.youtube.com/watch?v=";

// "https://www.youtube.com/watch?v=" and the video id, or the error for the user. Pure.
DlResult<std::string> canonical_video_url(std::string_view text);

// "Paste a valid YouTube video URL" with the URL parser's fault as the cause.
DownloadError invalid_url_error(std::string fault);

} // namespace fenwa::download
