// The threaded, batched scan must leave exactly what the plain per-file scan leaves: the same
// rows, the same stored pictures and the same counters, through changes on disk, unreadable
// files and names, links to files, saved song details and one that can't be read.

#include "artwork/artwork.hpp"
#include "db/connection.hpp"
#include "db/overrides.hpp"
#include "paths/paths.hpp"
#include "scan/scan.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one run leaves: the Finished summary of each of its four scans, every tracks row rendered
// as text, and the stored picture files by name and size.
struct Outcome {
    std::vector<ScanSummary> summaries;
    std::string rows;
    std::vector<std::string> artwork;
};

class ScanEquivalence : public ::testing::Test {
protected:
    // Fixtures are made once for the suite: a cover picture, an mp3 and a flac carrying it with
    // tags, an ogg with only a title, and a very short wav with no tags.
    static void SetUpTestSuite() {
        fixtures_ = new test::TempDir;
        const fs::path dir = fixtures_->path();
        const std::string tone = "sine=frequency=440:duration=0.2";
        test::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x64", "-frames:v", "1",
                      (dir / "cover.png").string()});
        test::ffmpeg({"-f", "lavfi", "-i", tone, "-i", (dir / "cover.png").string(), "-map", "0:a",
                      "-map", "1:v", "-c:a", "libmp3lame", "-b:a", "64k", "-c:v", "png",
                      "-disposition:v", "attached_pic", "-id3v2_version", "3", "-metadata",
                      "title=Song A", "-metadata", "artist=Artist A", "-metadata", "album=Album A",
                      (dir / "a.mp3").string()});
        test::ffmpeg({"-f", "lavfi", "-i", tone, "-i", (dir / "cover.png").string(), "-map", "0:a",
                      "-map", "1:v", "-c:a", "flac", "-c:v", "png", "-disposition:v",
                      "attached_pic", "-metadata", "title=Song B", "-metadata", "artist=Artist B",
                      (dir / "b.flac").string()});
        test::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "libvorbis", "-metadata", "title=Song C",
                      (dir / "c.ogg").string()});
        test::ffmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.02", (dir / "e.wav").string()});
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }

    // Copies a fixture and sets its times, so both runs see the same mtime for every file; the
    // rows compared include mtime.
    fs::path put(std::string_view name, const fs::path& rel, int minute) {
        fs::path target = music_.path() / rel;
        fs::create_directories(target.parent_path());
        fs::copy_file(fixtures_->path() / name, target, fs::copy_options::overwrite_existing);
        set_time(target, minute);
        return target;
    }

    static void set_time(const fs::path& target, int minute) {
        // Access and modification times are both set to a base second plus the given minutes, so
        // each file's time is distinct and the same in every run.
        const struct timespec times[2] = {{1'700'000'000 + minute * 60, 0},
                                          {1'700'000'000 + minute * 60, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    }

    // The same folder, the same changes and the same scans, with the scan tuned as given.
    Outcome run(const scan::ScanTuning& tuning) {
        // Each run starts from an empty music folder and a new database, so no run sees what an
        // earlier tuning left.
        fs::remove_all(music_.path());
        fs::create_directories(music_.path());
        test::DataDir data;
        const fs::path db_path = data / "library.db";
        const fs::path root = music_.path() / "Library";
        put("a.mp3", "Library/a.mp3", 1);
        put("b.flac", "Library/b.flac", 2);
        put("c.ogg", "Library/Sub/c.ogg", 3);
        put("e.wav", "Library/Sub/e.wav", 4);
        // 150 more files, every third a flac copy and the rest wavs, with minutes 5 to 154.
        for (int i = 0; i < 150; ++i)
            put(i % 3 == 0 ? "b.flac" : "e.wav", "Library/Many/" + std::to_string(i) +
                                                   (i % 3 == 0 ? ".flac" : ".wav"), 5 + i);
        // Bytes that hold no tags, and a zero-length file; both are given fixed times like the
        // copies.
        test::write_file(root / "broken.mp3", std::string(3000, '\x5a'));
        test::write_file(root / "empty.flac", "");
        set_time(root / "broken.mp3", 201);
        set_time(root / "empty.flac", 202);
        // The name holds a byte that is not valid UTF-8.
        put("e.wav", fs::path("Library") / "caf\xE9.wav", 200);
        // A link to a file that the walk also reaches directly.
        fs::create_symlink(root / "Sub" / "e.wav", root / "link.wav");
        // A pipe named like audio, which must not block the scan.
        EXPECT_EQ(::mkfifo((root / "pipe.mp3").c_str(), 0644), 0);

        Outcome out;
        // scan_library returns before the receiver is drained, and the channel is unbounded, so
        // try_recv already finds every event; only Finished summaries are kept.
        auto scan = [&](bool auto_remove) {
            auto [sender, receiver] = util::unbounded<ScanEvent>();
            // A single file is given as a second root beside the folder.
            std::vector<fs::path> roots{root, music_.path() / "Single" / "s.wav"};
            auto done = scan::scan_library(sender, db_path, roots, auto_remove, tuning);
            EXPECT_TRUE(done.has_value());
            while (auto event = receiver.try_recv())
                if (auto* finished = std::get_if<ScanEvent::Finished>(&event->value))
                    out.summaries.push_back(finished->summary);
        };
        put("e.wav", "Single/s.wav", 300);
        scan(false);

        {
            // The connection lives only in this block, so it closes before the next scan opens the
            // database.
            auto conn = db::open(db_path);
            EXPECT_TRUE(conn.has_value());
            auto id_of = [&](const fs::path& p) {
                auto stmt = conn->prepare("SELECT id FROM tracks WHERE path = ?1");
                EXPECT_TRUE(stmt && stmt->bind_text(1, p.string()) && stmt->step().value_or(false));
                return stmt->row().int64(0);
            };
            // A real override for a.mp3: a new title, with the year cleared.
            MetadataPatch edit;
            edit.title = "Edited A";
            edit.year = Clearable<std::uint32_t>::cleared();
            EXPECT_TRUE(db::save_metadata_override(conn.value(),
                                                   std::vector<db::TrackId>{id_of(root / "a.mp3")},
                                                   edit));
            // A raw override whose title is a number rather than text; the second scan counts it
            // as unreadable.
            EXPECT_TRUE(conn->execute_batch(
                "INSERT INTO metadata_overrides VALUES (" +
                std::to_string(id_of(root / "Many" / "4.wav")) + ", '{\"title\":1}')"));
            // Rating and play count go on every row, so the comparison shows whether the scans
            // keep them.
            EXPECT_TRUE(conn->execute_batch("UPDATE tracks SET rating = 3, play_count = 2"));
        }
        // Changes before the second scan: a.mp3 and two Many wavs get new times, c.ogg leaves the
        // root, 7.wav and the single-file root are deleted, and a new flac appears.
        put("a.mp3", "Library/a.mp3", 400);
        put("e.wav", "Library/Many/4.wav", 401);
        put("e.wav", "Library/Many/5.wav", 402);
        fs::rename(root / "Sub" / "c.ogg", music_.path() / "c.ogg");
        fs::remove(root / "Many" / "7.wav");
        fs::remove(music_.path() / "Single" / "s.wav");
        put("b.flac", "Library/New/n.flac", 403);
        scan(false);

        // c.ogg returns and 9.wav gets ogg content under its wav name; then two scans run with
        // removal on.
        fs::rename(music_.path() / "c.ogg", root / "Sub" / "c.ogg");
        put("c.ogg", "Library/Many/9.wav", 404);
        scan(true);
        scan(true);

        auto conn = db::open(db_path);
        EXPECT_TRUE(conn.has_value());
        // Every column but the insertion time, which is the clock's.
        auto stmt = conn->prepare(
            "SELECT quote(id), quote(path), quote(path_key), quote(file_size), quote(mtime), "
            "quote(duration_ms), quote(title), quote(artist), quote(album), quote(album_artist), "
            "quote(album_key), quote(track_number), quote(disc_number), quote(genre), "
            "quote(year), quote(format), quote(artwork_hash), quote(replaygain_track), "
            "quote(last_played), quote(play_count), quote(favorite), quote(missing), "
            "quote(rating), quote(lyrics), quote(bitrate), quote(sample_rate), quote(channels), "
            "(SELECT quote(patch) FROM metadata_overrides WHERE track_id = tracks.id) "
            "FROM tracks ORDER BY id");
        EXPECT_TRUE(stmt.has_value());
        // quote() writes NULL, numbers and text in distinct forms, so a value that changes type
        // also changes the text; each field ends in '|' and each row in a newline.
        while (stmt && stmt->step().value_or(false)) {
            for (int c = 0; c < stmt->row().column_count(); ++c)
                out.rows += std::string(stmt->row().text(c)) + "|";
            out.rows += "\n";
        }
        // Directory order is unspecified, hence the sort; sizes catch pictures stored differently
        // under the same name.
        for (const auto& entry : fs::directory_iterator(paths::artwork_dir()))
            out.artwork.push_back(entry.path().filename().string() + " " +
                                  std::to_string(entry.file_size()));
        std::sort(out.artwork.begin(), out.artwork.end());
        return out;
    }

    // music_ belongs to each test; fixtures_ is shared by the suite and freed in
    // TearDownTestSuite.
    test::TempDir music_;
    static test::TempDir* fixtures_;
};

test::TempDir* ScanEquivalence::fixtures_ = nullptr;

TEST_F(ScanEquivalence, ThreadedBatchedScansLeaveWhatThePerFileScanLeaves) {
    // No reader threads, no batching and no bulk fingerprints: the per-file baseline.
    const Outcome plain = run({.readers = 0, .batch = 0ms, .bulk_fingerprints = false});
    ASSERT_EQ(plain.summaries.size(), 4u);
    // The changes did what they should, so the comparison covers them.
    EXPECT_EQ(plain.summaries[0], (ScanSummary{157, 0, 1, 1, 0, 0}));
    // Lower bounds only; exact agreement for these scans comes from comparing with the other
    // tunings.
    EXPECT_GE(plain.summaries[1].unreadable, 2u) << "the name and the saved details that can't "
                                                    "be read";
    EXPECT_GE(plain.summaries[1].marked_missing, 2u);
    EXPECT_GE(plain.summaries[2].removed, 1u);
    EXPECT_FALSE(plain.artwork.empty());
    EXPECT_NE(plain.rows.find("'Edited A'"), std::string::npos);

    // Fields left unnamed keep their defaults, so bulk_fingerprints stays at its default in the
    // last two.
    const std::pair<std::string, scan::ScanTuning> tunings[] = {
        {"default", scan::ScanTuning{}},
        {"many readers, one long batch", {.readers = 6, .batch = 60s}},
        {"one reader, no batching", {.readers = 1, .batch = 0ms}},
    };
    // Each tuning repeats the whole run from scratch and must match the baseline in all three
    // parts.
    for (const auto& [name, tuning] : tunings) {
        SCOPED_TRACE(name);
        const Outcome threaded = run(tuning);
        EXPECT_EQ(threaded.summaries, plain.summaries);
        EXPECT_EQ(threaded.rows, plain.rows);
        EXPECT_EQ(threaded.artwork, plain.artwork);
    }
}

} // namespace
} // namespace fenwa
