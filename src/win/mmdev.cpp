/*
 * Follows the sound server's outputs on a PulseAudio main loop of its own. watch_endpoints
 * connects a context whose state callback subscribes to sink and server events once the context is
 * ready. on_event and on_server_info turn those events into one-byte codes sent through the Watch,
 * which lives on watch_endpoints' stack and is every callback's userdata. The loop runs until the
 * stop channel closes or the connection fails.
 */
#include "win/mmdev.hpp"

#include "util/log.hpp"

#include <pulse/pulseaudio.h>

#include <string>

namespace fenwa::win::mmdev {

namespace {

constexpr const char* TARGET = "fenwa_music::win::mmdev";
// How long one wait for the server may last before the stop channel is looked at again.
constexpr int POLL_US = 100'000;

struct Watch {
    util::Sender<std::uint8_t>& events;
    pa_context* context = nullptr;
    std::string default_sink{};
    // have_default stays false until the first server-info answer, so the first default name read
    // is only recorded, not reported.
    bool have_default = false;
    bool failed = false;
    bool listening = false;
};

void send(Watch& watch, std::uint8_t code) {
    // The App may be gone already; a closed channel is not the watcher's failure.
    (void)watch.events.try_send(code);
}

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto& watch = *static_cast<Watch*>(userdata);
    if (info == nullptr)
        return;
    const std::string name = info->default_sink_name ? info->default_sink_name : "";
    if (watch.have_default && name != watch.default_sink)
        send(watch, DEFAULT_CHANGED);
    watch.default_sink = name;
    watch.have_default = true;
}

void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
              void* userdata) {
    auto& watch = *static_cast<Watch*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Among sink events, new and remove map to their own codes, and every other kind becomes
    // DEVICE_STATE_CHANGED.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        if (kind == PA_SUBSCRIPTION_EVENT_NEW)
            send(watch, DEVICE_ADDED);
        else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            send(watch, DEVICE_REMOVED);
        else
            send(watch, DEVICE_STATE_CHANGED);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // Server changes include the default output; only a new default name is reported.
        if (pa_operation* op = pa_context_get_server_info(context, on_server_info, userdata))
            pa_operation_unref(op);
    }
}

void on_state(pa_context* context, void* userdata) {
    auto& watch = *static_cast<Watch*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(context, on_event, userdata);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        // The operations are released at once because their results arrive through callbacks; the
        // server-info request here records the starting default.
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_get_server_info(context, on_server_info, userdata))
            pa_operation_unref(op);
        watch.listening = true;
        FENWA_INFO(TARGET, "listening for sound server device changes");
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        watch.failed = true;
        break;
    default:
        break;
    }
}

bool stopped(util::Receiver<std::monostate>& stop) {
    auto got = stop.try_recv();
    // True only when the channel is closed; an empty channel, or a value received on it, keeps the
    // watcher going.
    return !got && got.error() == util::RecvError::Closed;
}

} // namespace

void watch_endpoints(util::Sender<std::uint8_t> events, util::Receiver<std::monostate> stop) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        FENWA_WARN(TARGET, "couldn't start the sound server connection for audio device changes");
        return;
    }
    Watch watch{events};
    watch.context = pa_context_new(pa_mainloop_get_api(loop), "Fenwa Music");
    if (watch.context == nullptr) {
        FENWA_WARN(TARGET, "couldn't start the sound server connection for audio device changes");
        pa_mainloop_free(loop);
        return;
    }
    pa_context_set_state_callback(watch.context, on_state, &watch);
    // NOAUTOSPAWN means no sound server is started just to be watched; a refused connect skips the
    // loop and goes straight to the WARN.
    if (pa_context_connect(watch.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        watch.failed = true;

    while (!watch.failed && !stopped(stop)) {
        // The 100 ms cap on each wait bounds how long a stop goes unnoticed while the server is
        // quiet; a failure in any step ends the loop.
        if (pa_mainloop_prepare(loop, POLL_US) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            watch.failed = true;
    }
    // A failure seen after stop was asked for is not logged; listening tells a lost connection
    // from one never made.
    if (watch.failed && !stopped(stop)) {
        const int code = pa_context_errno(watch.context);
        if (watch.listening)
            FENWA_WARN(TARGET, "lost the sound server; audio device changes are no longer followed",
                       log::display("error", pa_strerror(code)));
        else
            FENWA_WARN(TARGET, "couldn't connect to the sound server for audio device changes",
                       log::display("error", pa_strerror(code)));
    }
    // The callbacks are cleared before disconnecting because their userdata is the stack-held
    // watch, which must not be reached during or after teardown.
    pa_context_set_state_callback(watch.context, nullptr, nullptr);
    pa_context_set_subscribe_callback(watch.context, nullptr, nullptr);
    pa_context_disconnect(watch.context);
    pa_context_unref(watch.context);
    pa_mainloop_free(loop);
}

} // namespace fenwa::win::mmdev
