/*
 * Builds the one application object from the services, the open library and the loaded settings,
 * and releases its resources in a fixed order when it ends. The constructor moves each service
 * into its field, seeds the UI, the queue and the theme from the settings, creates the engine,
 * makes the agent request channel and starts the device watcher. The host hooks are thin: each
 * forwards to the free functions of the frame and save code, and the auto-save interval is a fixed
 * 30 seconds.
 */
#include "app/app.hpp"

#include "app/frame.hpp"
#include "app/model/saved_view.hpp"
#include "app/save.hpp"
#include "audio/output.hpp"
#include "db/search_worker.hpp"
#include "eq/params.hpp"
#include "ui/toolkit/context.hpp"
#include "visual/analyser_tap.hpp"

#include <algorithm>

namespace fenwa::app {

namespace {

// `clock` is the first field declared, so this runs before any other field moves a service out of
// `s`. The dereference relies on `s.clock` being set once `fill_missing_services` returns.
util::Clock& clock_of(Services& s) {
    fill_missing_services(s);
    return *s.clock;
}

} // namespace

// Fields are initialised in their declaration order in the class, not in the order written here.
// `audio_backend` is a shared pointer copied from `services`, because the engine built in the body
// takes it as well.
App::App(Services services, db::Connection db_in, Settings settings_in, StartOptions options)
    : clock(clock_of(services)), audio_backend(services.audio),
      dialogs(std::move(services.dialogs)), folder_picker(std::move(services.folder_picker)),
      shell(std::move(services.shell)), clipboard(std::move(services.clipboard)),
      window(std::move(services.window)),
      device_watcher(std::move(services.device_watcher)),
      folder_watcher_service(std::move(services.folder_watcher)), scans(std::move(services.scans)),
      artwork_service(std::move(services.artwork)), textures(std::move(services.textures)),
      agent_service(std::move(services.agent)), download_service(std::move(services.download)),
      memory_probe(std::move(services.memory)), db(std::move(db_in)),
      settings(std::move(settings_in)) {
    // These three wrappers get their handles in the body by plain assignment, after the listed
    // fields are built.
    media.controls = std::move(services.media);
    taskbar.list = std::move(services.taskbar);
    tray.icon = std::move(services.tray);

    started_at = clock.now();
    // Starting the auto-save timer at start-up means the first save falls a full interval after
    // launch, not on the first frame.
    last_autosave = started_at;
    profile_memory = options.profile_memory;

    theme_colors =
        ui::theme::colors_for(settings::theme_name(settings), settings::accent_name(settings));
    ui.view = view_of_saved(settings.last_view);
    ui.sort = settings.sort;
    ui.sort_desc = settings.sort_desc;
    ui.queue_panel_open = settings.queue_open;
    ui.view_changed_at = started_at;

    // The engine needs both the clock and the audio backend, so it is built here, after the
    // initialiser list has set them. The analyser is then shared with the engine rather than made
    // separately.
    engine = std::make_unique<Engine>(clock, audio_backend);
    analyser = engine->analyser;
    allow_destructive = std::make_shared<std::atomic<bool>>(settings.agent_allow_destructive);
    // The channel exists from start-up even though no server runs yet; each server started later
    // gets a copy of `agent_request_sender`.
    std::tie(agent_request_sender, agent_requests) = agent::server::make_request_channel();

    queue.shuffle = settings.shuffle;
    queue.smart_shuffle = settings.smart_shuffle;
    queue.repeat = settings.repeat;

    // The stop sender is kept next to the event receiver so that the destructor can drop both
    // before the watcher itself.
    auto watch = device_watcher->start();
    device_events = std::move(watch.events);
    device_watcher_stop = std::move(watch.stop);
}

// Clears the library, lists and playback state first, then the textures and workers, then the
// channels. The toolkit is reset last, so every `textures->free` call above still has a live
// toolkit behind it.
App::~App() {
    // Fields that hold resources go in this order; the rest follow in any order.
    db = db::Connection{};
    settings = Settings{};
    engine.reset();
    queue = Queue{};
    ui = UiState{};
    tracks.clear();
    playlist_tracks.clear();
    albums.clear();
    artists.clear();
    genres.clear();
    playlists.clear();
    folders.clear();
    queue_rows.clear();
    palette_results.clear();
    now_playing.reset();
    // The textures go back to the toolkit while its renderer still runs.
    for (const auto& [key, texture] : artwork_textures)
        textures->free(texture);
    artwork_textures.clear();
    artwork_lru.clear();
    artwork_worker.reset();
    // `logo` is optional and is freed only when one was created.
    if (logo)
        textures->free(*logo);
    logo.reset();
    scan_events.reset();
    search_worker.reset();
    pending_play_paths.clear();
    media.controls.reset();
    taskbar.list.reset();
    tray.icon.reset();
    folder_watcher.reset();
    watch_events.reset();
    folder_watcher_service.reset();
    output_devices.clear();
    device_events = {};
    device_watcher_stop = {};
    device_watcher.reset();
    download_job.reset();
    download_status = DownloadStatus{};
    folder_pick.reset();
    duplicates.clear();
    analyser.reset();
    // The server goes before its request sender and receiver, so no connection thread still holds
    // a server while the channel ends.
    agent_server.reset();
    agent_request_sender = {};
    agent_requests = {};
    allow_destructive.reset();
    toolkit.reset();
}

void App::frame_logic(host::Context& ctx) {
    // The toolkit bakes the font sizes the last frame asked for before the frame begins.
    if (toolkit)
        toolkit->prepare_frame();
    app::frame_logic(*this, ctx);
}

void App::frame_ui(host::Context& ctx) {
    app::frame_ui(*this, ctx);
}

void App::on_save() {
    save_settings_and_session(*this);
}

void App::on_exit() {
    app::on_exit(*this);
}

std::chrono::seconds App::auto_save_interval() const {
    // The interval is fixed; changing a setting does not change it.
    return std::chrono::seconds(30);
}

// 12, 12, 12 at alpha 180, premultiplied.
std::array<float, 4> App::clear_color() const {
    return {8.f / 255.f, 8.f / 255.f, 8.f / 255.f, 180.f / 255.f};
}

} // namespace fenwa::app
