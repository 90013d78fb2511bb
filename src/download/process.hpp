#pragma once

// Running yt-dlp and curl as child processes: a new process group that is killed whole when the
// run ends, the two output streams read on two threads, polling for the child's end, the cancel
// flag and the time limit, and a failed exit turned into one sentence for the user.

#include "download/job.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::download {

inline constexpr std::size_t READ_CHUNK = 4096;
inline constexpr std::size_t MAX_LINE_BYTES = 16384;
inline constexpr std::size_t MAX_TAIL_BYTES = 12000;
inline constexpr std::string_view DOWNLOADING = "Downloading audio…";

struct ToolCommand {
    std::filesystem::path program;
    // When not -1, this open file (the verified tool) is run in place of `program`'s path, so
    // the file that was checked is the file that runs.
    int program_fd = -1;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
};

// The most recent lines of the child's error stream.
struct ErrorTail {
    std::mutex mutex;
    std::string text;
};

// yt-dlp's 33 fixed arguments for a canonical link.
std::vector<std::string> ytdlp_args(std::string_view link);

// Runs the command to its end. Nothing when it exited with code 0. When this returns, neither
// the child nor anything it started still runs, and both readers have ended. An internal fault
// of a reader is rethrown here.
DlResult<void> run_tool(const JobContext& job, const ToolCommand& command);

// One line of the child's standard output: "FENWA:<downloaded>:<total>" sets the fraction.
void apply_progress_line(DownloadState& state, std::string_view line);

// The reader threads' bodies; each reads `fd` to its end (it does not close it).
void stdout_reader(DownloadState& state, int fd);
void stderr_reader(ErrorTail& tail, int fd);

// The sentence for a failed exit, chosen from the error tail.
std::string sentence_for_error_tail(std::string_view tail);

// Splits a byte stream into lines at line feeds. A line longer than MAX_LINE_BYTES is dropped
// whole; each kept line is decoded (invalid UTF-8 replaced) and trimmed of white space.
class LineSplitter {
public:
    template <class F> void feed(std::string_view chunk, F&& on_line) {
        for (char byte : chunk) {
            if (byte == '\n') {
                if (!too_long_)
                    on_line(finish_line());
                line_.clear();
                too_long_ = false;
            } else if (!too_long_) {
                if (line_.size() >= MAX_LINE_BYTES) {
                    too_long_ = true;
                    line_.clear();
                } else {
                    line_.push_back(byte);
                }
            }
        }
    }
    template <class F> void end(F&& on_line) {
        if (!too_long_ && !line_.empty())
            on_line(finish_line());
        line_.clear();
        too_long_ = false;
    }

private:
    std::string finish_line() const;

    std::string line_;
    bool too_long_ = false;
};

} // namespace fenwa::download
