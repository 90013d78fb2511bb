// The per-frame logic's own steps on the rig: the download-folder picker's answer, the end of a
// download, and the order in which a frame's steps run.

#include "app/frame.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fenwa::app {
namespace {

using namespace std::chrono_literals;

std::size_t toasts_with(const UiState& ui, std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        ui.toasts.begin(), ui.toasts.end(), [&](const ui::Toast& t) { return t.message == text; }));
}

class FrameSteps : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }

    // A picker whose far end the test holds.
    util::Sender<std::optional<std::filesystem::path>> open_picker() {
        auto [tx, rx] = util::make_channel<std::optional<std::filesystem::path>>(std::size_t{1});
        rig.app->folder_pick = std::move(rx);
        return std::move(tx);
    }

    // A download job whose status the test sets.
    test::FakeDownloadStarter::Job* start_job() {
        auto started = rig.download->start(DownloadRequest{"https://example.invalid/x", {}, {}, {}, {}});
        auto* job = static_cast<test::FakeDownloadStarter::Job*>(started->get());
        rig.app->download_job = std::move(*started);
        return job;
    }

    test::AppRig rig;
};

TEST_F(FrameSteps, AChosenFolderBecomesTheSettingAndIsSaved) {
    auto picker = open_picker();
    rig.frame();
    EXPECT_TRUE(rig.app->folder_pick.has_value()); // no answer yet: still waiting
    ASSERT_TRUE(picker.try_send(std::filesystem::path("/music/downloads")).has_value());
    rig.frame();
    EXPECT_FALSE(rig.app->folder_pick.has_value());
    EXPECT_EQ(rig.app->settings.download_folder, "/music/downloads");
    EXPECT_EQ(settings::load_settings().download_folder, "/music/downloads");
    EXPECT_TRUE(rig.app->ui.toasts.empty());
}

TEST_F(FrameSteps, ACancelledPickerChangesAndSavesNothing) {
    const auto before = rig.app->settings.download_folder;
    std::filesystem::remove(rig.data / "settings.json");
    auto picker = open_picker();
    ASSERT_TRUE(picker.try_send(std::nullopt).has_value());
    rig.frame();
    EXPECT_FALSE(rig.app->folder_pick.has_value());
    EXPECT_EQ(rig.app->settings.download_folder, before);
    EXPECT_FALSE(std::filesystem::exists(rig.data / "settings.json"));
    EXPECT_TRUE(rig.app->ui.toasts.empty());
}

TEST_F(FrameSteps, APickerThatClosesWithoutAnAnswerIsToldOnce) {
    {
        auto picker = open_picker();
    }
    rig.frame();
    rig.frame();
    EXPECT_FALSE(rig.app->folder_pick.has_value());
    EXPECT_EQ(toasts_with(rig.app->ui, "The folder picker closed unexpectedly. Please try again."),
              1u);
}

TEST_F(FrameSteps, ARunningDownloadKeepsFramesComingAndItsEndIsToldOnce) {
    struct Case {
        const char* name;
        bool result;
        bool failed;
        const char* toast; // none: no toast
    };
    for (const Case& k : {Case{"ready", true, false, "YouTube audio is ready in your music."},
                          Case{"failed", false, true,
                               "Download needs attention. Open YouTube Download for details."},
                          Case{"cancelled", false, false, nullptr}}) {
        SCOPED_TRACE(k.name);
        rig.app->ui.toasts.clear();
        auto* job = start_job();
        job->s.status = "Downloading";
        rig.ctx.repaint.reset();
        rig.frame();
        EXPECT_EQ(rig.ctx.repaint, 100ms);
        EXPECT_EQ(rig.app->download_status.status, "Downloading");
        EXPECT_TRUE(rig.app->download_job);

        rig.app->view_rows_dirty = rig.app->stats_dirty = false;
        rig.app->health_dirty = rig.app->duplicates_dirty = false;
        job->s.running = false;
        job->s.failed = k.failed;
        if (k.result)
            job->s.result = DownloadStatus::Result{};
        // The download's song, written by its own connection: the ending frame must read the
        // library again, not go on showing the counts from before.
        rig.add_track(rig.data / (std::string(k.name) + ".m4a"), k.name);
        const auto songs_before = rig.app->stats.tracks;
        rig.journal->clear();
        rig.frame();
        EXPECT_FALSE(rig.app->download_job);
        EXPECT_EQ(rig.journal->count("drop download_job"), 1u);
        // The statistics are read again in the same frame; the health figures and duplicate
        // groups wait, marked, for the pages that show them.
        EXPECT_EQ(rig.app->stats.tracks, songs_before + 1);
        EXPECT_FALSE(rig.app->stats_dirty);
        EXPECT_TRUE(rig.app->health_dirty && rig.app->duplicates_dirty);
        EXPECT_EQ(rig.app->ui.toasts.size(), k.toast ? 1u : 0u);
        if (k.toast) {
            EXPECT_EQ(toasts_with(rig.app->ui, k.toast), 1u);
        }
        rig.frame();
        EXPECT_EQ(rig.app->ui.toasts.size(), k.toast ? 1u : 0u);
    }
}

// Steps that leave a mark in the fakes, all due in one frame: the window set-up (6), the size
// rules (7), the memory checkpoint (9) and the tray menu (12).
TEST_F(FrameSteps, TheStepsRunInTheirFixedOrder) {
    rig.window->id = 77;
    rig.window->size = std::pair<float, float>{500.0f, 300.0f};
    rig.tray->created = true;
    rig.tray->menu.push_back("show");
    rig.advance(2s);
    rig.journal->clear();
    rig.frame();
    const std::vector<std::string> expected{
        "media.create 77", "taskbar.init 77",   "window.maximized 0", "window.min 860x560",
        "window.size 1280x800", "memory.read", "window.visible 1",  "window.focus"};
    EXPECT_EQ(rig.journal->entries(), expected);
}

} // namespace
} // namespace fenwa::app
