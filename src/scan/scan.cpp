#include "scan/scan.hpp"

#include "artwork/artwork.hpp"
#include "db/connection.hpp"
#include "db/fingerprint_reader.hpp"
#include "db/scan_writes.hpp"
#include "metadata/metadata.hpp"
#include "paths/paths.hpp"
#include "scan/file_read.hpp"
#include "scan/read_pool.hpp"
#include "scan/walk.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <unordered_map>
#include <unordered_set>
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

enum class Outcome { Added, Updated, Unchanged };

// A file of the scan list. A hundred thousand of them are held at once, so the path is kept as
// its text: a std::filesystem::path keeps a list of its components besides, which made up more
// than half of a large scan's peak memory.
struct ScanFile {
    std::string path;
    // The entry itself is (or may be) a link, so only the whole path resolves to its real place.
    bool through_link = true;
};

// One byte of a path in component order: each run of separators reads as one NUL byte, so that
// ordering these bytes orders the paths component by component, each component by its bytes.
int next_order_byte(std::string_view path, std::size_t& at) {
    if (at >= path.size())
        return -1;
    if (path[at] != '/')
        return static_cast<unsigned char>(path[at++]);
    while (at < path.size() && path[at] == '/')
        ++at;
    return 0;
}

// Compares two paths in component order, below zero when `a` comes first.
int compare_components(std::string_view a, std::string_view b) {
    // The bytes before the first difference read the same in component order either way, so
    // only the rest is walked byte by byte.
    auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::size_t start = static_cast<std::size_t>(ai - a.begin());
    // Back to the start of a run of separators, which reads as one byte.
    while (start > 0 && a[start - 1] == '/')
        --start;
    std::size_t i = start;
    std::size_t j = start;
    for (;;) {
        int x = next_order_byte(a, i);
        int y = next_order_byte(b, j);
        if (x != y)
            return x < y ? -1 : 1;
        if (x < 0)
            return 0;
    }
}

// Path keys of files found in a folder listing. The real path of a file that is not a link is
// its folder's real path and its name, so the folder is resolved once for all its files instead
// of once per file.
class KeyMaker {
public:
    std::string key_of(const ScanFile& file) {
        const std::string& path = file.path;
        if (file.through_link)
            return paths::path_key(path);
        // A listed file's path is its folder's path, separators and its name.
        auto slash = path.rfind('/');
        if (slash == std::string::npos)
            return paths::path_key(path);
        std::string_view name = std::string_view(path).substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return paths::path_key(path);
        std::size_t parent_end = slash;
        while (parent_end > 0 && path[parent_end - 1] == '/')
            --parent_end;
        std::string_view parent =
            parent_end == 0 ? std::string_view("/") : std::string_view(path).substr(0, parent_end);
        if (parent != parent_) {
            parent_ = parent;
            parent_key_ = paths::path_key(parent_);
            if (!parent_key_.ends_with('/'))
                parent_key_.push_back('/');
        }
        return parent_key_ + util::sanitize_utf8(name);
    }

private:
    std::string parent_;
    std::string parent_key_;
};

// The fingerprints of the rows the scan list may meet, read before the files are: one pass
// over each folder root's rows, one lookup for each file outside them. A worker deciding
// whether to read a file only reads this; the writer sees the rows it wrote itself through its
// own overlay.
class Fingerprints {
public:
    using Entry = Result<std::optional<db::RawFingerprint>>;

    void load(db::Connection& connection, std::span<const fs::path> folder_roots,
              std::span<const std::string> keys, bool bulk) {
        std::vector<std::string> covered;
        if (bulk) {
            for (const fs::path& root : folder_roots) {
                std::string folder = root_key(root);
                auto read = db::read_fingerprints_under(
                    connection, folder, [&](std::string key, Result<db::RawFingerprint> row) {
                        stored_.insert_or_assign(
                            std::move(key), row ? Entry(std::optional<db::RawFingerprint>(*row))
                                                : Entry(std::unexpected(row.error())));
                    });
                // A root whose rows can't be read in one pass is looked up file by file.
                if (read)
                    covered.push_back(std::move(folder));
            }
        }
        db::FingerprintReader reader(connection);
        for (const std::string& key : keys) {
            if (stored_.contains(key) ||
                std::any_of(covered.begin(), covered.end(),
                            [&](const std::string& f) { return paths::key_is_under(key, f); }))
                continue;
            stored_.emplace(key, reader.read_raw(key));
        }
    }

    void clear() { std::unordered_map<std::string, Entry>().swap(stored_); }

    // The stored row of a key as the scan began.
    const Entry& stored(const std::string& key) const {
        static const Entry none = std::optional<db::RawFingerprint>();
        auto it = stored_.find(key);
        return it == stored_.end() ? none : it->second;
    }

private:
    std::unordered_map<std::string, Entry> stored_;
};

bool same_state(const db::RawFingerprint& row, const FileState& state) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(row.file_size, 0)) == state.size &&
           row.mtime == state.mtime;
}

class Scanner {
public:
    Scanner(db::Connection& connection, util::Sender<ScanEvent>& sender, const ScanTuning& tuning)
        : connection_(connection), sender_(sender), tuning_(tuning), upserter_(connection) {}

    Result<void> run(std::span<const fs::path> roots, bool auto_remove_missing);

private:
    struct Written {
        std::size_t index; // in the scan list
        Outcome outcome;
    };

    void classify(const fs::path& root);
    void walk_root(const fs::path& root);
    bool parent_readable(const fs::path& parent);
    void scan_files();
    Result<Outcome> write_file(std::size_t index, FileRead read);
    Result<void> in_batch(const std::function<Result<void>()>& write);
    void end_batch();
    Result<void> mark_vanished(bool auto_remove_missing);
    void mark(std::span<const std::string> folder_keys, std::span<const std::string> file_keys,
              std::span<const std::string> seen, bool auto_remove_missing);
    void counted(const std::string& file, const Result<Outcome>& outcome);
    void remember(const std::string& key, const db::RawFingerprint& row);

    db::Connection& connection_;
    util::Sender<ScanEvent>& sender_;
    ScanTuning tuning_;
    std::vector<ScanFile> files_;
    std::vector<fs::path> walked_folders_;
    // Walked without error but without an audio file while the library holds songs there.
    std::vector<fs::path> emptied_folders_;
    // Every folder root that was walked, complete or not: the fingerprints are read per root.
    std::vector<fs::path> folder_roots_;
    std::vector<fs::path> vanished_files_;
    std::vector<std::string> seen_keys_;
    std::map<fs::path, bool> readable_parents_;
    std::uint32_t incomplete_ = 0;
    ScanSummary summary_;
    KeyMaker keys_;
    Fingerprints fingerprints_;
    // The scan list once its keys are made.
    std::vector<std::string> paths_;
    // Keys met more than once in the list, and the rows this scan wrote for them.
    std::unordered_set<std::string_view> repeated_;
    std::unordered_map<std::string, db::RawFingerprint> written_;
    db::TrackUpserter upserter_;
    PictureStore pictures_;
    std::optional<db::Statement> clear_missing_;
    // The open write transaction of consecutive files, its start, and what its files did: their
    // counts stand once it commits.
    std::optional<db::Transaction> batch_;
    std::chrono::steady_clock::time_point batch_start_;
    std::vector<Written> pending_;
    std::vector<std::string> pending_keys_;
    bool wrote_ = false; // the last file's outcome waits for its batch to commit
};

void Scanner::counted(const std::string& file, const Result<Outcome>& outcome) {
    if (!outcome) {
        FENWA_WARN(LOG_TARGET, "scan skipped file", log::text("path", file),
                   log::err(outcome.error()));
        count(summary_.unreadable);
        return;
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
            files_.push_back({root.native(), true});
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
    folder_roots_.push_back(root);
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
                               files_.push_back({file.native(), through_link});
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

// Runs the writes of one file inside the open batch, beginning one when none is open, under a
// savepoint of its own: a file that fails rolls back alone and the batch goes on.
Result<void> Scanner::in_batch(const std::function<Result<void>()>& write) {
    if (!batch_) {
        auto begun = db::Transaction::begin(connection_, db::TransactionKind::Immediate);
        if (!begun)
            return std::unexpected(begun.error());
        batch_.emplace(std::move(*begun));
        batch_start_ = std::chrono::steady_clock::now();
    }
    if (auto r = connection_.execute_batch("SAVEPOINT scan_file"); !r)
        return r;
    auto written = write();
    if (!written)
        (void)connection_.execute_batch("ROLLBACK TO scan_file");
    if (auto released = connection_.execute_batch("RELEASE scan_file"); !released && written)
        written = std::move(released);
    // Some failures (a full disk, an I/O error) end the whole transaction: what the batch held
    // is gone, so its files count as failed.
    if (!written && connection_.is_autocommit())
        end_batch();
    return written;
}

// Commits the batch. The files count as the per-file writes would have: done when the commit
// succeeds, skipped when it fails.
void Scanner::end_batch() {
    if (!batch_)
        return;
    auto committed = batch_->commit();
    batch_.reset();
    for (Written& w : pending_)
        counted(paths_[w.index], committed ? Result<Outcome>(w.outcome)
                                           : Result<Outcome>(std::unexpected(committed.error())));
    if (!committed)
        for (const std::string& key : pending_keys_)
            written_.erase(key);
    pending_.clear();
    pending_keys_.clear();
}

void Scanner::remember(const std::string& key, const db::RawFingerprint& row) {
    if (!repeated_.contains(key))
        return;
    written_[key] = row;
    pending_keys_.push_back(key);
}

Result<Outcome> Scanner::write_file(std::size_t index, FileRead read) {
    if (!read.state)
        return std::unexpected(read.state.error());
    const FileState& state = *read.state;
    const std::string& key = seen_keys_[index];
    const std::string& file = paths_[index];

    std::optional<db::StoredFingerprint> stored;
    if (auto it = written_.find(key); it != written_.end()) {
        stored = db::settle_fingerprint(key, it->second);
    } else {
        const auto& entry = fingerprints_.stored(key);
        if (!entry)
            return std::unexpected(entry.error());
        if (*entry)
            stored = db::settle_fingerprint(key, **entry);
    }

    if (stored && stored->fingerprint.file_size == state.size &&
        stored->fingerprint.mtime == state.mtime) {
        // Only a row marked missing has anything to write.
        if (stored->missing) {
            auto cleared = in_batch([&]() -> Result<void> {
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
            });
            if (!cleared)
                return std::unexpected(cleared.error());
            remember(key, db::RawFingerprint{stored->fingerprint.id,
                                             static_cast<std::int64_t>(state.size), state.mtime,
                                             false});
            wrote_ = true;
            return Outcome::Unchanged;
        }
        return Outcome::Unchanged;
    }

    ReadTrack fresh =
        read.track ? std::move(*read.track) : read_scanned_track(file, key, state, pictures_);
    db::ScannedTrack& track = fresh.track;
    if (fresh.picture) {
        // Waiting for another reader to store the picture: the write lock isn't held meanwhile.
        if (!pictures_.is_stored(*fresh.picture))
            end_batch();
        track.artwork_hash = pictures_.hash_of(*fresh.picture);
    }
    db::TrackId id = 0;
    auto upserted = in_batch([&]() -> Result<void> {
        auto written = upserter_.upsert(track);
        if (!written)
            return std::unexpected(written.error());
        id = *written;
        return {};
    });
    if (!upserted)
        return std::unexpected(upserted.error());
    remember(key, db::RawFingerprint{
                      id, static_cast<std::int64_t>(std::min<std::uint64_t>(state.size, INT64_MAX)),
                      state.mtime, false});
    wrote_ = true;
    return stored ? Outcome::Updated : Outcome::Added;
}

void Scanner::scan_files() {
    const std::size_t total = files_.size();
    std::vector<std::string>& paths = paths_;
    paths.reserve(total);
    seen_keys_.reserve(total);
    for (ScanFile& file : files_) {
        seen_keys_.push_back(keys_.key_of(file));
        paths.push_back(std::move(file.path));
    }
    // The list is held once, as paths, from here on.
    std::vector<ScanFile>().swap(files_);
    {
        // Only a key met more than once (a file reached through a link and by itself) needs
        // what this scan wrote for it remembered.
        std::vector<std::string_view> sorted(seen_keys_.begin(), seen_keys_.end());
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i] == sorted[i - 1])
                repeated_.emplace(sorted[i]);
    }
    fingerprints_.load(connection_, folder_roots_, seen_keys_, tuning_.bulk_fingerprints);

    // A worker reads a file unless its row, as the scan began, says it is unchanged.
    ReadPool pool(paths, seen_keys_, tuning_.readers,
                  [this](std::size_t index, const FileState& state) {
                      const auto& entry = fingerprints_.stored(seen_keys_[index]);
                      return entry && (!*entry || !same_state(**entry, state));
                  },
                  pictures_);
    using namespace std::chrono;
    for (std::size_t i = 0; i < total; ++i) {
        const std::size_t done = i + 1;
        if (i % PROGRESS_EVERY == 0 || done == total)
            send(sender_, ScanEvent::Progress{paths[i], done});
        // The write lock is held only while there is something to write.
        if (batch_ && !pool.ready(i))
            end_batch();
        // The key counts as seen even when the file fails, so a file that merely can't be
        // read this time keeps its row.
        wrote_ = false;
        auto outcome = write_file(i, pool.take(i));
        if (outcome && wrote_)
            pending_.push_back({i, *outcome});
        else
            counted(paths[i], outcome);
        if (batch_ && steady_clock::now() - batch_start_ >= tuning_.batch)
            end_batch();
    }
    end_batch();
    // Its views point into the seen keys, which grow from here on.
    repeated_.clear();
    // Only the seen keys are needed from here on: the rest of the list's memory goes before
    // the missing-file check takes its own.
    std::vector<std::string>().swap(paths_);
    fingerprints_.clear();
    std::unordered_map<std::string, db::RawFingerprint>().swap(written_);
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
    std::sort(files_.begin(), files_.end(), [](const ScanFile& a, const ScanFile& b) {
        return compare_components(a.path, b.path) < 0;
    });
    files_.erase(std::unique(files_.begin(), files_.end(),
                             [](const ScanFile& a, const ScanFile& b) {
                                 return compare_components(a.path, b.path) == 0;
                             }),
                 files_.end());

    send(sender_, ScanEvent::Started{files_.size()});
    summary_ = ScanSummary{};
    summary_.unreadable = incomplete_;
    scan_files();
    if (auto marked = mark_vanished(auto_remove_missing); !marked)
        return marked;
    send(sender_, ScanEvent::Finished{summary_});
    return {};
}

} // namespace

std::size_t ScanTuning::default_scan_readers() {
    return default_reader_count();
}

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
    return scan_library(sender, db_path, roots, auto_remove_missing, ScanTuning{});
}

Result<void> scan_library(util::Sender<ScanEvent>& sender, const fs::path& db_path,
                          std::span<const fs::path> roots, bool auto_remove_missing,
                          const ScanTuning& tuning) {
    auto connection = db::open(db_path);
    if (!connection)
        return std::unexpected(connection.error());
    Scanner scanner(*connection, sender, tuning);
    return scanner.run(roots, auto_remove_missing);
}

} // namespace fenwa::scan
