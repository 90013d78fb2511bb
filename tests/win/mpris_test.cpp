// The MPRIS player as desktop tools see it: calls made with `busctl` on the test's session bus
// reach the event queue as the player's media events, and the properties follow what the UI
// thread reports.

#include "win/mpris.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace fenwa::win {
namespace {

using namespace std::chrono_literals;

// --user makes busctl talk to the session bus the player registered on.
test::CommandResult busctl(std::vector<std::string> args) {
    std::vector<std::string> argv{"busctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_command(argv);
}

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the player on the bus, so a failed create stops the test here.
        mpris.create();
        ASSERT_TRUE(mpris.exists());
    }

    test::CommandResult call(const std::string& method, std::vector<std::string> args = {}) {
        // "--" keeps a negative argument from being read as an option.
        std::vector<std::string> argv{"call", "--", mpris.bus_name(), Mpris::OBJECT_PATH,
                                      "org.mpris.MediaPlayer2.Player", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return busctl(argv);
    }
    std::string property(const std::string& name) {
        // busctl get-property prints the type signature followed by the value, for example "x
        // 50000000".
        return busctl({"get-property", mpris.bus_name(), Mpris::OBJECT_PATH,
                       "org.mpris.MediaPlayer2.Player", name})
            .output;
    }

    // Shared with the player, which pushes events into it; the test drains it directly.
    std::shared_ptr<MediaEventQueue> queue = std::make_shared<MediaEventQueue>();
    std::atomic<int> wakes{0};
    // The wake callback only counts, so tests can check that events wake the UI.
    Mpris mpris{queue, [this] { ++wakes; }};
};

TEST_F(MprisTest, MethodCallsBecomeMediaEventsInOrder) {
    ASSERT_EQ(call("Play").exit_code, 0);
    ASSERT_EQ(call("Pause").exit_code, 0);
    ASSERT_EQ(call("PlayPause").exit_code, 0);
    ASSERT_EQ(call("Next").exit_code, 0);
    ASSERT_EQ(call("Previous").exit_code, 0);
    ASSERT_EQ(call("Stop").exit_code, 0);
    // The "x" signature makes the offset a 64-bit microsecond count: -5000000 is 5 s back,
    // 10000000 is 10 s forward.
    ASSERT_EQ(call("Seek", {"x", "-5000000"}).exit_code, 0);
    ASSERT_EQ(call("Seek", {"x", "10000000"}).exit_code, 0);
    // Setting Volume through the property interface also becomes an event, the ninth.
    ASSERT_EQ(busctl({"set-property", mpris.bus_name(), Mpris::OBJECT_PATH,
                      "org.mpris.MediaPlayer2.Player", "Volume", "d", "0.35"})
                  .exit_code,
              0);

    auto events = queue->drain();
    ASSERT_EQ(events.size(), 9u);
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Play>(events[0].value));
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Pause>(events[1].value));
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Toggle>(events[2].value));
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Next>(events[3].value));
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Previous>(events[4].value));
    EXPECT_TRUE(std::holds_alternative<MediaEvent::Stop>(events[5].value));
    EXPECT_FALSE(std::get<MediaEvent::Seek>(events[6].value).forward);
    EXPECT_TRUE(std::get<MediaEvent::Seek>(events[7].value).forward);
    EXPECT_DOUBLE_EQ(std::get<MediaEvent::SetVolume>(events[8].value).volume, 0.35);
    // At least one wake per event; extra wakes are allowed.
    EXPECT_GE(wakes.load(), 9);
    // drain empties the queue.
    EXPECT_TRUE(queue->drain().empty());
}

TEST_F(MprisTest, PropertiesFollowTheReportedState) {
    // Before anything is reported the player is stopped and the metadata names the no-track object
    // path.
    EXPECT_NE(property("PlaybackStatus").find("\"Stopped\""), std::string::npos);
    EXPECT_NE(property("Metadata").find("/org/mpris/MediaPlayer2/TrackList/NoTrack"),
              std::string::npos);

    // Title, artist, album, art URL and a length of 180 s.
    mpris.set_metadata({"Song Title", "The Artist", "An Album", "file:///tmp/cover.jpg", 180s});
    mpris.set_playback({MediaPlayback::Status::Playing, 42s});
    const auto metadata = property("Metadata");
    EXPECT_NE(metadata.find("\"Song Title\""), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("\"The Artist\""), std::string::npos);
    EXPECT_NE(metadata.find("\"An Album\""), std::string::npos);
    EXPECT_NE(metadata.find("\"file:///tmp/cover.jpg\""), std::string::npos);
    // The length appears in microseconds: 180 s is 180000000.
    EXPECT_NE(metadata.find("180000000"), std::string::npos);
    EXPECT_NE(property("PlaybackStatus").find("\"Playing\""), std::string::npos);
    EXPECT_NE(property("CanSeek").find("true"), std::string::npos);

    mpris.set_playback({MediaPlayback::Status::Paused, 50s});
    EXPECT_NE(property("PlaybackStatus").find("\"Paused\""), std::string::npos);
    // 50 s as a 64-bit microsecond count.
    EXPECT_EQ(property("Position"), "x 50000000\n");
}

TEST_F(MprisTest, SetPositionOnlyForTheCurrentSong) {
    mpris.set_metadata({"First", {}, {}, {}, 100s});
    mpris.set_metadata({"Second", {}, {}, {}, 100s});
    // After two songs, the current track id is read back from Metadata rather than assumed.
    const auto metadata = property("Metadata");
    const auto at = metadata.find("/org/fenwa/music/track/");
    ASSERT_NE(at, std::string::npos);
    // Cuts the object path from its start up to the closing quote.
    const auto current = metadata.substr(at, metadata.find('"', at) - at);

    // A track path other than the current one is ignored, so only the next call produces an event.
    ASSERT_EQ(call("SetPosition", {"ox", "/org/fenwa/music/track/1", "30000000"}).exit_code, 0);
    ASSERT_EQ(call("SetPosition", {"ox", current, "30000000"}).exit_code, 0);
    auto events = queue->drain();
    ASSERT_EQ(events.size(), 1u);
    // 30000000 microseconds becomes 30 s.
    EXPECT_EQ(std::get<MediaEvent::SetPosition>(events[0].value).position, 30s);
}

TEST_F(MprisTest, ASecondPlayerTakesAnInstanceName) {
    // An empty wake callback; this player only needs to take a bus name.
    Mpris second{std::make_shared<MediaEventQueue>(), {}};
    second.create();
    ASSERT_TRUE(second.exists());
    EXPECT_EQ(mpris.bus_name(), Mpris::BUS_NAME);
    // The first player holds the plain name, so the second registers under it plus ".instance" and
    // the process id.
    EXPECT_EQ(second.bus_name(),
              std::string(Mpris::BUS_NAME) + ".instance" + std::to_string(::getpid()));
}

TEST(MediaEventQueue, KeepsTheNewest128InOrder) {
    MediaEventQueue queue;
    // 200 volume events carrying the values 0 to 199.
    for (int i = 0; i < 200; ++i)
        on_media_control_event(queue, {MediaEvent::SetVolume{double(i)}});
    const auto events = queue.drain();
    ASSERT_EQ(events.size(), 128u);
    // Only the newest 128 remain: 200 minus 128 is 72, so the first kept value is 72 and the last
    // 199.
    EXPECT_DOUBLE_EQ(std::get<MediaEvent::SetVolume>(events.front().value).volume, 72.0);
    EXPECT_DOUBLE_EQ(std::get<MediaEvent::SetVolume>(events.back().value).volume, 199.0);

    // After poison, new events are dropped rather than queued.
    queue.poison();
    on_media_control_event(queue, {MediaEvent::Play{}});
    EXPECT_TRUE(queue.drain().empty());
}

} // namespace
} // namespace fenwa::win
