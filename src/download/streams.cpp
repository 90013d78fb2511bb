// The two reader threads' work: progress lines into the status, error lines into the tail, and
// the sentence a failed exit gets from that tail.

#include "download/process.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <unistd.h>

namespace fenwa::download {

namespace {

// A decimal number as yt-dlp prints counts: digits, a point, an exponent. "NA" and anything
// else give nothing.
std::optional<double> parse_count(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
        return std::nullopt;
    double value = 0;
    // from_chars must use every character: "1.5e3" gives 1500, and "+5" fails here because
    // from_chars takes no leading plus.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads the pipe until end of file or a read error and hands the bytes to the splitter, which
// passes complete lines to on_line; a read cut short by a signal is retried.
template <class F> void read_lines(int fd, F&& on_line) {
    LineSplitter splitter;
    std::array<char, READ_CHUNK> buffer;
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), on_line);
    }
    // Runs once after the loop, with the same callback, for whatever the splitter still holds.
    splitter.end(on_line);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

} // namespace

// Each line is made valid UTF-8 first and only then trimmed.
std::string LineSplitter::finish_line() const {
    return std::string(util::trim(util::sanitize_utf8(line_)));
}

void apply_progress_line(DownloadState& state, std::string_view line) {
    constexpr std::string_view PREFIX = "FENWA:";
    // Lines look like "FENWA:<downloaded>:<total>", as the progress template in ytdlp_args prints
    // them; any other line is ignored.
    if (line.size() < PREFIX.size() || !line.starts_with(PREFIX))
        return;
    std::string_view rest = line.substr(PREFIX.size());
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return;
    auto downloaded = parse_count(rest.substr(0, colon));
    // A line whose downloaded count doesn't parse changes nothing, not even the status.
    if (!downloaded)
        return;
    auto total = parse_count(rest.substr(colon + 1));
    // A fraction is set only when both counts are finite, the total is positive and the downloaded
    // count is not negative. "FENWA:512:2048" gives 0.25. "FENWA:512:NA" leaves the progress empty
    // while the status still becomes DOWNLOADING. The clamp holds 3000 of 2048 at 1.
    std::optional<float> progress;
    if (total && std::isfinite(*total) && *total > 0 && std::isfinite(*downloaded) &&
        *downloaded >= 0)
        progress = static_cast<float>(std::clamp(*downloaded / *total, 0.0, 1.0));
    // Progress and status change together under the state's lock, so anyone reading under that
    // lock sees both from the same line.
    std::lock_guard lock(state.mutex);
    state.progress = progress;
    state.status_text = DOWNLOADING;
}

void stdout_reader(DownloadState& state, int fd) {
    read_lines(fd, [&](const std::string& line) { apply_progress_line(state, line); });
}

void stderr_reader(ErrorTail& tail, int fd) {
    read_lines(fd, [&](const std::string& line) {
        std::lock_guard lock(tail.mutex);
        // When the new line would push the tail past MAX_TAIL_BYTES, everything before it is
        // dropped first. The tail therefore keeps the newest lines and always ends with the latest
        // one.
        if (tail.text.size() + line.size() > MAX_TAIL_BYTES)
            tail.text.clear();
        tail.text += line;
        tail.text += '\n';
    });
}

std::string sentence_for_error_tail(std::string_view tail) {
    // An empty or blank tail gives the generic failure.
    if (util::trim(tail).empty())
        return "YouTube download failed";
    struct Group {
        std::array<std::string_view, 4> words;
        const char* sentence;
    };
    // Groups are tried in order and the first one whose word appears wins. The empty strings only
    // pad the four slots and are skipped, since an empty word would be found in any text.
    static constexpr std::array<Group, 4> GROUPS = {{
        {{"private", "sign in", "age-restricted", "members-only"},
         "YouTube requires sign-in or restricts this video. Try a public video that can be "
         "downloaded without an account."},
        {{"unavailable", "removed", "not available", ""},
         "This video or its audio is unavailable. It may be removed or restricted in your "
         "region. Try another video."},
        {{"timed out", "resolve", "connection", ""},
         "Couldn't reach YouTube. Check your internet connection and try again."},
        {{"disk", "permission", "space", ""},
         "Couldn't save the audio. Check free space and folder permissions, or choose another "
         "folder."},
    }};
    // Matching runs on an ASCII lower-cased copy, so "Sign in" matches "sign in", and a word also
    // matches inside longer words. A tail naming both "unavailable" and "connection" gets the
    // second group's sentence.
    std::string lower = ascii_lower(tail);
    for (const auto& group : GROUPS)
        for (auto word : group.words)
            if (!word.empty() && lower.find(word) != std::string::npos)
                return group.sentence;
    // Reached only when no word of any group appears.
    return "YouTube couldn't provide this audio. Try another public video or check for a Fenwa "
           "Music update; YouTube changes can require newer download tools.";
}

std::vector<std::string> ytdlp_args(std::string_view link) {
    // The link comes after "--", so a link starting with "-" is never read as an option.
    return {"--ignore-config",
            "--no-plugin-dirs",
            "--no-playlist",
            "--no-cache-dir",
            "--no-overwrites",
            "--no-colors",
            "--newline",
            "--progress",
            "--progress-delta",
            "0.2",
            "--progress-template",
            "download:FENWA:%(progress.downloaded_bytes)s:%(progress.total_bytes,progress.total_"
            "bytes_estimate)s",
            "--socket-timeout",
            "15",
            "--retries",
            "3",
            "--fragment-retries",
            "3",
            "--abort-on-unavailable-fragments",
            "--max-filesize",
            "1G",
            "--match-filters",
            "!is_live & !is_upcoming",
            "--fixup",
            "never",
            "--write-info-json",
            "--no-write-playlist-metafiles",
            "--format",
            "bestaudio[ext=m4a][acodec^=mp4a]",
            "--output",
            "audio.%(ext)s",
            "--",
            std::string(link)};
}

} // namespace fenwa::download
