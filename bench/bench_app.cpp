// The application's work on a large library: reading the lists again for the songs view and for
// a search.

#include "app/app.hpp"
#include "app/refresh.hpp"
#include "app/search_rows.hpp"
#include "app/startup.hpp"
#include "audio/manual_backend.hpp"
#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "settings/settings.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/harness.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace fenwa;

namespace {

constexpr int SONGS = 100'000;

template <class R> auto must(R&& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>)
        return std::move(*r);
}

// A data directory holding a library of SONGS songs in 5,000 albums by 1,000 artists.
struct BigLibrary {
    fs::path dir;
    std::unique_ptr<app::App> app;

    BigLibrary() {
        std::string tmpl = (fs::temp_directory_path() / "fenwa-bench-app-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        setenv("FENWA_MUSIC_DATA_DIR", dir.c_str(), 1);
        must(paths::ensure_data_dirs(), "data dirs");
        auto conn = must(db::open(paths::library_db_file()), "open");
        fill(conn);
        app::Services services;
        services.audio = std::make_shared<audio::ManualBackend>();
        app = std::make_unique<app::App>(std::move(services), std::move(conn),
                                         settings::default_settings(), app::StartOptions{});
    }

    ~BigLibrary() {
        app.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static void fill(db::Connection& conn) {
        std::mt19937_64 rng(7);
        static const char* words[] = {"love", "night", "river", "golden", "blue", "heart",
                                      "city", "dream", "fire",  "summer", "road", "light",
                                      "rain", "star",  "ghost", "echo",   "wild", "home"};
        auto word = [&] { return std::string(words[rng() % std::size(words)]); };
        must(conn.execute_batch("BEGIN"), "begin");
        for (int i = 0; i < SONGS; ++i) {
            db::ScannedTrack t;
            int album = i / 20;
            std::string artist = "Artist " + std::to_string(album % 1000);
            t.path = "/music/" + artist + "/" + std::to_string(album) + "/" + std::to_string(i) +
                     ".flac";
            t.path_key = t.path.string();
            t.file_size = 30'000'000 + rng() % 10'000'000;
            t.duration_ms = 120'000 + rng() % 240'000;
            t.title = word() + " " + word() + " " + std::to_string(i % 97);
            t.artist = artist;
            t.album = "Album " + std::to_string(album);
            t.album_key = search::album_key("", t.artist, t.album);
            t.track_number = static_cast<std::uint32_t>(i % 20 + 1);
            t.genre = "Genre " + std::to_string(album % 40);
            t.year = static_cast<std::uint32_t>(1960 + album % 60);
            t.format = "flac";
            must(db::upsert_track(conn, t), "insert");
        }
        must(conn.execute_batch("COMMIT"), "commit");
    }
};

// The frame loop's context without a window; the search only asks it for repaints.
class NoWindow final : public host::Context {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
    void close() override {}
    SDL_Window* sdl_window() const override { return nullptr; }
    std::uint64_t native_window_id() const override { return 0; }
    const util::Clock& clock() const override { return util::system_clock(); }
    std::uint64_t frame_number() const override { return 0; }
    std::vector<std::uint8_t> read_pixels(int& w, int& h) const override {
        w = h = 0;
        return {};
    }
};

BigLibrary& library() {
    static BigLibrary lib;
    return lib;
}

void BM_RefreshSongsView(benchmark::State& state) {
    auto& app = *library().app;
    app.ui.view = View{View::Songs{}};
    for (auto _ : state) {
        app::refresh_library(app);
        benchmark::DoNotOptimize(app.tracks.data());
    }
    state.counters["rows"] = static_cast<double>(app.tracks.size());
}
BENCHMARK(BM_RefreshSongsView)->Unit(benchmark::kMillisecond);

// The window's share of a search: the refresh hands the text to the search thread.
void BM_RefreshSearchView(benchmark::State& state) {
    auto& app = *library().app;
    app.ui.view = View{View::Search{}};
    app.ui.search_text = "golden river";
    for (auto _ : state) {
        app::refresh_library(app);
        benchmark::DoNotOptimize(app.tracks.data());
    }
}
BENCHMARK(BM_RefreshSearchView)->Unit(benchmark::kMillisecond);


// A window-less toolkit over the application: ImGui with the baked fonts, the application's
// own toolkit context on the harness's host.
struct Window {
    ui::toolkit::Harness harness{{1280.0f, 800.0f}};

    void attach(app::App& app) {
        app.toolkit = std::make_unique<ui::toolkit::Context>(harness.ctx().host(),
                                                             harness.ctx().fonts());
    }
    // One frame as the host runs it: the logic, then the UI inside an ImGui frame.
    void frame(app::App& app) {
        harness.raw_frame([&] { app.frame_logic(harness.ctx().host()); },
                          [&] { app.frame_ui(harness.ctx().host()); });
    }
};

void BM_IdleFrame(benchmark::State& state) {
    auto& app = *library().app;
    app.ui.view = View{View::Songs{}};
    app::refresh_library(app);
    Window window;
    window.attach(app);
    for (int i = 0; i < 30; ++i) // fonts baked, animations settled
        window.frame(app);
    for (auto _ : state)
        window.frame(app);
    state.counters["songs"] = static_cast<double>(app.tracks.size());
    app.toolkit.reset();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

// From the creation of the application object on the library to the end of its first frame.
void BM_StartToFirstFrame(benchmark::State& state) {
    library();
    // The library's paths are made up: a watcher or a quiet rescan would find every file
    // missing and empty the library.
    Settings settings = settings::default_settings();
    settings.watch_folders = false;
    settings.auto_remove_missing = false;
    must(settings::save_settings(settings), "settings");
    Window window;
    for (auto _ : state) {
        app::Services services;
        services.audio = std::make_shared<audio::ManualBackend>();
        auto made = app::new_app(window.harness.ctx().host(), {}, std::move(services));
        if (!made) {
            state.SkipWithError(made.error().c_str());
            break;
        }
        window.attach(**made);
        window.frame(**made);
        state.PauseTiming();
        made->reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
// A search from the refresh until its rows are shown, the search thread's work included.
void BM_SearchViewRowsShown(benchmark::State& state) {
    auto& app = *library().app;
    NoWindow ctx;
    app.ui.view = View{View::Search{}};
    app.ui.search_text = std::string(state.range(0) == 0 ? "golden river" : "g");
    for (auto _ : state) {
        app::refresh_library(app);
        while (app.search_pending)
            app::take_search_rows(app, ctx);
        benchmark::DoNotOptimize(app.tracks.data());
    }
    state.counters["rows"] = static_cast<double>(app.tracks.size());
}
BENCHMARK(BM_SearchViewRowsShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
