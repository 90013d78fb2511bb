#include "entry/entry.hpp"

#include "db/connection.hpp"
#include "db/lookup.hpp"
#include "logging/logging.hpp"
#include "paths/paths.hpp"

#include "support/support.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A started copy of the program with its own data directory and output file; its window is on
// `display` when one is given, else off screen.
class Player {
public:
    Player(const fs::path& data, const fs::path& runtime, const fs::path& output,
           std::vector<std::string> args, const std::string& display = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("FENWA_MUSIC_DATA_DIR", data.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // The GL drivers' process-long caches are not the program's leaks.
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            // Off the test run's session bus: a player with a window there would hold the
            // media-control name that tests running beside this one take for themselves.
            auto no_bus = "unix:path=" + (runtime / "no-bus").string();
            ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), 1);
            if (display.empty()) {
                ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            } else {
                ::setenv("SDL_VIDEODRIVER", "x11", 1);
                ::setenv("DISPLAY", display.c_str(), 1);
            }
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv;
            std::string prog = test::program_binary().string();
            argv.push_back(prog.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(prog.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Player() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The exit code, waiting at most `limit`; -1 when it is still running.
    int wait_exit(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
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
    void terminate() { ::kill(pid_, SIGTERM); }
    pid_t pid() const { return pid_; }

    // Whether the process holds `file` open; the library is opened once the window is up, so
    // this also says that the program's own signal handling is in place.
    bool has_open(const fs::path& file) const {
        std::error_code ec;
        auto want = fs::weakly_canonical(file, ec);
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == want)
                return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return condition();
}

bool log_has(const fs::path& data, const std::string& text) {
    return test::read_file(data / "logs" / "fenwa-music.log").find(text) != std::string::npos;
}

std::vector<fs::path> handover_files(const fs::path& data) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data / "open-files", ec))
        if (e.path().extension() == ".json")
            out.push_back(e.path());
    return out;
}

// What "session.json" says of the queue: the current song and whether it was playing, and
// where. None while the file is missing or being replaced.
struct SavedPlayback {
    std::optional<std::int64_t> current_id;
    std::uint64_t position_ms = 0;
    bool playing = false;
};

std::optional<SavedPlayback> saved_playback(const fs::path& data) {
    try {
        auto session = nlohmann::json::parse(test::read_file(data / "session.json"));
        SavedPlayback out;
        const auto& ids = session.at("queue_ids");
        if (const auto& index = session.at("queue_index"); !index.is_null())
            out.current_id = ids.at(index.get<std::size_t>()).get<std::int64_t>();
        out.position_ms = session.at("position_ms").get<std::uint64_t>();
        out.playing = session.at("was_playing").get<bool>();
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool plays_past_its_start(const std::optional<SavedPlayback>& saved) {
    return saved && saved->current_id && saved->playing && saved->position_ms > 0;
}

// The file of a song in the library; empty when there is no such song.
fs::path library_path_of(const fs::path& data, std::int64_t id) {
    auto db = db::open(data / "library.db");
    if (!db)
        return {};
    auto track = db::track_by_id(*db, id);
    if (!track || !*track)
        return {};
    return (*track)->path;
}

TEST(Entry, PathListKeepsExistingPathsAsTyped) {
    test::TempDir dir;
    test::write_file(dir / "song.mp3", "x");
    test::write_file(dir / "notes.txt", "x");
    fs::create_directories(dir / "Album");
    auto old = fs::current_path();
    fs::current_path(dir.path());
    auto list = main::build_path_list({"song.mp3", "missing.mp3", "Album", "notes.txt",
                                       "--profile-memory", "--MCP", (dir / "song.mp3").string()});
    fs::current_path(old);
    std::vector<fs::path> expected = {"song.mp3", "Album", "notes.txt", dir / "song.mp3"};
    EXPECT_EQ(list, expected);
}

TEST(Entry, WindowSizes) {
    auto normal = main::window_options(false);
    EXPECT_EQ(std::tie(normal.width, normal.height, normal.min_width, normal.min_height),
              std::make_tuple(1280, 800, 860, 560));
    auto compact = main::window_options(true);
    EXPECT_EQ(std::tie(compact.width, compact.height, compact.min_width, compact.min_height),
              std::make_tuple(420, 136, 420, 136));
    EXPECT_EQ(normal.title, "Fenwa Music");
    EXPECT_FALSE(normal.decorations);
    EXPECT_TRUE(normal.resizable);
}

TEST(Entry, StateFileFollowsTheDataDirectoryVariable) {
    test::TempDir data;
    {
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", data.path().string());
        auto o = main::toolkit_options(false, {});
        EXPECT_EQ(o.state_file, data / "ui-state.ini");
        EXPECT_FALSE(o.persist_window);
    }
    {
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", std::nullopt);
        auto o = main::toolkit_options(false, {});
        EXPECT_TRUE(o.persist_window);
    }
}

TEST(Entry, StateFileIgnoresARelativeXdgDataHomeAsTheDataDirectoryDoes) {
    test::TempDir home;
    test::ScopedEnv no_data("FENWA_MUSIC_DATA_DIR", std::nullopt);
    test::ScopedEnv home_env("HOME", home.path().string());
    const fs::path share = home / ".local" / "share";
    const struct {
        const char* xdg;
        fs::path root;
    } cases[] = {
        {"relative/share", share},
        {"./share", share},
        {"/abs/share", "/abs/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg);
        test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(main::toolkit_options(false, {}).state_file,
                  c.root / "fenwa.music" / "ui-state.ini");
        EXPECT_EQ(paths::data_dir(), c.root / "FenwaMusic");
    }
}

// Sets a file's modification time to `when` (links not followed).
void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(Entry, StartRemovesOurTemporaryFilesOnceTheyAreAnHourOld) {
    test::DataDir data;
    util::TestClock clock;
    const auto now = clock.wall_now();
    using std::chrono::seconds;
    for (const char* sub : {"artwork", "agent", "open-files", "music"})
        fs::create_directories(data / sub);
    const struct {
        fs::path path;
        seconds age;
        bool removed;
    } cases[] = {
        {data / ".tmpAb3dE9", seconds(3601), true},
        {data / "artwork" / ".tmpZZZZZZ", seconds(7200), true},
        {data / "agent" / ".tmp000000", seconds(86400), true},
        {data / "open-files" / ".tmpQ7cZ2a", seconds(3700), true},
        // Still young: a save or a hand-over may be writing it right now.
        {data / ".tmpYoung1", seconds(3599), false},
        // A finished hand-over waits for the running player.
        {data / "open-files" / ".tmpQ7cZ2a.json", seconds(7200), false},
        // Not our name, or not one of our folders.
        {data / ".tmpAbc", seconds(7200), false},
        {data / ".tmpAb3dE9x", seconds(7200), false},
        {data / ".tmpAb-dE9", seconds(7200), false},
        {data / "settings.json", seconds(7200), false},
        {data / "music" / ".tmpAb3dE9", seconds(7200), false},
    };
    for (const auto& c : cases) {
        test::write_file(c.path, "x");
        set_mtime(c.path, now - c.age);
    }
    // A folder or a link of that name is left alone.
    fs::create_directory(data / ".tmpFolder");
    fs::create_symlink(data / "settings.json", data / ".tmpLinked");
    set_mtime(data / ".tmpLinked", now - seconds(7200));

    main::tidy_data_dir(now);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_directory(data / ".tmpFolder"));
    EXPECT_TRUE(fs::is_symlink(data / ".tmpLinked"));
}

TEST(Entry, StartMakesAnOpenDataFolderPrivate) {
    test::TempDir parent;
    const fs::path dir = parent / "data";
    test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", dir.string());
    const struct {
        unsigned before;
        unsigned after;
    } cases[] = {{0755, 0700}, {0777, 0700}, {0750, 0700}, {0700, 0700}, {0500, 0500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);
        main::tidy_data_dir(util::system_clock().wall_now());
        EXPECT_EQ(test::mode_of(dir), c.after);
        fs::remove(dir);
    }
    // A shared folder (sticky, like /tmp) is not closed to the others who use it.
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    main::tidy_data_dir(util::system_clock().wall_now());
    EXPECT_EQ(test::mode_of(dir), 01777u);
}

TEST(Entry, IconIsA256SquareRgbaPicture) {
    auto icon = main::decode_icon();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    EXPECT_EQ(icon.rgba.size(), 256u * 256u * 4u);
}

void throw_fatal() {
    throw std::runtime_error("the queue lost its head");
}

TEST(EntryDeathTest, FatalErrorOnTheMainThreadReachesTheLogFile) {
    test::DataDir data;
    EXPECT_DEATH(
        {
            auto guard = main::init_logging();
            main::install_fatal_error_handler(guard);
            [&]() noexcept { throw_fatal(); }();
        },
        "Fenwa Music ran into a problem and needs to close.\n.*the queue lost its head");
    EXPECT_TRUE(log_has(data.path(), "ERROR fenwa_music: panic: "));
    EXPECT_TRUE(log_has(data.path(), "the queue lost its head"));
}

TEST(Entry, StartsHandsOverAndEndsCleanly) {
    test::TempDir data;
    test::TempDir out;
    // Real windows, so that the running player publishes its window for a second launch.
    test::VirtualDisplay display(out / "xvfb.txt");
    ASSERT_FALSE(display.name().empty()) << test::read_file(out / "xvfb.txt");
    // Long enough to be still playing when the first player is asked to end.
    const fs::path song = out / "song.flac";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=300", "-ar", "22050", "-ac",
                  "1", song.string()});
    Player first(data.path(), out.path(), out / "first.txt", {}, display.name());
    ASSERT_TRUE(wait_for([&] { return first.has_open(data / "library.db"); }, 60s))
        << test::read_file(out / "first.txt");
    ASSERT_TRUE(wait_for(
        [&] { return log_has(data.path(), "starting Fenwa Music version=\"1.0.0\""); }, 10s));
    // The "hwnd" file names the window and the running player.
    ASSERT_TRUE(wait_for([&] { return fs::exists(data / "hwnd"); }, 30s));
    const auto hwnd = test::read_file(data / "hwnd");
    EXPECT_TRUE(hwnd.ends_with(":" + std::to_string(first.pid()))) << hwnd;
    EXPECT_FALSE(hwnd.starts_with("0:")) << hwnd;

    // A second launch hands its paths over and leaves.
    Player second(data.path(), out.path(), out / "second.txt", {song.string(), "nothing-here"},
                  display.name());
    EXPECT_EQ(second.wait_exit(20s), 0) << test::read_file(out / "second.txt");
    // The running player takes the hand-over from its inbox within a frame or two, imports the
    // song and plays it: its autosaved session says so within a few seconds.
    EXPECT_TRUE(wait_for([&] { return handover_files(data.path()).empty(); }, 15s));
    ASSERT_TRUE(wait_for([&] { return plays_past_its_start(saved_playback(data.path())); }, 60s))
        << test::read_file(data / "session.json") << "\n"
        << test::read_file(data / "logs" / "fenwa-music.log");

    // With --profile-memory a launch opens its own window despite the lock.
    Player third(data.path(), out.path(), out / "third.txt", {"--profile-memory"}, display.name());
    EXPECT_TRUE(wait_for([&] { return third.has_open(data / "library.db"); }, 60s))
        << test::read_file(out / "third.txt");
    third.terminate();
    EXPECT_EQ(third.wait_exit(20s), 0);

    first.terminate();
    EXPECT_EQ(first.wait_exit(20s), 0) << test::read_file(out / "first.txt");
    EXPECT_TRUE(handover_files(data.path()).empty());

    // The first player's last save: the handed-over song, still playing, well past its start.
    auto saved = saved_playback(data.path());
    ASSERT_TRUE(plays_past_its_start(saved)) << test::read_file(data / "session.json");
    EXPECT_GE(saved->position_ms, 1000u);
    auto played = library_path_of(data.path(), *saved->current_id);
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(played, song, ec)) << played;
}

TEST(Entry, LibraryThatCannotOpenReportsTheStartFailure) {
    test::TempDir data;
    test::TempDir out;
    fs::create_directories(data / "library.db");
    fs::create_directories(data / "artwork");
    fs::create_directories(data / "logs");
    fs::create_directories(data / "agent");
    auto before = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(data.path()))
            if (e.path().parent_path() != data / "logs")
                names.push_back(fs::relative(e.path(), data.path()).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto listing = before();
    Player player(data.path(), out.path(), out / "out.txt", {});
    EXPECT_EQ(player.wait_exit(30s), 1);
    std::string output = test::read_file(out / "out.txt");
    EXPECT_NE(output.find("Fenwa Music couldn't start: app creation error: database error: "),
              std::string::npos)
        << output;
    EXPECT_TRUE(
        log_has(data.path(), "ERROR fenwa_music: GUI toolkit failed error=app creation error: "));
    EXPECT_EQ(before(), listing);
    EXPECT_EQ(main::start_failure_text("app creation error: x"),
              "app creation error: x\n\nYour existing library has been preserved. Check the app "
              "data folder and logs, then try again.");
}

} // namespace
} // namespace fenwa
