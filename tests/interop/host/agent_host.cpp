// A stand-in for the running player, for the interop tests: it starts the real agent server in
// the data directory that FENWA_MUSIC_DATA_DIR names, and answers the commands that reach the
// player on a thread of its own, with the same destructive guard, the read and write executors
// over its own library connection, queue and settings, and a fixed status for the tools only a
// real player can carry out.
//
//   fenwa_agent_host [--scan FOLDER] [--prepare] [--allow-destructive]
//
// --scan puts the audio files of FOLDER into the library first; --prepare stops after that.
// Otherwise it prints "listening PORT" once the server runs and serves until its standard input
// ends or it is terminated.

#include "agent/dispatch/offline.hpp"
#include "agent/dispatch/parser.hpp"
#include "agent/dispatch/read_executor.hpp"
#include "agent/dispatch/write_executor.hpp"
#include "agent/server/server.hpp"
#include "agent/tools/tools.hpp"
#include "db/connection.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "scan/scan.hpp"
#include "settings/settings.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace fenwa;
using namespace std::chrono_literals;

volatile std::sig_atomic_t g_terminated = 0;

extern "C" void on_terminate(int) {
    g_terminated = 1;
}

agent::server::AgentReply carry_out(db::Connection& library, Queue& queue, Settings& settings,
                                    bool allow_destructive, AgentCommand command) {
    const ToolSpec* spec = agent::tools::find_tool(agent::dispatch::tool_name(command));
    if (spec && spec->destructive && !allow_destructive)
        return std::unexpected(AgentError::destructive_disabled());
    if (spec && spec->needs_player)
        return agent::Json{{"stand_in", true}, {"state", "stopped"}, {"tool", spec->name}};
    if (agent::dispatch::is_read_command(command))
        return agent::dispatch::execute_read(
            {.library = library, .queue = queue, .settings = settings, .player_running = true},
            command);
    auto written = agent::dispatch::execute_write(library, queue, settings, std::move(command));
    if (!written)
        return std::unexpected(std::move(written.error()));
    return std::move(written->value);
}

void run_player(agent::server::AgentRequestReceiver requests,
                std::shared_ptr<std::atomic<bool>> allow_destructive,
                const std::atomic<bool>& stop) {
    auto library = db::open(paths::library_db_file());
    if (!library) {
        std::fprintf(stderr, "agent host: the library can't be opened\n");
        return;
    }
    Queue queue;
    Settings settings = settings::load_settings();
    while (!stop.load()) {
        auto request = requests.recv_timeout(100ms);
        if (!request)
            continue;
        agent::server::AgentReply reply;
        if (std::chrono::steady_clock::now() >= request->deadline)
            reply = std::unexpected(
                AgentError::internal("Agent access disabled or request expired."));
        else
            reply = carry_out(*library, queue, settings, allow_destructive->load(),
                              std::move(request->command));
        (void)request->reply.send(std::move(reply));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::filesystem::path> scan_folder;
    bool prepare = false;
    auto allow_destructive = std::make_shared<std::atomic<bool>>(false);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--scan" && i + 1 < args.size())
            scan_folder = args[++i];
        else if (args[i] == "--prepare")
            prepare = true;
        else if (args[i] == "--allow-destructive")
            allow_destructive->store(true);
    }
    if (auto made = paths::ensure_data_dirs(); !made) {
        std::fprintf(stderr, "agent host: %s\n", made.error().to_string().c_str());
        return 1;
    }
    if (scan_folder) {
        std::vector<std::filesystem::path> roots{*scan_folder};
        if (auto scanned = scan::scan_blocking(paths::library_db_file(), roots, false); !scanned) {
            std::fprintf(stderr, "agent host: %s\n",
                         error::display_app_error(scanned.error()).c_str());
            return 1;
        }
    }
    if (prepare)
        return 0;

    // Without SA_RESTART, so that the wait on standard input ends at SIGTERM.
    struct sigaction terminate {};
    terminate.sa_handler = on_terminate;
    ::sigaction(SIGTERM, &terminate, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    auto [sender, receiver] = agent::server::make_request_channel();
    std::atomic<bool> stop{false};
    std::thread player(run_player, std::move(receiver), allow_destructive, std::cref(stop));
    auto server = agent::server::start(agent::server::PlayerLink{std::move(sender), [] {}},
                                       allow_destructive);
    if (!server) {
        std::fprintf(stderr, "agent host: %s\n", server.error().to_string().c_str());
        stop = true;
        player.join();
        return 1;
    }
    std::printf("listening %u\n", static_cast<unsigned>(server->port()));
    std::fflush(stdout);

    // Serve until the parent closes our input or terminates us.
    char byte;
    while (!g_terminated && ::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    agent::server::shutdown(*server);
    stop = true;
    player.join();
    return 0;
}
