#pragma once

// The application rig with songs in its library: tone files made with ffmpeg once per test
// program, and rows for files that don't exist.

#include "app/dispatch.hpp"
#include "app/playback.hpp"
#include "db/lookup.hpp"
#include "support/app_rig.hpp"

#include <gtest/gtest.h>

#include <map>

namespace fenwa::test {

using namespace std::chrono_literals;

// A stereo 48 kHz float WAV tone of `secs` seconds, made once per program.
inline fs::path tone_file(double secs, int hz = 440) {
    static TempDir dir;
    static std::map<std::string, fs::path> made;
    std::string name = std::to_string(secs) + "-" + std::to_string(hz) + ".wav";
    if (auto it = made.find(name); it != made.end())
        return it->second;
    fs::path path = dir / name;
    ffmpeg({"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(hz) +
                ":sample_rate=48000:duration=" + std::to_string(secs),
            "-ac", "2", "-c:a", "pcm_f32le", path.string()});
    made.emplace(name, path);
    return path;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { rig.start(); }

    app::App& app() { return *rig.app; }

    // A song whose file plays for `secs` seconds; each gets a file of its own pitch so that
    // paths differ.
    db::TrackId song(const std::string& title, double secs = 1.0, std::string artist = "Artist") {
        static int hz = 300;
        fs::path shared = tone_file(secs, hz += 10);
        return rig.add_track(shared, title, artist, "Album",
                             static_cast<std::uint64_t>(secs * 1000));
    }
    // A song whose file is gone.
    db::TrackId gone(const std::string& title) {
        return rig.add_track(rig.data / "gone" / (title + ".flac"), title);
    }

    void act(Action action) { app::apply_action(app(), rig.ctx, std::move(action)); }

    std::uint32_t plays(db::TrackId id) {
        auto row = db::track_by_id(app().db, id);
        return row && *row ? (*row)->play_count : 0;
    }
    std::optional<db::TrackId> now_playing_id() {
        return app().now_playing ? std::optional(app().now_playing->id) : std::nullopt;
    }
    // Samples through the manual device, in 10 ms pieces with a frame after each.
    void play_for(std::chrono::milliseconds span) {
        for (auto done = 0ms; done < span; done += 10ms) {
            rig.audio->pull(480);
            rig.advance(10ms);
            rig.frame();
        }
    }
    std::vector<std::string> toast_texts() {
        std::vector<std::string> out;
        for (auto& t : app().ui.toasts)
            out.push_back(t.message);
        return out;
    }
    std::string last_toast() {
        return app().ui.toasts.empty() ? std::string() : app().ui.toasts.back().message;
    }

    AppRig rig;
};

} // namespace fenwa::test
