/*
 * Tests starting a download job and the shared DownloadState it reports through. start rejects a
 * bad link or destination before any work is done. status_snapshot reads the state, set_status
 * replaces its text and fraction, and request_cancel sets a CancelFlag only while the state is
 * still cancellable.
 */
#include "download/job.hpp"

#include <gtest/gtest.h>

namespace fenwa::download {
namespace {

// The library and tool paths point into /nonexistent, so these tests only pass if start fails on
// the link or destination first.
DownloadRequest request(std::string url, std::filesystem::path destination) {
    return {std::nullopt, std::move(url), std::move(destination), "/nonexistent/library.db",
            "/nonexistent/download-tools"};
}

TEST(DownloadStart, RefusesARelativeDestination) {
    auto job = start(request("youtu.be/dQw4w9WgXcQ", "Music/YouTube"));
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().full_text(), "Choose an absolute destination folder.");
    // A refused relative destination must not be created under the working folder.
    EXPECT_FALSE(std::filesystem::exists("Music"));
}

TEST(DownloadStart, ChecksTheLinkBeforeTheDestination) {
    // Both the link and the destination are bad. The link's error is the one reported, so the link
    // is checked first.
    auto job = start(request("https://vimeo.com/1", "relative"));
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().full_text(),
              "Use a youtube.com/watch, shorts, live, embed or youtu.be video link");
}

TEST(DownloadState, StartsPreparingWithNothingKnown) {
    DownloadState state;
    // A default state is running and cancellable, with no fraction and the preparing text.
    DownloadStatus expected{
        std::nullopt, "Preparing download…", std::nullopt, std::nullopt, true, true, false};
    EXPECT_EQ(status_snapshot(state), expected);
}

TEST(DownloadState, SetStatusSetsOrClearsTheFraction) {
    DownloadState state;
    state.progress = 0.4F;
    // Passing true sets the fraction to 1.0, replacing 0.4. Passing false clears it to nullopt,
    // and neither call changes running.
    set_status(state, "Checking audio and saving tags…", true);
    EXPECT_EQ(state.progress, 1.0F);
    set_status(state, "Connecting to YouTube…", false);
    EXPECT_EQ(state.progress, std::nullopt);
    EXPECT_EQ(state.status_text, "Connecting to YouTube…");
    EXPECT_TRUE(state.running);
}

TEST(DownloadState, CancelIsRefusedOnceTheJobHasCommitted) {
    DownloadState state;
    CancelFlag flag{false};
    request_cancel(state, flag);
    EXPECT_TRUE(flag.load());

    DownloadState committed;
    // Once cancellable is false, request_cancel must leave the flag untouched.
    committed.cancellable = false;
    CancelFlag untouched{false};
    request_cancel(committed, untouched);
    EXPECT_FALSE(untouched.load());
}

} // namespace
} // namespace fenwa::download
