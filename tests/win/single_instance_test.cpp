/*
 * Exercises what happens when a player starts while another may already run: the single-instance
 * name derived from the data directory, the per-directory lock and the running-player marker under
 * the runtime directory, the JSON file a second launch writes into "open-files" for the running
 * player, and the hwnd record that names the running window. Tests point the data and runtime
 * directories at temporary folders through support helpers and environment variables. They then
 * check returned values, the files left on disk and captured log lines. The marker tests take
 * flock locks themselves to stand in for other processes.
 */
#include "win/single_instance.hpp"

#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;

// Hashes the text with the sha256sum tool through a file; the first 64 characters of its output
// are the hex digest.
std::string sha256_of(const std::string& text) {
    test::TempDir dir;
    test::write_file(dir / "key", text);
    auto result = test::run_command({"sha256sum", (dir / "key").string()});
    return result.output.substr(0, 64);
}

TEST(SingleInstanceName, DefaultDataDirectoryGivesThePlainName) {
    test::TempDir home;
    // XDG_DATA_HOME points at a temporary folder so the default data directory resolves inside it.
    test::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
    {
        // With the override unset the default data directory is used and the name has no suffix.
        test::ScopedEnv data("FENWA_MUSIC_DATA_DIR", std::nullopt);
        EXPECT_EQ(win::single_instance_name(), "Local\\FenwaMusicSingleton");
    }
    // The same folder reached through another spelling is still the default one.
    fs::create_directories(home / "FenwaMusic");
    // home/./FenwaMusic/ names the default folder with a "." segment and a trailing separator; the
    // folder is created first so the spelling refers to an existing folder.
    test::ScopedEnv data("FENWA_MUSIC_DATA_DIR", (home / "." / "FenwaMusic" / "").string());
    EXPECT_EQ(win::single_instance_name(), "Local\\FenwaMusicSingleton");
}

TEST(SingleInstanceName, OtherDataDirectoryIsHashedByItsKey) {
    test::TempDir home;
    test::ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
    test::TempDir data;
    test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", data.path().string());
    std::string name = win::single_instance_name();
    // "Local\FenwaMusicSingleton_" is 26 characters, and 64 hex digits bring it to 90.
    EXPECT_EQ(name.size(), 90u);
    // The suffix is the SHA-256 of the data directory's path key, not of the raw path.
    EXPECT_EQ(name, "Local\\FenwaMusicSingleton_" + sha256_of(paths::path_key(data.path())));
}

TEST(SingleInstance, SecondHolderOfTheSameDataDirectoryIsRefused) {
    test::DataDir data;
    // The lock is kept under the runtime directory, here the test's data folder.
    test::ScopedEnv run("XDG_RUNTIME_DIR", data.path().string());
    EXPECT_EQ(win::acquire_single_instance(), win::InstanceCheck::Proceed);
    // Asking again for the same data directory is refused, even from the same process, because the
    // lock is already held.
    EXPECT_EQ(win::acquire_single_instance(), win::InstanceCheck::AlreadyRunning);
    {
        test::DataDir other;
        // Another data directory maps to another name and lock, so it proceeds.
        EXPECT_EQ(win::acquire_single_instance(), win::InstanceCheck::Proceed);
    }
}

TEST(SingleInstance, UnusableLockLetsTheLaunchGoOnWithAWarning) {
    test::DataDir data;
    test::write_file(data / "not-a-folder", "x");
    // The runtime directory is a regular file, so nothing can be created under it.
    test::ScopedEnv run("XDG_RUNTIME_DIR", (data / "not-a-folder").string());
    log::Capture capture;
    // An unusable lock does not block the launch; it proceeds with exactly one warning.
    EXPECT_EQ(win::acquire_single_instance(), win::InstanceCheck::Proceed);
    EXPECT_EQ(capture.count({"WARN", "fenwa_music::win",
                             "allowing launch (single-instance check unavailable)"}),
              1u);
    // The marker needs the same runtime directory and reports its failure once, with the error.
    win::create_running_marker();
    EXPECT_EQ(capture.count({"WARN", "installer running-player marker unavailable", "error="}), 1u);
}

TEST(RunningMarker, SharedByInstancesAndNeverWaitedFor) {
    test::DataDir data;
    test::ScopedEnv run("XDG_RUNTIME_DIR", data.path().string());
    // lock_file_for maps the marker name to a file under the runtime directory; its folder is
    // created so the test can open the file first.
    fs::path file = win::lock_file_for("Local\\FenwaMusicInUse");
    fs::create_directories(file.parent_path());

    // Another running player holds it too: taking it is quiet.
    int other = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // A shared flock, as a running player would hold it, must not conflict with the marker.
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    {
        log::Capture capture;
        win::create_running_marker();
        EXPECT_EQ(capture.count({"installer running-player marker unavailable"}), 0u);
    }

    // Someone holding it exclusively (an installer making sure no player runs) must not keep
    // the start waiting; the marker is then reported unavailable.
    ::close(other);
    test::TempDir elsewhere;
    // A fresh runtime folder gives a new lock file, so the exclusive lock below isn't blocked by a
    // shared lock the marker call above may still hold in this process.
    test::ScopedEnv run_elsewhere("XDG_RUNTIME_DIR", elsewhere.path().string());
    file = win::lock_file_for("Local\\FenwaMusicInUse");
    int holder = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the setup fail at once instead of waiting if the file is already locked.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    log::Capture capture;
    // Runs on another thread so a blocking marker call shows up as a timeout instead of hanging
    // the test.
    auto done = std::async(std::launch::async, [] { win::create_running_marker(); });
    bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::close(holder);
    done.wait();
    EXPECT_TRUE(returned);
    EXPECT_EQ(capture.count({"WARN", "fenwa_music::win",
                             "installer running-player marker unavailable", "error="}),
              1u);
}

TEST(HandOver, PathListEncoding) {
    struct Case {
        std::vector<fs::path> paths;
        std::string json;
    };
    const Case cases[] = {
        {{"/music/a.mp3", "relative/Album"}, R"(["/music/a.mp3","relative/Album"])"},
        {{"C:\\Music\\a.mp3"}, R"(["C:\\Music\\a.mp3"])"},
        {{"say \"hi\"\t.mp3"}, R"(["say \"hi\"\t.mp3"])"},
        {{"caf\xc3\xa9.flac"}, "[\"caf\xc3\xa9.flac\"]"},
        {{std::string("a\x01\x1f\b\f\n\r.mp3")}, R"(["a\u0001\u001f\b\f\n\r.mp3"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::encode_path_list(c.paths), c.json);
    // A path that is not valid UTF-8 cannot be encoded, so no value is returned.
    EXPECT_FALSE(win::encode_path_list({fs::path("bad\xff.mp3")}).has_value());
}

// The names in the hand-over folder.
std::vector<fs::path> handover_files(const fs::path& folder) {
    std::vector<fs::path> files;
    // The error_code form gives an empty list for a missing folder instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        files.push_back(entry.path());
    return files;
}

TEST(HandOver, WritesOneCompleteJsonFileInAPrivateFolder) {
    test::DataDir data;
    test::TempDir work;
    // The launch runs from a temporary working folder so relative paths resolve against a known
    // place.
    test::ScopedCwd in_work(work.path());
    const fs::path here = fs::current_path();
    win::forward_paths({"/music/a.mp3", "b c.flac", "../up/d.mp3"});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data / "open-files"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with(".tmp")) << name;
    EXPECT_TRUE(name.ends_with(".json")) << name;
    // ".tmp", six more characters and ".json": 4 + 6 + 5 = 15.
    EXPECT_EQ(name.size(), 4u + 6u + 5u);
    // Relative paths arrive resolved against this launch's folder, not the running player's.
    EXPECT_EQ(test::read_file(files[0]), "[\"/music/a.mp3\",\"" + (here / "b c.flac").string() +
                                             "\",\"" + (here / "../up/d.mp3").string() + "\"]");

    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    // The file is readable and writable by its owner only, and the folder below is owner-only as
    // well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((data / "open-files").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HandOver, FailureIsLoggedAndLeavesNothingBehind) {
    test::DataDir data;
    // A regular file stands where the folder belongs, so writing the hand-over fails.
    test::write_file(data / "open-files", "not a folder");
    log::Capture capture;
    win::forward_paths({"/music/a.mp3"});
    EXPECT_EQ(capture.count({"WARN", "fenwa_music::win",
                             "could not queue files for the running player", "error="}),
              1u);

    fs::remove(data / "open-files");
    capture.clear();
    // A list whose only path is not valid UTF-8 yields one warning and leaves no file behind.
    win::forward_paths({fs::path("bad\xff.mp3")});
    EXPECT_EQ(capture.count({"could not queue files for the running player"}), 1u);
    std::size_t entries = 0;
    // The folder may or may not have been created; either way it must hold no entries.
    if (fs::exists(data / "open-files"))
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(data / "open-files"))
            ++entries;
    EXPECT_EQ(entries, 0u);
}

TEST(HandOver, APathThatIsNotUtf8IsLeftOutAlone) {
    test::DataDir data;
    log::Capture capture;
    win::forward_paths({"/music/a.mp3", fs::path("/music/bad\xff.mp3"), "/music/c.mp3"});
    auto files = handover_files(data / "open-files");
    ASSERT_EQ(files.size(), 1u);
    // The bad path is dropped and the other two keep their order.
    EXPECT_EQ(test::read_file(files[0]), R"(["/music/a.mp3","/music/c.mp3"])");
    EXPECT_EQ(capture.count({"WARN", "could not queue files for the running player",
                             "not valid Unicode", "/music/bad\xEF\xBF\xBD.mp3"}),
              1u);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(HandOver, AFolderThatIsALinkOrSomeoneElsesIsNotWrittenInto) {
    test::DataDir data;
    fs::create_directories(data / "elsewhere");
    // The inbox is a link to another folder inside the data directory.
    fs::create_directory_symlink(data / "elsewhere", data / "open-files");
    log::Capture capture;
    win::forward_paths({"/music/a.mp3"});
    EXPECT_EQ(capture.count({"WARN", "could not queue files for the running player",
                             "not a folder of this user"}),
              1u);
    // The link's target receives no file.
    EXPECT_TRUE(handover_files(data / "elsewhere").empty());

    // Only root can hand a folder to another user; an ordinary user can't meet this case.
    if (::geteuid() == 0) {
        fs::remove(data / "open-files");
        fs::create_directory(data / "open-files");
        // Hands the folder to a different user id, so the ownership check must refuse it.
        ASSERT_EQ(::chown((data / "open-files").c_str(), 65534, 65534), 0);
        capture.clear();
        win::forward_paths({"/music/a.mp3"});
        EXPECT_EQ(capture.count({"WARN", "not a folder of this user"}), 1u);
        EXPECT_TRUE(handover_files(data / "open-files").empty());
    }
}

TEST(HwndFile, APipeInItsPlaceDoesNotHoldTheLaunch) {
    test::DataDir data;
    const fs::path hwnd = data / "hwnd";
    // A named pipe where the hwnd file belongs; opening a pipe for reading blocks until a writer
    // appears.
    ASSERT_EQ(::mkfifo(hwnd.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [] { win::activate_running_window(); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release the waiting open so that the failure ends the test instead of hanging it.
        ::close(::open(hwnd.c_str(), O_RDWR | O_NONBLOCK));
        done.wait();
        FAIL() << "the launch waited on the \"hwnd\" pipe";
    }
}

TEST(HwndFile, ParsingRules) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> window;
        std::optional<std::uint32_t> pid;
    };
    // A window with an optional pid after one colon; surrounding whitespace and a leading "+" are
    // accepted, while a "-", spaces around the colon, an empty pid, extra fields, a window over
    // 2^64-1 or a pid over 2^32-1 reject the whole record.
    const Case cases[] = {
        {"526:884", 526, 884},
        {"526", 526, std::nullopt},
        {"  526:884\n", 526, 884},
        {"0:884", 0, 884},
        {"+526:+884", 526, 884},
        {"-5:884", std::nullopt, std::nullopt},
        {"526 : 884", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"526:", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"18446744073709551615:1", 18446744073709551615ull, 1},
        {"18446744073709551616:1", std::nullopt, std::nullopt},
        {"1:4294967296", std::nullopt, std::nullopt},
        {"1:2:3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto record = win::parse_hwnd_record(c.text);
        // A case without a window expects no record at all.
        if (!c.window) {
            EXPECT_FALSE(record.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(record.has_value()) << c.text;
        EXPECT_EQ(record->window, *c.window) << c.text;
        // pid compares as an optional, so "526" must give a record with no pid.
        EXPECT_EQ(record->pid, c.pid) << c.text;
    }
}

} // namespace
} // namespace fenwa
