/*
 * Drives the SDL backend through SDL itself. Environment variables select SDL's disk driver so
 * that the mixed output lands in a file, and the test reads that file back and finds the tone by
 * its first nonzero sample. A second test names a driver that does not exist and expects every
 * call to return an error with text.
 */
#include "audio/sdl_backend.hpp"
#include "support/support.hpp"
#include "test_sources.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace fenwa::audio {
namespace {

// SDL's disk driver writes every buffer the callback fills to a file, faster than real time,
// so the whole path through SDL can be checked sample by sample.
TEST(SdlBackend, DiskDriverWritesTheMixedSamples) {
    test::TempDir dir;
    const auto file = dir / "out.raw";
    // Each ScopedEnv sets a variable for this test's scope; SDL reads them when the backend opens
    // the device.
    test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    test::ScopedEnv target("SDL_DISKAUDIOFILE", file.string());
    test::ScopedEnv delay("SDL_DISKAUDIODELAY", "0");

    auto backend = make_sdl_backend();
    auto opened = backend->open_default();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    OutputPtr output = std::move(*opened);
    // The tone is made in whatever format the device reports, so no conversion takes place.
    const Format format = output->format();
    ASSERT_GT(format.sample_rate, 0u);
    ASSERT_GT(format.channels, 0u);

    // Offset from zero so that the start is found among the silence written before it.
    auto tone = test::sine(4800, format.sample_rate, format.channels, 440, 0.2);
    for (float& v : tone)
        v += 0.25f;
    auto player = output->create_player();
    player->set_volume(0.5f);
    player->append(test::vector_source(tone, format.sample_rate, format.channels));
    // Waits at most ten seconds for the player to use up its source.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->queued() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(player->queued(), 0u);
    player.reset();
    output.reset();

    const std::string bytes = test::read_file(file);
    // The raw bytes are read as floats, so the device's samples are 32-bit floats here; any
    // trailing partial float is dropped by the division.
    std::vector<float> written(bytes.size() / sizeof(float));
    std::memcpy(written.data(), bytes.data(), written.size() * sizeof(float));
    // With the 0.25 offset and 0.2 amplitude, every tone sample lies between 0.05 and 0.45, so the
    // first nonzero sample marks the tone's start.
    std::size_t start = 0;
    while (start < written.size() && written[start] == 0.0f)
        ++start;
    ASSERT_LE(start + tone.size(), written.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_FLOAT_EQ(written[start + i], 0.5f * tone[i]) << i;
    EXPECT_EQ(written[start + tone.size()], 0.0f);
}

TEST(SdlBackend, WithoutADriverEveryCallFailsWithText) {
    // An unknown driver name makes every backend call fail, and each failure must carry a message.
    test::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    auto backend = make_sdl_backend();
    auto devices = backend->list_devices();
    ASSERT_FALSE(devices.has_value());
    EXPECT_FALSE(devices.error().empty());
    auto opened = backend->open_default();
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().empty());
    EXPECT_FALSE(backend->open_device("Speakers").has_value());
}

} // namespace
} // namespace fenwa::audio
