// The folder watcher on real folders: changes anywhere below a root arrive, new folders are
// watched as they appear, a root that vanishes is taken up again when it comes back, and a
// tree larger than the watch limit keeps the watches it has.

#include "win/folder_watch.hpp"

#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace fenwa::win {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderWatchTest : public ::testing::Test {
protected:
    // Starts a watcher and keeps both halves it returns: the object used to add roots and count
    // watches, and the receiver its messages arrive on.
    void start(FolderWatchOptions options = {}) {
        auto started = FolderWatch::start(std::move(options));
        ASSERT_TRUE(started.has_value());
        watch = std::move(started->first);
        events = std::move(started->second);
    }
    // Waits for messages until one names `path`; false after five seconds without it.
    bool saw(const fs::path& path) {
        // Every message received here is consumed, including ones naming other paths, so a later
        // saw() only sees what arrives after this call.
        auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            auto event = events.recv_timeout(100ms);
            if (!event)
                continue;
            if (std::find(event->paths.begin(), event->paths.end(), path) != event->paths.end())
                return true;
        }
        return false;
    }
    // Lets the watcher settle and drops what it sent.
    void settle() {
        // Returns once 300 ms pass with no message, so counts read afterwards reflect every folder
        // the watcher added or dropped for the last change.
        while (events.recv_timeout(300ms)) {
        }
    }

    test::TempDir dir;
    // The root sits inside the temporary folder, so tests can delete and recreate the root itself
    // while its parent stays.
    fs::path root = dir / "music";
    std::unique_ptr<FolderWatch> watch;
    util::Receiver<WatchEvent> events;
};

TEST_F(FolderWatchTest, ChangesDeepBelowTheRootArrive) {
    fs::create_directories(root / "a" / "b");
    start();
    ASSERT_TRUE(watch->watch(root).has_value());
    // root, root/a and root/a/b: each folder of the existing tree takes one watch.
    EXPECT_EQ(watch->watched_folders(), 3u);
    test::write_file(root / "a" / "b" / "song.flac", "x");
    EXPECT_TRUE(saw(root / "a" / "b" / "song.flac"));
}

TEST_F(FolderWatchTest, FoldersAreWatchedAsTheyAppearAndDroppedAsTheyGo) {
    fs::create_directories(root);
    start();
    ASSERT_TRUE(watch->watch(root).has_value());
    // Both levels appear at once, so "deeper" may exist before "new" is watched and must still be
    // picked up.
    fs::create_directories(root / "new" / "deeper");
    ASSERT_TRUE(saw(root / "new"));
    settle();
    // root, new and new/deeper.
    EXPECT_EQ(watch->watched_folders(), 3u);
    test::write_file(root / "new" / "deeper" / "song.mp3", "x");
    EXPECT_TRUE(saw(root / "new" / "deeper" / "song.mp3"));

    fs::remove_all(root / "new");
    ASSERT_TRUE(saw(root / "new"));
    settle();
    // Removing the subtree releases its two watches and leaves only the root.
    EXPECT_EQ(watch->watched_folders(), 1u);
}

TEST_F(FolderWatchTest, ARootThatVanishesIsTakenUpWhenItComesBack) {
    fs::create_directories(root / "a");
    start();
    ASSERT_TRUE(watch->watch(root).has_value());
    fs::remove_all(root);
    ASSERT_TRUE(saw(root));
    settle();
    // With the root gone nothing is watched, yet the root stays registered so its return is
    // noticed below.
    EXPECT_EQ(watch->watched_folders(), 0u);

    fs::create_directories(root / "b");
    ASSERT_TRUE(saw(root));
    settle();
    test::write_file(root / "b" / "back.flac", "x");
    EXPECT_TRUE(saw(root / "b" / "back.flac"));
}

TEST_F(FolderWatchTest, ATreeLargerThanTheLimitKeepsItsWatchesAndWarnsOnce) {
    for (auto sub : {"a", "b", "c", "d", "e"})
        fs::create_directories(root / sub);
    log::Capture logs;
    // The first field leaves the wake callback empty and the second caps watches at 3, while the
    // tree holds 6 folders: root and a to e.
    start(FolderWatchOptions{{}, 3});
    ASSERT_TRUE(watch->watch(root).has_value());
    fs::create_directories(dir / "more" / "x");
    // The limit is already used up, so a second root fails and the count stays at 3.
    EXPECT_FALSE(watch->watch(dir / "more").has_value());
    EXPECT_EQ(watch->watched_folders(), 3u);
    // Both refusals together produce a single warning, and it names the limit.
    EXPECT_EQ(logs.count({"WARN", "too many folders to watch", "limit=3"}), 1u);
    test::write_file(root / "song.flac", "x");
    EXPECT_TRUE(saw(root / "song.flac"));
}

TEST_F(FolderWatchTest, AMissingFolderCantBeWatched) {
    start();
    EXPECT_FALSE(watch->watch(dir / "nowhere").has_value());
}

TEST_F(FolderWatchTest, TheWindowIsWokenAfterChangesAndAgainOnceQuiet) {
    fs::create_directories(root);
    std::atomic<int> wakes{0};
    // The callback only counts wakes; no watch limit is set.
    start(FolderWatchOptions{[&] { ++wakes; }, std::nullopt});
    ASSERT_TRUE(watch->watch(root).has_value());
    test::write_file(root / "song.flac", "x");
    ASSERT_TRUE(saw(root / "song.flac"));
    // The wake follows the message, so it may come a moment after the change is seen.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    int after_change = wakes.load();
    EXPECT_GE(after_change, 1);
    until = std::chrono::steady_clock::now() + 5s;
    while (wakes.load() == after_change && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    // Exactly one more wake arrives after the changes stop, within five seconds.
    EXPECT_EQ(wakes.load(), after_change + 1);
}

TEST_F(FolderWatchTest, DroppingTheWatcherClosesTheChannel) {
    fs::create_directories(root);
    start();
    ASSERT_TRUE(watch->watch(root).has_value());
    watch.reset();
    // Destroying the watcher closes the sending side, so the receiver gets Closed rather than a
    // timeout.
    EXPECT_EQ(events.recv_timeout(2s).error(), util::RecvError::Closed);
}

} // namespace
} // namespace fenwa::win
