#include "app/search_rows.hpp"

#include "app/app.hpp"
#include "app/reconcile.hpp"
#include "db/search_worker.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

namespace fenwa::app {

namespace {

// The answer is looked for about once a display frame while it is awaited.
constexpr auto SEARCH_POLL = std::chrono::milliseconds(16);

} // namespace

void request_search_rows(App& app, std::string text) {
    if (!app.search_worker)
        app.search_worker = std::make_unique<db::SearchWorker>(paths::library_db_file());
    app.search_worker->submit(text, SEARCH_LIMIT);
    app.search_pending = std::move(text);
}

void take_search_rows(App& app, host::Context& ctx) {
    if (!app.search_pending || !app.search_worker)
        return;
    auto answer = app.search_worker->take_newest();
    if (!answer) {
        ctx.request_repaint_after(SEARCH_POLL);
        return;
    }
    app.search_pending.reset();
    // A search the user has since left or changed is not shown.
    if (!app.ui.view.is<View::Search>() || util::trim(app.ui.search_text) != answer->text)
        return;
    bool failed = false;
    app.tracks = take_query_result("search_tracks_filtered", std::move(answer->tracks), failed);
    app.ui.view_cache.reset();
    if (failed)
        toast_library_unreadable(app);
    ctx.request_repaint();
}

} // namespace fenwa::app
