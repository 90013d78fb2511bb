/*
 * Publishes the player on the session bus under the MPRIS interfaces. create connects, takes a bus
 * name, registers methods and properties on one object and starts the bus's own thread. Method
 * calls and the Volume setter become MediaEvents pushed on the shared queue, each followed by
 * wake, while property getters read the Bus under its mutex. The UI thread feeds that state
 * through set_metadata and set_playback, which also emit the change signals and do nothing until
 * create has succeeded.
 */
#include "win/mpris.hpp"

#include "util/log.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <map>
#include <mutex>

namespace fenwa::win {

namespace {

constexpr const char* TARGET = "fenwa_music::win";
constexpr const char* ROOT_IFACE = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER_IFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

std::int64_t micros(std::chrono::nanoseconds value) {
    // duration_cast truncates toward zero, so 1,999 ns gives 1 µs.
    return std::chrono::duration_cast<std::chrono::microseconds>(value).count();
}

} // namespace

// What the bus thread reads to answer property requests; written by the UI thread.
struct Mpris::Bus {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::string name;

    mutable std::mutex mutex;
    std::optional<MediaMetadata> metadata;
    MediaPlayback playback;
    std::chrono::steady_clock::time_point playback_at = std::chrono::steady_clock::now();
    // Raised for every new song so each one gets its own track id, which SetPosition compares
    // against.
    std::uint64_t track_serial = 0;
    double volume = 1.0;

    std::string track_id() const {
        if (!metadata)
            return NO_TRACK;
        // With track_serial 4 the id is "/org/fenwa/music/track/4"; with no song it is NO_TRACK.
        return "/org/fenwa/music/track/" + std::to_string(track_serial);
    }

    // The position now, carried forward from the last report while playing.
    std::int64_t position_us() const {
        if (!playback.position)
            return 0;
        auto position = *playback.position;
        if (playback.status == MediaPlayback::Status::Playing)
            position += std::chrono::steady_clock::now() - playback_at;
        return std::max<std::int64_t>(micros(position), 0);
    }

    std::map<std::string, sdbus::Variant> metadata_map() const {
        std::map<std::string, sdbus::Variant> out;
        // The track id is present even with no song, and the artist goes out as a one-element
        // list.
        out["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(track_id()));
        if (!metadata)
            return out;
        out["xesam:title"] = sdbus::Variant(metadata->title);
        if (metadata->artist)
            out["xesam:artist"] = sdbus::Variant(std::vector<std::string>{*metadata->artist});
        if (metadata->album)
            out["xesam:album"] = sdbus::Variant(*metadata->album);
        if (metadata->cover_url)
            out["mpris:artUrl"] = sdbus::Variant(*metadata->cover_url);
        if (metadata->duration)
            out["mpris:length"] = sdbus::Variant(std::max<std::int64_t>(micros(*metadata->duration), 0));
        return out;
    }

    std::string status_text() const {
        switch (playback.status) {
        case MediaPlayback::Status::Playing:
            return "Playing";
        case MediaPlayback::Status::Paused:
            return "Paused";
        case MediaPlayback::Status::Stopped:
            break;
        }
        return "Stopped";
    }
};

Mpris::Mpris(std::shared_ptr<MediaEventQueue> events, std::function<void()> wake)
    : events_(std::move(events)), wake_(std::move(wake)) {}

Mpris::~Mpris() {
    if (!bus_)
        return;
    try {
        // The bus loop is told to stop first, and errors are swallowed so the destructor never
        // throws. The object, whose handlers use this Bus, is released before the connection it
        // was made on.
        bus_->connection->leaveEventLoop();
    } catch (const std::exception&) {
    }
    bus_->object.reset();
    bus_->connection.reset();
}

bool Mpris::exists() const {
    return bus_ != nullptr;
}

std::string Mpris::bus_name() const {
    return bus_ ? bus_->name : std::string();
}

void Mpris::create() {
    if (bus_)
        return;
    auto bus = std::make_unique<Bus>();
    try {
        bus->connection = sdbus::createSessionBusConnection();
        bus->name = BUS_NAME;
        try {
            // When the name is taken, for example by another running instance, a per-process name
            // is asked for instead: pid 4242 gives BUS_NAME plus ".instance4242". If that also
            // fails, bus_ stays null and create may be called again.
            bus->connection->requestName(bus->name);
        } catch (const sdbus::Error&) {
            bus->name = std::string(BUS_NAME) + ".instance" + std::to_string(::getpid());
            bus->connection->requestName(bus->name);
        }
    } catch (const sdbus::Error& error) {
        FENWA_WARN(TARGET, "MPRIS create failed", log::display("error", error.what()));
        return;
    }

    // state points into the Bus that is moved into bus_ on success; the unique_ptr keeps its
    // address, so the handlers' pointer stays valid as long as bus_ does.
    Bus* state = bus.get();
    auto queue = events_;
    auto wake = wake_;
    // send holds its own copies of the queue pointer and wake, so handlers never read Mpris
    // members from the bus thread.
    auto send = [queue, wake](MediaEvent::Value value) {
        on_media_control_event(*queue, MediaEvent{std::move(value)});
        if (wake)
            wake();
    };
    try {
        bus->object = sdbus::createObject(*bus->connection, OBJECT_PATH);
        auto& object = *bus->object;

        object.registerMethod("Raise").onInterface(ROOT_IFACE).implementedAs(
            [send] { send(MediaEvent::Raise{}); });
        object.registerMethod("Quit").onInterface(ROOT_IFACE).implementedAs(
            [send] { send(MediaEvent::Quit{}); });
        // The player neither raises nor quits on request, so it says so.
        object.registerProperty("CanQuit").onInterface(ROOT_IFACE).withGetter([] { return false; });
        object.registerProperty("CanRaise").onInterface(ROOT_IFACE).withGetter([] { return false; });
        object.registerProperty("HasTrackList").onInterface(ROOT_IFACE).withGetter([] {
            return false;
        });
        object.registerProperty("Identity").onInterface(ROOT_IFACE).withGetter([] {
            return std::string("Fenwa Music");
        });
        object.registerProperty("DesktopEntry").onInterface(ROOT_IFACE).withGetter([] {
            return std::string("fenwa-music");
        });
        object.registerProperty("SupportedUriSchemes").onInterface(ROOT_IFACE).withGetter([] {
            return std::vector<std::string>{};
        });
        object.registerProperty("SupportedMimeTypes").onInterface(ROOT_IFACE).withGetter([] {
            return std::vector<std::string>{};
        });

        object.registerMethod("Play").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Play{}); });
        object.registerMethod("Pause").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Pause{}); });
        object.registerMethod("PlayPause").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Toggle{}); });
        object.registerMethod("Next").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Next{}); });
        object.registerMethod("Previous").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Previous{}); });
        object.registerMethod("Stop").onInterface(PLAYER_IFACE).implementedAs(
            [send] { send(MediaEvent::Stop{}); });
        // A relative seek from the desktop is the fast-forward or rewind button of other media
        // controls: one step in its direction.
        object.registerMethod("Seek")
            .onInterface(PLAYER_IFACE)
            .withInputParamNames("Offset")
            .implementedAs([send](std::int64_t offset) {
                // Only the sign of the offset is used: -5,000,000 becomes one backward step, and 0
                // is ignored.
                if (offset != 0)
                    send(MediaEvent::Seek{offset > 0});
            });
        object.registerMethod("SetPosition")
            .onInterface(PLAYER_IFACE)
            .withInputParamNames("TrackId", "Position")
            .implementedAs([send, state](sdbus::ObjectPath track, std::int64_t position) {
                {
                    std::lock_guard lock(state->mutex);
                    // A request for a song that is no longer current is stale.
                    if (!state->metadata || track != state->track_id())
                        return;
                }
                // Negative positions are rejected. The state lock is already released here, so it
                // is never held together with the queue's lock.
                if (position < 0)
                    return;
                send(MediaEvent::SetPosition{std::chrono::microseconds(position)});
            });
        object.registerMethod("OpenUri")
            .onInterface(PLAYER_IFACE)
            .withInputParamNames("Uri")
            .implementedAs([send](std::string uri) { send(MediaEvent::OpenUri{std::move(uri)}); });

        object.registerProperty("PlaybackStatus").onInterface(PLAYER_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            return state->status_text();
        });
        object.registerProperty("Metadata").onInterface(PLAYER_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            return state->metadata_map();
        });
        object.registerProperty("Position").onInterface(PLAYER_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            return state->position_us();
        });
        object.registerProperty("Volume")
            .onInterface(PLAYER_IFACE)
            .withGetter([state] {
                std::lock_guard lock(state->mutex);
                return state->volume;
            })
            .withSetter([send, state](const double& volume) {
                {
                    // Stored at once so that a read right after the set returns the new value
                    // before the UI thread applies it.
                    std::lock_guard lock(state->mutex);
                    state->volume = volume;
                }
                send(MediaEvent::SetVolume{volume});
            });
        // Playback rate is fixed at 1.0 in all three rate properties.
        object.registerProperty("Rate").onInterface(PLAYER_IFACE).withGetter([] { return 1.0; });
        object.registerProperty("MinimumRate").onInterface(PLAYER_IFACE).withGetter([] {
            return 1.0;
        });
        object.registerProperty("MaximumRate").onInterface(PLAYER_IFACE).withGetter([] {
            return 1.0;
        });
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
            object.registerProperty(name).onInterface(PLAYER_IFACE).withGetter([] { return true; });
        // Seeking is offered only for a song with a known duration, which is why set_metadata
        // announces CanSeek along with Metadata.
        object.registerProperty("CanSeek").onInterface(PLAYER_IFACE).withGetter([state] {
            std::lock_guard lock(state->mutex);
            return state->metadata.has_value() && state->metadata->duration.has_value();
        });
        object.registerSignal("Seeked").onInterface(PLAYER_IFACE).withParameters<std::int64_t>(
            "Position");
        object.finishRegistration();
        // Started only after finishRegistration, so requests are served once every member is
        // registered.
        bus->connection->enterEventLoopAsync();
    } catch (const sdbus::Error& error) {
        FENWA_WARN(TARGET, "MPRIS attach failed", log::display("error", error.what()));
        // On failure the object is released first, the connection goes with bus when it leaves
        // scope, and bus_ stays null.
        bus->object.reset();
        return;
    }
    bus_ = std::move(bus);
}

void Mpris::set_metadata(const MediaMetadata& metadata) {
    if (!bus_)
        return;
    {
        std::lock_guard lock(bus_->mutex);
        // An equal report changes nothing and keeps the track id stable. A new one bumps the
        // serial, say from 3 to 4, so a SetPosition for the old id is dropped.
        if (bus_->metadata == metadata)
            return;
        bus_->metadata = metadata;
        ++bus_->track_serial;
    }
    try {
        // Signals are emitted after the lock is released; a failure is only traced.
        bus_->object->emitPropertiesChangedSignal(PLAYER_IFACE, {"Metadata", "CanSeek"});
    } catch (const sdbus::Error& error) {
        FENWA_TRACE(TARGET, "MPRIS set_metadata failed", log::display("error", error.what()));
    }
}

void Mpris::set_playback(const MediaPlayback& playback) {
    if (!bus_)
        return;
    bool status_changed = false;
    bool jumped = false;
    std::int64_t position = 0;
    {
        std::lock_guard lock(bus_->mutex);
        status_changed = bus_->playback.status != playback.status;
        // A report far from where the last one predicts is a seek; listeners that keep their
        // own clock hear of it through the Seeked signal.
        if (playback.position) {
            // predicted uses the old report and the time since it, so it must be taken before
            // playback is replaced.
            const std::int64_t predicted = bus_->position_us();
            position = std::max<std::int64_t>(micros(*playback.position), 0);
            // For example, 30 s reported 1 s ago while playing predicts 31 s. A new report of 40 s
            // is more than 1.5 s off and emits Seeked with 40,000,000, while 31.2 s does not. A
            // first position after none is never a jump.
            jumped = bus_->playback.position.has_value() &&
                     (position > predicted + 1'500'000 || position + 1'500'000 < predicted);
        }
        // A report without a position replaces the stored one too, so Position reads 0 until a
        // later report has one.
        bus_->playback = playback;
        bus_->playback_at = std::chrono::steady_clock::now();
    }
    try {
        if (status_changed)
            bus_->object->emitPropertiesChangedSignal(PLAYER_IFACE, {"PlaybackStatus"});
        if (jumped)
            bus_->object->emitSignal("Seeked").onInterface(PLAYER_IFACE).withArguments(position);
    } catch (const sdbus::Error& error) {
        FENWA_TRACE(TARGET, "MPRIS set_playback failed", log::display("error", error.what()));
    }
}

} // namespace fenwa::win
