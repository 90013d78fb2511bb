/*
 * Guards that change state shared by the whole process and put it back on destruction: a temporary
 * folder, an environment variable, the file-override capabilities, the umask and the working
 * folder. Alongside them are file, folder and subprocess helpers. Since the state is process-wide,
 * nested guards unwind in reverse order of creation, and each restores only what it saw when it
 * was built.
 */
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <linux/capability.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fenwa::test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "fenwa-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer and returns a pointer into it.
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so they can go.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The iterator never visits the root itself, so the root is fixed here before remove_all.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// The old value is captured before the change. A nullopt `value` unsets the variable.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Builds `env_` from `dir_`, which works only if `dir_` is declared before `env_`, because members
// are initialised in declaration order.
DataDir::DataDir() : env_("FENWA_MUSIC_DATA_DIR", dir_.path().string()) {}

namespace {

// Capabilities that let a privileged process ignore file permission bits. Clearing them lets tests
// see permission errors even when run as root.
constexpr unsigned FILE_OVERRIDES =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Version 3 of the interface uses two data structs, and pid 0 means the calling thread. All three
// capabilities here are below 32, so they live in data[0].
bool get_caps(__user_cap_header_struct& header, __user_cap_data_struct (&data)[2]) {
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

} // namespace

NoFileOverride::NoFileOverride() {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2]{};
    // If the read fails or none of the three is effective, nothing changes and `changed_` stays
    // false, so the destructor does nothing.
    if (!get_caps(header, data) || (data[0].effective & FILE_OVERRIDES) == 0)
        return;
    effective_ = data[0].effective;
    // Only the effective set is cleared. The permitted set is untouched, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~FILE_OVERRIDES;
    if (::syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("capset failed");
    changed_ = true;
}

NoFileOverride::~NoFileOverride() {
    if (!changed_)
        return;
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2]{};
    // Restores the saved effective set. A failure here is ignored, since a destructor cannot
    // report it.
    if (get_caps(header, data)) {
        data[0].effective = effective_;
        ::syscall(SYS_capset, &header, data);
    }
}

// umask returns the previous mask, which is kept for the destructor.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(old_));
}

// The old folder is captured first. If entering `dir` throws, the object is never built and
// nothing is restored.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
}
ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

// Uses lstat, so a symlink reports its own mode. It keeps the permission and special bits: a
// rw-r--r-- file gives 0644, and any error gives 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A missing or unreadable folder gives an empty list. The names are sorted so comparisons don't
// depend on listing order.
std::vector<std::string> list_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The child's stdout and stderr share one pipe, so `output` holds both interleaved. A failed exec
// exits 127, death by a signal gives -1, and a failed pipe returns a default result. The parent
// closes its write end and reads to end of file before waitpid, so a chatty child cannot stall on
// a full pipe.
CommandResult run_command(const std::vector<std::string>& argv) {
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], STDOUT_FILENO);
        ::dup2(pipefd[1], STDERR_FILENO);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    CommandResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void ffmpeg(const std::vector<std::string>& args) {
    // -nostdin keeps ffmpeg from reading the terminal, -y overwrites outputs, and only errors are
    // printed. On failure the assertion returns from this function only, not from the calling
    // test.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run_command(argv);
    ASSERT_EQ(result.exit_code, 0) << result.output;
}

// A missing file reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, std::string_view content) {
    // Creates missing parent folders and replaces any existing content.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

fs::path program_binary() {
    const char* dir = std::getenv("FENWA_TEST_BINARY_DIR");
    // Falls back to the current folder when the variable is unset. Unlike screenshot_dir, an empty
    // value is used as it is.
    return fs::path(dir ? dir : ".") / "fenwa-music";
}

} // namespace fenwa::test
