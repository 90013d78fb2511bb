#include "scan/walk.hpp"

#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace fenwa::scan {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> SYSTEM_TREES = {"/proc", "/sys", "/dev"};

std::string io_error(const fs::path& path, int err) {
    return util::sanitize_utf8(path.native()) + ": " + std::strerror(err);
}

// The devices of the system trees that are mounts of their own. A tree that is a plain folder
// on the root file system (as in some containers) must not make every folder there a system
// folder.
const std::vector<dev_t>& system_devices() {
    static const std::vector<dev_t> devices = [] {
        std::vector<dev_t> out;
        struct stat root {};
        if (::stat("/", &root) != 0)
            return out;
        for (std::string_view tree : SYSTEM_TREES) {
            struct stat st {};
            if (::stat(std::string(tree).c_str(), &st) == 0 && st.st_dev != root.st_dev)
                out.push_back(st.st_dev);
        }
        return out;
    }();
    return devices;
}

bool on_system_device(const struct stat& st) {
    for (dev_t dev : system_devices())
        if (st.st_dev == dev)
            return true;
    return false;
}

bool real_path_in_system_tree(const fs::path& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return false;
    std::string text = real;
    std::free(real);
    for (std::string_view tree : SYSTEM_TREES)
        if (paths::key_is_under(text, tree))
            return true;
    return false;
}

bool is_download_folder(const fs::path& folder) {
    auto name = paths::file_name_of(folder);
    return name && util::sanitize_utf8(*name).starts_with(DOWNLOAD_FOLDER_PREFIX);
}

struct Entry {
    std::string name;
    unsigned char type;
};

struct Frame {
    fs::path path;
    dev_t dev;
    ino_t ino;
    std::vector<Entry> entries;
    std::size_t next = 0;
};

// Reads a folder's listing whole, so that no folder stays open while the walk goes deeper and
// a deep tree can't run out of file descriptors.
bool list_folder(const fs::path& folder, std::vector<Entry>& entries,
                 const WalkCallbacks& callbacks) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        callbacks.error(io_error(folder, errno));
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                callbacks.error(io_error(folder, errno));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries.push_back({entry->d_name, entry->d_type});
    }
    ::closedir(dir);
    return true;
}

} // namespace

bool in_system_tree(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && on_system_device(st))
        return true;
    return real_path_in_system_tree(folder);
}

void walk(const fs::path& root, const WalkCallbacks& callbacks) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        callbacks.error(io_error(root, errno));
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode) && !on_system_device(st) && !real_path_in_system_tree(root))
            callbacks.file(root, true);
        return;
    }
    if (is_download_folder(root) || on_system_device(st) || real_path_in_system_tree(root))
        return;

    std::vector<Frame> stack;
    stack.push_back({root, st.st_dev, st.st_ino, {}, 0});
    list_folder(root, stack.back().entries, callbacks);

    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& entry = top.entries[top.next++];
        fs::path path = top.path / entry.name;

        if (entry.type == DT_REG) {
            callbacks.file(std::move(path), false);
            continue;
        }
        if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN)
            continue;

        bool via_link = entry.type == DT_LNK;
        if (::stat(path.c_str(), &st) != 0) {
            int err = errno;
            struct stat link {};
            // A link whose target is gone is passed over, as a link that leads nowhere.
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                continue;
            callbacks.error(io_error(path, err));
            continue;
        }
        if (entry.type == DT_UNKNOWN) {
            struct stat link {};
            via_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        }
        if (S_ISREG(st.st_mode)) {
            // A link into the kernel's trees (to /proc/self/mem, say) is passed over like them.
            if (!(via_link && (on_system_device(st) || real_path_in_system_tree(path))))
                callbacks.file(std::move(path), via_link);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;

        if (util::sanitize_utf8(entry.name).starts_with(DOWNLOAD_FOLDER_PREFIX))
            continue;
        // A plain sub-folder can only be a system folder when something is mounted on it; a
        // link can lead anywhere.
        if (on_system_device(st) || (via_link && real_path_in_system_tree(path)))
            continue;
        const Frame* ancestor = nullptr;
        for (const Frame& frame : stack)
            if (frame.dev == st.st_dev && frame.ino == st.st_ino)
                ancestor = &frame;
        if (ancestor) {
            callbacks.error("File system loop found: " + util::sanitize_utf8(path.native()) +
                            " points to an ancestor " +
                            util::sanitize_utf8(ancestor->path.native()));
            continue;
        }
        Frame child{std::move(path), st.st_dev, st.st_ino, {}, 0};
        list_folder(child.path, child.entries, callbacks);
        stack.push_back(std::move(child));
    }
}

} // namespace fenwa::scan
