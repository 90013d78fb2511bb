/*
 * Runs external programs from an argument vector through posix_spawnp, each in a new process
 * group. SpawnSetup owns the attributes and file actions for one launch; callers add descriptor
 * actions and then spawn. run_and_capture reads the child's standard output through a pipe until
 * end of file and only then reaps it, while start_detached leaves reaping to a background thread.
 */
#include "win/child_process.hpp"

#include "util/log.hpp"
#include "util/thread.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fenwa::win {

namespace {

constexpr std::string_view TARGET = "fenwa_music::win";

// posix_spawn's attributes and file actions, released on every path out.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        // A group of its own: a terminal's Ctrl C for the player doesn't reach the dialog.
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own pid.
        posix_spawnattr_setpgroup(&attr_, 0);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }

    // The child's pid, or none (with errno's value logged).
    std::optional<pid_t> spawn(const std::vector<std::string>& argv) {
        if (argv.empty())
            return std::nullopt;
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawnp searches PATH for argv[0] and returns its error number directly instead of
        // setting errno.
        int rc = posix_spawnp(&pid, args[0], &actions_, &attr_, args.data(), environ);
        if (rc != 0) {
            FENWA_DEBUG(
                TARGET, "couldn't start helper program", log::text("program", argv[0]),
                log::display("error", std::error_code(rc, std::generic_category()).message()));
            return std::nullopt;
        }
        return pid;
    }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

int wait_for(pid_t pid) {
    int status = 0;
    // Retries after a signal interruption; any other failure reports -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::optional<ChildOutput> run_and_capture(const std::vector<std::string>& argv) {
    int fds[2];
    // Both ends close on exec, so the child keeps only what the file actions set up; dup2 onto
    // descriptor 1 leaves that copy open in it.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), fds[1], 1);
    auto pid = setup.spawn(argv);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::nullopt;
    }
    ChildOutput output;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Reaping comes after draining, so a child blocked on a full pipe can still finish.
    output.exit_code = wait_for(*pid);
    return output;
}

bool start_detached(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    auto pid = setup.spawn(argv);
    if (!pid)
        return false;
    try {
        // The thread blocks in waitpid until the child exits, so it doesn't remain a zombie.
        util::spawn_thread("fenwa-reaper", [child = *pid] { wait_for(child); }).detach();
    } catch (const std::system_error&) {
        // Without the thread the child stays a zombie until the player ends; nothing worse.
    }
    return true;
}

} // namespace fenwa::win
