#pragma once

#include "util/log_writer.hpp"

#include <filesystem>
#include <memory>

namespace fenwa::main {

// Held by the program entry until it ends; dropping it flushes the log (waiting at most 100 ms
// for room in the queue and 1 s for the writer).
class LogGuard {
public:
    LogGuard() = default;
    explicit LogGuard(std::shared_ptr<log::QueueWriter> writer) : writer_(std::move(writer)) {}
    LogGuard(LogGuard&&) noexcept = default;
    LogGuard& operator=(LogGuard&&) noexcept = default;
    ~LogGuard();

private:
    std::shared_ptr<log::QueueWriter> writer_;
};

// The name of the environment variable that holds the level filter.
inline constexpr const char* LOG_FILTER_ENV = "FENWA_MUSIC_LOG";

// Sets up the process-wide logging into "fenwa-music.log" in the logs folder (or standard error
// when the file can't be opened). Called once per process.
LogGuard init_logging();

} // namespace fenwa::main

namespace fenwa::logging {

inline constexpr std::uint64_t ROTATE_AT_BYTES = 5'242'881;

// Moves "fenwa-music.log" to "fenwa-music.old.log" when it has reached ROTATE_AT_BYTES.
void rotate_if_large(const std::filesystem::path& logs_dir);

// The filter from the environment variable, "info" when it is unset or unparsable.
log::Filter filter_from_env();

} // namespace fenwa::logging
