/*
 * Tests the mixer and its players through a ManualBackend, which stands in for a device: each test
 * pulls frames from it as a device callback would and compares the samples with vectors built from
 * the same sine generator. The fixture opens a fresh default output before every test, and players
 * created from that output queue sources, change volume and pause. The later tests drive a Mixer
 * directly, rendering on a second thread and under an allocation counter, and one test checks
 * FadeIn on its own.
 */
#include "audio/fade_in.hpp"
#include "audio/manual_backend.hpp"
#include "audio/mixer.hpp"
#include "allocation_counter.hpp"
#include "test_sources.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace fenwa::audio {
namespace {

using test::sine;
using test::vector_source;

constexpr Format STEREO_48K{48000, 2};

// Takes its vector by value and scales every sample, giving the expected output of a player at
// that volume.
std::vector<float> scaled(std::vector<float> v, float factor) {
    for (float& x : v)
        x *= factor;
    return v;
}

// Returns a copy of a with b appended, used to follow a tone with the silence expected after it.
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pulls in uneven slices, the way a device's callbacks never line up with a source's frames.
std::vector<float> pull_all(ManualBackend& backend, std::size_t frames) {
    std::vector<float> out;
    // The slice sizes cycle in this order, so successive pulls split frames at uneven places.
    const std::size_t slices[] = {7, 512, 1024, 33, 4096};
    std::size_t i = 0;
    // Counts two samples per frame, so the caller's output must be stereo.
    while (out.size() < frames * 2) {
        // Caps each slice at the frames still missing, so exactly frames are pulled; for 4000 the
        // slices are 7, 512, 1024, 33 and then 2424 instead of 4096.
        const std::size_t n = std::min(slices[i++ % 5], frames - out.size() / 2);
        auto part = backend.pull(n);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

class MixerTest : public ::testing::Test {
protected:
    // Every test gets its own output from the manual backend, and a failed open stops the test
    // before output is used.
    void SetUp() override {
        auto opened = backend.open_default();
        ASSERT_TRUE(opened.has_value());
        output = std::move(*opened);
    }

    ManualBackend backend;
    OutputPtr output;
};

// A 3000-frame tone at volume 0.25 pulled for 4000 frames gives the scaled tone and then 1000
// silent frames, which is 2000 zero samples.
TEST_F(MixerTest, PlaysSourceTimesVolumeThenSilence) {
    const auto tone = sine(3000, 48000, 2);
    auto player = output->create_player();
    player->set_volume(0.25f);
    player->append(vector_source(tone, 48000, 2));
    EXPECT_EQ(player->queued(), 1u);

    const auto out = pull_all(backend, 4000);
    const auto expected = concat(scaled(tone, 0.25f), std::vector<float>(2000, 0.0f));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(player->queued(), 0u);
    // After the queue drains, the player's position reads zero again.
    EXPECT_EQ(player->position(), Duration(0));
}

TEST_F(MixerTest, PauseGivesSilenceAndFreezesPosition) {
    auto player = output->create_player();
    player->append(vector_source(sine(48000, 48000, 2), 48000, 2));
    // 4800 frames at 48 kHz is 100 ms, the position checked below.
    backend.pull(4800);
    EXPECT_EQ(player->position(), std::chrono::milliseconds(100));

    player->set_paused(true);
    const auto silent = backend.pull(4800);
    EXPECT_EQ(silent, std::vector<float>(9600, 0.0f));
    EXPECT_EQ(player->position(), std::chrono::milliseconds(100));

    player->set_paused(false);
    const auto resumed = backend.pull(10);
    // After resuming, the next 10 frames are frames 4800 to 4809 of the tone, so they are taken
    // from samples 9600 onward of a 4810-frame sine.
    const auto tone = sine(4810, 48000, 2);
    const auto expected = std::vector<float>(tone.begin() + 9600, tone.end());
    EXPECT_EQ(resumed, expected);
}

TEST_F(MixerTest, PlayerCreatedPausedNeverSounds) {
    // A player created paused consumes nothing, so its one source stays queued.
    auto player = output->create_player(true);
    player->append(vector_source(sine(4800, 48000, 2), 48000, 2));
    EXPECT_EQ(backend.pull(4800), std::vector<float>(9600, 0.0f));
    EXPECT_EQ(player->queued(), 1u);
}

TEST_F(MixerTest, ReleasedPlayerStopsAndOthersSum) {
    const auto a = sine(4800, 48000, 2, 440);
    const auto b = sine(4800, 48000, 2, 1000);
    auto first = output->create_player();
    auto second = output->create_player();
    first->append(vector_source(a, 48000, 2));
    second->append(vector_source(b, 48000, 2));
    second->set_volume(0.5f);

    const auto mixed = backend.pull(100);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        ASSERT_FLOAT_EQ(mixed[i], a[i] + 0.5f * b[i]) << i;

    // Releasing the first player takes it out of the mix; the second continues from frame 100,
    // which is sample 200 of its stereo tone.
    first.reset();
    const auto rest = backend.pull(100);
    for (std::size_t i = 0; i < rest.size(); ++i)
        ASSERT_FLOAT_EQ(rest[i], 0.5f * b[200 + i]) << i;
}

// A continuous tone cut in two must come out as the tone, whether it plays at the device's
// rate or through the rate converter, and the position must restart with the second part.
TEST_F(MixerTest, QueuedSourcesJoinWithoutGap) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
    };
    // The first case plays at the device's rate, and the other two go through rate conversion, in
    // stereo and then in mono.
    for (Case c : {Case{48000, 2}, Case{44100, 2}, Case{44100, 1}}) {
        SCOPED_TRACE(c.rate);
        const std::size_t total = 20000;
        // 11111 frames lines up with no slice boundary of pull_all.
        const std::size_t cut = 11111;
        const auto whole = sine(total, c.rate, c.channels);
        std::vector<float> head(whole.begin(), whole.begin() + cut * c.channels);
        std::vector<float> tail(whole.begin() + cut * c.channels, whole.end());

        auto reference = output->create_player();
        reference->append(vector_source(whole, c.rate, c.channels));
        // 25000 frames outlast the 20000 source frames, and also the roughly 21769 frames they
        // become once 44.1 kHz is converted to 48 kHz.
        const auto expected = pull_all(backend, 25000);
        // The reference player is released so that it adds nothing to the second run.
        reference.reset();

        auto player = output->create_player();
        player->append(vector_source(head, c.rate, c.channels));
        player->append(vector_source(tail, c.rate, c.channels));
        EXPECT_EQ(player->queued(), 2u);
        const auto out = pull_all(backend, 25000);
        ASSERT_EQ(out.size(), expected.size());
        // Exact equality means the converter's state carries across the source boundary as if the
        // two parts were one stream.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << "sample " << i;
        EXPECT_EQ(player->queued(), 0u);
    }
}

TEST_F(MixerTest, RateConversionKeepsToneAndLength) {
    const auto tone = sine(44100, 44100, 2, 1000, 0.5);
    auto player = output->create_player();
    player->append(vector_source(tone, 44100, 2));
    const auto out = pull_all(backend, 50000);
    // One second in, one second out: the tone is audible up to its end, with no hole.
    float peak_last_ms = 0.0f;
    // Frames 47900 to 47949 lie just before one second at 48 kHz, and a peak above 0.4 on a 0.5
    // tone shows that the tone is still playing there.
    for (std::size_t f = 47900; f < 47950; ++f)
        peak_last_ms = std::max(peak_last_ms, std::abs(out[f * 2]));
    EXPECT_GT(peak_last_ms, 0.4f);
    // From frame 48100 on everything is silence, so the output ends within 100 frames of one
    // second.
    for (std::size_t f = 48100; f < 50000; ++f)
        EXPECT_EQ(out[f * 2], 0.0f);
    const auto expected = sine(48000, 48000, 2, 1000, 0.5);
    // Samples are compared every 97 frames against a native 48 kHz sine of the same tone, leaving
    // out the first and last thousand frames.
    for (std::size_t f = 1000; f < 47000; f += 97)
        ASSERT_NEAR(out[f * 2], expected[f * 2], 0.01) << f;
    EXPECT_EQ(player->queued(), 0u);
}

TEST_F(MixerTest, MonoPlaysAtFullLevelInBothChannels) {
    // A mono source is copied into both output channels without any loss of level.
    const auto tone = sine(4800, 48000, 1);
    auto player = output->create_player();
    player->append(vector_source(tone, 48000, 1));
    const auto out = backend.pull(4800);
    for (std::size_t f = 0; f < 4800; ++f) {
        ASSERT_FLOAT_EQ(out[f * 2], tone[f]);
        ASSERT_FLOAT_EQ(out[f * 2 + 1], tone[f]);
    }
}

TEST_F(MixerTest, FormatChangeMidwayKeepsPlaying) {
    auto first = sine(4800, 48000, 2);
    const auto second = sine(4410, 44100, 2, 440, 0.5);
    auto source = std::make_unique<test::VectorSource>(concat(first, second), 48000, 2);
    // The source gives 4800 frames at 48 kHz stereo and then switches to 44.1 kHz for the 4410
    // frames that follow.
    source->switch_format_at(4800, 44100, 2);
    auto player = output->create_player();
    player->append(std::move(source));
    const auto out = pull_all(backend, 20000);
    // The 48 kHz part comes out bit for bit, 4800 frames or 9600 samples.
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 9600), first);
    std::size_t loud = 0;
    for (std::size_t i = 9600; i < out.size(); ++i)
        loud += std::abs(out[i]) > 0.1f;
    EXPECT_GT(loud, 4000u); // the 44.1 kHz part played, converted
    EXPECT_EQ(player->queued(), 0u);
}

TEST(FadeIn, GainRisesLinearlyOverItsLength) {
    std::vector<float> ones(2 * 1000, 1.0f);
    // At 1000 frames per second, 100 ms is 100 frames, so the gain at frame k is k / 100 until
    // frame 100.
    FadeIn fade(vector_source(ones, 1000, 2), std::chrono::milliseconds(100));
    std::vector<float> out(2000);
    std::size_t got = 0;
    while (got < 1000) {
        const std::size_t n =
            fade.read(out.data() + got * 2, std::min<std::size_t>(37, 1000 - got));
        ASSERT_GT(n, 0u);
        got += n;
    }
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[50 * 2], 0.5f);
    EXPECT_FLOAT_EQ(out[50 * 2 + 1], 0.5f);
    EXPECT_FLOAT_EQ(out[99 * 2], 0.99f);
    EXPECT_EQ(out[100 * 2], 1.0f);
    EXPECT_EQ(out[999 * 2], 1.0f);
    // Once the 1000 frames are used up, read returns zero.
    EXPECT_EQ(fade.read(out.data(), 10), 0u);
}

} // namespace
} // namespace fenwa::audio

namespace fenwa::audio {
namespace {

// The owner thread creates, feeds, pauses and releases players while another thread renders
// without pause, as the device's callback does. Under the address sanitizer this catches any
// object freed while the other side still uses it.
TEST(MixerThreads, OwnerAndAudioThreadNeverShareAFreedObject) {
    // The audio thread renders blocks of 256 stereo frames without stopping, while this thread
    // changes players.
    auto mixer = std::make_shared<Mixer>(Format{48000, 2}, 256);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> passes{0};
    std::thread audio([&] {
        std::vector<float> out(256 * 2);
        while (!stop.load()) {
            mixer->render(out.data(), 256);
            passes.fetch_add(1);
        }
    });
    std::vector<PlayerPtr> players;
    for (int round = 0; round < 400; ++round) {
        // Every third player starts paused, and odd rounds queue a 44.1 kHz source so that a
        // converter is started.
        auto player = mixer->create_player(round % 3 == 0);
        player->append(test::vector_source(test::sine(300, round % 2 ? 44100 : 48000, 2),
                                           round % 2 ? 44100 : 48000, 2));
        player->append(test::vector_source(test::sine(200, 48000, 1), 48000, 1));
        player->set_volume(0.5f);
        players.push_back(std::move(player));
        // At most four players are kept; the oldest is unpaused and queried and then released
        // while render may still be using it.
        if (players.size() > 4) {
            players.front()->set_paused(false);
            (void)players.front()->queued();
            players.erase(players.begin());
        }
        // Every 50 rounds a short sleep lets the audio thread run more passes.
        if (round % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Players are released before the audio thread stops, and collect runs only after join.
    players.clear();
    stop.store(true);
    audio.join();
    EXPECT_GT(passes.load(), 0u);
    mixer->collect();
}

// The counter must see what it claims to see, or the test below proves nothing.
TEST(AllocationCounter, SeesNewDeleteMallocAndFree) {
    // Calling malloc and free through volatile pointers makes the pair a real run-time call that
    // the counter must see.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    test::AllocationCounter counter;
    auto* boxed = new std::vector<int>(100);
    delete boxed;
    // The vector object and its buffer each add one allocation and one free, so there are at least
    // four events.
    EXPECT_GE(counter.count(), 4u);
    counter.reset();
    EXPECT_EQ(counter.count(), 0u);
    // The malloc check below means something only if the counter hooks malloc.
    ASSERT_TRUE(test::AllocationCounter::sees_malloc());
    release(allocate(24));
    // One malloc and one free make two events.
    EXPECT_EQ(counter.count(), 2u);
}

// The device's callback must never allocate or free: not when a converter starts, not when it
// is drained at a change of rate, not when a finished source is handed back.
TEST(MixerRealtime, RenderNeitherAllocatesNorFrees) {
    auto mixer = std::make_shared<Mixer>(Format{48000, 2}, 1024);
    auto first = mixer->create_player(false);
    auto second = mixer->create_player(false);
    // The sources are chosen so that render starts converters at 44.1 kHz, 22.05 kHz and 32 kHz,
    // returns to 48 kHz, and changes format in the middle of a source.
    first->append(test::vector_source(test::sine(22050, 44100, 2), 44100, 2));
    first->append(test::vector_source(test::sine(22050, 44100, 2), 44100, 2));
    second->append(test::vector_source(test::sine(11025, 22050, 1), 22050, 1));
    second->append(test::vector_source(test::sine(24000, 48000, 2), 48000, 2));
    auto changing = std::make_unique<test::VectorSource>(test::sine(9000, 48000, 2), 48000, 2);
    changing->switch_format_at(4000, 32000, 2);
    second->append(std::move(changing));
    // The first collect runs before any rendering.
    mixer->collect();

    std::vector<float> out(1024 * 2);
    for (int pass = 0; pass < 120; ++pass) {
        // The owner side builds what the audio side asked for between passes.
        mixer->collect();
        std::size_t allocations = 0;
        {
            test::AllocationCounter counter;
            // One pass in three renders 1024 frames and the others 317, so source ends fall inside
            // a block.
            mixer->render(out.data(), pass % 3 == 0 ? 1024 : 317);
            allocations = counter.count();
        }
        ASSERT_EQ(allocations, 0u) << "pass " << pass;
    }
    // 120 passes render 66320 frames, more than the first player's 48000 and the second's roughly
    // 55500 frames, so both queues empty.
    EXPECT_EQ(first->queued(), 0u);
    EXPECT_EQ(second->queued(), 0u);
}

} // namespace
} // namespace fenwa::audio
