#pragma once

// The playback rig with real scans: folders of generated tone files, scans followed frame by
// frame to their end, and scans the test drives by hand.

#include "app/scans.hpp"
#include "playback_fixture.hpp"

#include <thread>

namespace fenwa::test {

class ScanTest : public PlaybackTest {
protected:
    // A folder of `n` tone files named "song{i}.wav" under the data directory.
    fs::path music_folder(int n, const std::string& name = "music") {
        fs::path dir = rig.data / name;
        fs::create_directories(dir);
        for (int i = 0; i < n; ++i)
            fs::copy_file(tone_file(1.0, 500 + i), dir / ("song" + std::to_string(i) + ".wav"),
                          fs::copy_options::overwrite_existing);
        return dir;
    }
    // Frames until no scan runs (the scan thread works in real time).
    void until_scan_ends() {
        for (int i = 0; i < 3000 && app().scan_events; ++i) {
            std::this_thread::sleep_for(10ms);
            rig.frame();
            app::drain_scan_events(app());
        }
        ASSERT_FALSE(app().scan_events.has_value());
    }
    // A scan the test drives by hand.
    util::Sender<ScanEvent> fake_scan() {
        auto [tx, rx] = util::make_channel<ScanEvent>(std::nullopt);
        app().scan_events = std::move(rx);
        return std::move(tx);
    }
};

} // namespace fenwa::test
