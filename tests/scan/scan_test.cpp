/*
 * Runs the scanner end to end on real audio files made once per suite and copied into each test's
 * folder. It then checks the events sent, the six counters of the summary and the rows in the
 * database. Most tests go through spawn_scan and collect, which reads events until the sender
 * closes; a few call scan_blocking, which returns the summary directly. Between scans the tests
 * change files on disk or edit the database, then check what a later scan counts, marks missing,
 * removes or keeps.
 */
#include "scan/scan.hpp"

#include "artwork/artwork.hpp"
#include "db/connection.hpp"
#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One tracks row as rows() selects it; artwork is empty when the hash is NULL, and key is
// path_key, the file's real place.
struct Row {
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
    std::string format;
    std::optional<std::string> artwork;
    bool missing = false;
    std::string key;
};

// Everything a scan sent, plus the last Finished summary and Failed message seen, which stay empty
// when none came.
struct ScanRun {
    std::vector<ScanEvent> events;
    std::optional<ScanSummary> summary;
    std::optional<std::string> failed;
};

// Audio made once for the whole suite and copied into each test's folders.
class ScanTest : public ::testing::Test {
protected:
    // The mp3 and flac carry the same cover, so they share one stored picture; the ogg and m4a
    // have tags but no picture, and the wav has neither.
    static void SetUpTestSuite() {
        fixtures_ = new test::TempDir;
        const fs::path dir = fixtures_->path();
        const std::string tone = "sine=frequency=440:duration=0.2";
        test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1",
                      (dir / "cover.png").string()});
        test::ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      tone,
                      "-i",
                      (dir / "cover.png").string(),
                      "-map",
                      "0:a",
                      "-map",
                      "1:v",
                      "-c:a",
                      "libmp3lame",
                      "-b:a",
                      "64k",
                      "-c:v",
                      "png",
                      "-disposition:v",
                      "attached_pic",
                      "-id3v2_version",
                      "3",
                      "-metadata",
                      "title=Song A",
                      "-metadata",
                      "artist=Artist A",
                      "-metadata",
                      "album=Album A",
                      (dir / "a.mp3").string()});
        test::ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      tone,
                      "-i",
                      (dir / "cover.png").string(),
                      "-map",
                      "0:a",
                      "-map",
                      "1:v",
                      "-c:a",
                      "flac",
                      "-c:v",
                      "png",
                      "-disposition:v",
                      "attached_pic",
                      "-metadata",
                      "title=Song B",
                      "-metadata",
                      "artist=Artist B",
                      "-metadata",
                      "album=Album B",
                      (dir / "b.flac").string()});
        test::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "libvorbis", "-metadata", "title=Song C",
                      "-metadata", "artist=Artist C", (dir / "c.ogg").string()});
        test::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "aac", "-b:a", "64k", "-metadata",
                      "title=Song D", "-metadata", "artist=Artist D", (dir / "d.m4a").string()});
        test::ffmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.02", (dir / "e.wav").string()});
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }

    static fs::path fixture(std::string_view name) { return fixtures_->path() / name; }

    // A plain copy, so the file's time is whatever the copy gives; tests that need a time change
    // use touch or last_write_time.
    fs::path put(std::string_view fixture_name, const fs::path& rel) {
        fs::path target = music_ / rel;
        fs::create_directories(target.parent_path());
        fs::copy_file(fixture(fixture_name), target, fs::copy_options::overwrite_existing);
        return target;
    }

    fs::path db_path() const { return data_ / "library.db"; }

    // Removal is off unless asked for.
    ScanRun scan(std::vector<fs::path> roots, bool auto_remove = false) {
        return collect(scan::spawn_scan(db_path(), std::move(roots), auto_remove));
    }

    // Reads until recv fails; Closed means the scan ended and dropped its sender, while any other
    // error, such as the timeout, fails the test and ends the loop.
    static ScanRun collect(util::Receiver<ScanEvent> receiver) {
        ScanRun run;
        for (;;) {
            // A scan blocked on a file would hang here; give up instead.
            auto event = receiver.recv_timeout(60s);
            if (!event) {
                EXPECT_EQ(event.error(), util::RecvError::Closed) << "the scan stopped sending";
                break;
            }
            if (auto* finished = std::get_if<ScanEvent::Finished>(&event->value))
                run.summary = finished->summary;
            if (auto* failed = std::get_if<ScanEvent::Failed>(&event->value))
                run.failed = failed->message;
            // Every event is kept in order, Finished and Failed included.
            run.events.push_back(std::move(*event));
        }
        return run;
    }

    std::vector<Row> rows() {
        auto connection = db::open(db_path());
        EXPECT_TRUE(connection.has_value());
        std::vector<Row> out;
        // Without a database there are no rows; the expectation above already reports the failure.
        if (!connection)
            return out;
        auto stmt = connection->prepare("SELECT path, title, artist, album, format, artwork_hash, "
                                        "missing, path_key FROM tracks ORDER BY path");
        EXPECT_TRUE(stmt.has_value());
        while (stmt && stmt->step().value_or(false)) {
            db::Row r = stmt->row();
            // missing is read as an integer, and any nonzero value counts as marked.
            out.push_back({std::string(r.text(0)), std::string(r.text(1)), std::string(r.text(2)),
                           std::string(r.text(3)), std::string(r.text(4)),
                           r.is_null(5) ? std::nullopt : std::optional(std::string(r.text(5))),
                           r.int64(6) != 0, std::string(r.text(7))});
        }
        return out;
    }

    // Reads the whole table on every call; returns nothing when no row has exactly that path.
    std::optional<Row> row_of(const fs::path& path) {
        for (Row& r : rows())
            if (r.path == path.string())
                return r;
        return std::nullopt;
    }

    test::DataDir data_;
    test::TempDir music_;

private:
    static test::TempDir* fixtures_;
};

test::TempDir* ScanTest::fixtures_ = nullptr;

// Argument order matches ScanSummary's fields, so expected counters read in the same order as the
// struct.
ScanSummary summary(std::uint32_t added, std::uint32_t updated, std::uint32_t unchanged,
                    std::uint32_t unreadable, std::uint32_t marked_missing, std::uint32_t removed) {
    return {added, updated, unchanged, unreadable, marked_missing, removed};
}

// The done count of each Progress event, in the order sent.
std::vector<std::size_t> progress_steps(const ScanRun& run) {
    std::vector<std::size_t> done;
    for (const ScanEvent& e : run.events)
        if (auto* p = std::get_if<ScanEvent::Progress>(&e.value))
            done.push_back(p->done);
    return done;
}

// Moves the file's time forward from its current value, so the next scan sees it as changed.
void touch(const fs::path& file, std::chrono::seconds later) {
    fs::last_write_time(file, fs::last_write_time(file) + later);
}

TEST_F(ScanTest, FirstScanFillsTheLibraryAndASecondChangesNothing) {
    fs::path root = music_ / "Library";
    put("a.mp3", "Library/a.mp3");
    put("b.flac", "Library/Sub/b.flac");
    put("c.ogg", "Library/Sub/Deeper/c.ogg");
    put("d.m4a", "Library/d.m4a");
    put("e.wav", "Library/e.wav");
    put("cover.png", "Library/cover.png");
    test::write_file(root / "notes.txt", "not audio");

    // Only the five audio files count; the picture and the text file are neither added nor counted
    // unreadable.
    ScanRun first = scan({root});
    ASSERT_TRUE(first.summary);
    EXPECT_EQ(*first.summary, summary(5, 0, 0, 0, 0, 0));
    ASSERT_FALSE(first.events.empty());
    ASSERT_TRUE(std::holds_alternative<ScanEvent::Started>(first.events.front().value));
    EXPECT_EQ(std::get<ScanEvent::Started>(first.events.front().value).total, 5u);
    // Progress comes for the first file and for the last.
    EXPECT_EQ(progress_steps(first), (std::vector<std::size_t>{1, 5}));
    EXPECT_TRUE(std::holds_alternative<ScanEvent::Finished>(first.events.back().value));

    auto a = row_of(root / "a.mp3");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "Song A");
    EXPECT_EQ(a->artist, "Artist A");
    EXPECT_EQ(a->album, "Album A");
    EXPECT_EQ(a->format, "mp3");
    ASSERT_TRUE(a->artwork);
    // The stored picture is known by a 32-character hash and kept both at full size and as a
    // thumbnail.
    EXPECT_EQ(a->artwork->size(), 32u);
    EXPECT_TRUE(fs::exists(artwork::full_path(*a->artwork)));
    EXPECT_TRUE(fs::exists(artwork::thumbnail_path(*a->artwork)));
    auto b = row_of(root / "Sub" / "b.flac");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title, "Song B");
    EXPECT_EQ(b->artwork, a->artwork) << "the same picture is stored once";
    auto c = row_of(root / "Sub" / "Deeper" / "c.ogg");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->artist, "Artist C");
    EXPECT_FALSE(c->artwork);
    auto e = row_of(root / "e.wav");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, "e") << "an untagged file is named after its file";

    // Nothing changed on disk, so all five count unchanged.
    ScanRun second = scan({root});
    ASSERT_TRUE(second.summary);
    EXPECT_EQ(*second.summary, summary(0, 0, 5, 0, 0, 0));
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(ScanTest, ChangesOnDiskGiveTheRightCountersAndRows) {
    fs::path root = music_ / "Library";
    fs::path a = put("a.mp3", "Library/a.mp3");
    fs::path c = put("c.ogg", "Library/c.ogg");
    fs::path d = put("d.m4a", "Library/d.m4a");
    fs::path e = put("e.wav", "Library/e.wav");
    ASSERT_EQ(*scan({root}).summary, summary(4, 0, 0, 0, 0, 0));

    struct Step {
        std::string name;
        std::function<void()> change;
        ScanSummary expected;
        bool auto_remove = false;
    };
    // Steps share one library and run in order, so each expectation rests on the steps before it;
    // the deleted c.ogg, for instance, is counted missing once and then not again.
    const std::vector<Step> steps = {
        {"touching a file rereads it", [&] { touch(a, 10s); }, summary(0, 1, 3, 0, 0, 0)},
        {"a new file is added", [&] { put("b.flac", "Library/New/b.flac"); },
         summary(1, 0, 4, 0, 0, 0)},
        {"a deleted file is marked missing", [&] { fs::remove(c); }, summary(0, 0, 4, 0, 1, 0)},
        {"a marked file stays marked, not counted again", [] {}, summary(0, 0, 4, 0, 0, 0)},
        {"a file put back loses its mark and is read again",
         [&] {
             put("c.ogg", "Library/c.ogg");
             fs::last_write_time(c, fs::last_write_time(a) - 10s);
         },
         summary(0, 1, 4, 0, 0, 0)},
        {"a renamed file is a new one, the old row is marked",
         [&] { fs::rename(d, root / "renamed.m4a"); }, summary(1, 0, 4, 0, 1, 0)},
        {"with removal on, a deleted file's row goes", [&] { fs::remove(e); },
         summary(0, 0, 4, 0, 1, 2), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ScanRun run = scan({root}, step.auto_remove);
        ASSERT_TRUE(run.summary);
        EXPECT_EQ(*run.summary, step.expected);
    }

    // Both rows the last step removed are gone: e.wav's and the old d.m4a row marked by the
    // rename. Byte order puts New before a, since uppercase letters sort before lowercase.
    std::vector<std::string> paths;
    for (const Row& r : rows()) {
        paths.push_back(r.path);
        EXPECT_FALSE(r.missing) << r.path;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{(root / "New" / "b.flac").string(), a.string(),
                                               c.string(), (root / "renamed.m4a").string()}));
}

// A rename keeps the file's time and content, so a file moved out and back counts unchanged and
// only loses its mark.
TEST_F(ScanTest, MarkedFileComesBackUnchanged) {
    fs::path root = music_ / "Library";
    fs::path a = put("a.mp3", "Library/a.mp3");
    put("e.wav", "Library/e.wav");
    ASSERT_EQ(*scan({root}).summary, summary(2, 0, 0, 0, 0, 0));
    fs::path aside = music_ / "aside.mp3";
    fs::rename(a, aside);
    // a is marked missing, and e counts unchanged.
    EXPECT_EQ(*scan({root}).summary, summary(0, 0, 1, 0, 1, 0));
    EXPECT_TRUE(row_of(a)->missing);
    fs::rename(aside, a);
    EXPECT_EQ(*scan({root}).summary, summary(0, 0, 2, 0, 0, 0));
    EXPECT_FALSE(row_of(a)->missing);
}

TEST_F(ScanTest, AFileWhoseTagsCantBeReadIsAddedUnderItsName) {
    fs::path root = music_ / "Library";
    put("e.wav", "Library/e.wav");
    // Bytes with no readable tags, and an empty file; both are still added, each titled by its
    // name without extension.
    test::write_file(root / "broken.mp3", std::string(3000, '\x5a'));
    test::write_file(root / "empty.flac", "");
    ScanRun run = scan({root});
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(*run.summary, summary(3, 0, 0, 0, 0, 0));
    EXPECT_EQ(row_of(root / "broken.mp3")->title, "broken");
    EXPECT_EQ(row_of(root / "empty.flac")->title, "empty");
}

// An unmounted drive leaves an empty mount point, and a folder the user emptied looks the same:
// the songs leave the lists (marked missing), but even with removal on they keep their rows,
// with their play counts, ratings and playlist places, and come back when the files do. A
// folder that is gone can't be walked at all and keeps its rows as they were.
TEST_F(ScanTest, AnEmptiedRootMarksItsSongsMissingButNeverRemovesThem) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& root)> unmount;
        bool walkable;
    };
    // Two cases leave a root that can be walked but holds no audio; the third removes it, so the
    // walk fails.
    const std::vector<Case> cases = {
        {"the folder is empty",
         [](const fs::path& root) {
             fs::remove_all(root);
             fs::create_directory(root);
         },
         true},
        {"the folder holds no audio any more",
         [](const fs::path& root) {
             fs::remove_all(root);
             test::write_file(root / "desktop.ini", "x");
         },
         true},
        {"the folder is gone", [](const fs::path& root) { fs::remove_all(root); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own folder named after it in the one shared database, and the final
        // count finds its rows by that name.
        fs::path root = music_ / c.name;
        fs::path a = put("a.mp3", fs::path(c.name) / "a.mp3");
        put("e.wav", fs::path(c.name) / "Sub" / "e.wav");
        ScanRun first = scan({root});
        ASSERT_EQ(first.summary->added, 2u);
        {
            auto connection = db::open(db_path());
            ASSERT_TRUE(connection.has_value());
            // Values set on both rows so the end can check they survive.
            ASSERT_TRUE(connection->execute_batch("UPDATE tracks SET play_count = 7, rating = 4"));
        }
        fs::path aside = music_ / (c.name + " aside");
        // The real folder is moved aside before unmount changes what is at root.
        fs::rename(root, aside);

        c.unmount(root);
        ScanRun run = scan({root}, false);
        ASSERT_TRUE(run.summary);
        // A walkable root marks both songs missing; a missing root counts one unreadable and marks
        // nothing.
        EXPECT_EQ(*run.summary, c.walkable ? summary(0, 0, 0, 0, 2, 0) : summary(0, 0, 0, 1, 0, 0));
        // Twice with removal on: marked rows are neither removed nor counted again, and a warning
        // is logged only when the root can't be walked.
        for (int i = 0; i < 2; ++i) {
            log::Capture capture;
            ScanRun again = scan({root}, true);
            ASSERT_TRUE(again.summary);
            EXPECT_EQ(*again.summary,
                      c.walkable ? summary(0, 0, 0, 0, 0, 0) : summary(0, 0, 0, 1, 0, 0));
            EXPECT_EQ(capture.contains({"WARN"}), !c.walkable);
        }
        ASSERT_TRUE(row_of(a));
        // Rows under a root that could not be walked are left unmarked.
        EXPECT_EQ(row_of(a)->missing, c.walkable);
        EXPECT_EQ(row_of(root / "Sub" / "e.wav")->missing, c.walkable);

        // Clears what unmount left and moves the real folder back; its files kept their times, so
        // both count unchanged.
        fs::remove_all(root);
        fs::rename(aside, root);
        EXPECT_EQ(*scan({root}, true).summary, summary(0, 0, 2, 0, 0, 0));
        EXPECT_FALSE(row_of(a)->missing);
        auto connection = db::open(db_path());
        ASSERT_TRUE(connection.has_value());
        // Both rows still carry the play count and rating set earlier.
        EXPECT_EQ(*connection->query_i64("SELECT COUNT(*) FROM tracks WHERE play_count = 7 AND "
                                         "rating = 4 AND path LIKE '%" +
                                         c.name + "%'"),
                  2);
    }
}

// A watched folder inside another: removal under the outer one spares the emptied inner one.
TEST_F(ScanTest, AnEmptiedRootInsideAnotherKeepsItsSongs) {
    fs::path outer = music_ / "Library";
    fs::path inner = outer / "Drive";
    put("a.mp3", "Library/a.mp3");
    fs::path e = put("e.wav", "Library/Drive/e.wav");
    ASSERT_EQ(*scan({outer, inner}).summary, summary(2, 0, 0, 0, 0, 0));
    fs::remove(e);
    // With removal on, deleting e empties the inner root: its row is marked missing but not
    // removed, while a counts unchanged.
    EXPECT_EQ(*scan({outer, inner}, true).summary, summary(0, 0, 1, 0, 1, 0));
    ASSERT_TRUE(row_of(e));
    EXPECT_TRUE(row_of(e)->missing);
}

// A root that never held songs has nothing to mark, so every counter is zero.
TEST_F(ScanTest, AnEmptyRootWithoutSongsIsAnOrdinaryFolder) {
    fs::path root = music_ / "Nothing";
    fs::create_directories(root);
    ScanRun run = scan({root});
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(*run.summary, summary(0, 0, 0, 0, 0, 0));
}

TEST_F(ScanTest, APipeNamedLikeAudioDoesNotBlockTheScan) {
    fs::path root = music_ / "Library";
    put("e.wav", "Library/e.wav");
    // A pipe inside the folder, a pipe given as a file root and a link to the first pipe; none of
    // them enters the total.
    ASSERT_EQ(::mkfifo((root / "x.mp3").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((music_ / "y.mp3").c_str(), 0644), 0);
    fs::create_symlink(root / "x.mp3", root / "link.mp3");

    ScanRun run = scan({root, music_ / "y.mp3"});
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(run.summary->added, 1u);
    // Only e.wav is counted in Started's total.
    EXPECT_EQ(std::get<ScanEvent::Started>(run.events.front().value).total, 1u);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].path, (root / "e.wav").string());
}

TEST_F(ScanTest, ANameThatIsNotUtf8IsSkippedAndCounted) {
    fs::path root = music_ / "Library";
    put("e.wav", "Library/e.wav");
    // This name holds a byte that is not valid UTF-8, so the file is left out of the rows.
    put("a.mp3", fs::path("Library") / "caf\xE9.mp3");
    log::Capture capture;
    ScanRun run = scan({root});
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(*run.summary, summary(1, 0, 0, 1, 0, 0));
    // A single warning line carries all three phrases.
    EXPECT_EQ(capture.count({"WARN", "scan skipped file", "not valid UTF-8"}), 1u);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].path, (root / "e.wav").string());
}

TEST_F(ScanTest, LinksAreFollowedAndALoopEnds) {
    fs::path root = music_ / "Library";
    fs::path elsewhere = music_ / "Elsewhere";
    put("a.mp3", "Library/a.mp3");
    put("e.wav", "Elsewhere/e.wav");
    // One link reaches a folder outside the root, one points back to the root and forms a loop,
    // and the next links a file outside.
    fs::create_directory_symlink(elsewhere, root / "linked");
    fs::create_directories(root / "Sub");
    fs::create_directory_symlink(root, root / "Sub" / "back");
    put("e.wav", "c.wav");
    fs::create_symlink(music_ / "c.wav", root / "file-link.wav");

    log::Capture capture;
    ScanRun run = scan({root});
    ASSERT_TRUE(run.summary);
    // a.mp3, the linked e.wav and the linked file are added; the loop counts one unreadable.
    EXPECT_EQ(*run.summary, summary(3, 0, 0, 1, 0, 0));
    EXPECT_TRUE(capture.contains({"folder scan incomplete; preserving indexed files", "loop"}));
    // Files are known by their real place, whichever way the walk reached them.
    ASSERT_TRUE(row_of(root / "linked" / "e.wav"));
    // path is the way the walk came; key is the canonical place the link leads to.
    EXPECT_EQ(row_of(root / "linked" / "e.wav")->key, fs::canonical(elsewhere / "e.wav").string());
    ASSERT_TRUE(row_of(root / "file-link.wav"));
    EXPECT_EQ(row_of(root / "file-link.wav")->key, fs::canonical(music_ / "c.wav").string());
    EXPECT_EQ(row_of(root / "a.mp3")->key, fs::canonical(root / "a.mp3").string());

    // The folder counts as not fully walked, so a deleted file keeps its row.
    fs::remove(root / "a.mp3");
    ScanRun again = scan({root});
    // The two remaining files count unchanged and the loop counts unreadable again; nothing is
    // marked.
    EXPECT_EQ(*again.summary, summary(0, 0, 2, 1, 0, 0));
    EXPECT_FALSE(row_of(root / "a.mp3")->missing);
}

TEST_F(ScanTest, DownloadFoldersAreNotEntered) {
    fs::path root = music_ / "Library";
    // Folders whose names start with the download prefix are skipped at any depth, while a file
    // with that prefix is still scanned.
    put("a.mp3", "Library/.fenwa-download-1234/a.mp3");
    put("e.wav", "Library/.fenwa-download-file.wav");
    put("c.ogg", "Library/Sub/.fenwa-download-x/c.ogg");
    ScanRun run = scan({root});
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(*run.summary, summary(1, 0, 0, 0, 0, 0));
    EXPECT_TRUE(row_of(root / ".fenwa-download-file.wav"));

    fs::path download_root = music_ / ".fenwa-download-root";
    put("d.m4a", ".fenwa-download-root/d.m4a");
    // A root that itself carries the prefix yields nothing either.
    EXPECT_EQ(*scan({download_root}).summary, summary(0, 0, 0, 0, 0, 0));
}

TEST_F(ScanTest, ProgressComesForEvery32ndFileAndTheLast) {
    struct Case {
        std::size_t files;
        std::vector<std::size_t> done;
    };
    // Progress comes for the first file, then every 32nd after it, then the last: 64 files give 1,
    // 33, 64; 33 files give 1 and 33; no files give no progress.
    const std::vector<Case> cases = {{0, {}}, {1, {1}}, {33, {1, 33}}, {64, {1, 33, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        fs::path root = music_ / ("n" + std::to_string(c.files));
        fs::create_directories(root);
        for (std::size_t i = 0; i < c.files; ++i)
            put("e.wav", root.filename() / ("t" + std::to_string(i) + ".wav"));
        ScanRun run = scan({root});
        ASSERT_TRUE(run.summary);
        EXPECT_EQ(progress_steps(run), c.done);
        EXPECT_EQ(run.summary->added, c.files);
    }
}

// The list is ordered component by component, each by its bytes ('-' and '.' sort before '/',
// yet a folder's files come before a longer name beside it), and a folder reached through a
// path with doubled separators is the same folder: each file is written once, in that order.
TEST_F(ScanTest, FilesAreWrittenComponentByComponentEachOnce) {
    fs::path root = music_ / "Library";
    // Five wavs whose names compare differently by component than as whole strings.
    for (const char* rel : {"Library/a.wav", "Library/a-b.wav", "Library/a/z.wav", "Library/A.wav",
                            "Library/a/b/y.wav"})
        put("e.wav", rel);
    // The same folder is given once with doubled separators and once plainly; each file must still
    // be added once, so 5 files, not 10.
    fs::path doubled = music_.path().string() + "//Library//";
    ScanRun run = scan({doubled, root});
    EXPECT_EQ(*run.summary, summary(5, 0, 0, 0, 0, 0));

    auto connection = db::open(db_path());
    ASSERT_TRUE(connection.has_value());
    // ORDER BY id gives the order in which rows were written.
    auto stmt = connection->prepare("SELECT path_key FROM tracks ORDER BY id");
    ASSERT_TRUE(stmt.has_value());
    std::vector<std::string> written;
    while (stmt->step().value_or(false))
        written.emplace_back(stmt->row().text(0));
    std::vector<std::string> expected;
    // A.wav comes first, as uppercase bytes come before lowercase; the folder a comes before
    // a-b.wav and a.wav because its name is a prefix of theirs; '-' comes before '.', so a-b.wav
    // precedes a.wav.
    for (const char* rel : {"A.wav", "a/b/y.wav", "a/z.wav", "a-b.wav", "a.wav"})
        expected.push_back(paths::path_key(root / rel));
    EXPECT_EQ(written, expected);
}

TEST_F(ScanTest, NoRootsGiveSixZeros) {
    ScanRun run = scan({});
    // Only Started, with total 0, and Finished, with every counter zero.
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(std::get<ScanEvent::Started>(run.events[0].value).total, 0u);
    EXPECT_EQ(std::get<ScanEvent::Finished>(run.events[1].value).summary, ScanSummary{});
}

TEST_F(ScanTest, FileRoots) {
    fs::path folder = music_ / "Library";
    fs::path a = put("a.mp3", "Library/a.mp3");
    fs::path single = put("e.wav", "Single/e.wav");
    test::write_file(music_ / "readme.txt", "x");

    // A file reached through a folder and by itself is scanned once; a file root that is not
    // audio is ignored and counted nowhere.
    ScanRun run = scan({folder, a, single, music_ / "readme.txt"});
    EXPECT_EQ(*run.summary, summary(2, 0, 0, 0, 0, 0));

    // A file added by itself that is gone while its folder can be listed is marked missing.
    fs::remove(single);
    // The folder can be listed, so the gone single file is marked missing and a counts unchanged.
    EXPECT_EQ(*scan({folder, single}).summary, summary(0, 0, 1, 0, 1, 0));
    EXPECT_TRUE(row_of(single)->missing);

    // When its folder can't be listed either, it is kept and counted.
    fs::remove_all(music_ / "Single");
    // With its folder gone too, the row is counted unreadable instead of marked missing.
    EXPECT_EQ(*scan({single}).summary, summary(0, 0, 0, 1, 0, 0));
}

TEST_F(ScanTest, ALibraryThatCantBeOpenedFailsAlone) {
    fs::path not_a_db = music_ / "folder.db";
    // A directory sits where the database should be, so the library can't be opened.
    fs::create_directories(not_a_db);
    ScanRun run = collect(scan::spawn_scan(not_a_db, {music_.path()}, false));
    // The only event is Failed, and it carries a message.
    ASSERT_EQ(run.events.size(), 1u);
    ASSERT_TRUE(run.failed);
    EXPECT_FALSE(run.failed->empty());

    auto blocking = scan::scan_blocking(not_a_db, std::vector<fs::path>{music_.path()}, false);
    // The blocking form reports the same failure as an error value.
    EXPECT_FALSE(blocking.has_value());
}

TEST_F(ScanTest, BlockingScanReturnsTheSummary) {
    fs::path root = music_ / "Library";
    put("a.mp3", "Library/a.mp3");
    std::vector<fs::path> roots{root};
    // scan_blocking returns the summary directly instead of sending events.
    auto first = scan::scan_blocking(db_path(), roots, false);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, summary(1, 0, 0, 0, 0, 0));
    // A second call on unchanged files counts the one file unchanged.
    auto second = scan::scan_blocking(db_path(), roots, false);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, summary(0, 0, 1, 0, 0, 0));
}

} // namespace
} // namespace fenwa
