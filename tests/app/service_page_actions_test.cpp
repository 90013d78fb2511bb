/*
 * Tests the service-page actions applied through apply_action. They cover starting, cancelling and
 * locating downloads, and choosing a download folder through a picker whose answer arrives on a
 * channel that later frames take. They also cover copying or replacing the agent token and copying
 * client setup snippets. The rig's fakes record each call in a journal, under entries such as
 * "download.start", "picker.", "shell." and "drop download_job", and the tests count those
 * entries.
 */
#include "agent/client_snippets.hpp"
#include "agent/token.hpp"
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "paths/paths.hpp"
#include "settings/settings.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace fenwa {
namespace {

using namespace std::chrono_literals;

class ServicePageTest : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }
    app::App& app() { return *rig.app; }
    // Wraps a single action value and applies it as the UI would.
    void run(Action::Value value) { app::apply_action(app(), rig.ctx, Action{std::move(value)}); }
    // Fails the test and returns an empty pair when there is no toast.
    std::pair<ui::ToastKind, std::string> last_toast() {
        EXPECT_FALSE(app().ui.toasts.empty());
        if (app().ui.toasts.empty())
            return {};
        return {app().ui.toasts.back().kind, app().ui.toasts.back().message};
    }
    test::AppRig rig;
};

// The request combines the URL and playlist from the UI, the folder from the settings, the library
// database file and a tools folder under the data directory. The job is then kept and the status
// marked running.
TEST_F(ServicePageTest, StartDownloadBuildsTheRequestAndHoldsTheJob) {
    app().ui.download_url = "https://www.youtube.com/watch?v=abc";
    app().ui.download_playlist = 7;
    run(Action::StartDownload{});
    ASSERT_TRUE(rig.download->last_request.has_value());
    const auto& r = *rig.download->last_request;
    EXPECT_EQ(r.url, "https://www.youtube.com/watch?v=abc");
    EXPECT_EQ(r.destination, app().settings.download_folder);
    EXPECT_EQ(r.playlist_id, std::optional<std::int64_t>(7));
    EXPECT_EQ(r.db_path, paths::library_db_file());
    EXPECT_EQ(r.tools_dir, paths::data_dir() / "download-tools");
    EXPECT_NE(app().download_job, nullptr);
    EXPECT_TRUE(app().download_status.running);

    // A second press while it runs starts nothing.
    run(Action::StartDownload{});
    EXPECT_EQ(rig.journal->with_prefix("download.start").size(), 1u);

    // Once it ended, a new start replaces the old job.
    app().download_status.running = false;
    auto* first = app().download_job.get();
    // The fake marks one drop while it builds each job; the old job's own drop is the one more.
    auto drops = rig.journal->count("drop download_job");
    run(Action::StartDownload{});
    EXPECT_EQ(rig.journal->with_prefix("download.start").size(), 2u);
    // Replacing the job drops the old one, which is why the count rises by two.
    EXPECT_NE(app().download_job.get(), first);
    EXPECT_EQ(rig.journal->count("drop download_job"), drops + 2);
}

// An open folder dialog blocks a start: no request is made and no job is held.
TEST_F(ServicePageTest, StartDownloadWhileTheFolderDialogIsOpenDoesNothing) {
    auto [tx, rx] = util::bounded<std::optional<std::filesystem::path>>(1);
    app().folder_pick = std::move(rx);
    run(Action::StartDownload{});
    EXPECT_TRUE(rig.journal->with_prefix("download.start").empty());
    EXPECT_EQ(app().download_job, nullptr);
}

// Frames until the picker's answer has been taken; false when it never comes.
bool frames_until_picked(test::AppRig& rig) {
    for (int i = 0; i < 500 && rig.app->folder_pick; ++i) {
        rig.frame();
        std::this_thread::sleep_for(10ms);
    }
    return !rig.app->folder_pick;
}

// The picker opens at the old folder with its title. The chosen folder is set and written to the
// settings only after a frame takes the answer.
TEST_F(ServicePageTest, AChosenDownloadFolderIsSetAndSavedOnceTheFrameTakesIt) {
    app().settings.download_folder = rig.data / "old";
    rig.folder_picker->answer(rig.data / "new");
    run(Action::ChooseDownloadFolder{});
    ASSERT_TRUE(app().folder_pick.has_value());
    ASSERT_TRUE(frames_until_picked(rig));
    EXPECT_EQ(app().settings.download_folder, rig.data / "new");
    EXPECT_EQ(settings::load_settings().download_folder, rig.data / "new");
    EXPECT_EQ(rig.journal->with_prefix("picker."),
              (std::vector<std::string>{"picker.start " + (rig.data / "old").string(),
                                        "picker.dialog Save YouTube audio to\u2026 in " +
                                            (rig.data / "old").string()}));
    EXPECT_TRUE(app().ui.toasts.empty());
}

TEST_F(ServicePageTest, ACancelledFolderPickChangesNothing) {
    const auto before = app().settings.download_folder;
    // The settings file is removed first, so any rewrite would show.
    std::filesystem::remove(rig.data / "settings.json");
    run(Action::ChooseDownloadFolder{}); // the fake dialog has no answer: a cancel
    ASSERT_TRUE(frames_until_picked(rig));
    EXPECT_EQ(rig.journal->with_prefix("picker.dialog").size(), 1u);
    EXPECT_EQ(app().settings.download_folder, before);
    EXPECT_FALSE(std::filesystem::exists(rig.data / "settings.json"));
    EXPECT_TRUE(app().ui.toasts.empty());
}

// A running download blocks the picker entirely.
TEST_F(ServicePageTest, ChoosingAFolderIsIgnoredWhileADownloadRunsOrADialogIsOpen) {
    app().download_status.running = true;
    run(Action::ChooseDownloadFolder{});
    EXPECT_FALSE(app().folder_pick.has_value());
    EXPECT_TRUE(rig.journal->with_prefix("picker.").empty());
    app().download_status.running = false;

    // Pressed twice while the first dialog is still open: one dialog only.
    rig.folder_picker->hold();
    rig.folder_picker->answer(rig.data / "first");
    rig.folder_picker->answer(rig.data / "second");
    run(Action::ChooseDownloadFolder{});
    run(Action::ChooseDownloadFolder{});
    rig.frame();
    EXPECT_TRUE(app().folder_pick.has_value());
    EXPECT_EQ(rig.journal->with_prefix("picker.start").size(), 1u);
    rig.folder_picker->release();
    ASSERT_TRUE(frames_until_picked(rig));
    EXPECT_EQ(app().settings.download_folder, rig.data / "first");
    EXPECT_EQ(rig.journal->with_prefix("picker.start").size(), 1u);
    EXPECT_TRUE(app().ui.toasts.empty());
}

TEST_F(ServicePageTest, APickerThatCannotStartIsToldAndKeepsNothing) {
    const auto before = app().settings.download_folder;
    // A picker that cannot start leaves no folder_pick behind and toasts an error. That is why the
    // next press can open a dialog.
    rig.folder_picker->fail = true;
    run(Action::ChooseDownloadFolder{});
    EXPECT_FALSE(app().folder_pick.has_value());
    EXPECT_EQ(last_toast(),
              std::pair(ui::ToastKind::Error,
                        std::string("Couldn't open the folder picker. Please try again.")));
    EXPECT_EQ(app().settings.download_folder, before);

    // Nothing is left in flight, so the next press opens a dialog.
    rig.folder_picker->fail = false;
    rig.folder_picker->answer(rig.data / "later");
    run(Action::ChooseDownloadFolder{});
    ASSERT_TRUE(frames_until_picked(rig));
    EXPECT_EQ(app().settings.download_folder, rig.data / "later");
}

TEST_F(ServicePageTest, RefusedStartShowsAFailedStatusAndKeepsTheOldJob) {
    // A refused start marks the status failed with the starter's message and keeps the previous
    // job. No drop is logged and no toast appears.
    run(Action::StartDownload{});
    app().download_status.running = false;
    rig.download->fail = "That link isn't a YouTube video.";
    auto drops = rig.journal->count("drop download_job");
    run(Action::StartDownload{});
    DownloadStatus expected;
    expected.status = "That link isn't a YouTube video.";
    expected.failed = true;
    EXPECT_EQ(app().download_status, expected);
    EXPECT_NE(app().download_job, nullptr);
    EXPECT_EQ(rig.journal->count("drop download_job"), drops);
    EXPECT_TRUE(app().ui.toasts.empty());
}

TEST_F(ServicePageTest, CancelOnlyWhileTheJobCanStillBeCancelled) {
    // Cancelling needs a job that still reports itself cancellable, so only the last press reaches
    // the fake.
    run(Action::CancelDownload{}); // no job: nothing
    run(Action::StartDownload{});
    auto* job = static_cast<test::FakeDownloadStarter::Job*>(app().download_job.get());
    job->s.cancellable = false;
    run(Action::CancelDownload{});
    EXPECT_EQ(rig.journal->count("download.cancel"), 0u);
    job->s.cancellable = true;
    run(Action::CancelDownload{});
    EXPECT_EQ(rig.journal->count("download.cancel"), 1u);
}

TEST_F(ServicePageTest, ShowInFolderOpensTheSavedFilesFolderOnly) {
    // With no saved file nothing opens; once saved_path is set, the parent folder of the file is
    // opened.
    run(Action::ShowDownloadInFolder{});
    EXPECT_TRUE(rig.journal->with_prefix("shell.").empty());
    app().download_status.saved_path = std::filesystem::path("/music/dl/song.m4a");
    run(Action::ShowDownloadInFolder{});
    EXPECT_EQ(rig.journal->with_prefix("shell."),
              std::vector<std::string>{"shell.folder /music/dl"});
}

TEST_F(ServicePageTest, CopyTokenPutsTheStoredTokenOnTheClipboard) {
    // The copied text matches the token read back from storage, which must pass the token validity
    // check.
    run(Action::CopyAgentToken{});
    auto stored = agent::auth::read_token();
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(agent::auth::is_valid_token(*stored));
    EXPECT_EQ(rig.clipboard->text, *stored);
    EXPECT_EQ(
        last_toast(),
        std::pair(ui::ToastKind::Success,
                  std::string("Token copied. Keep it on this computer \u2014 it is a password.")));
}

TEST_F(ServicePageTest, ReplaceTokenUpdatesTheHintAndRestartsTheServerWithoutCopying) {
    auto old = agent::auth::load_or_create_token();
    ASSERT_TRUE(old.has_value());
    // A running server and a pending retry set up beforehand. Replacing the token must clear both.
    auto started = rig.agent->start(
        agent::server::make_request_channel().first, [] {}, app().allow_destructive);
    ASSERT_TRUE(started.has_value());
    app().agent_server = std::move(*started);
    app().agent_retry_at = rig.clock.now() + 10s;

    run(Action::ReplaceAgentToken{});
    auto now = agent::auth::read_token();
    ASSERT_TRUE(now.has_value());
    // A new token is stored and its hint is updated, but nothing is copied to the clipboard.
    EXPECT_NE(*now, *old);
    EXPECT_EQ(app().agent_token_hint, agent::auth::token_hint(*now));
    EXPECT_EQ(app().agent_server, nullptr);
    EXPECT_FALSE(app().agent_retry_at.has_value());
    EXPECT_TRUE(rig.clipboard->text.empty());
    EXPECT_EQ(last_toast().first, ui::ToastKind::Success);
}

TEST_F(ServicePageTest, SetupSnippetNamesTheDataFolderOnlyWhenItWasMoved) {
    // The executable path is read from /proc/self/exe, which is also what the snippet is expected
    // to name.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    for (std::uint8_t kind : {0, 2, 5}) {
        SCOPED_TRACE(int(kind));
        const char* moved = std::getenv("FENWA_MUSIC_DATA_DIR");
        // The data directory variable must be set by the rig for this test to mean anything.
        ASSERT_NE(moved, nullptr);
        run(Action::CopyAgentSetup{kind});
        EXPECT_EQ(rig.clipboard->text,
                  agent::setup::client_config(kind, exe, std::string_view(moved)));
        {
            // An empty variable counts as not moved, so the snippet leaves the data folder out.
            test::ScopedEnv empty("FENWA_MUSIC_DATA_DIR", "");
            run(Action::CopyAgentSetup{kind});
        }
        EXPECT_EQ(rig.clipboard->text, agent::setup::client_config(kind, exe, std::nullopt));
        EXPECT_EQ(last_toast(),
                  std::pair(ui::ToastKind::Success,
                            std::string("Setup copied. Merge it into the selected app\u2019s "
                                        "configuration.")));
    }
}

} // namespace
} // namespace fenwa
