#include "scan/scan.hpp"

#include "artwork/artwork.hpp"
#include "db/connection.hpp"
#include "db/fingerprint_reader.hpp"
#include "db/scan_writes.hpp"
#include "metadata/metadata.hpp"
#include "paths/paths.hpp"
#include "scan/walk.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <limits>
#include <map>
#include <sys/stat.h>

namespace fenwa::scan {

namespace fs = std::filesystem;

namespace {

void count(std::uint32_t& counter, std::uint32_t by = 1) {
    counter = by > std::numeric_limits<std::uint32_t>::max() - counter
                  ? std::numeric_limits<std::uint32_t>::max()
                  : counter + by;
}

// A receiver that has gone away only means nobody is listening any more; the scan goes on.
void send(util::Sender<ScanEvent>& sender, ScanEvent::Started event) {
    (void)sender.send(ScanEvent{std::move(event)});
}
void send(util::Sender<ScanEvent>& sender, ScanEvent::Progress event) {
    (void)sender.send(ScanEvent{std::move(event)});
}
void send(util::Sender<ScanEvent>& sender, ScanEvent::Finished event) {
    (void)sender.send(ScanEvent{std::move(event)});
}

bool not_found(int err) {
    return err == ENOENT;
}

// Whether the folder can be listed to its end without an error.
bool listing_reads(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool ok = true;
    for (;;) {
        errno = 0;
        if (!::readdir(dir)) {
            ok = errno == 0;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

bool listing_opens(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

// Size and modification time (nanoseconds since 1970, 0 before it, saturated far ahead) of a
// file that must still be a regular file: anything else could block on opening.
IoResult<FileState> file_state(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::unexpected(IoError::from_errno(errno, file.string()));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidInput,
                            "not a regular file: " + util::sanitize_utf8(file.native())));
    FileState state;
    state.size = static_cast<std::uint64_t>(st.st_size);
    constexpr std::int64_t NS = 1'000'000'000;
    const std::int64_t sec = st.st_mtim.tv_sec;
    const std::int64_t nsec = st.st_mtim.tv_nsec;
    if (sec < 0)
        state.mtime = 0;
    else if (sec > (std::numeric_limits<std::int64_t>::max() - nsec) / NS)
        state.mtime = std::numeric_limits<std::int64_t>::max();
    else
        state.mtime = sec * NS + nsec;
    return state;
}

enum class Outcome { Added, Updated, Unchanged };

struct ScanFile {
    fs::path path;
    // The entry itself is (or may be) a link, so only the whole path resolves to its real place.
    bool through_link = true;
    // The path with every run of separators as one NUL byte: ordering these bytes orders the
    // paths component by component, each component by its bytes.
    std::string order;
};

std::string component_order(const fs::path& path) {
    std::string out;
    out.reserve(path.native().size());
    for (char c : path.native()) {
        if (c != '/')
            out.push_back(c);
        else if (out.empty() || out.back() != '\0')
            out.push_back('\0');
    }
    return out;
}

// Path keys of files found in a folder listing. The real path of a file that is not a link is
// its folder's real path and its name, so the folder is resolved once for all its files instead
// of once per file.
class KeyMaker {
public:
    std::string key_of(const ScanFile& file) {
        if (file.through_link)
            return paths::path_key(file.path);
        auto name = paths::file_name_of(file.path);
        fs::path parent = file.path.parent_path();
        if (!name || parent.empty())
            return paths::path_key(file.path);
        if (parent != parent_) {
            parent_ = parent;
            parent_key_ = paths::path_key(parent);
            if (!parent_key_.ends_with('/'))
                parent_key_.push_back('/');
        }
        return parent_key_ + util::sanitize_utf8(*name);
    }

private:
    fs::path parent_;
    std::string parent_key_;
};

class Scanner {
public:
    Scanner(db::Connection& connection, util::Sender<ScanEvent>& sender)
        : connection_(connection), sender_(sender), fingerprints_(connection) {}

    Result<void> run(std::span<const fs::path> roots, bool auto_remove_missing);

private:
    void classify(const fs::path& root);
    void walk_root(const fs::path& root);
    bool parent_readable(const fs::path& parent);
    void scan_files();
    Result<Outcome> scan_file(const fs::path& file, const std::string& key);
    Result<void> clear_missing_mark(const std::string& key);
    void begin_reading();
    void end_reading();
    Result<void> mark_vanished(bool auto_remove_missing);
    void mark(std::span<const std::string> folder_keys, std::span<const std::string> file_keys,
              std::span<const std::string> seen, bool auto_remove_missing);

    db::Connection& connection_;
    util::Sender<ScanEvent>& sender_;
    std::vector<ScanFile> files_;
    std::vector<fs::path> walked_folders_;
    // Walked without error but without an audio file while the library holds songs there.
    std::vector<fs::path> emptied_folders_;
    std::vector<fs::path> vanished_files_;
    std::vector<std::string> seen_keys_;
    std::map<fs::path, bool> readable_parents_;
    std::uint32_t incomplete_ = 0;
    ScanSummary summary_;
    std::optional<db::Statement> clear_missing_;
    db::FingerprintReader fingerprints_;
    KeyMaker keys_;
    // Lookups of unchanged files share one read transaction, ended before every write so that
    // each write still runs in a transaction of its own.
    std::optional<db::Transaction> reading_;
    std::size_t reads_ = 0;
};

// A read transaction per lookup costs more than the lookup; a shared one is still ended often
// so that it never holds back the write-ahead log for long.
constexpr std::size_t READS_PER_TRANSACTION = 256;

void Scanner::begin_reading() {
    if (reading_)
        return;
    // Without it the lookups simply run one by one.
    if (auto begun = db::Transaction::begin(connection_, db::TransactionKind::Deferred))
        reading_.emplace(std::move(*begun));
    reads_ = 0;
}

void Scanner::end_reading() {
    if (!reading_)
        return;
    (void)reading_->commit();
    reading_.reset();
}

bool Scanner::parent_readable(const fs::path& parent) {
    auto [it, added] = readable_parents_.try_emplace(parent, false);
    if (added)
        it->second = listing_reads(parent);
    return it->second;
}

void Scanner::classify(const fs::path& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (paths::is_audio_file(root))
            files_.push_back({root, true, {}});
        return;
    }
    if (paths::is_audio_file(root)) {
        bool gone = ::stat(root.c_str(), &st) != 0 && not_found(errno);
        if (gone && paths::file_name_of(root) && parent_readable(root.parent_path())) {
            vanished_files_.push_back(root);
            return;
        }
    }
    walk_root(root);
}

void Scanner::walk_root(const fs::path& root) {
    bool incomplete = false;
    std::size_t found = 0;
    walk(root, {
                   .error =
                       [&](const std::string& error) {
                           FENWA_WARN(LOG_TARGET,
                                      "folder scan incomplete; preserving indexed files",
                                      log::display("error", error));
                           incomplete = true;
                       },
                   .file =
                       [&](fs::path file, bool through_link) {
                           if (paths::is_audio_file(file)) {
                               files_.push_back({std::move(file), through_link, {}});
                               ++found;
                           }
                       },
               });
    if (incomplete) {
        count(incomplete_);
        return;
    }
    if (found == 0) {
        // An unmounted drive leaves an empty mount point behind, and so does a folder the user
        // emptied. Either way its songs are gone for now and are marked missing, but removing
        // them for good would wipe the play counts, ratings and playlists of a drive that comes
        // back, so the automatic removal spares such a folder.
        std::string key = root_key(root);
        std::vector<std::string> folder{key};
        auto indexed = db::indexed_paths_under(connection_, folder, {});
        if (!indexed) {
            FENWA_WARN(LOG_TARGET, "folder scan incomplete; preserving indexed files",
                       log::err(indexed.error()));
            count(incomplete_);
            return;
        }
        if (!indexed->empty()) {
            FENWA_INFO(LOG_TARGET,
                       "folder scan found no audio files; its songs are marked missing and kept "
                       "as the folder may be on a drive that is not attached",
                       log::text("path", root), log::num("indexed", indexed->size()));
            emptied_folders_.push_back(root);
            return;
        }
    }
    walked_folders_.push_back(root);
}

Result<void> Scanner::clear_missing_mark(const std::string& key) {
    if (!clear_missing_) {
        auto stmt = connection_.prepare(
            "UPDATE tracks SET missing = 0 WHERE path_key = ?1 AND missing != 0");
        if (!stmt)
            return std::unexpected(stmt.error());
        clear_missing_.emplace(std::move(*stmt));
    }
    clear_missing_->reset();
    if (auto bound = clear_missing_->bind_text(1, key); !bound)
        return bound;
    return clear_missing_->run();
}

Result<Outcome> Scanner::scan_file(const fs::path& file, const std::string& key) {
    // A name that isn't UTF-8 can't be stored as its path: the row would name a file that
    // can't be opened.
    if (!util::is_valid_utf8(file.native()))
        return std::unexpected(AppError(
            IoError::custom(IoError::Kind::InvalidData, "file name is not valid UTF-8: " +
                                                            util::sanitize_utf8(file.native()))));
    auto state = file_state(file);
    if (!state)
        return std::unexpected(AppError(state.error()));
    begin_reading();
    auto fingerprint = fingerprints_.read(key);
    if (!fingerprint || ++reads_ >= READS_PER_TRANSACTION)
        end_reading();
    if (!fingerprint)
        return std::unexpected(fingerprint.error());
    const auto& stored = *fingerprint;
    if (stored && stored->fingerprint.file_size == state->size &&
        stored->fingerprint.mtime == state->mtime) {
        // The mark is cleared by an UPDATE that changes nothing for a row without it; skipping
        // that write for unmarked rows saves a write transaction per file on every rescan.
        if (stored->missing) {
            end_reading();
            if (auto cleared = clear_missing_mark(key); !cleared)
                return std::unexpected(cleared.error());
        }
        return Outcome::Unchanged;
    }

    end_reading();
    TrackMetadata meta = metadata::read_track_metadata(file);
    std::optional<ArtworkHash> artwork_hash;
    if (meta.picture)
        artwork_hash = artwork::store_embedded(*meta.picture);
    db::ScannedTrack track;
    track.path = file;
    track.path_key = key;
    track.file_size = state->size;
    track.mtime = state->mtime;
    track.duration_ms = meta.duration_ms;
    track.album_key = search::album_key(meta.album_artist, meta.artist, meta.album);
    track.title = std::move(meta.title);
    track.artist = std::move(meta.artist);
    track.album = std::move(meta.album);
    track.album_artist = std::move(meta.album_artist);
    track.track_number = meta.track_number;
    track.disc_number = meta.disc_number;
    track.genre = std::move(meta.genre);
    track.year = meta.year;
    track.format = std::move(meta.format);
    track.artwork_hash = std::move(artwork_hash);
    track.replaygain_track = meta.replaygain_track;
    track.rating = 0;
    track.lyrics = std::move(meta.lyrics);
    track.bitrate = meta.bitrate;
    track.sample_rate = meta.sample_rate;
    track.channels = meta.channels;
    if (auto written = db::upsert_track(connection_, track); !written)
        return std::unexpected(written.error());
    return stored ? Outcome::Updated : Outcome::Added;
}

void Scanner::scan_files() {
    const std::size_t total = files_.size();
    seen_keys_.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        const fs::path& file = files_[i].path;
        const std::size_t done = i + 1;
        if (i % PROGRESS_EVERY == 0 || done == total)
            send(sender_, ScanEvent::Progress{file, done});
        // The key counts as seen even when the file fails below, so a file that merely can't
        // be read this time keeps its row.
        seen_keys_.push_back(keys_.key_of(files_[i]));
        auto outcome = scan_file(file, seen_keys_.back());
        if (!outcome) {
            FENWA_WARN(LOG_TARGET, "scan skipped file", log::text("path", file),
                       log::err(outcome.error()));
            count(summary_.unreadable);
            continue;
        }
        switch (*outcome) {
        case Outcome::Added:
            count(summary_.added);
            break;
        case Outcome::Updated:
            count(summary_.updated);
            break;
        case Outcome::Unchanged:
            count(summary_.unchanged);
            break;
        }
    }
}

void Scanner::mark(std::span<const std::string> folder_keys,
                   std::span<const std::string> file_keys, std::span<const std::string> seen,
                   bool auto_remove_missing) {
    auto marked = db::mark_missing(connection_, folder_keys, file_keys, seen, auto_remove_missing);
    if (!marked) {
        count(summary_.unreadable);
        FENWA_WARN(LOG_TARGET, "failed to mark missing tracks", log::err(marked.error()));
        return;
    }
    count(summary_.marked_missing, marked->marked);
    count(summary_.removed, marked->removed);
}

Result<void> Scanner::mark_vanished(bool auto_remove_missing) {
    std::vector<std::string> folder_keys;
    std::span<const fs::path> folders = walked_folders_;
    while (auto key = next_accessible_folder(folders, summary_.unreadable))
        folder_keys.push_back(std::move(*key));
    std::vector<std::string> emptied_keys;
    std::span<const fs::path> emptied = emptied_folders_;
    while (auto key = next_accessible_folder(emptied, summary_.unreadable))
        emptied_keys.push_back(std::move(*key));
    std::vector<std::string> file_keys;
    std::span<const fs::path> files = vanished_files_;
    while (auto key = next_vanished_file(files))
        file_keys.push_back(std::move(*key));

    std::vector<std::string> all_folder_keys = folder_keys;
    all_folder_keys.insert(all_folder_keys.end(), emptied_keys.begin(), emptied_keys.end());
    auto rows = db::indexed_paths_under(connection_, all_folder_keys, seen_keys_);
    if (!rows)
        return std::unexpected(rows.error());
    // Rows under an emptied folder that are not seen: marked below, but never removed.
    std::vector<std::string> spared;
    for (auto& [key, stored_path] : *rows) {
        struct stat st {};
        if (::stat(stored_path.c_str(), &st) == 0) {
            seen_keys_.push_back(std::move(key));
            continue;
        }
        int err = errno;
        if (not_found(err)) {
            if (std::any_of(emptied_keys.begin(), emptied_keys.end(),
                            [&](const std::string& f) { return paths::key_is_under(key, f); }))
                spared.push_back(std::move(key));
            continue;
        }
        FENWA_WARN(LOG_TARGET, "preserving inaccessible library file",
                   log::text("path", stored_path), log::err(IoError::from_errno(err, stored_path)));
        count(summary_.unreadable);
        seen_keys_.push_back(std::move(key));
    }

    if (!emptied_keys.empty())
        mark(emptied_keys, {}, seen_keys_, false);
    // The emptied folders' rows count as seen here, so that removal under an enclosing folder
    // spares them too.
    seen_keys_.insert(seen_keys_.end(), std::make_move_iterator(spared.begin()),
                      std::make_move_iterator(spared.end()));
    mark(folder_keys, file_keys, seen_keys_, auto_remove_missing);
    return {};
}

Result<void> Scanner::run(std::span<const fs::path> roots, bool auto_remove_missing) {
    for (const fs::path& root : roots)
        classify(root);

    // Component by component, each by its bytes: a file reached through two roots is scanned
    // once.
    for (ScanFile& file : files_)
        file.order = component_order(file.path);
    std::sort(files_.begin(), files_.end(),
              [](const ScanFile& a, const ScanFile& b) { return a.order < b.order; });
    files_.erase(
        std::unique(files_.begin(), files_.end(),
                    [](const ScanFile& a, const ScanFile& b) { return a.order == b.order; }),
        files_.end());

    send(sender_, ScanEvent::Started{files_.size()});
    summary_ = ScanSummary{};
    summary_.unreadable = incomplete_;
    scan_files();
    end_reading();
    if (auto marked = mark_vanished(auto_remove_missing); !marked)
        return marked;
    send(sender_, ScanEvent::Finished{summary_});
    return {};
}

} // namespace

std::string root_key(const fs::path& path) {
    struct stat st {};
    if (paths::is_audio_file(path) && ::stat(path.c_str(), &st) != 0) {
        auto name = paths::file_name_of(path);
        fs::path parent = path.parent_path();
        if (name && !parent.empty()) {
            if (char* real = ::realpath(parent.c_str(), nullptr)) {
                fs::path folder = real;
                std::free(real);
                return paths::path_key(folder / *name);
            }
        }
    }
    return paths::path_key(path);
}

std::optional<std::string> next_accessible_folder(std::span<const fs::path>& pending,
                                                  std::uint32_t& unreadable) {
    while (!pending.empty()) {
        const fs::path& folder = pending.front();
        pending = pending.subspan(1);
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && listing_opens(folder))
            return root_key(folder);
        count(unreadable);
    }
    return std::nullopt;
}

std::optional<std::string> next_vanished_file(std::span<const fs::path>& pending) {
    while (!pending.empty()) {
        const fs::path& file = pending.front();
        pending = pending.subspan(1);
        struct stat st {};
        bool gone = ::stat(file.c_str(), &st) != 0 && not_found(errno);
        fs::path parent = file.parent_path();
        if (gone && paths::file_name_of(file) && !parent.empty() && listing_opens(parent))
            return root_key(file);
    }
    return std::nullopt;
}

Result<void> scan_library(util::Sender<ScanEvent>& sender, const fs::path& db_path,
                          std::span<const fs::path> roots, bool auto_remove_missing) {
    auto connection = db::open(db_path);
    if (!connection)
        return std::unexpected(connection.error());
    Scanner scanner(*connection, sender);
    return scanner.run(roots, auto_remove_missing);
}

} // namespace fenwa::scan
