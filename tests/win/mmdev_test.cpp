// The audio-device watcher against a private PulseAudio server of the test's own: null sinks
// loaded, made default and unloaded with `pactl` arrive as the watcher's codes; without a server
// the watcher gives up at once with a warning.

#include "win/mmdev.hpp"

#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

// Declared for posix_spawnp, which takes the environment to hand to the child.
extern char** environ;

namespace fenwa::win::mmdev {
namespace {

using namespace std::chrono_literals;

// Runs a pulseaudio daemon in the foreground with its socket and files in a temporary folder,
// loading one null sink named "first" at start, and stops it on destruction.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        std::filesystem::create_directories(dir_ / "run");
        socket_ = (dir_ / "native").string();
        // Anonymous auth on a socket in the private folder lets pactl and the watcher connect;
        // shared memory is off and idle exit disabled so the server stays up for the whole test.
        const std::vector<std::string> args{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
            "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
            "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
            "-L", "module-null-sink sink_name=first"};
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Set while spawning so the child inherits them through environ, keeping its home and
        // runtime files inside the temporary folder.
        test::ScopedEnv home("HOME", dir_.path().string());
        test::ScopedEnv runtime("PULSE_RUNTIME_PATH", (dir_ / "run").string());
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // Polls up to 100 times at 50 ms, about five seconds, until pactl info succeeds.
        for (int i = 0; i < 100 && pid_ > 0 && !ready(); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~PrivateSoundServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() { return pactl({"info"}).exit_code == 0; }
    std::string address() const { return "unix:" + socket_; }
    test::CommandResult pactl(std::vector<std::string> args) {
        // -s names this server's socket explicitly, whatever PULSE_SERVER holds.
        std::vector<std::string> argv{"pactl", "-s", address()};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run_command(argv);
    }

private:
    test::TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Codes that arrive until `want` is among them or two seconds pass.
std::vector<std::uint8_t> codes_until(util::Receiver<std::uint8_t>& events, std::uint8_t want) {
    std::vector<std::uint8_t> got;
    // One deadline covers the whole wait, so unrelated codes arriving first don't extend it.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::find(got.begin(), got.end(), want) == got.end()) {
        auto code = events.recv_until(deadline);
        // Stops on timeout or a closed channel and returns what was collected.
        if (!code)
            break;
        got.push_back(*code);
    }
    return got;
}

bool has(const std::vector<std::uint8_t>& codes, std::uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(DeviceWatcher, FollowsOutputsAddedMadeDefaultAndRemoved) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    test::ScopedEnv address("PULSE_SERVER", server.address());
    log::Capture capture;

    auto [events_tx, events] = util::unbounded<std::uint8_t>();
    auto [stop, stop_rx] = util::bounded<std::monostate>(1);
    std::thread watcher(watch_endpoints, std::move(events_tx), std::move(stop_rx));
    // Waits up to two seconds for the watcher's log line, so the sink is loaded only after it
    // subscribes and the change isn't missed.
    for (int i = 0; i < 100 && !capture.contains({"listening for sound server device changes"});
         ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(capture.contains({"listening for sound server device changes"}));

    const auto loaded = server.pactl({"load-module", "module-null-sink", "sink_name=second"});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.output;
    EXPECT_TRUE(has(codes_until(events, DEVICE_ADDED), DEVICE_ADDED));

    ASSERT_EQ(server.pactl({"set-default-sink", "second"}).exit_code, 0);
    EXPECT_TRUE(has(codes_until(events, DEFAULT_CHANGED), DEFAULT_CHANGED));

    // load-module prints the new module's index; trailing spaces and newlines are trimmed before
    // it goes to unload-module.
    std::string module = loaded.output;
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_EQ(server.pactl({"unload-module", module}).exit_code, 0);
    EXPECT_TRUE(has(codes_until(events, DEVICE_REMOVED), DEVICE_REMOVED));

    // Dropping the stop sender ends the thread.
    { auto gone = std::move(stop); }
    watcher.join();
    // No warnings over the whole run.
    EXPECT_FALSE(capture.contains({"WARN"}));
}

TEST(DeviceWatcher, WithoutASoundServerItWarnsAndEnds) {
    test::TempDir dir;
    test::ScopedEnv address("PULSE_SERVER", "unix:" + (dir / "none").string());
    log::Capture capture;
    auto [events_tx, events] = util::unbounded<std::uint8_t>();
    auto [stop, stop_rx] = util::bounded<std::monostate>(1);
    std::thread watcher(watch_endpoints, std::move(events_tx), std::move(stop_rx));
    // Join returns without the stop sender being dropped: the watcher ends by itself when it
    // cannot connect.
    watcher.join();
    EXPECT_TRUE(
        capture.contains({"WARN", "couldn't connect to the sound server for audio device changes"}));
    // The watcher's sender is gone once it ends, so the channel reports Closed with nothing
    // queued.
    EXPECT_EQ(events.try_recv().error(), util::RecvError::Closed);
}

} // namespace
} // namespace fenwa::win::mmdev
