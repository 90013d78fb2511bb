/*
 * Lets one player run per data directory, and hands a second launch's files and focus request to
 * that player. acquire_single_instance takes an exclusive, non-waiting flock on a lock file named
 * after the data directory. create_running_marker takes a shared flock on a second file, so every
 * running instance holds it together. A launch that finds the lock busy calls forward_paths, which
 * writes a JSON array of absolute paths into the "open-files" folder. It can then call
 * activate_running_window, which reads the "hwnd" file to raise the running window.
 */
#include "win/single_instance.hpp"

#include "error/error.hpp"
#include "fsutil/fsutil.hpp"
#include "fsutil/temp_file.hpp"
#include "paths/paths.hpp"
#include "util/json_write.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "win/window_activation.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::win {

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music::win";
constexpr std::string_view SINGLETON = "Local\\FenwaMusicSingleton";
constexpr std::string_view IN_USE = "Local\\FenwaMusicInUse";

// SHA-256 gives 32 bytes, so the result is always 64 lower-case hex characters.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

// XDG_DATA_HOME counts only when it is non-empty and absolute. Otherwise, HOME=/home/u gives
// "/home/u/.local/share/FenwaMusic". With neither variable set there is no default, and
// single_instance_name then always takes the hashed form.
std::optional<fs::path> default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "FenwaMusic";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "FenwaMusic";
    return std::nullopt;
}

// Opens (creating) a lock file and takes an exclusive lock without waiting. The descriptor is
// deliberately never closed: the lock lives as long as the process.
enum class LockResult { Held, Busy, Failed };
LockResult lock_file(const fs::path& file, int& error) {
    std::error_code ec;
    // A failure to make the parent is ignored here; open then reports it and the result is Failed.
    fs::create_directories(file.parent_path(), ec);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return LockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockResult::Held;
    error = errno;
    ::close(fd);
    // EWOULDBLOCK means another process holds the lock (Busy); any other errno is a real failure.
    return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

// Only an optional '+' and ASCII digits pass, so "-1", " 7" and "" give nothing. "+42" gives 42.
// from_chars rejects a value too large for T: "4294967296" as uint32_t fails.
template <class T> std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The hand-over folder, made private when missing. A folder that someone else owns, or a link
// in its place, is refused: the running player takes in whatever files appear in it.
IoResult<fs::path> handover_folder() {
    fs::path folder = paths::data_dir() / "open-files";
    if (auto made = paths::create_private_dirs(folder); !made)
        return std::unexpected(made.error());
    struct stat st {};
    // lstat rather than stat, so a symlink in the folder's place is seen as a link and refused
    // below.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(IoError::from_errno(errno, folder.string()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(
            IoError::custom(IoError::Kind::PermissionDenied,
                            "the folder \"" + folder.string() + "\" is not a folder of this user"));
    return folder;
}

IoResult<void> write_handover(const std::string& json) {
    auto folder = handover_folder();
    if (!folder)
        return std::unexpected(folder.error());
    // The JSON is written under a temporary name first, so the ".json" name only appears once the
    // content is complete.
    auto temp = fsutil::TempFile::create(*folder, 0600);
    if (!temp)
        return std::unexpected(temp.error());
    if (auto written = fsutil::write_all(temp->fd(), json); !written)
        return written;
    fs::path final_name = temp->path();
    final_name += ".json";
    // The rename does not replace an existing file. keep() then stops the TempFile from removing
    // what is now the hand-over file.
    if (auto moved = fsutil::move_without_replacing(temp->path(), final_name); !moved)
        return moved;
    temp->keep();
    return {};
}

} // namespace

// $XDG_RUNTIME_DIR is used only when non-empty and absolute.
fs::path lock_dir() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR");
        run && *run && fs::path(run).is_absolute())
        return fs::path(run);
    return paths::data_dir();
}

fs::path lock_file_for(std::string_view mutex_name) {
    std::string name(mutex_name);
    // The 6-character "Local\" prefix is dropped: "Local\FenwaMusicInUse" becomes
    // "<lock_dir>/FenwaMusicInUse.lock".
    if (name.starts_with("Local\\"))
        name = name.substr(6);
    return lock_dir() / (name + ".lock");
}

std::string single_instance_name() {
    std::string key = paths::path_key(paths::data_dir());
    // Path keys are compared, not raw paths, so another spelling of the default directory still
    // maps to the plain name.
    if (auto def = default_data_dir(); def && paths::path_key(*def) == key)
        return std::string(SINGLETON);
    return fmt::format("{}_{}", SINGLETON, sha256_hex(key));
}

InstanceCheck acquire_single_instance() {
    int error = 0;
    switch (lock_file(lock_file_for(single_instance_name()), error)) {
    case LockResult::Held:
        return InstanceCheck::Proceed;
    case LockResult::Busy:
        return InstanceCheck::AlreadyRunning;
    // A lock that cannot be taken at all does not block the start: the launch proceeds with a
    // warning.
    case LockResult::Failed:
        break;
    }
    FENWA_WARN(
        TARGET,
        "single-instance lock file failed; allowing launch (single-instance check unavailable)");
    return InstanceCheck::Proceed;
}

void create_running_marker() {
    // Shared: every running instance holds the marker at once.
    fs::path file = lock_file_for(IN_USE);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // On success the descriptor stays open, so the shared lock lasts until the process exits.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Never waits: a holder of the exclusive lock must not keep the player from starting.
    if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        FENWA_WARN(TARGET, "installer running-player marker unavailable",
                   log::err(IoError::from_errno(err)));
    }
}

std::optional<std::string> encode_path_list(const std::vector<fs::path>& paths) {
    // An empty list gives "[]". Paths are separated by commas with no spaces.
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        const std::string& text = paths[i].native();
        if (!util::is_valid_utf8(text))
            return std::nullopt;
        util::append_json_string(out, text);
    }
    out.push_back(']');
    return out;
}

void forward_paths(const std::vector<fs::path>& paths) {
    auto warn = [](const IoError& error) {
        FENWA_WARN(TARGET, "could not queue files for the running player", log::err(error));
    };
    // The running player has a working folder of its own: a relative path must reach it
    // already resolved against ours. A path that can't be written as JSON is lost alone.
    std::vector<fs::path> absolute;
    for (const auto& path : paths) {
        std::error_code ec;
        // Each path is resolved and checked on its own, so one bad path is logged and skipped
        // while the others are still sent.
        fs::path full = fs::absolute(path, ec);
        if (ec) {
            warn(IoError::from_error_code(ec, util::sanitize_utf8(path.native())));
            continue;
        }
        if (!util::is_valid_utf8(full.native())) {
            warn(IoError::custom(IoError::Kind::InvalidData,
                                 "path is not valid Unicode: " +
                                     util::sanitize_utf8(full.native())));
            continue;
        }
        absolute.push_back(std::move(full));
    }
    if (absolute.empty())
        return;
    // The dereference cannot be empty: every path in `absolute` passed the UTF-8 check above.
    if (auto written = write_handover(*encode_path_list(absolute)); !written)
        warn(written.error());
}

// "123:456" gives window 123 and pid 456; "123" gives window 123 and no pid. "123:" and "abc" give
// nothing, because the part after the colon must also parse.
std::optional<HwndRecord> parse_hwnd_record(std::string_view text) {
    text = util::trim(text);
    auto colon = text.find(':');
    HwndRecord record;
    auto window = parse_unsigned<std::uint64_t>(text.substr(0, colon));
    if (!window)
        return std::nullopt;
    record.window = *window;
    if (colon != std::string_view::npos) {
        auto pid = parse_unsigned<std::uint32_t>(text.substr(colon + 1));
        if (!pid)
            return std::nullopt;
        record.pid = *pid;
    }
    return record;
}

void activate_running_window() {
    std::string text;
    // A missing or unreadable file leaves the text empty, which fails to parse, so nothing is
    // raised.
    if (auto bytes = fsutil::read_capped(paths::hwnd_file(), 4096))
        text.assign(bytes->begin(), bytes->end());
    auto record = parse_hwnd_record(text);
    // Window id 0 is treated as no window.
    if (!record || record->window == 0)
        return;
    raise_x11_window(record->window, record->pid);
}

} // namespace fenwa::win
