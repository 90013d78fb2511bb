/*
 * Watches folder trees for content changes with inotify and delivers them in batches on a channel.
 * FolderWatch::start opens an inotify and a stop descriptor and runs State::run on a thread, which
 * polls both, drains events into State::handle and sends each batch that holds a change. watch
 * adds a root and every folder below it, one watch per folder, under the mutex that both caller
 * and thread take. A root that disappears waits, through a lookout on its nearest existing parent,
 * until it is back. Destruction signals the stop descriptor and joins the thread.
 */
#include "win/folder_watch.hpp"

#include "fsutil/fsutil.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace fenwa::win {

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music::win";

// What counts as a change of a folder's content. Writes are seen when the file is closed, so a
// song being copied in is one change, not thousands.
constexpr std::uint32_t CHANGE_MASK = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                      IN_MOVE_SELF;
// A parent of a vanished root only tells when something appears in it.
constexpr std::uint32_t LOOKOUT_MASK = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

// The window looks again a little after the two quiet seconds that a rescan waits for.
constexpr auto QUIET_WAKE = std::chrono::milliseconds(2200);

// Reads the kernel's per-user watch limit for the warning text only; from_chars stops at the
// trailing newline, so "8192\n" gives 8192.
std::optional<std::size_t> system_watch_limit() {
    auto bytes = fsutil::read_capped("/proc/sys/fs/inotify/max_user_watches", 64);
    if (!bytes)
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::size_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr == text.data())
        return std::nullopt;
    return value;
}


bool exists_as_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Whether `path` is `folder` or lies below it, component by component.
bool is_within(const fs::path& path, const fs::path& folder) {
    // For example /music/a/b is within /music/a, but /music/ab is not, since ab differs from a as
    // a whole component.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

} // namespace

// fd, stop_fd, wake and limit are set before the thread starts and never changed after; the
// remaining fields are only touched under mutex.
struct FolderWatch::State {
    enum class Added { Yes, Full, Failed };

    int fd = -1;
    int stop_fd = -1;
    std::function<void()> wake;
    std::optional<std::size_t> limit;

    std::mutex mutex;
    // dirs maps each change watch to its folder; lookouts maps each watch on a parent awaiting a
    // vanished root.
    std::unordered_map<int, fs::path> dirs;
    std::unordered_map<int, fs::path> lookouts;
    // roots are the folders passed to watch; vanished are those of them that currently don't
    // exist.
    std::vector<fs::path> roots;
    std::vector<fs::path> vanished;
    bool limit_warned = false;
    std::thread thread;

    ~State() {
        if (fd >= 0)
            ::close(fd);
        if (stop_fd >= 0)
            ::close(stop_fd);
    }

    void warn_full(std::optional<std::size_t> at) {
        if (limit_warned)
            return;
        limit_warned = true;
        if (at)
            FENWA_WARN(TARGET, "too many folders to watch; changes in the others won't be seen",
                       log::num("limit", *at));
        else
            FENWA_WARN(TARGET, "too many folders to watch; changes in the others won't be seen");
    }

    // The optional limit counts change watches only, not lookouts. Links are followed only when
    // asked, and IN_ONLYDIR makes a non-folder fail; ENOSPC from the kernel is treated as full.
    Added add_one(const fs::path& path, bool follow, int& error) {
        if (limit && dirs.size() >= *limit) {
            warn_full(limit);
            return Added::Full;
        }
        int wd = ::inotify_add_watch(fd, path.c_str(),
                                     CHANGE_MASK | IN_ONLYDIR | (follow ? 0u : IN_DONT_FOLLOW));
        if (wd < 0) {
            error = errno;
            if (error == ENOSPC) {
                warn_full(system_watch_limit());
                return Added::Full;
            }
            return Added::Failed;
        }
        // Adding a folder that is already watched returns its existing descriptor, so this
        // overwrites the same entry.
        dirs[wd] = path;
        return Added::Yes;
    }

    // The folder and everything below it; links to folders are not followed, so a tree that
    // links back into itself is walked once.
    Added add_tree(const fs::path& root, bool follow_root, int& error) {
        Added first = add_one(root, follow_root, error);
        if (first != Added::Yes)
            return first;
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            // Links are skipped, and an entry whose type can't be read is passed over with its
            // error cleared so the walk goes on.
            if (!it->is_directory(ec) || it->is_symlink(ec)) {
                ec.clear();
                continue;
            }
            int ignored = 0;
            auto added = add_one(it->path(), false, ignored);
            // At the limit the whole walk stops; a folder that can't be watched is not descended
            // into.
            if (added == Added::Full)
                break;
            if (added == Added::Failed)
                it.disable_recursion_pending();
        }
        return Added::Yes;
    }

    void forget_below(const fs::path& folder) {
        for (auto it = dirs.begin(); it != dirs.end();) {
            if (is_within(it->second, folder)) {
                ::inotify_rm_watch(fd, it->first);
                it = dirs.erase(it);
            } else {
                ++it;
            }
        }
    }

    void arm_lookout(const fs::path& root) {
        fs::path parent = root.parent_path();
        // Climbs to the nearest existing folder: for a gone /mnt/usb/music with /mnt/usb also
        // gone, /mnt is watched.
        while (!parent.empty() && !exists_as_folder(parent)) {
            // A path that is its own parent is the filesystem root; nothing is armed then.
            if (parent == parent.parent_path())
                return;
            parent = parent.parent_path();
        }
        if (parent.empty())
            return;
        // IN_MASK_ADD merges with a change watch already on that folder, so both tables can share
        // one descriptor.
        int wd = ::inotify_add_watch(fd, parent.c_str(), LOOKOUT_MASK);
        if (wd >= 0)
            lookouts[wd] = parent;
    }

    void root_gone(const fs::path& root) {
        forget_below(root);
        if (std::find(vanished.begin(), vanished.end(), root) == vanished.end())
            vanished.push_back(root);
        arm_lookout(root);
    }

    const fs::path* root_at(const fs::path& folder) const {
        for (const auto& r : roots)
            if (r == folder)
                return &r;
        return nullptr;
    }

    // Takes up the vanished roots that are back; the others wait at their nearest parent.
    void look_for_vanished(std::vector<fs::path>& changed) {
        for (auto it = vanished.begin(); it != vanished.end();) {
            // Arming again each time moves the lookout closer as parents reappear, from /mnt to
            // /mnt/usb once that folder exists.
            arm_lookout(*it);
            if (exists_as_folder(*it)) {
                int ignored = 0;
                add_tree(*it, true, ignored);
                changed.push_back(*it);
                it = vanished.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Handles one read's worth of events; false when nothing in it was a change.
    bool handle(const char* data, std::size_t size, WatchEvent& out) {
        bool changed = false;
        bool overflow = false;
        bool recheck = false;
        std::lock_guard lock(mutex);
        // Records vary in length: the header plus len name bytes padded with NULs; memcpy avoids
        // reading a misaligned header.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
            inotify_event ev;
            std::memcpy(&ev, data + at, sizeof ev);
            const char* name = data + at + sizeof(inotify_event);
            at += sizeof(inotify_event) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            // No continue here: a lookout descriptor may also be a change watch in dirs.
            if (lookouts.contains(ev.wd)) {
                recheck = true;
                if (ev.mask & IN_IGNORED)
                    lookouts.erase(ev.wd);
            }
            auto dir = dirs.find(ev.wd);
            if (dir == dirs.end())
                continue;
            const fs::path folder = dir->second;
            const fs::path path =
                ev.len > 0 ? folder / std::string(name, ::strnlen(name, ev.len)) : folder;
            // The kernel dropped this watch, for instance because the folder was deleted or
            // unmounted; a root among them becomes vanished.
            if (ev.mask & IN_IGNORED) {
                dirs.erase(ev.wd);
                if (root_at(folder))
                    root_gone(folder);
                changed = true;
                continue;
            }
            if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && root_at(folder))
                root_gone(folder);
            // A new or moved-in folder gets watches for its whole tree, since contents may appear
            // before its own watch exists.
            if ((ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
                int ignored = 0;
                add_tree(path, false, ignored);
            }
            // A folder moved out takes its watch and those below it away.
            if ((ev.mask & IN_ISDIR) && (ev.mask & IN_MOVED_FROM))
                forget_below(path);
            out.paths.push_back(path);
            changed = true;
        }
        // After an overflow every existing root is walked again; folders already watched keep
        // their descriptors.
        if (overflow) {
            // Folders made while events were lost have no watch yet.
            for (const auto& r : roots) {
                int ignored = 0;
                if (exists_as_folder(r))
                    add_tree(r, true, ignored);
            }
            out.error = "some changes were missed";
            changed = true;
        }
        // Vanished roots are checked when a lookout fired, or when any change came in while some
        // are missing.
        if (recheck || (changed && !vanished.empty())) {
            std::vector<fs::path> back;
            look_for_vanished(back);
            for (auto& p : back)
                out.paths.push_back(std::move(p));
            changed = changed || !back.empty();
        }
        return changed;
    }

    static void run(std::shared_ptr<State> self, util::Sender<WatchEvent> events) {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        std::optional<std::chrono::steady_clock::time_point> quiet_wake;
        for (;;) {
            // Waits without limit unless a quiet wake is due; a passed deadline gives 0, so poll
            // returns at once.
            int timeout = -1;
            if (quiet_wake) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *quiet_wake - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            }
            std::array<pollfd, 2> fds{pollfd{self->fd, POLLIN, 0},
                                      pollfd{self->stop_fd, POLLIN, 0}};
            int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                FENWA_WARN(TARGET, "the folder watcher stopped",
                           log::display("error", std::strerror(errno)));
                return;
            }
            // Stop is checked first, so events pending once destruction began are not delivered.
            if (fds[1].revents != 0)
                return;
            // The quiet period after the last batch has passed, so wake is called once more.
            if (ready == 0) {
                quiet_wake.reset();
                if (self->wake)
                    self->wake();
                continue;
            }
            WatchEvent batch;
            bool changed = false;
            // The descriptor is non-blocking, so reads drain every queued event into one batch and
            // stop when none are left.
            for (;;) {
                ssize_t n = ::read(self->fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                changed = self->handle(buffer.data(), static_cast<std::size_t>(n), batch) ||
                          changed;
            }
            if (!changed)
                continue;
            // send fails once the receiver is gone, which ends the thread.
            if (!events.send(std::move(batch)))
                return; // nobody listens any more
            // Each sent batch pushes the quiet deadline 2.2 seconds later.
            quiet_wake = std::chrono::steady_clock::now() + QUIET_WAKE;
            if (self->wake)
                self->wake();
        }
    }
};

Result<std::pair<std::unique_ptr<FolderWatch>, util::Receiver<WatchEvent>>>
FolderWatch::start(FolderWatchOptions options) {
    auto state = std::make_shared<State>();
    state->wake = std::move(options.wake);
    state->limit = options.watch_limit;
    // If any step below fails, the state's destructor closes the descriptors already open.
    state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->fd < 0)
        return std::unexpected(IoError::from_errno(errno, "inotify"));
    state->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->stop_fd < 0)
        return std::unexpected(IoError::from_errno(errno, "eventfd"));
    auto [tx, rx] = util::unbounded<WatchEvent>();
    try {
        state->thread = util::spawn_thread(
            "fenwa-watch", [self = state, events = std::move(tx)]() mutable {
                State::run(std::move(self), std::move(events));
            });
    } catch (const std::system_error& e) {
        return std::unexpected(IoError::from_error_code(e.code(), "folder watcher thread"));
    }
    return std::pair{std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state))),
                     std::move(rx)};
}

FolderWatch::FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

FolderWatch::~FolderWatch() {
    std::uint64_t one = 1;
    // Writing to the eventfd wakes poll in the thread, which returns; join then waits for it.
    if (::write(state_->stop_fd, &one, sizeof one) < 0) {
        // The counter can't be full after one write; nothing else can fail here.
    }
    if (state_->thread.joinable())
        state_->thread.join();
}

Result<void> FolderWatch::watch(const fs::path& root) {
    std::lock_guard lock(state_->mutex);
    int error = 0;
    auto added = state_->add_tree(root, true, error);
    if (added == State::Added::Failed)
        return std::unexpected(IoError::from_errno(error, root.string()));
    // A full table is an error only for a new root; for one already listed, what was watched
    // stays.
    if (added == State::Added::Full && !state_->root_at(root))
        return std::unexpected(
            IoError::from_errno(ENOSPC, "too many folders to watch: " + root.string()));
    // Roots are listed once, however often watch is called for them.
    if (!state_->root_at(root))
        state_->roots.push_back(root);
    return {};
}

std::size_t FolderWatch::watched_folders() const {
    std::lock_guard lock(state_->mutex);
    return state_->dirs.size();
}

} // namespace fenwa::win
