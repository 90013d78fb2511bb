/*
 * Starts the program in one of two ways: with --mcp it only sets up logging and runs the agent's
 * standard-input proxy; otherwise it brings up the GUI. The GUI path sets up logging and the
 * fatal-error handler, then either passes its existing path arguments to an already running
 * instance and exits, or tidies the data folder, decodes the icon, chooses window and state-file
 * options from the compact setting and the environment, and runs the toolkit with a creator that
 * builds the app. The log-guard pointer shared with the terminate handler is set by
 * install_fatal_error_handler and cleared before the guard itself is destroyed.
 */
#include "entry/entry.hpp"

#include "agent/server/stdio_proxy.hpp"
#include "app/sdl_window.hpp"
#include "app/startup.hpp"
#include "fsutil/temp_file.hpp"
#include "logging/logging.hpp"
#include "paths/paths.hpp"
#include "settings/settings.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"
#include "win/single_instance.hpp"

#include <SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <sys/stat.h>

namespace fenwa::main {

// The embedded icon picture (generated from assets/icon.png at build time).
std::span<const unsigned char> icon_png();

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music";

// The entry's log guard, for a fatal error that aborts before the entry can drop it.
std::atomic<LogGuard*> g_log_guard{nullptr};

// Runs as the terminate handler: it names the active exception when that derives from
// std::exception, reports it as a panic, flushes the log and aborts.
[[noreturn]] void on_terminate() {
    std::string description = "uncaught exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            description = std::string("uncaught exception: ") + e.what();
        } catch (...) {
        }
    }
    util::report_panic("main thread: " + description);
    // The log writer runs on its own thread; without a flush the report dies with the queue.
    if (LogGuard* guard = g_log_guard.exchange(nullptr)) {
        // Moving the guard into a local makes that local's destructor flush at the end of this
        // block, before abort; exchange leaves null behind, so a second terminating thread finds
        // nothing to move.
        LogGuard flushing = std::move(*guard);
    }
    std::abort();
}

} // namespace

void panic_hook(const std::string& description) {
    FENWA_ERROR(TARGET, "panic: " + description);
    std::fprintf(stderr, "Fenwa Music ran into a problem and needs to close.\n%s\n",
                 description.c_str());
}

void install_fatal_error_handler(LogGuard& guard) {
    g_log_guard.store(&guard);
    util::set_panic_hook(&panic_hook);
    std::set_terminate(&on_terminate);
}

std::vector<fs::path> build_path_list(const std::vector<std::string>& args) {
    std::vector<fs::path> out;
    for (const auto& arg : args) {
        std::error_code ec;
        // exists is given an error code, so an unreadable path is dropped instead of throwing; an
        // empty argument never reaches the file system.
        if (!arg.empty() && fs::exists(fs::path(arg), ec))
            out.emplace_back(arg);
    }
    return out;
}

host::WindowOptions window_options(bool compact_mode) {
    host::WindowOptions o;
    o.title = "Fenwa Music";
    o.app_id = "fenwa.music";
    if (compact_mode) {
        // The minimum equals the start size, so the mini player can grow but never shrink below
        // 420 x 136.
        o.width = o.min_width = 420;
        o.height = o.min_height = 136;
    } else {
        o.width = 1280;
        o.height = 800;
        o.min_width = 860;
        o.min_height = 560;
    }
    o.decorations = false;
    o.resizable = true;
    o.taskbar = true;
    return o;
}

host::Options toolkit_options(bool compact_mode, host::Icon icon) {
    host::Options o;
    o.window = window_options(compact_mode);
    o.window.icon = std::move(icon);
    bool env_set = std::getenv("FENWA_MUSIC_DATA_DIR") != nullptr;
    // When the environment sets the data folder, the UI state goes beside the data and window
    // placement isn't saved; otherwise the state file follows the XDG data location under the app
    // id.
    if (env_set) {
        o.state_file = paths::data_dir() / "ui-state.ini";
        o.persist_window = false;
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // A relative XDG_DATA_HOME is invalid and ignored, as the data directory ignores it.
        if (xdg && *xdg && fs::path(xdg).is_absolute())
            o.state_file = fs::path(xdg) / o.window.app_id / "ui-state.ini";
        else if (home && *home)
            o.state_file = fs::path(home) / ".local" / "share" / o.window.app_id / "ui-state.ini";
        // Without a usable XDG_DATA_HOME or HOME, state_file keeps its default while
        // persist_window is still set.
        o.persist_window = true;
    }
    return o;
}

host::Icon decode_icon() {
    auto png = icon_png();
    int w = 0, h = 0, channels = 0;
    // Requesting 4 channels makes stb return RGBA whatever `channels` reports, so the copy is w x
    // h x 4 bytes: 262144 for a 256 x 256 icon.
    unsigned char* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels) {
        util::report_panic("app icon");
        std::abort();
    }
    host::Icon icon;
    icon.width = w;
    icon.height = h;
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return icon;
}

namespace {

// Folders whose permissions are not ours to change, even when the data directory is one of them:
// the root, the home folder, and the system trees.
bool is_shared_system_folder(const fs::path& real) {
    static constexpr std::string_view SYSTEM_TREES[] = {
        "/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
        "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",   "/var"};
    const std::string text = real.native();
    if (text == "/")
        return true;
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::error_code ec;
        if (auto real_home = fs::canonical(home, ec); !ec && real_home == real)
            return true;
    }
    for (std::string_view tree : SYSTEM_TREES)
        if (paths::key_is_under(text, tree))
            return true;
    return false;
}

void make_private(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) == 0)
        return;
    // A sticky folder is shared by design, and another user's folder is not ours to close.
    if ((st.st_mode & S_ISVTX) || st.st_uid != ::geteuid())
        return;
    std::error_code ec;
    // The canonical path is both the one checked against the shared folders and the one changed,
    // so a symlinked data folder can't send chmod into a system tree.
    auto real = fs::canonical(dir, ec);
    if (ec || is_shared_system_folder(real))
        return;
    // Only the owner's bits remain: 0755 and 0750 both become 0700.
    if (::chmod(real.c_str(), st.st_mode & 0700) != 0)
        FENWA_WARN(TARGET, "could not make the data folder private", log::text("path", dir),
                   log::err(IoError::from_errno(errno)));
}

} // namespace

void tidy_data_dir(util::WallTime now) {
    const fs::path dir = paths::data_dir();
    make_private(dir);
    // Files older than an hour before `now` count as stale; the cutoff is converted to the file
    // clock so that it compares with file times.
    const auto cutoff = std::chrono::file_clock::from_sys(now - std::chrono::hours(1));
    for (const fs::path& folder : {dir, dir / "artwork", dir / "agent", dir / "open-files"})
        fsutil::remove_stale_temp_files(folder, cutoff);
}

std::string start_failure_text(const std::string& error) {
    return error + "\n\nYour existing library has been preserved. Check the app data folder and "
                   "logs, then try again.";
}

int main(int argc, char** argv) {
    // Skips the program's own path; min keeps the range empty when argc is 0.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    bool mcp = std::ranges::find(args, "--mcp") != args.end();
    if (mcp) {
        // Standard output carries replies only: the log goes to its file. A client that closes
        // its end early must get a failed write, not a killed process.
        std::signal(SIGPIPE, SIG_IGN);
        // This path installs no fatal-error handler and never touches the single-instance check.
        auto guard = init_logging();
        auto ran = agent::server::run_stdio_proxy();
        if (!ran) {
            FENWA_ERROR(TARGET, "mcp stdio failed", log::err(ran.error()));
            return 1;
        }
        return 0;
    }

    auto path_list = build_path_list(args);
    auto guard = init_logging();
    install_fatal_error_handler(guard);
    // The guard must not be reached through the handler once it is gone.
    struct ForgetGuard {
        ~ForgetGuard() { g_log_guard.store(nullptr); }
    } forget_guard;

    bool profile_memory = std::ranges::find(args, "--profile-memory") != args.end();
    // Profiling skips the single-instance check; otherwise a second launch passes its existing
    // paths, if any, to the running window, raises that window and exits with 0.
    if (!profile_memory && win::acquire_single_instance() == win::InstanceCheck::AlreadyRunning) {
        if (!path_list.empty())
            win::forward_paths(path_list);
        win::activate_running_window();
        return 0;
    }
    win::create_running_marker();
    FENWA_INFO(TARGET, "starting Fenwa Music", log::text("version", std::string_view("1.0.0")));
    tidy_data_dir(util::system_clock().wall_now());

    host::Icon icon = decode_icon();
    bool compact = settings::load_settings().compact_mode;
    host::Options options = toolkit_options(compact, std::move(icon));

    // mutable lets the creator move its captured paths into the start options; after one call that
    // captured list has been moved from.
    auto creator = [paths = std::move(path_list),
                    profile_memory](host::Context& ctx) mutable -> host::CreateResult {
        app::StartOptions start{profile_memory, std::move(paths)};
        app::Services services = app::program_services();
        services.window = app::sdl_window_commands(ctx);
        auto app = app::new_app(ctx, std::move(start), std::move(services));
        if (!app)
            return std::unexpected(app.error());
        return std::unique_ptr<host::Application>(std::move(*app));
    };
    auto result = host::run("Fenwa Music", options, std::move(creator));
    if (!result) {
        const std::string& text = result.error();
        FENWA_ERROR(TARGET, "GUI toolkit failed", log::display("error", text));
        std::fprintf(stderr, "Fenwa Music couldn't start: %s\n", text.c_str());
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Fenwa Music could not start",
                                     start_failure_text(text).c_str(), nullptr) != 0) {
            // No display to show it on: standard error already has the text.
        }
        return 1;
    }
    return 0;
}

} // namespace fenwa::main
