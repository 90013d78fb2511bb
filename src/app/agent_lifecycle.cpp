#include "app/agent_lifecycle.hpp"

#include "agent/server/player_link.hpp"
#include "agent/token.hpp"
#include "app/agent_executor.hpp"
#include "app/app.hpp"
#include "app/playback.hpp"
#include "app/view_state.hpp"
#include "util/log.hpp"

#include <vector>

namespace fenwa::app {

void sync_agent_server(App& app, host::Context& ctx) {
    (void)ctx;
    if (!app.settings.agent_enabled) {
        app.agent_server.reset();
        app.agent_retry_at.reset();
        return;
    }
    if (app.agent_server)
        return;
    const util::Instant now = app.clock.now();
    if (app.agent_retry_at && now < *app.agent_retry_at)
        return;

    // The token file is made here if missing; the server reads it again itself.
    (void)agent::auth::load_or_create_token();
    if (std::string hint = app.agent_service->token_hint(); !hint.empty())
        app.agent_token_hint = std::move(hint);
    app.allow_destructive->store(app.settings.agent_allow_destructive);
    auto started = app.agent_service->start(app.agent_request_sender, repaint_waker(),
                                            app.allow_destructive);
    if (!started) {
        FENWA_ERROR(LOG_TARGET, "agent server failed to bind", log::err(started.error()));
        app.agent_retry_at = now + AGENT_RETRY_DELAY;
        notify(app, ui::ToastKind::Error, "Couldn't start the AI agent server on this computer.");
        return;
    }
    app.agent_server = std::move(*started);
    app.agent_retry_at.reset();
    FENWA_INFO(LOG_TARGET, "agent server up", log::num("port", app.agent_server->port()));
}

void drain_agent_requests(App& app, host::Context& ctx) {
    std::vector<agent::server::AgentRequest> requests;
    while (requests.size() < AGENT_REQUESTS_PER_FRAME) {
        auto request = app.agent_requests.try_recv();
        if (!request)
            break;
        requests.push_back(std::move(*request));
    }
    for (auto& request : requests) {
        agent::server::AgentReply reply;
        if (app.settings.agent_enabled && app.clock.now() < request.deadline) {
            auto before = upcoming_track_id(app.queue);
            reply = execute_agent_command(app, ctx, std::move(request.command));
            auto after = upcoming_track_id(app.queue);
            // The song prepared in the output for the old next song must not play: restarting
            // the current one where it is lets the next frame prepare the right one.
            if (before != after && app.engine->gapless_queued())
                seek_to(app, app.engine->has_current_player() ? app.engine->position()
                                                              : std::chrono::nanoseconds(0));
        } else {
            reply = std::unexpected(
                AgentError::internal("Agent access disabled or request expired."));
        }
        // The asker may have given up waiting; its answer is then dropped.
        (void)request.reply.try_send(std::move(reply));
    }
}

std::function<void()> repaint_waker() {
    return [] { host::wake_from_any_thread(); };
}

} // namespace fenwa::app
