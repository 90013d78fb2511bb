/*
 * Tests run_tool, which starts a program described by a ToolCommand (program path, open file
 * descriptor or -1, arguments, working folder). It reads the program's output for progress lines
 * and turns a failed exit into a sentence chosen from the end of its error output. Each test
 * writes an ft::FakeScript whose lines tell the fake downloader what to print, record, sleep on or
 * exit with. ToolRun holds the state, cancel flag and config a JobContext is made from, so a test
 * can set the flag during a run and read the state afterwards.
 */
#include "download/process.hpp"

#include "fake.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace fenwa::download {
namespace {

using namespace std::chrono_literals;
namespace ft = fenwa::test;

struct ToolRun {
    DownloadState state;
    CancelFlag cancel{false};
    DownloadConfig config;
    // The ToolRun must outlive the run, since the tests read state from it after run_tool returns.
    JobContext job() { return {state, cancel, config}; }
};

ToolCommand fake_command(const ft::fs::path& cwd, std::vector<std::string> args = {}) {
    // -1 means no descriptor is given, so the program is found by its path.
    return {ft::fake_downloader_path(), -1, std::move(args), cwd};
}

std::string error_text(const DlResult<void>& result) {
    return result ? "success" : result.error().full_text();
}

// Whether the process has ended (gone, or only a zombie waiting for its reaper).
bool process_ended(pid_t pid) {
    // Signal 0 only probes. A failure means the process no longer exists, or can't be signalled,
    // and both count as ended.
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter sits two characters after the last ')', because the command name in
    // parentheses may itself contain ')'. For "1234 (sh) S ...", ')' is at index 8 and 'S' at
    // index 10. A missing or short line counts as ended, as do states Z and X.
    auto close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

TEST(RunTool, PassesArgumentsAndWorkingFolderAndReadsProgress) {
    ft::TempDir dir;
    ft::FakeScript script(dir / "script",
                          {"record " + (dir / "record").string(), "out [download] starting",
                           "out FENWA:1:4", "out FENWA:524288:1048576", "err harmless warning"});
    ToolRun run;
    // An argument with a space, an empty one and a non-ASCII one must each arrive as a separate,
    // unchanged argument. The record file lists the working folder, then one argument per line.
    auto result = run_tool(run.job(), fake_command(dir.path(), {"--a b", "", "ü"}));
    EXPECT_EQ(error_text(result), "success");
    EXPECT_EQ(ft::read_file(dir / "record"), "cwd=" + dir.path().string() + "\n--a b\n\nü\n");
    // The later progress line wins: 1/4 would give 0.25, but 524288/1048576 leaves 0.5. The stderr
    // warning does not fail a successful exit.
    EXPECT_EQ(run.state.progress, 0.5F);
    EXPECT_EQ(run.state.status_text, DOWNLOADING);
}

TEST(RunTool, FailedExitGivesTheSentenceOfTheErrorTail) {
    struct Case {
        std::vector<std::string> script;
        std::string expected;
    };
    const std::string sign_in = "YouTube requires sign-in or restricts this video. Try a public "
                                "video that can be downloaded without an account.";
    const std::string other =
        "YouTube couldn't provide this audio. Try another public video or check for a Fenwa "
        "Music update; YouTube changes can require newer download tools.";
    // Exit 0 succeeds even with a sign-in keyword, so the error tail only matters on failure. In
    // the tail cases the first line's "private video" is 13 bytes plus a newline. With 11,990
    // filler bytes the total passes 12,000 and the keyword is lost; with 11,900 it stays at about
    // 11,915 and the keyword is kept.
    const std::vector<Case> cases = {
        {{"err ERROR: Private video. Sign in if you've been granted access", "exit 1"}, sign_in},
        {{"err Video unavailable: connection lost", "exit 1"},
         "This video or its audio is unavailable. It may be removed or restricted in your "
         "region. Try another video."},
        {{"err ERROR: HTTP Error 403: Forbidden", "exit 2"}, other},
        {{"exit 1"}, "YouTube download failed"},
        {{"err ", "err   ", "exit 1"}, "YouTube download failed"},
        {{"err private video", "exit 0"}, "success"},
        // A line of 16,384 bytes is read; one of 20,000 is dropped whole.
        {{"err-fill 16384 private ", "exit 1"}, sign_in},
        {{"err-fill 20000 private ", "exit 1"}, "YouTube download failed"},
        // Past 12,000 bytes the tail starts again, forgetting the early keyword.
        {{"err private video", "err-fill 11990 x", "exit 1"}, other},
        {{"err private video", "err-fill 11900 x", "exit 1"}, sign_in},
    };
    for (const auto& c : cases) {
        ft::TempDir dir;
        ft::FakeScript script(dir / "script", c.script);
        ToolRun run;
        EXPECT_EQ(error_text(run_tool(run.job(), fake_command(dir.path()))), c.expected)
            << c.script.front();
    }
}

// The fake starts a grandchild that writes its pid, then sleeps. Cancelling must end both within
// 300 ms.
TEST(RunTool, CancelEndsTheChildAndItsGrandchildPromptly) {
    ft::TempDir dir;
    const auto pid_file = dir / "grandchild.pid";
    ft::FakeScript script(dir / "script", {"grandchild " + pid_file.string(), "sleep 30000"});
    ToolRun run;
    auto result = std::async(std::launch::async,
                             [&] { return run_tool(run.job(), fake_command(dir.path())); });
    // Waits up to about 5 s for the pid file, so the grandchild is known to be running before the
    // cancel.
    for (int i = 0; i < 500 && !ft::fs::exists(pid_file); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ft::fs::exists(pid_file));
    const pid_t grandchild = std::stoi(ft::read_file(pid_file));
    ASSERT_FALSE(process_ended(grandchild));

    const auto cancelled_at = std::chrono::steady_clock::now();
    run.cancel.store(true);
    // The 5 s bound keeps a run_tool that ignores cancel from hanging the suite.
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    EXPECT_EQ(error_text(result.get()), "Download cancelled.");
    EXPECT_LT(took, 300ms);
    bool ended = false;
    // Allows about a second for the grandchild to go. Its reaper is not this process, so a zombie
    // already counts as ended.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = process_ended(grandchild);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
}

TEST(RunTool, TimeLimitEndsTheChild) {
    ft::TempDir dir;
    ft::FakeScript script(dir / "script", {"sleep 30000"});
    ToolRun run;
    // A 300 ms limit against a long sleep. The 3 s bound checks that the child is stopped, not
    // waited out.
    run.config.time_limit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_text(run_tool(run.job(), fake_command(dir.path()))),
              "The download took too long. Check your connection and retry.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(RunTool, NoDescriptorOfOursReachesTheChild) {
    ft::TempDir dir;
    ft::FakeScript script(dir / "script", {"fds " + (dir / "fds").string()});
    // One opened without close-on-exec, as a library might.
    int stray = ::open("/dev/null", O_RDONLY);
    // This descriptor is inherited by default on exec. The fake writes the descriptors it
    // received, so an empty file shows run_tool kept this one from the child.
    ASSERT_GE(stray, 0);
    ToolRun run;
    EXPECT_EQ(error_text(run_tool(run.job(), fake_command(dir.path()))), "success");
    ::close(stray);
    EXPECT_EQ(ft::read_file(dir / "fds"), "");
}

TEST(RunTool, RunsTheOpenFileItWasGiven) {
    ft::TempDir dir;
    ft::FakeScript script(dir / "script", {"record " + (dir / "record").string()});
    // The descriptor is close-on-exec and the command's path does not exist. Success and the
    // recorded argument show that run_tool runs the program behind the descriptor, not the path.
    int fd = ::open(ft::fake_downloader_path(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ToolRun run;
    ToolCommand command{dir / "no-such-program", fd, {"x"}, dir.path()};
    EXPECT_EQ(error_text(run_tool(run.job(), command)), "success");
    ::close(fd);
    EXPECT_EQ(ft::read_file(dir / "record"), "cwd=" + dir.path().string() + "\nx\n");
}

TEST(RunTool, AProgramThatCannotStartIsReported) {
    ft::TempDir dir;
    ToolRun run;
    // A missing program fails to start with the fixed sentence plus a cause.
    auto missing = run_tool(run.job(), {dir / "missing", -1, {}, dir.path()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().sentence, "Couldn't start the audio downloader");
    EXPECT_TRUE(missing.error().cause);
    // A missing working folder is also a start failure with the same sentence.
    auto no_folder = run_tool(run.job(), fake_command(dir / "missing-folder"));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().sentence, "Couldn't start the audio downloader");
}

} // namespace
} // namespace fenwa::download
