/*
 * Reads and clears the single-instance inbox and writes the hwnd file. take_forwarded_paths lists
 * the JSON files of the "open-files" folder, only when private_folder accepts it, then looks for
 * "open-files.txt". Each file goes through claim_and_read, which renames it to a
 * claim_forwarded_file name, reads it capped at 1 MiB and deletes the claim. The text then goes to
 * parse_forwarded_json or parse_forwarded_lines, and a file that fails any step is skipped while
 * the rest still count.
 */
#include "win/inbox.hpp"

#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace fenwa::win {

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music::win";
// A hand-over file lists a few paths; anything near this size was not written by a launch.
constexpr std::uint64_t INBOX_FILE_LIMIT = 1 << 20;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// The "open-files" folder is read only when it is a real folder of this user: a link or a
// folder someone else made could feed the player files it never asked for.
bool private_folder(const fs::path& folder) {
    // lstat, not stat, so a symbolic link named open-files is seen as a link and rejected rather
    // than followed to its target.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        FENWA_WARN(TARGET, "ignoring a hand-over folder that is not the player's own",
                   log::text("path", folder));
        return false;
    }
    return true;
}

// Moves `file` to its claim name, reads it and deletes the claim; the text, or nothing when any
// step failed. A file that could not be moved stays for the next frame.
std::optional<std::string> claim_and_read(const fs::path& file, bool& moved) {
    const fs::path claim = claim_forwarded_file(file);
    std::error_code ec;
    // Renaming first keeps two processes draining at once from both reading one file: only one
    // rename of the original name can succeed, and the other sees an error and skips it.
    fs::rename(file, claim, ec);
    moved = !ec;
    if (ec)
        return std::nullopt;
    auto bytes = fsutil::read_capped(claim, INBOX_FILE_LIMIT, /*follow_links=*/false);
    // The claim is removed whether or not the read worked, so an unreadable file is dropped, not
    // retried.
    fs::remove(claim, ec);
    if (!bytes) {
        FENWA_WARN(TARGET, "dropped a hand-over file that could not be read",
                   log::text("path", file), log::display("error", bytes.error().to_string()));
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

bool has_json_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A leading dot alone, as in ".json", is not an extension. The match is case-sensitive, so
    // "a.JSON" is skipped, and claim names end in ".tmp", so files already claimed are never
    // listed again.
    if (dot == std::string::npos || dot == 0)
        return false;
    return name.compare(dot + 1, std::string::npos, "json") == 0;
}

} // namespace

void write_hwnd_file(std::uint64_t window) {
    if (window == 0)
        return;
    const std::string text = std::to_string(window) + ":" + std::to_string(::getpid());
    (void)fsutil::write_atomic(paths::hwnd_file(), text);
}

fs::path claim_forwarded_file(const fs::path& path) {
    std::string name = path.filename().string();
    // An empty or non-UTF-8 name is replaced so the claim name is built from valid UTF-8; the
    // claim still goes beside the original.
    if (name.empty() || !util::is_valid_utf8(name))
        name = "open-files";
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Clamped at 0 for a clock set before the epoch. For "a.json" in process 42 the claim is
    // "a.json.take.42.<nanos>.tmp".
    const auto nanos = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count(), 0);
    return path.parent_path() /
           (name + ".take." + std::to_string(::getpid()) + "." + std::to_string(nanos) + ".tmp");
}

std::optional<std::vector<std::string>> parse_forwarded_json(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value) {
        // One non-string element rejects the whole file; an empty array gives an empty list, not
        // nothing.
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::string>> parse_forwarded_lines(std::string_view text) {
    if (!util::is_valid_utf8(text))
        return std::nullopt;
    std::vector<std::string> out;
    while (!text.empty()) {
        // find gives npos on a last line without a newline, and min turns that into the text's
        // end. For "a\n\n b \r\n" the result is "a" and "b"; the \r goes with the trim.
        const auto end = std::min(text.find('\n'), text.size());
        const auto line = trim(text.substr(0, end));
        if (!line.empty())
            out.emplace_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

std::vector<std::string> take_forwarded_paths() {
    std::vector<std::string> collected;
    const fs::path dir = paths::data_dir();
    const fs::path folder = dir / "open-files";

    std::vector<fs::path> inbox;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder, ec)) && private_folder(folder)) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (has_json_extension(it->path()))
                inbox.push_back(it->path());
    }
    std::sort(inbox.begin(), inbox.end());
    for (const auto& file : inbox) {
        bool moved = false;
        auto text = claim_and_read(file, moved);
        if (!text)
            continue;
        if (auto paths = parse_forwarded_json(*text))
            collected.insert(collected.end(), paths->begin(), paths->end());
        else
            FENWA_WARN(TARGET, "dropped a hand-over file that is not a list of paths",
                       log::text("path", file));
    }

    const fs::path text_inbox = dir / "open-files.txt";
    struct stat st {};
    if (::lstat(text_inbox.c_str(), &st) == 0) {
        bool moved = false;
        if (auto text = claim_and_read(text_inbox, moved)) {
            if (auto lines = parse_forwarded_lines(*text))
                collected.insert(collected.end(), lines->begin(), lines->end());
            else
                FENWA_WARN(TARGET, "dropped a hand-over text file that is not UTF-8",
                           log::text("path", text_inbox));
        }
    }
    return collected;
}

} // namespace fenwa::win
