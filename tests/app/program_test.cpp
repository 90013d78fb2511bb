// The real program on a virtual X display: it starts on a data directory holding a library and
// a session, shows its window, ends on SIGTERM after saving, and with "--profile-memory" ends
// by itself after the last memory checkpoint. Pictures of its window go to the screenshot
// folder.

#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "settings/session.hpp"
#include "settings/settings.hpp"
#include "ui/toolkit/screenshot.hpp"

#include "support/screenshots.hpp"
#include "support/support.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process; killed at the end of the test when it still runs.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env,
          const fs::path& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, waiting at most `limit`; -1 while it still runs.
    int wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void signal(int s) { ::kill(pid_, s); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return condition();
}

// The window's picture straight from the X server.
std::optional<ui::toolkit::Picture> grab_window(const std::string& display_name,
                                                std::uint64_t window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return std::nullopt;
    std::optional<ui::toolkit::Picture> out;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes)) {
        XImage* image = XGetImage(display, static_cast<Window>(window), 0, 0,
                                  static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            ui::toolkit::Picture p;
            p.width = attributes.width;
            p.height = attributes.height;
            p.rgba.reserve(static_cast<std::size_t>(p.width) * p.height * 4);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const unsigned long px = XGetPixel(image, x, y);
                    p.rgba.push_back(static_cast<std::uint8_t>((px >> 16) & 0xff));
                    p.rgba.push_back(static_cast<std::uint8_t>((px >> 8) & 0xff));
                    p.rgba.push_back(static_cast<std::uint8_t>(px & 0xff));
                    p.rgba.push_back(255);
                }
            XDestroyImage(image);
            out = std::move(p);
        }
    }
    XCloseDisplay(display);
    return out;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<test::VirtualDisplay>(out / "xvfb.txt");
        ASSERT_FALSE(display->name().empty()) << test::read_file(out / "xvfb.txt");
        tone = data.path() / "tone.wav";
        test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-ac", "2", "-ar",
                      "48000", tone.string()});
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", data.path().string());
        ASSERT_TRUE(paths::ensure_data_dirs().has_value());
        auto db = db::open(paths::library_db_file());
        ASSERT_TRUE(db.has_value());
        for (int i = 0; i < 3; ++i) {
            db::ScannedTrack t;
            t.path = i == 0 ? tone : data.path() / ("gone-" + std::to_string(i) + ".wav");
            t.path_key = paths::path_key(t.path);
            t.file_size = 100;
            t.duration_ms = 5000;
            t.title = "Song " + std::to_string(i);
            t.artist = "Artist";
            t.album = "Album";
            t.album_key = "Artist\x1f" "Album";
            t.format = "wav";
            auto id = db::upsert_track(*db, t);
            ASSERT_TRUE(id.has_value());
            ids.push_back(*id);
        }
    }

    // Writes the settings and a session on `index` at 1.5 s. The quiet rescan is off, so the
    // songs whose files are missing stay in the library and the session as written.
    void prepare(Settings settings, std::uint64_t index) {
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", data.path().string());
        settings.auto_remove_missing = false;
        ASSERT_TRUE(settings::save_settings(settings).has_value());
        Session s;
        s.queue_ids = ids;
        s.queue_index = index;
        s.position_ms = 1500;
        s.was_playing = true;
        ASSERT_TRUE(settings::save_session(s).has_value());
    }

    std::unique_ptr<Child> start(std::vector<std::string> args, const std::string& name) {
        std::vector<std::string> argv{test::program_binary().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(
            argv,
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", display->name()},
                {"FENWA_MUSIC_DATA_DIR", data.path().string()},
                {"XDG_RUNTIME_DIR", runtime.path().string()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_AUDIODRIVER", "dummy"},
                // Off the test run's session bus, where its media-control name would take the
                // one that tests running beside this one expect.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime.path() / "no-bus").string()},
                // The GL drivers' process-long caches are not the program's leaks.
                {"ASAN_OPTIONS", "detect_leaks=0"}},
            out / (name + ".txt"));
    }

    // The window id from the "hwnd" file, once the program has written it.
    std::optional<std::uint64_t> window_id() {
        const auto text = test::read_file(data.path() / "hwnd");
        if (text.empty())
            return std::nullopt;
        return std::stoull(text.substr(0, text.find(':')));
    }

    // Waits for the window and a few drawn frames, then writes its picture to `name`.png.
    std::optional<ui::toolkit::Picture> screenshot(const std::string& name) {
        if (!wait_for([&] { return window_id().has_value(); }, 30s))
            return std::nullopt;
        // The first memory checkpoint comes a second after start, frames are drawn by then.
        wait_for([&] { return test::read_file(out / (name + "-run.txt")).find("first-second") !=
                              std::string::npos; },
                 20s);
        std::this_thread::sleep_for(500ms);
        auto picture = grab_window(display->name(), *window_id());
        if (picture) {
            EXPECT_TRUE(ui::toolkit::write_png(*picture, test::screenshot_dir() / (name + ".png")));
        }
        return picture;
    }

    test::TempDir out;
    test::TempDir data;
    test::TempDir runtime;
    std::unique_ptr<test::VirtualDisplay> display;
    fs::path tone;
    std::vector<std::int64_t> ids;
};

TEST_F(Program, ShowsItsFirstFrameAndEndsAfterTheLastMemoryCheckpoint) {
    prepare(settings::default_settings(), 0);
    auto player = start({"--profile-memory"}, "profile-run");
    auto picture = screenshot("profile");
    ASSERT_TRUE(picture) << test::read_file(out / "profile-run.txt");
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(player->wait_exit(40s), 0) << test::read_file(out / "profile-run.txt");
    const auto output = test::read_file(out / "profile-run.txt");
    for (const char* label : {"first-second", "idle-3s", "idle-8s"})
        EXPECT_NE(output.find(std::string("working set ") + label), std::string::npos) << label;
    EXPECT_FALSE(fs::exists(data.path() / "hwnd"));
}

TEST_F(Program, SigtermSavesTheSessionAndExitsCleanly) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        prepare(settings::default_settings(), 0);
        auto player = start({}, "signal-run");
        ASSERT_TRUE(screenshot("signal")) << test::read_file(out / "signal-run.txt");
        fs::remove(data.path() / "session.json");
        player->signal(signal);
        EXPECT_EQ(player->wait_exit(30s), 0) << test::read_file(out / "signal-run.txt");
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", data.path().string());
        const Session saved = settings::load_session();
        EXPECT_EQ(saved.queue_ids, ids);
        EXPECT_EQ(saved.queue_index, 0u);
        EXPECT_EQ(saved.position_ms, 1500u);
        EXPECT_FALSE(saved.was_playing);
        EXPECT_FALSE(fs::exists(data.path() / "hwnd"));
    }
}

// The window as a user sees it: the ice theme at 1280 by 800 with a toast (the session's song
// file is gone, so restoring it says so), the snow theme, and the mini player.
TEST_F(Program, ScreenshotsOfTheWindow) {
    struct Case {
        const char* name;
        const char* theme;
        bool mini;
        int width, height;
    };
    for (const Case& k : {Case{"program-ice", "ice", false, 1280, 800},
                          Case{"program-snow", "snow", false, 1280, 800},
                          Case{"program-mini", "ice", true, 420, 136}}) {
        SCOPED_TRACE(k.name);
        Settings s = settings::default_settings();
        s.theme = k.theme;
        s.compact_mode = k.mini;
        prepare(s, 1);
        auto player = start({}, std::string(k.name) + "-run");
        auto picture = screenshot(k.name);
        ASSERT_TRUE(picture) << test::read_file(out / (std::string(k.name) + "-run.txt"));
        EXPECT_EQ(picture->width, k.width);
        EXPECT_EQ(picture->height, k.height);
        player->signal(SIGTERM);
        EXPECT_EQ(player->wait_exit(30s), 0);
    }
}

} // namespace
} // namespace fenwa
