/*
 * Checks how the app's data directory is resolved from three environment variables, and how
 * ensure_data_dirs creates its standing folders under it. The DataDirectory fixture swaps the
 * variables per case through ScopedEnv objects held in unique_ptrs, so one test can run several
 * environments in a row. Each environment is undone before the next is set, and again when the
 * test ends. Resolution tests compare paths and captured log lines, while creation tests work
 * inside a TempDir and check modes, contents and errors.
 */
#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fenwa::paths {
namespace {

using test::mode_of;
using test::ScopedEnv;
using test::TempDir;

// The environment the data directory is resolved from, set for one case.
struct Env {
    // Each field feeds one ScopedEnv; the cases treat std::nullopt and an empty string as separate
    // inputs, and resolution skips both alike.
    std::optional<std::string> data_dir;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
};

class DataDirectory : public ::testing::Test {
protected:
    // Replaces all three variables for the rest of the test; a test may call it any number of
    // times.
    void use(const Env& env) {
        // Restore the previous case's values first, or they would be restored over these.
        TearDown();
        data_ = std::make_unique<ScopedEnv>("FENWA_MUSIC_DATA_DIR", env.data_dir);
        xdg_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", env.xdg_data_home);
        home_ = std::make_unique<ScopedEnv>("HOME", env.home);
    }
    // Also runs after every test, so the last use() leaves nothing behind; reset on an empty
    // pointer does nothing, which lets the first use() call it too.
    void TearDown() override {
        data_.reset();
        xdg_.reset();
        home_.reset();
    }

private:
    std::unique_ptr<ScopedEnv> data_, xdg_, home_;
};

TEST_F(DataDirectory, ResolvesFromTheEnvironmentInOrder) {
    struct Case {
        std::string name;
        Env env;
        std::string dir;
    };
    // Precedence shown by the rows: a non-empty FENWA_MUSIC_DATA_DIR wins verbatim (spaces,
    // trailing slash and relative form kept), else an absolute XDG_DATA_HOME plus FenwaMusic, else
    // HOME plus .local/share/FenwaMusic; an empty or relative XDG value is skipped.
    const Case cases[] = {
        {"variable set", {"/srv/fenwa data", "/x", "/home/u"}, "/srv/fenwa data"},
        {"variable kept as given", {" rel/dir/ ", std::nullopt, "/home/u"}, " rel/dir/ "},
        {"variable empty", {"", "/xdg", "/home/u"}, "/xdg/FenwaMusic"},
        {"variable unset", {std::nullopt, "/xdg", "/home/u"}, "/xdg/FenwaMusic"},
        {"no xdg", {std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share/FenwaMusic"},
        {"empty xdg", {std::nullopt, "", "/home/u"}, "/home/u/.local/share/FenwaMusic"},
        {"relative xdg ignored",
         {std::nullopt, "data", "/home/u"},
         "/home/u/.local/share/FenwaMusic"},
        {"empty variable, no xdg",
         {"", std::nullopt, "/home/u"},
         "/home/u/.local/share/FenwaMusic"},
    };
    for (const auto& c : cases) {
        use(c.env);
        // Made after use() so only this call's output is seen; a successful resolution must log
        // nothing.
        log::Capture capture;
        EXPECT_EQ(data_dir(), fs::path(c.dir)) << c.name;
        EXPECT_TRUE(capture.lines().empty()) << c.name;
    }
}

TEST_F(DataDirectory, FallsBackToTheCurrentDirectoryWithAWarningAtEveryCall) {
    // Unset and empty both count as missing, for all three variables.
    for (const Env& env : {Env{std::nullopt, std::nullopt, std::nullopt}, Env{"", "", ""}}) {
        use(env);
        log::Capture capture;
        EXPECT_EQ(data_dir(), fs::path("./FenwaMusic"));
        EXPECT_EQ(logs_dir(), fs::path("./FenwaMusic/logs"));
        // logs_dir resolves the data directory again, so data_dir then logs_dir gives 2 warnings;
        // the fallback is not cached between calls.
        EXPECT_EQ(capture.count({" WARN fenwa_music::paths: ",
                                 "falling back to the current directory for app data"}),
                  2u);
        EXPECT_EQ(capture.lines().size(), 2u);
    }
}

TEST_F(DataDirectory, FixedNamesHangOffTheDataDirectory) {
    use({"/d/Fenwa", std::nullopt, "/home/u"});
    EXPECT_EQ(artwork_dir(), fs::path("/d/Fenwa/artwork"));
    EXPECT_EQ(logs_dir(), fs::path("/d/Fenwa/logs"));
    EXPECT_EQ(library_db_file(), fs::path("/d/Fenwa/library.db"));
    EXPECT_EQ(hwnd_file(), fs::path("/d/Fenwa/hwnd"));
    EXPECT_EQ(agent_token_file(), fs::path("/d/Fenwa/agent/token"));
    EXPECT_EQ(agent_exports_dir(), fs::path("/d/Fenwa/agent/exports"));
    EXPECT_EQ(agent_listen_file(), fs::path("/d/Fenwa/agent/listen.json"));

    // A relative value stays relative; each call reads the variable again.
    use({"rel", std::nullopt, "/home/u"});
    EXPECT_EQ(agent_listen_file(), fs::path("rel/agent/listen.json"));
    // Checked against the test's current directory, where the relative path would land if anything
    // were made.
    EXPECT_FALSE(fs::exists("rel")) << "builders must not create anything";
}

TEST_F(DataDirectory, EnsureCreatesThePrivateStandingFoldersOnly) {
    TempDir tmp;
    // With umask 022 a plain mkdir would give 0755, so the 0700 expected below must come from
    // ensure_data_dirs itself.
    test::ScopedUmask umask(022);
    // Under the default place: every missing parent is made private too.
    use({std::nullopt, std::nullopt, tmp.path().string()});
    ASSERT_TRUE(ensure_data_dirs());

    auto dir = tmp / ".local/share/FenwaMusic";
    EXPECT_EQ(data_dir(), dir);
    // The parents .local and .local/share are included because the temporary HOME starts empty.
    for (const auto& made : {tmp / ".local", tmp / ".local/share", dir, dir / "artwork",
                             dir / "logs", dir / "agent"}) {
        EXPECT_TRUE(fs::is_directory(made)) << made;
        EXPECT_EQ(mode_of(made), 0700u) << made;
    }
    // exports is only named by agent_exports_dir; it is not a standing folder.
    EXPECT_FALSE(fs::exists(dir / "agent/exports"));
    EXPECT_EQ(test::list_names(dir), (std::vector<std::string>{"agent", "artwork", "logs"}));

    // Again: succeeds and leaves what is there, its modes included.
    fs::permissions(dir / "logs", fs::perms(0750));
    test::write_file(dir / "logs/fenwa-music.log", "kept");
    ASSERT_TRUE(ensure_data_dirs());
    EXPECT_EQ(mode_of(dir / "logs"), 0750u);
    EXPECT_EQ(test::read_file(dir / "logs/fenwa-music.log"), "kept");
}

TEST_F(DataDirectory, EnsureReportsAHomeThatCannotHoldTheFolders) {
    TempDir tmp;
    test::NoFileOverride as_a_user;
    struct Case {
        std::string name;
        std::function<fs::path()> make_home;
        IoError::Kind kind;
    };
    const Case cases[] = {
        {"read-only home",
         [&] {
             fs::create_directories(tmp / "ro");
             // 0500 keeps the home readable and searchable but not writable, so making .local
             // under it fails.
             fs::permissions(tmp / "ro", fs::perms(0500));
             return tmp / "ro";
         },
         IoError::Kind::PermissionDenied},
        {"home is a file",
         [&] {
             test::write_file(tmp / "file", "x");
             return tmp / "file";
         },
         IoError::Kind::NotADirectory},
    };
    for (const auto& c : cases) {
        auto home = c.make_home();
        use({std::nullopt, std::nullopt, home.string()});
        auto result = ensure_data_dirs();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().to_string();
        // The message must name the home path, so the failing place can be found from the error
        // text alone.
        EXPECT_NE(result.error().to_string().find(home.string()), std::string::npos)
            << result.error().to_string();
        // Resolution itself does not care: the data directory is still the default place.
        EXPECT_EQ(data_dir(), home / ".local/share/FenwaMusic") << c.name;
    }
}

TEST_F(DataDirectory, EnsureStopsAtTheFirstFolderThatFails) {
    TempDir tmp;
    fs::create_directories(tmp / "data");
    // A regular file at logs blocks that folder; artwork comes before it and agent after it.
    test::write_file(tmp / "data/logs", "a file where a folder belongs");
    use({(tmp / "data").string(), std::nullopt, "/home/u"});
    auto result = ensure_data_dirs();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().to_string().find("logs"), std::string::npos);
    // Folders made before the failure stay, and the one after it is never attempted.
    EXPECT_TRUE(fs::is_directory(tmp / "data/artwork"));
    EXPECT_FALSE(fs::exists(tmp / "data/agent"));
}

TEST_F(DataDirectory, EnsureWarnsForEachFolderWhenFallingBack) {
    TempDir tmp;
    // Moves the current directory into tmp, so the ./FenwaMusic fallback lands inside the
    // temporary directory.
    test::ScopedCwd cwd(tmp.path());
    use({std::nullopt, std::nullopt, std::nullopt});
    log::Capture capture;
    ASSERT_TRUE(ensure_data_dirs());
    // Four warnings, one per resolution, matching the data directory and the artwork, logs and
    // agent folders made under it.
    EXPECT_EQ(capture.count({"falling back to the current directory for app data"}), 4u);
    EXPECT_TRUE(fs::is_directory(tmp / "FenwaMusic/agent"));
}

} // namespace
} // namespace fenwa::paths
