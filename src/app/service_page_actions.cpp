// The download and AI-integration pages: choosing the download folder, starting, cancelling and
// locating a download, and handing the user what an AI client needs (its setup snippet, the
// agent token).

#include "agent/client_snippets.hpp"
#include "agent/token.hpp"
#include "app/app.hpp"
#include "app/settings_actions.hpp"
#include "app/view_state.hpp"
#include "host/host.hpp"
#include "paths/paths.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <system_error>

namespace fenwa::app {

namespace {

// Used in a setup snippet when the running program's own path can't be read.
constexpr std::string_view FALLBACK_PROGRAM = "fenwa-music";

void toast(App& app, ui::ToastKind kind, std::string text) {
    notify(app, kind, std::move(text));
}

bool download_busy(const App& app) {
    return app.download_status.running || app.folder_pick.has_value();
}

void choose_download_folder(App& app) {
    if (download_busy(app))
        return;
    // The thread is never joined; the frame takes its answer and lets the next pick start.
    app.folder_pick =
        app.folder_picker->start(host::wake_from_any_thread, app.settings.download_folder);
    if (!app.folder_pick)
        toast(app, ui::ToastKind::Error, "Couldn't open the folder picker. Please try again.");
}

void start_download(App& app) {
    if (download_busy(app))
        return;
    DownloadRequest request{
        .url = app.ui.download_url,
        .destination = app.settings.download_folder,
        .playlist_id = app.ui.download_playlist,
        .db_path = paths::library_db_file(),
        .tools_dir = paths::data_dir() / "download-tools",
    };
    auto started = app.download_service->start(request);
    if (!started) {
        // Shown on the page as the download's own failed status, not as a toast.
        DownloadStatus failed;
        failed.status = started.error();
        failed.failed = true;
        app.download_status = std::move(failed);
        return;
    }
    app.download_status = (*started)->status();
    // Dropping the old job cancels it when it still can be and waits for its thread.
    app.download_job.reset();
    app.download_job = std::move(*started);
}

void cancel_download(App& app) {
    if (app.download_job && app.download_job->status().cancellable)
        app.download_job->cancel();
}

void show_download_in_folder(App& app) {
    const auto& saved = app.download_status.saved_path;
    if (!saved || !saved->has_parent_path())
        return;
    auto opened = app.shell->open_folder(saved->parent_path());
    if (!opened)
        toast(app, ui::ToastKind::Error,
              fmt::format("Couldn\u2019t open the folder: {}", error::display_app_error(opened.error())));
}

bool copy_text(App& app, const std::string& text) {
    auto copied = app.clipboard->set_text(text);
    if (!copied) {
        FENWA_WARN(LOG_TARGET, "couldn't copy to the clipboard", log::err(copied.error()));
        toast(app, ui::ToastKind::Error, "Couldn't copy to the clipboard.");
        return false;
    }
    return true;
}

std::string program_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::string(FALLBACK_PROGRAM);
    return exe.string();
}

void copy_agent_setup(App& app, std::uint8_t client) {
    std::optional<std::string> data_dir;
    const char* moved = std::getenv("FENWA_MUSIC_DATA_DIR");
    if (moved && *moved) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(moved, ec);
        if (ec) {
            toast(app, ui::ToastKind::Error,
                  "Couldn't resolve the current library profile. Reopen the application and try "
                  "again.");
            return;
        }
        data_dir = absolute.string();
    }
    auto snippet = agent::setup::client_config(
        client, program_path(),
        data_dir ? std::optional<std::string_view>(*data_dir) : std::nullopt);
    if (copy_text(app, snippet))
        toast(app, ui::ToastKind::Success,
              "Setup copied. Merge it into the selected app\u2019s configuration.");
}

void copy_agent_token(App& app) {
    auto token = agent::auth::load_or_create_token();
    if (!token) {
        toast(app, ui::ToastKind::Error, "Couldn't read the agent token.");
        return;
    }
    if (copy_text(app, *token))
        toast(app, ui::ToastKind::Success,
              "Token copied. Keep it on this computer \u2014 it is a password.");
}

void replace_agent_token(App& app) {
    auto token = agent::auth::replace_token();
    if (!token) {
        toast(app, ui::ToastKind::Error, "Couldn't replace the agent token.");
        return;
    }
    app.agent_token_hint = agent::auth::token_hint(*token);
    // The server read the old token when it started; the next frame starts one with the new.
    app.agent_server.reset();
    app.agent_retry_at.reset();
    toast(app, ui::ToastKind::Success, "New token ready \u2014 copy it into your client again.");
}

} // namespace

void handle_service_page(App& app, const Action& action, host::Context&) {
    if (action.is<Action::ChooseDownloadFolder>()) {
        choose_download_folder(app);
    } else if (action.is<Action::StartDownload>()) {
        start_download(app);
    } else if (action.is<Action::CancelDownload>()) {
        cancel_download(app);
    } else if (action.is<Action::ShowDownloadInFolder>()) {
        show_download_in_folder(app);
    } else if (const auto* setup = action.get_if<Action::CopyAgentSetup>()) {
        copy_agent_setup(app, setup->client);
    } else if (action.is<Action::CopyAgentToken>()) {
        copy_agent_token(app);
    } else if (action.is<Action::ReplaceAgentToken>()) {
        replace_agent_token(app);
    }
}

} // namespace fenwa::app
