#include "download/job.hpp"

#include "db/db.hpp"
#include "download_fixture.hpp"

#include <gtest/gtest.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <thread>

namespace fenwa::download {
namespace {

using namespace test;
using namespace std::chrono_literals;

// A share link with a query parameter; the first test checks that only the canonical watch link
// reaches the downloader.
const std::string LINK = "https://youtu.be/dQw4w9WgXcQ?si=share";

class DownloadFlow : public ::testing::Test {
protected:
    DownloadFlow() {
        make_m4a(dir_ / "fixture.m4a");
        ft::write_file(dir_ / "info.json", R"({"title": "Blue Sky", "uploader": "Someone"})");
        // The pinned digests match the installed files, so the job can verify them without
        // fetching anything.
        config_ = install_fake_tools(dir_ / "data/download-tools");
        config_.time_limit = 20s;
    }

    DownloadRequest request(std::optional<std::int64_t> playlist = std::nullopt) {
        // Fields in DownloadRequest order: optional playlist id, link, destination folder, library
        // database and tools folder.
        return {playlist, LINK, dir_ / "Music/YouTube", dir_ / "data/library.db",
                dir_ / "data/download-tools"};
    }
    // The stand-in downloader's script for a normal download.
    std::vector<std::string> good_script() {
        return {"record " + (dir_ / "record").string(), "out FENWA:1024:4096",
                "copy " + (dir_ / "fixture.m4a").string() + " audio.m4a",
                "copy " + (dir_ / "info.json").string() + " audio.info.json",
                "out FENWA:4096:4096"};
    }
    DownloadStatus run_to_end(DownloadRequest req) {
        auto job = start(std::move(req), config_);
        EXPECT_TRUE(job) << job.error().full_text();
        // A job that failed to start gives a default status; the expectation above has already
        // reported the failure.
        if (!job)
            return {};
        return wait_for_end(*job);
    }
    static DownloadStatus wait_for_end(const DownloadJob& job) {
        // Polls up to 3000 × 10 ms, about 30 s, until the job is no longer running.
        for (int i = 0; i < 3000; ++i) {
            auto status = status_snapshot(job);
            if (!status.running)
                return status;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the job did not end";
        return status_snapshot(job);
    }
    std::vector<std::string> destination_names() { return ft::list_names(dir_ / "Music/YouTube"); }

    ft::TempDir dir_;
    DownloadConfig config_;
};

TEST_F(DownloadFlow, TurnsALinkIntoATaggedTrackInThePlaylist) {
    ft::FakeScript script(dir_ / "script", good_script());
    auto status = run_to_end(request());
    EXPECT_EQ(status.status_text, "Downloaded and added to your music.");
    EXPECT_FALSE(status.failed);
    EXPECT_FALSE(status.cancellable);
    EXPECT_EQ(status.progress, 1.0F);
    // The name is the title from the info file with the link's id in brackets.
    const auto saved = dir_ / "Music/YouTube/Blue Sky [dQw4w9WgXcQ].m4a";
    EXPECT_EQ(status.saved_path, saved);
    ASSERT_TRUE(status.result);
    // Only the saved file is left in the destination: the temporary folder is gone.
    EXPECT_EQ(destination_names(), std::vector<std::string>{"Blue Sky [dQw4w9WgXcQ].m4a"});

    // The job created the library at the path given in the request.
    auto connection = db::open(dir_ / "data/library.db").value();
    auto playlists = db::list_playlists(connection).value();
    ASSERT_EQ(playlists.size(), 1U);
    EXPECT_EQ(playlists[0].name, "YouTube Downloads");
    // result pairs the new track id with the playlist id.
    EXPECT_EQ(status.result->second, playlists[0].id);
    auto tracks = db::playlist_tracks(connection, playlists[0].id).value();
    ASSERT_EQ(tracks.size(), 1U);
    EXPECT_EQ(tracks[0].id, status.result->first);
    EXPECT_EQ(tracks[0].title, "Blue Sky");
    EXPECT_EQ(tracks[0].artist, "Someone");

    // The downloader got the runtime, the fixed arguments and only the canonical link, in the
    // job's temporary folder inside the destination.
    auto record = ft::read_file(dir_ / "record");
    auto canonical_dest = fs::canonical(dir_ / "Music/YouTube").string();
    // The downloader runs in a .fenwa-download- folder inside the canonical destination.
    EXPECT_TRUE(record.starts_with("cwd=" + canonical_dest + "/.fenwa-download-")) << record;
    EXPECT_NE(record.find(
                  "\n--js-runtimes\ndeno:" + fs::canonical(dir_ / "data/download-tools").string() +
                  "/deno-2.9.6\n"
                  "--ignore-config\n"),
              std::string::npos)
        << record;
    // The share link's query is dropped, and only the watch link follows the -- separator.
    EXPECT_TRUE(record.ends_with("\n--\nhttps://www.youtube.com/watch?v=dQw4w9WgXcQ\n"));

    // The same video again gets the next free name.
    ft::FakeScript again(dir_ / "script", good_script());
    // The first file stays, so the new one takes the (1) suffix.
    auto second = run_to_end(request());
    EXPECT_EQ(second.status_text, "Downloaded and added to your music.");
    EXPECT_EQ(second.saved_path, dir_ / "Music/YouTube/Blue Sky [dQw4w9WgXcQ] (1).m4a");
}

TEST_F(DownloadFlow, CancelWhileDownloadingEndsCancelledAndCleansUp) {
    ft::FakeScript script(dir_ / "script", {"record " + (dir_ / "record").string(), "sleep 30000"});
    auto job = start(request(), config_);
    ASSERT_TRUE(job);
    // Waits up to about 10 s for the record file, which shows the downloader has started.
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "record"); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(dir_ / "record"));
    EXPECT_EQ(destination_names().size(), 1U); // the temporary folder, while the job runs
    // After cancel the job ends as cancelled, not failed, and removes its temporary folder.
    cancel(*job);
    auto status = wait_for_end(*job);
    EXPECT_EQ(status.status_text, "Download cancelled.");
    EXPECT_FALSE(status.failed);
    EXPECT_FALSE(status.result);
    EXPECT_FALSE(status.saved_path);
    EXPECT_TRUE(destination_names().empty());
}

TEST_F(DownloadFlow, DroppingARunningJobCancelsItAndWaits) {
    ft::FakeScript script(dir_ / "script", {"record " + (dir_ / "record").string(), "sleep 30000"});
    // Kept so the status can still be read after the job object is destroyed.
    std::shared_ptr<DownloadState> state;
    {
        auto job = start(request(), config_);
        ASSERT_TRUE(job);
        state = job->state();
        for (int i = 0; i < 1000 && !fs::exists(dir_ / "record"); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(dir_ / "record"));
    }
    // Destroying the job cancelled it and waited for it: the shared state already shows it
    // stopped, and the temporary folder is gone.
    auto status = status_snapshot(*state);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.status_text, "Download cancelled.");
    EXPECT_TRUE(destination_names().empty());
}

TEST_F(DownloadFlow, AnImportFailureKeepsTheSavedFile) {
    ft::FakeScript script(dir_ / "script", good_script());
    // A folder at the database path makes the import fail after the audio is saved.
    fs::create_directories(dir_ / "data/library.db"); // a folder where the library should be
    auto status = run_to_end(request());
    const std::string prefix = "Audio saved, but couldn't be added to the library. Use Add "
                               "music to import the saved file: ";
    EXPECT_TRUE(status.status_text.starts_with(prefix)) << status.status_text;
    EXPECT_TRUE(status.failed);
    EXPECT_FALSE(status.result);
    ASSERT_TRUE(status.saved_path);
    EXPECT_TRUE(fs::exists(*status.saved_path));
    // The saved file keeps its final name; only the temporary folder is cleared.
    EXPECT_EQ(destination_names(), std::vector<std::string>{"Blue Sky [dQw4w9WgXcQ].m4a"});
}

TEST_F(DownloadFlow, ReportsWhatTheDownloaderLeftOut) {
    struct Case {
        std::vector<std::string> script;
        std::string expected;
    };
    // Each script leaves out one step: no audio, an empty audio file, audio without info, a
    // sign-in error on stderr with exit 1, and bytes that are not audio. Each case must end failed
    // with an empty destination.
    const std::vector<Case> cases = {
        {{"exit 0"},
         "YouTube didn't provide downloadable M4A audio. Live, private, age-restricted and "
         "protected videos aren't supported. Try a different video."},
        {{"write audio.m4a ", "exit 0"},
         "YouTube returned empty audio or exceeded the 1 GiB download limit. Try a shorter "
         "video."},
        {{"copy " + (dir_ / "fixture.m4a").string() + " audio.m4a", "exit 0"},
         "Couldn't read the downloaded track information: "},
        {{"err ERROR: Private video. Sign in", "exit 1"},
         "YouTube requires sign-in or restricts this video. Try a public video that can be "
         "downloaded without an account."},
        {{"write audio.m4a not really audio",
          "copy " + (dir_ / "info.json").string() + " audio.info.json"},
         "The downloaded audio couldn't be opened: "},
    };
    for (const auto& c : cases) {
        // Each FakeScript rewrites the same script file for its case and is destroyed at the end
        // of the iteration.
        ft::FakeScript script(dir_ / "script", c.script);
        auto status = run_to_end(request());
        EXPECT_TRUE(status.status_text.starts_with(c.expected)) << status.status_text;
        EXPECT_TRUE(status.failed);
        EXPECT_TRUE(destination_names().empty()) << c.expected;
    }
}

TEST_F(DownloadFlow, ToolsThatFailVerificationAreNotRun) {
    ft::FakeScript script(dir_ / "script", {"record " + (dir_ / "record").string()});
    // Changes the downloader so its digest no longer matches the pin.
    ft::write_file(dir_ / "data/download-tools" / DOWNLOADER_FILE, "changed");
    auto status = run_to_end(request());
    // Verification fails and the fetch from release_host on port 9 fails too, so the job reports
    // that it couldn't fetch the tools.
    EXPECT_TRUE(status.status_text.starts_with("Couldn't fetch download tools from GitHub"))
        << status.status_text;
    // The record file was never written, so the changed downloader never ran, and the file was
    // left as it was.
    EXPECT_FALSE(fs::exists(dir_ / "record"));
    EXPECT_EQ(ft::read_file(dir_ / "data/download-tools" / DOWNLOADER_FILE), "changed");
}

} // namespace
} // namespace fenwa::download
