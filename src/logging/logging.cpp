#include "logging/logging.hpp"

#include "paths/paths.hpp"
#include "util/thread.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::logging {

namespace fs = std::filesystem;

void rotate_if_large(const fs::path& logs_dir) {
    std::error_code ec;
    fs::path current = logs_dir / "fenwa-music.log";
    auto size = fs::file_size(current, ec);
    if (ec || size < ROTATE_AT_BYTES)
        return;
    fs::rename(current, logs_dir / "fenwa-music.old.log", ec);
}

log::Filter filter_from_env() {
    if (const char* spec = std::getenv(main::LOG_FILTER_ENV))
        if (auto parsed = log::Filter::parse(spec))
            return *parsed;
    return log::Filter::info();
}

namespace {

int open_log(const fs::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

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
    int fd = logging::open_log(file);
    if (fd < 0) {
        std::error_code ec;
        std::filesystem::create_directories(logs, ec);
        fd = logging::open_log(file);
    }
    if (fd < 0) {
        int err = errno;
        std::fprintf(stderr, "Fenwa Music couldn't open its log: %s\n",
                     IoError::from_errno(err).to_string().c_str());
        fd = ::dup(STDERR_FILENO);
    }

    auto write = [fd](const std::string& line) {
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    };
    // Lines go straight to the descriptor; there is no user-space buffer to flush.
    auto flush = [] { return true; };
    auto writer = std::make_shared<log::QueueWriter>(write, flush);

    if (!log::install(logging::filter_from_env(), writer))
        util::report_panic("the log formatter was installed twice");
    return LogGuard(writer);
}

} // namespace fenwa::main
