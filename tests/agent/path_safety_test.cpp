/*
 * Tests the agent's path checks. is_loopback_host is checked on Host values, and is_system_folder
 * on Linux trees, on Windows folders beneath any mount and on folders named by the environment.
 * check_export_path and write_export are checked together for playlist exports. The export fixture
 * builds its own home with a user-dirs file and a data directory, and check_export_path turns text
 * into a target or one of the fixed refusals below. The later tests change the file system between
 * the check and the write to show that the write stays in the folder that was checked.
 */
#include "agent/path_safety.hpp"

#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fenwa::agent::security {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The refusal texts are compared exactly, so any change in wording has to be made here too.
const std::string NO_NAME = "Give the playlist a file name.";
const std::string BAD_EXTENSION = "Exported playlists have to end in .m3u or .m3u8.";
const std::string NOT_USABLE = "That export path is not usable.";
const std::string NO_FOLDER = "The folder you want to export into does not exist.";
const std::string SYSTEM_FOLDER = "Fenwa Music will not write a playlist into a system folder.";
const std::string NOT_A_ROOT =
    "Playlists can only be saved to Music, Documents, Desktop, Downloads, your library folders, "
    "or Fenwa Music's own exports folder.";
const std::string DATA_STREAM = "Alternate data streams are not playlist files.";
const std::string OUTSIDE = "That playlist points outside the allowed folders.";

TEST(LoopbackHost, NamesOfThisMachine) {
    for (const char* yes :
         {"localhost", "LOCALHOST:8080", "127.0.0.1:0", "[::1]", "[::1]:65535", "::1", "localhost.",
          "localhost:+80", "  localhost  ", "[LocalHost]", "127.0.0.1"})
        EXPECT_TRUE(is_loopback_host(yes)) << yes;
    for (const char* no :
         {"localhost:", "localhost:65536", "localhost:-1", "127.0.0.2", "0.0.0.0", "[::1", "::1:80",
          "", "   ", "localhost:+", "localhost:8a", "[::1]x", "[::1]:", "localhost..",
          "example.com", "localhost.example.com", "127.0.0.1:80:80", "[::2]"})
        EXPECT_FALSE(is_loopback_host(no)) << no;
}

// The variables that name Windows system folders, cleared for the test.
struct NoWindowsFolders {
    // Each ScopedEnv is held by unique_ptr, so growing the vector moves pointers and never the
    // guards themselves.
    std::vector<std::unique_ptr<ScopedEnv>> vars;
    NoWindowsFolders() {
        for (const char* name :
             {"WINDIR", "SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
            vars.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
};

TEST(SystemFolder, LinuxTreesByWholeComponents) {
    NoWindowsFolders clean;
    // Matching goes by whole components from the root: /usr and /lib64/x match, but /usrx/y,
    // /home/me/usr and relative paths do not. /run is a system tree except for /run/media, and the
    // test's temporary folder is not one.
    for (const char* yes : {"/", "/usr", "/usr/share/music", "/etc", "/etc/", "/bin", "/sbin/x",
                            "/boot", "/dev/shm", "/proc/self", "/sys/class", "/var/lib", "/lib",
                            "/lib64/x", "/libx32", "/run", "/run/user/1000"})
        EXPECT_TRUE(is_system_folder(yes)) << yes;
    TempDir tmp;
    for (fs::path no :
         {fs::path("/run/media"), fs::path("/run/media/me/stick"), tmp.path(), fs::path("/usrx/y"),
          fs::path("/home/me/usr"), fs::path("/srv/etc"), fs::path("relative/usr")})
        EXPECT_FALSE(is_system_folder(no)) << no;
}

TEST(SystemFolder, WindowsFoldersOnAMountedDrive) {
    NoWindowsFolders clean;
    TempDir tmp;
    // These Windows names count beneath any folder, in any letter case. Windows alone,
    // Windows/Fonts, near-miss names and a backslash used as a separator do not count.
    for (const char* yes : {"c/Windows/System32", "c/WINDOWS/system32/drivers",
                            "c/windows/SysWOW64", "c/$Recycle.Bin/S-1-5", "d/$RECYCLE.BIN"})
        EXPECT_TRUE(is_system_folder(tmp / yes)) << yes;
    for (const char* no : {"c/Windows", "c/Windows/Fonts", "c/Windowsx/System32",
                           "c/Windows/System32x", "c/Windows\\System32", "c/System32/Windows"})
        EXPECT_FALSE(is_system_folder(tmp / no)) << no;
}

TEST(SystemFolder, FoldersNamedByTheEnvironment) {
    NoWindowsFolders clean;
    TempDir tmp;
    // With WINDIR set, the named folder and everything under it count, and dot segments are
    // resolved first. Matching keeps letter case and whole components, so win and Win2 do not
    // match.
    fs::create_directories(tmp / "Win/sub");
    fs::create_directories(tmp / "win");
    fs::create_directories(tmp / "Win2");
    ScopedEnv windir("WINDIR", (tmp / "Win").string());
    EXPECT_TRUE(is_system_folder(tmp / "Win"));
    EXPECT_TRUE(is_system_folder(tmp / "Win/sub"));
    EXPECT_TRUE(is_system_folder(tmp / "Win/sub/../sub/new.m3u8"));
    EXPECT_FALSE(is_system_folder(tmp / "win"));
    EXPECT_FALSE(is_system_folder(tmp / "Win2"));
    // A value that names nothing yet is compared as it stands.
    ScopedEnv programs("ProgramFiles", (tmp / "Programs").string());
    EXPECT_TRUE(is_system_folder(tmp / "Programs/app"));
}

// A home folder of the test's own with a user-dirs file, and a data directory.
class ExportPath : public ::testing::Test {
protected:
    NoWindowsFolders clean;
    TempDir home_dir;
    // Canonical so that it compares equal to the resolved paths that check_export_path returns.
    // The members below rely on declaration order, because home must be set before the environment
    // guards read it.
    fs::path home = fs::canonical(home_dir.path());
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
    test::DataDir data;
    fs::path music = home / "Musik";

    void SetUp() override {
        // Music is Musik, Documents is home itself, and Desktop is Schreibtisch. The elsewhere
        // folder lies outside every root.
        write_file(home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME\"\n"
                                                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        fs::create_directories(music);
        fs::create_directories(home / "Schreibtisch");
        fs::create_directories(home / "elsewhere");
    }

    // The written path, or the refusal text prefixed with "refused: ".
    std::string check(const std::string& text, const std::vector<fs::path>& library = {}) {
        auto target = check_export_path(text, library);
        if (!target)
            return "refused: " + target.error();
        return target->path.string();
    }
    static std::string refused(const std::string& message) { return "refused: " + message; }
};

// The exports folder does not exist until the first check creates it. A plain name is trimmed, its
// extension matched in any case, and a backslash kept as part of the name. A name needs a stem
// before .m3u or .m3u8. A colon is refused as a data stream, and a NUL kept by the 10-byte string
// is not usable.
TEST_F(ExportPath, PlainNamesGoToTheExportsFolder) {
    fs::path exports = paths::agent_exports_dir();
    ASSERT_FALSE(fs::exists(exports));
    fs::path real_exports = fs::canonical(data.path()) / "agent/exports";
    EXPECT_EQ(check("mix.m3u8"), (real_exports / "mix.m3u8").string());
    EXPECT_TRUE(fs::is_directory(exports));
    EXPECT_EQ(check("  mix.M3U \n"), (real_exports / "mix.M3U").string());
    EXPECT_EQ(check("a\\b.m3u8"), (real_exports / "a\\b.m3u8").string());
    EXPECT_EQ(check("mix.txt"), refused(BAD_EXTENSION));
    EXPECT_EQ(check("mix"), refused(BAD_EXTENSION));
    EXPECT_EQ(check(".m3u8"), refused(BAD_EXTENSION));
    EXPECT_EQ(check("mix."), refused(BAD_EXTENSION));
    EXPECT_EQ(check(".."), refused(BAD_EXTENSION));
    EXPECT_EQ(check(""), refused(NO_NAME));
    EXPECT_EQ(check(" \t\n"), refused(NO_NAME));
    EXPECT_EQ(check("C:mix.m3u8"), refused(DATA_STREAM));
    EXPECT_EQ(check(std::string("mix.m3u8\0x", 10)), refused(NOT_USABLE));
}

TEST_F(ExportPath, FoldersAreJudgedByWholeComponentsAndLetterCase) {
    // Siblings that differ from Musik only by case, a suffix or a backslash exist on disk, so
    // refusing them proves that the match uses whole components and exact case.
    for (const char* sibling : {"musik", "Musik2", "Musik\\sub", "MUSIK"})
        fs::create_directories(home / sibling);
    fs::create_directories(music / "sub");
    struct Case {
        fs::path path;
        std::string expected;
    } cases[] = {
        {music / "list.m3u8", (music / "list.m3u8").string()},
        {music / "sub/../sub/./list.m3u", (music / "sub/list.m3u").string()},
        {home / "Schreibtisch/x.m3u8", (home / "Schreibtisch/x.m3u8").string()},
        {data.path() / "x.m3u8", (fs::canonical(data.path()) / "x.m3u8").string()},
        {home / "musik/list.m3u8", refused(NOT_A_ROOT)},
        {home / "MUSIK/list.m3u8", refused(NOT_A_ROOT)},
        {home / "Musik2/list.m3u8", refused(NOT_A_ROOT)},
        {home / "Musik\\sub/list.m3u8", refused(NOT_A_ROOT)},
        // The Documents entry names the home folder: ignored, and home is never a root.
        {home / "list.m3u8", refused(NOT_A_ROOT)},
        {music / "missing/list.m3u8", refused(NO_FOLDER)},
        {music / "list.txt", refused(BAD_EXTENSION)},
        {music / "a:b.m3u8", refused(DATA_STREAM)},
        {"/etc/list.m3u8", refused(SYSTEM_FOLDER)},
        {"/usr/share/list.m3u8", refused(SYSTEM_FOLDER)},
        {"/list.m3u8", refused(SYSTEM_FOLDER)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.path.string()), c.expected) << c.path;
    // A bare name with a trailing slash is refused, yet a full path with one is accepted and the
    // slash is dropped.
    EXPECT_EQ(check("list.m3u8/"), refused(NOT_USABLE));
    EXPECT_EQ(check((music / "list.m3u8/").string()), (music / "list.m3u8").string());
}

TEST_F(ExportPath, RelativePathsStartAtTheCurrentFolder) {
    fs::create_directories(music / "sub");
    test::ScopedCwd cwd(music);
    // A relative path that contains a folder starts at the current folder rather than the exports
    // folder, and .. leaving Musik lands in home, which is not a root.
    EXPECT_EQ(check("sub/x.m3u8"), (music / "sub/x.m3u8").string());
    EXPECT_EQ(check("./x.m3u8"), (music / "x.m3u8").string());
    EXPECT_EQ(check("../x.m3u8"), refused(NOT_A_ROOT));
}

TEST_F(ExportPath, LibraryFoldersAreRootsButNeverTheHomeFolder) {
    fs::create_directories(home / "Library/Rock");
    std::vector<fs::path> library = {home / "Library"};
    // Library folders become roots only while they are passed in. Home stays refused even when
    // listed. A library root of / still meets the system-folder refusal, after /tmp/.. resolves to
    // the root.
    EXPECT_EQ(check((home / "Library/Rock/x.m3u8").string(), library),
              (home / "Library/Rock/x.m3u8").string());
    EXPECT_EQ(check((home / "Library/Rock/x.m3u8").string()), refused(NOT_A_ROOT));
    EXPECT_EQ(check((home / "x.m3u8").string(), {home}), refused(NOT_A_ROOT));
    EXPECT_EQ(check("/tmp/../x.m3u8", {"/"}), refused(SYSTEM_FOLDER));
    const std::vector<fs::path> too_wide = {home, "/"};
    // A root list holding home or / does not admit elsewhere, while an exact entry does.
    EXPECT_FALSE(in_export_roots(home / "elsewhere", too_wide));
    const std::vector<fs::path> exact = {home / "elsewhere"};
    EXPECT_TRUE(in_export_roots(home / "elsewhere", exact));
}

TEST_F(ExportPath, LinksAreJudgedByWhereTheyLead) {
    // A folder link inside Musik that leads out is refused, and a link from outside that leads
    // into Musik is accepted at its real location.
    fs::create_directory_symlink(home / "elsewhere", music / "out");
    EXPECT_EQ(check((music / "out/x.m3u8").string()), refused(NOT_A_ROOT));

    fs::create_directory_symlink(music, home / "to-music");
    EXPECT_EQ(check((home / "to-music/x.m3u8").string()), (music / "x.m3u8").string());

    // An existing file at the name: a file inside the roots is taken as the target.
    write_file(music / "real.m3u8", "old");
    EXPECT_EQ(check((music / "real.m3u8").string()), (music / "real.m3u8").string());
    fs::create_symlink(music / "real.m3u8", music / "alias.m3u8");
    EXPECT_EQ(check((music / "alias.m3u8").string()), (music / "real.m3u8").string());

    write_file(home / "elsewhere/victim.m3u8", "keep");
    fs::create_symlink(home / "elsewhere/victim.m3u8", music / "escape.m3u8");
    // An existing link at the name that leads outside the roots is refused, and so is a folder at
    // the name.
    EXPECT_EQ(check((music / "escape.m3u8").string()), refused(OUTSIDE));
    fs::create_directories(music / "folder.m3u8");
    EXPECT_EQ(check((music / "folder.m3u8").string()), refused(OUTSIDE));
}

TEST_F(ExportPath, WritingReplacesTheFileInTheCheckedFolder) {
    auto target = check_export_path((music / "list.m3u8").string(), {});
    ASSERT_TRUE(target);
    ASSERT_TRUE(write_export(*target, "#EXTM3U\n"));
    EXPECT_EQ(read_file(music / "list.m3u8"), "#EXTM3U\n");
    ASSERT_TRUE(write_export(*target, "#EXTM3U\n/a.mp3\n"));
    EXPECT_EQ(read_file(music / "list.m3u8"), "#EXTM3U\n/a.mp3\n");
    // The listing shows the write left no temporary or backup file beside the playlist.
    EXPECT_EQ(test::list_names(music), std::vector<std::string>{"list.m3u8"});

    fs::create_symlink(music / "list.m3u8", music / "alias.m3u8");
    auto through_link = check_export_path((music / "alias.m3u8").string(), {});
    ASSERT_TRUE(through_link);
    ASSERT_TRUE(write_export(*through_link, "via link\n"));
    // Writing through the link changes the real file and leaves the link itself in place.
    EXPECT_EQ(read_file(music / "list.m3u8"), "via link\n");
    EXPECT_TRUE(fs::is_symlink(music / "alias.m3u8"));
}

// A link put in place of the checked folder after the check does not redirect the write.
TEST_F(ExportPath, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
    // After the rename the write still lands in the moved folder, so the target holds on to the
    // checked folder itself instead of resolving its path again.
    fs::create_directories(music / "sub");
    auto target = check_export_path((music / "sub/list.m3u8").string(), {});
    ASSERT_TRUE(target);
    fs::rename(music / "sub", music / "moved");
    fs::create_directory_symlink(home / "elsewhere", music / "sub");
    ASSERT_TRUE(write_export(*target, "#EXTM3U\n"));
    EXPECT_FALSE(fs::exists(home / "elsewhere/list.m3u8"));
    EXPECT_EQ(read_file(music / "moved/list.m3u8"), "#EXTM3U\n");
}

// A link at the name that leads nowhere is replaced by the file, never followed.
TEST_F(ExportPath, ADanglingLinkAtTheNameIsReplaced) {
    // The link points to a file that does not exist in the elsewhere folder.
    fs::create_symlink(home / "elsewhere/new.m3u8", music / "list.m3u8");
    auto target = check_export_path((music / "list.m3u8").string(), {});
    ASSERT_TRUE(target);
    ASSERT_TRUE(write_export(*target, "#EXTM3U\n"));
    EXPECT_FALSE(fs::exists(home / "elsewhere/new.m3u8"));
    EXPECT_FALSE(fs::is_symlink(music / "list.m3u8"));
    EXPECT_EQ(read_file(music / "list.m3u8"), "#EXTM3U\n");
}

TEST_F(ExportPath, AFailedWriteLeavesNothingBehind) {
    auto target = check_export_path((music / "list.m3u8").string(), {});
    ASSERT_TRUE(target);
    test::NoFileOverride as_a_user;
    // Mode 0500 stops new files in Musik. The mode is restored before the checks so the temporary
    // folder can still be removed.
    fs::permissions(music, fs::perms(0500));
    auto written = write_export(*target, "#EXTM3U\n");
    fs::permissions(music, fs::perms(0700));
    EXPECT_FALSE(written);
    // The failed write left no partial or temporary file behind.
    EXPECT_TRUE(test::list_names(music).empty());
}

} // namespace
} // namespace fenwa::agent::security
