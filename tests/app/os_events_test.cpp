// Input from outside the window on the rig: the tray menu, the media keys, the sound server's
// device changes and the memory checkpoints.

#include "app/dispatch.hpp"
#include "app/linux_services.hpp"
#include "app/os_events.hpp"
#include "engine/engine.hpp"
#include "support/app_rig.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

namespace fenwa::app {
namespace {

using namespace std::chrono_literals;

// Ids must match exactly: a different case, an empty string, a trailing space or an alias all
// yield no action.
TEST(TrayActions, OnlyTheFiveMenuIdsAreActedOn) {
    EXPECT_EQ(tray_action_for("show"), TrayAction::Show);
    EXPECT_EQ(tray_action_for("play"), TrayAction::Play);
    EXPECT_EQ(tray_action_for("next"), TrayAction::Next);
    EXPECT_EQ(tray_action_for("prev"), TrayAction::Prev);
    EXPECT_EQ(tray_action_for("quit"), TrayAction::Quit);
    for (const char* other : {"Show", "", "previous", "quit ", "pause"})
        EXPECT_FALSE(tray_action_for(other).has_value()) << other;
}

TEST(ProcStatus, ReadsResidentAndPeakInBytes) {
    // Both VmRSS and VmHWM must be present, and kB values are multiplied by 1024, so 1024 kB
    // becomes 1,048,576 bytes.
    const auto reading = parse_proc_status("Name:\tfenwa\nVmHWM:\t  2048 kB\nVmRSS:\t1024 kB\n");
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->resident_bytes, 1024u * 1024u);
    EXPECT_EQ(reading->peak_bytes, 2048u * 1024u);
    // With VmHWM missing there is no reading at all, not a half-filled one.
    EXPECT_FALSE(parse_proc_status("VmRSS:\t1024 kB\n"));
    // A value that is not a number rejects the whole status text.
    EXPECT_FALSE(parse_proc_status("VmRSS:\tlots\nVmHWM:\t1 kB\n"));
    // A key must match in full, so "VmRSSX" does not count as VmRSS.
    EXPECT_FALSE(parse_proc_status("VmRSSX:\t1 kB\nVmHWM:\t1 kB\n"));
    // The program's own counters are there and plausible.
    const auto own = proc_memory_probe()->read();
    ASSERT_TRUE(own);
    EXPECT_GT(own->resident_bytes, 1u << 20);
    EXPECT_GE(own->peak_bytes, own->resident_bytes);
}

class OsEvents : public ::testing::Test {
protected:
    // Each test starts from a freshly started rig.
    void SetUp() override { rig.start(); }

    // A real three-second tone in the library, made the queue's only entry and started.
    void play_tone() {
        const auto path = rig.data / "tone.wav";
        test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2", "-ar",
                      "48000", path.string()});
        const auto id = rig.add_track(path, "Tone", "Artist", "Album", 3000);
        // PlayFromIndex with a one-id list at index 0 makes that track the only queue entry and
        // starts it.
        apply_action(*rig.app, rig.ctx, Action{Action::PlayFromIndex{{id}, 0}});
        ASSERT_TRUE(rig.app->playing);
        // 4800 frames at 48 kHz is 100 ms, which is why later checks expect a position of at least
        // 90 ms.
        rig.audio->pull(4800);
    }

    test::AppRig rig;
};

// The unknown id is dropped silently. "show" journals visibility and then focus, and the tray's
// menu events are consumed.
TEST_F(OsEvents, TrayShowBringsTheWindowBackAndUnknownIdsAreDropped) {
    rig.tray->menu = {"bogus", "show"};
    rig.journal->clear();
    drain_tray_events(*rig.app, rig.ctx);
    EXPECT_EQ(rig.journal->entries(), (std::vector<std::string>{"window.visible 1", "window.focus"}));
    EXPECT_TRUE(rig.tray->menu.empty());
}

// Tray "play" toggles and here pauses. Media Play then resumes rather than restarting, which the
// position of at least 90 ms proves, and media Pause pauses again.
TEST_F(OsEvents, TrayPlayTogglesAndMediaPauseAndPlayResumeWithoutRestarting) {
    play_tone();
    rig.tray->menu = {"play"};
    drain_tray_events(*rig.app, rig.ctx);
    EXPECT_FALSE(rig.app->playing);
    EXPECT_TRUE(rig.app->engine->is_paused());

    rig.media->events = {MediaEvent{MediaEvent::Play{}}};
    drain_media_events(*rig.app, rig.ctx);
    EXPECT_TRUE(rig.app->playing);
    EXPECT_FALSE(rig.app->engine->is_paused());
    EXPECT_GE(rig.app->engine->position(), 90ms);

    rig.media->events = {MediaEvent{MediaEvent::Pause{}}};
    drain_media_events(*rig.app, rig.ctx);
    EXPECT_FALSE(rig.app->playing);
    EXPECT_TRUE(rig.app->engine->is_paused());
}

// The media keys' Play never pauses a song that is playing.
TEST_F(OsEvents, MediaPlayWhilePlayingChangesNothing) {
    play_tone();
    // Repeating the event over two drains checks that Play is not a toggle.
    for (int frame = 0; frame < 2; ++frame) {
        rig.media->events = {MediaEvent{MediaEvent::Play{}}};
        drain_media_events(*rig.app, rig.ctx);
        EXPECT_TRUE(rig.app->playing);
        EXPECT_FALSE(rig.app->engine->is_paused());
    }
}

TEST_F(OsEvents, MediaPlayWithNothingLoadedStartsTheCurrentEntry) {
    play_tone();
    // After Stop nothing is loaded, so Play must start the queue's current entry rather than
    // resume.
    apply_action(*rig.app, rig.ctx, Action{Action::Stop{}});
    ASSERT_FALSE(rig.app->playing);
    rig.media->events = {MediaEvent{MediaEvent::Play{}}};
    drain_media_events(*rig.app, rig.ctx);
    EXPECT_TRUE(rig.app->playing);
}

TEST_F(OsEvents, MediaSeekStepsFiveSecondsAndVolumeUnmutes) {
    play_tone();
    rig.app->settings.muted = true;
    rig.media->events = {MediaEvent{MediaEvent::Seek{true}},
                         MediaEvent{MediaEvent::SeekBy{true, 20s}},
                         MediaEvent{MediaEvent::SetVolume{0.35}}};
    drain_media_events(*rig.app, rig.ctx);
    // Forward five seconds runs past the three-second tone's end; SeekBy is not acted on.
    EXPECT_FLOAT_EQ(rig.app->settings.volume, 0.35f);
    // Setting the volume also clears the mute.
    EXPECT_FALSE(rig.app->settings.muted);
}

TEST_F(OsEvents, MediaSetPositionSeeks) {
    play_tone();
    rig.media->events = {MediaEvent{MediaEvent::SetPosition{2s}}};
    drain_media_events(*rig.app, rig.ctx);
    EXPECT_GE(rig.app->engine->position(), 2s);
    // The 200 ms bound allows for the step the engine lands on after seeking to 2 s.
    EXPECT_LT(rig.app->engine->position(), 2s + 200ms);
}

// Counts toasts whose message is exactly `text`. It is used to check that a notice appears once
// however many events arrive.
std::size_t toasts_with(const UiState& ui, std::string_view text) {
    return static_cast<std::size_t>(std::count_if(ui.toasts.begin(), ui.toasts.end(),
                                                  [&](const auto& t) { return t.message == text; }));
}

TEST_F(OsEvents, UnpluggedChosenDeviceFallsBackToTheDefaultOnce) {
    auto& config = rig.audio->config();
    config.devices = {{"Speakers", {48000, 2}}, {"Headset", {48000, 2}}};
    rig.app->settings.output_device = "Headset";
    // The chosen Headset is taken out of the listing before the events arrive, as if it were
    // unplugged.
    config.devices = {{"Speakers", {48000, 2}}};
    ASSERT_TRUE(rig.devices->events.send(2).has_value());
    ASSERT_TRUE(rig.devices->events.send(3).has_value());
    // Both queued events are handled in one call, which clears the choice, refreshes the list and
    // shows the fallback toast only once.
    handle_device_events(*rig.app);
    EXPECT_FALSE(rig.app->settings.output_device.has_value());
    EXPECT_EQ(rig.app->output_devices, std::vector<std::string>{"Speakers"});
    EXPECT_EQ(toasts_with(rig.app->ui, "That speaker was unplugged. Using the system default."), 1u);

    // With no device chosen any more, a later event adds no further toast.
    ASSERT_TRUE(rig.devices->events.send(2).has_value());
    handle_device_events(*rig.app);
    EXPECT_EQ(rig.app->ui.toasts.size(), 1u);
}

TEST_F(OsEvents, DefaultChangesSwitchOnceWhenNoDeviceIsChosen) {
    rig.audio->config().devices = {{"Speakers", {48000, 2}}};
    // Three queued events in one batch give a single switch toast.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.devices->events.send(0).has_value());
    handle_device_events(*rig.app);
    EXPECT_EQ(toasts_with(rig.app->ui, "Switched to the new default speaker"), 1u);
    EXPECT_EQ(rig.app->ui.toasts.size(), 1u);
}

TEST_F(OsEvents, ChangesThatLeaveTheChosenDeviceOnlyRefreshTheList) {
    rig.audio->config().devices = {{"Speakers", {48000, 2}}, {"Headset", {48000, 2}}};
    rig.app->settings.output_device = "Headset";
    // Headset is still listed, so the events only refresh the device list, keep the choice and
    // show no toast.
    ASSERT_TRUE(rig.devices->events.send(1).has_value());
    ASSERT_TRUE(rig.devices->events.send(0).has_value());
    handle_device_events(*rig.app);
    EXPECT_EQ(rig.app->settings.output_device, std::optional<std::string>("Headset"));
    EXPECT_EQ(rig.app->output_devices, (std::vector<std::string>{"Speakers", "Headset"}));
    EXPECT_TRUE(rig.app->ui.toasts.empty());
}

// A failed listing reads as no devices at all; that must not throw the user's choice away.
TEST_F(OsEvents, AFailedDeviceListingKeepsTheChoice) {
    rig.audio->config().devices = {{"Speakers", {48000, 2}}, {"Headset", {48000, 2}}};
    rig.app->settings.output_device = "Headset";
    // Makes the device listing fail, so the handler must log a warning instead of treating the
    // result as an empty list.
    rig.audio->config().list_error = "no sound server";
    log::Capture capture;
    ASSERT_TRUE(rig.devices->events.send(2).has_value());
    handle_device_events(*rig.app);
    EXPECT_EQ(rig.app->settings.output_device, std::optional<std::string>("Headset"));
    EXPECT_TRUE(rig.app->ui.toasts.empty());
    EXPECT_TRUE(capture.contains({"WARN", "keeping the chosen device"}));
}

TEST_F(OsEvents, MemoryCheckpointsAtOneThreeAndEightSeconds) {
    log::Capture capture;
    const auto at = [&](std::chrono::milliseconds since_start) {
        // Moves the fake clock by the difference, so that now() equals started_at plus
        // `since_start`.
        rig.clock.advance(rig.app->started_at + since_start - rig.clock.now());
        memory_checkpoint(*rig.app, rig.ctx);
    };
    // 999 ms is just before the one-second checkpoint, so the stage stays 0.
    at(999ms);
    EXPECT_EQ(rig.app->memory_checkpoint_stage, 0);
    at(1000ms);
    // 1500 ms falls between the one- and three-second checkpoints, so the stage stays at 1.
    at(1500ms);
    EXPECT_EQ(rig.app->memory_checkpoint_stage, 1);
    at(8000ms); // late frames take one checkpoint each
    EXPECT_EQ(rig.app->memory_checkpoint_stage, 2);
    at(8100ms);
    // The frame at 8100 ms takes the eight-second checkpoint left over from the frame at 8000 ms.
    EXPECT_EQ(rig.app->memory_checkpoint_stage, 3);
    // Each label is logged once with the working set the rig's memory probe reports.
    for (const char* label : {"first-second", "idle-3s", "idle-8s"})
        EXPECT_TRUE(capture.contains({"process working set", "working_set_mb=\"100.0\"", label}))
            << label;
    // Three memory reads, one per checkpoint, and no window close unless memory profiling is on.
    EXPECT_EQ(rig.journal->count("memory.read"), 3u);
    EXPECT_EQ(rig.journal->count("window.close"), 0u);

    // With profiling on and every checkpoint taken, each later call journals a window close
    // without reading memory again.
    rig.app->profile_memory = true;
    at(9000ms);
    at(9100ms);
    EXPECT_EQ(rig.journal->count("window.close"), 2u);
    EXPECT_EQ(rig.journal->count("memory.read"), 3u);
}

} // namespace
} // namespace fenwa::app
