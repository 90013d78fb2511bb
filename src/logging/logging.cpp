/*
 * Sets up the process log. It moves a large "fenwa-music.log" aside, then opens the file or falls
 * back to a copy of standard error. It puts a buffering `Destination` behind a `QueueWriter`,
 * whose thread calls `write` for each line and `flush` when the queue empties. It then installs
 * the writer with the environment's filter. The returned `LogGuard` stops the writer and removes
 * the sink when dropped.
 */
#include "logging/logging.hpp"

#include "paths/paths.hpp"
#include "util/thread.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::logging {

namespace fs = std::filesystem;

void rotate_if_large(const fs::path& logs_dir) {
    std::error_code ec;
    fs::path current = logs_dir / "fenwa-music.log";
    auto size = fs::file_size(current, ec);
    // A missing or unreadable file, or one under the limit, is left alone.
    if (ec || size < ROTATE_AT_BYTES)
        return;
    // Only one old file is kept. Rename errors are ignored, and logging carries on into the
    // current file.
    fs::rename(current, logs_dir / "fenwa-music.old.log", ec);
}

log::Filter filter_from_env() {
    if (const char* spec = std::getenv(main::LOG_FILTER_ENV))
        if (auto parsed = log::Filter::parse(spec))
            return *parsed;
    return log::Filter::info();
}

namespace detail {

int open_log(const fs::path& file) {
    // Owner-only permissions. Appending keeps what earlier runs wrote.
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// The writer thread's destination: lines are gathered and written in large pieces, and
// whenever the queue runs empty.
class Destination {
public:
    explicit Destination(int fd) : fd_(fd) {}
    ~Destination() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    void write(const std::string& line) {
        buffer_ += line;
        // A flush failure here is discarded; only the queue's own flush call reports one.
        if (buffer_.size() >= 64 * 1024)
            (void)flush();
    }

    // The error's text when the buffered lines could not all be written.
    std::optional<std::string> flush() {
        std::size_t done = 0;
        std::optional<std::string> failure;
        // Loops over partial writes and retries on EINTR. A write of 0 bytes counts as a failure,
        // so the loop can't spin.
        while (done < buffer_.size()) {
            ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failure = n < 0 ? IoError::from_errno(errno).to_string()
                                : std::string("failed to write whole buffer");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Lines that could not be written are given up, as a full disk would lose them anyway.
        buffer_.clear();
        return failure;
    }

private:
    int fd_;
    std::string buffer_;
};

} // namespace detail

} // namespace fenwa::logging

namespace fenwa::main {

LogGuard::~LogGuard() {
    if (writer_) {
        writer_->stop(std::chrono::milliseconds(100), std::chrono::seconds(1));
        log::uninstall_sink();
    }
}

LogGuard init_logging() {
    (void)paths::ensure_data_dirs();
    auto logs = paths::logs_dir();
    logging::rotate_if_large(logs);

    auto file = logs / "fenwa-music.log";
    int fd = logging::detail::open_log(file);
    // Retried once after creating the logs folder, since the result of `ensure_data_dirs` was
    // ignored.
    if (fd < 0) {
        (void)paths::create_private_dirs(logs);
        fd = logging::detail::open_log(file);
    }
    if (fd < 0) {
        // Saved before `fprintf`, which may change errno.
        int err = errno;
        std::fprintf(stderr, "Fenwa Music couldn't open its log: %s\n",
                     IoError::from_errno(err).to_string().c_str());
        // A duplicate, so that `Destination` closing its descriptor leaves standard error open.
        fd = ::dup(STDERR_FILENO);
    }

    // Shared by both callbacks, so it lives as long as the writer holds either one.
    auto destination = std::make_shared<logging::detail::Destination>(fd);
    std::shared_ptr<log::QueueWriter> writer;
    try {
        writer = std::make_shared<log::QueueWriter>(
            [destination](const std::string& line) { destination->write(line); },
            std::function<std::optional<std::string>()>(
                [destination] { return destination->flush(); }));
    } catch (const std::exception& e) {
        util::report_panic(std::string("the log writer thread could not be started: ") + e.what());
        // Aborts because the program can't run without its log writer.
        std::abort();
    }

    // Fails only if a sink is already installed, which is why this is called once per process.
    if (!log::install(logging::filter_from_env(), writer)) {
        util::report_panic("the log formatter was installed twice");
        std::abort();
    }
    return LogGuard(writer);
}

} // namespace fenwa::main
