// The child process: started into a process group of its own that stands for the job object
// (killed whole when the run ends), with the parent-death signal set so that it never outlives
// the program, standard input from /dev/null and every descriptor of ours closed at exec.

#include "download/process.hpp"

#include "fsutil/temp_file.hpp"
#include "util/thread.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fenwa::download {

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(80);

using fsutil::UniqueFd;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

IoResult<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// What the child reports on the status pipe when it can't get as far as exec.
enum class ChildStage : int { Group = 1, Start = 2 };
struct ChildFailure {
    int stage;
    int error;
};

[[noreturn]] void child_fail(int report_fd, ChildStage stage) {
    ChildFailure failure{static_cast<int>(stage), errno};
    [[maybe_unused]] auto n = ::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void exec_child(const ToolCommand& command, char* const* argv, const char* cwd,
                             pid_t parent, int null_fd, int out_fd, int err_fd, int report_fd) {
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        child_fail(report_fd, ChildStage::Group);
    if (::getppid() != parent)
        ::_exit(127);
    if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
        ::dup2(err_fd, STDERR_FILENO) < 0)
        child_fail(report_fd, ChildStage::Start);
    if (cwd && ::chdir(cwd) != 0)
        child_fail(report_fd, ChildStage::Start);
    // The program ignores SIGPIPE and may block signals on its threads; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Every descriptor of ours is opened close-on-exec; this also covers any a library opened
    // without the flag.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (command.program_fd >= 0)
        ::fexecve(command.program_fd, argv, environ);
    else
        ::execv(command.program.c_str(), argv);
    child_fail(report_fd, ChildStage::Start);
}

struct Reader {
    std::thread thread;
    std::exception_ptr fault;
};

// A reader's body runs here so that a fault in it reaches the job instead of ending the
// program.
void start_reader(Reader& reader, const char* name, std::function<void()> body) {
    reader.thread = std::thread([&reader, name, body = std::move(body)] {
        util::set_current_thread_name(name);
        try {
            body();
        } catch (...) {
            reader.fault = std::current_exception();
        }
    });
}

// The exit code of a child that has ended; a child ended by a signal counts as a failure.
int exit_code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

} // namespace

DlResult<void> run_tool(const JobContext& job, const ToolCommand& command) {
    const std::string start_error = "Couldn't start the audio downloader";

    // Everything the child needs is built before the fork.
    std::vector<std::string> arg_text;
    arg_text.push_back(command.program.string());
    for (const auto& arg : command.args)
        arg_text.push_back(arg);
    std::vector<char*> argv;
    for (auto& arg : arg_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string cwd = command.working_dir ? command.working_dir->string() : std::string();

    UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_fd)
        return std::unexpected(with_context(start_error, IoError::from_errno(errno)));
    auto out = make_pipe();
    auto err = out ? make_pipe() : IoResult<Pipe>(std::unexpected(out.error()));
    auto report = err ? make_pipe() : IoResult<Pipe>(std::unexpected(err.error()));
    if (!report)
        return std::unexpected(with_context(start_error, report.error()));

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(with_context(start_error, IoError::from_errno(errno)));
    if (pid == 0)
        exec_child(command, argv.data(), command.working_dir ? cwd.c_str() : nullptr, parent,
                   null_fd.get(), out->write.get(), err->write.get(), report->write.get());

    // Both sides set the group, so it exists before anything below signals it.
    ::setpgid(pid, pid);
    out->write = UniqueFd();
    err->write = UniqueFd();
    report->write = UniqueFd();
    null_fd = UniqueFd();

    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(report->read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        IoError cause = IoError::from_errno(failure.error);
        if (failure.stage == static_cast<int>(ChildStage::Group))
            return std::unexpected(with_context("Couldn't manage the downloader process", cause));
        return std::unexpected(with_context(start_error, cause));
    }

    ErrorTail tail;
    Reader out_reader;
    Reader err_reader;
    const int out_fd = out->read.get();
    const int err_fd = err->read.get();
    start_reader(out_reader, "download-stdout",
                 [&job, out_fd] { stdout_reader(job.state, out_fd); });
    start_reader(err_reader, "download-stderr", [&tail, err_fd] { stderr_reader(tail, err_fd); });

    std::optional<DownloadError> loop_error;
    int exit_code = 0;
    const auto started = std::chrono::steady_clock::now();
    while (true) {
        if (job.cancel.load()) {
            loop_error = message(std::string(CANCELLED));
            break;
        }
        if (std::chrono::steady_clock::now() - started > job.config.time_limit) {
            loop_error = message("The download took too long. Check your connection and retry.");
            break;
        }
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its group can't be reused before it is killed.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            loop_error = io_message(IoError::from_errno(errno));
            break;
        }
        if (info.si_pid == pid) {
            exit_code = exit_code_of(info);
            break;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }

    // Closing the job: whatever still runs in the group ends now, grandchildren included.
    ::kill(-pid, SIGKILL);
    if (loop_error)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out_reader.thread.join();
    err_reader.thread.join();
    if (out_reader.fault)
        std::rethrow_exception(out_reader.fault);
    if (err_reader.fault)
        std::rethrow_exception(err_reader.fault);

    if (loop_error)
        return std::unexpected(*loop_error);
    if (exit_code == 0)
        return {};
    std::lock_guard lock(tail.mutex);
    return std::unexpected(message(sentence_for_error_tail(tail.text)));
}

} // namespace fenwa::download
