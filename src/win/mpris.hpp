#pragma once

// The player's media controls on Linux: an MPRIS 2 player ("org.mpris.MediaPlayer2" and its
// ".Player" interface) on the session bus. Desktop media keys, panel applets and `playerctl` talk
// to it. Their requests only go into the shared event queue (the bus thread never touches the
// player); what the controls show is pushed from the UI thread.

#include "win/media_events.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fenwa::win {

struct MediaMetadata {
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    // A "file://" address of the stored cover.
    std::optional<std::string> cover_url;
    std::optional<std::chrono::nanoseconds> duration;
    bool operator==(const MediaMetadata&) const = default;
};

struct MediaPlayback {
    enum class Status { Stopped, Paused, Playing };
    Status status = Status::Stopped;
    std::optional<std::chrono::nanoseconds> position;
    bool operator==(const MediaPlayback&) const = default;
};

class Mpris {
public:
    static constexpr const char* BUS_NAME = "org.mpris.MediaPlayer2.fenwa_music";
    static constexpr const char* OBJECT_PATH = "/org/mpris/MediaPlayer2";

    // `wake` is called on the bus thread after each queued event, so that an idle window handles
    // a media key at once.
    Mpris(std::shared_ptr<MediaEventQueue> events, std::function<void()> wake);
    ~Mpris();
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;

    // Publishes the player on the session bus; nothing when it is published already. A failure
    // is logged and leaves the controls absent.
    void create();
    bool exists() const;
    // The bus name actually taken: the plain name, or ".instance<pid>" after it when another
    // player holds the plain one.
    std::string bus_name() const;

    void set_metadata(const MediaMetadata& metadata);
    void set_playback(const MediaPlayback& playback);

private:
    struct Bus;
    std::shared_ptr<MediaEventQueue> events_;
    std::function<void()> wake_;
    std::unique_ptr<Bus> bus_;
};

} // namespace fenwa::win
