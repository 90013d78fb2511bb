/*
 * Shows a file chooser and returns the chosen paths, trying the desktop portal over D-Bus first
 * and zenity second. portal_dialog opens a session connection, subscribes to the request's
 * Response signal, calls OpenFile or SaveFile, then blocks on a promise the signal handler
 * fulfils; the returned URIs become paths. zenity_dialog runs the program with arguments built
 * from the same request and splits its output by lines. show_dialog falls back only when the
 * portal reports Unavailable, so a cancelled portal dialog never opens zenity.
 */
#include "win/file_dialogs.hpp"

#include "m3u/m3u.hpp"
#include "util/log.hpp"
#include "win/child_process.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <future>
#include <map>

#include <unistd.h>

namespace fenwa::win::dialogs {

namespace {

constexpr std::string_view TARGET = "fenwa_music::win";
constexpr std::uint32_t GLOB_PATTERN = 0;
constexpr std::uint32_t RESPONSE_SUCCESS = 0;

using PortalFilter =
    sdbus::Struct<std::string, std::vector<sdbus::Struct<std::uint32_t, std::string>>>;

std::string next_token() {
    static std::atomic<std::uint64_t> counter{0};
    // The pid plus a counter shared by all calls keeps tokens distinct across concurrent dialogs,
    // for example fenwa4242_1 then fenwa4242_2.
    return "fenwa" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::vector<PortalFilter> portal_filters(const std::vector<FileFilter>& filters) {
    std::vector<PortalFilter> out;
    for (const auto& f : filters) {
        std::vector<sdbus::Struct<std::uint32_t, std::string>> patterns;
        for (const auto& e : f.extensions)
            patterns.emplace_back(GLOB_PATTERN, "*." + e);
        out.emplace_back(f.name, std::move(patterns));
    }
    return out;
}

// A path as the portal takes it: its bytes and a terminating NUL.
std::vector<std::uint8_t> path_bytes(const std::filesystem::path& path) {
    // The native byte string is copied without any encoding conversion, then terminated as a byte
    // array.
    const std::string& s = path.native();
    std::vector<std::uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

std::map<std::string, sdbus::Variant> portal_options(const DialogRequest& request,
                                                     const std::string& token) {
    std::map<std::string, sdbus::Variant> options;
    options["handle_token"] = sdbus::Variant(token);
    options["modal"] = sdbus::Variant(true);
    if (request.kind == DialogKind::Folder)
        options["directory"] = sdbus::Variant(true);
    if (request.kind == DialogKind::OpenFiles)
        options["multiple"] = sdbus::Variant(true);
    if (!request.filters.empty())
        options["filters"] = sdbus::Variant(portal_filters(request.filters));
    if (!request.start_folder.empty())
        options["current_folder"] = sdbus::Variant(path_bytes(request.start_folder));
    if (request.kind == DialogKind::Save && !request.file_name.empty())
        options["current_name"] = sdbus::Variant(request.file_name);
    return options;
}

struct Response {
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

// A success response still becomes Cancelled when none of its URIs converts to a file path.
DialogResult from_response(const Response& response) {
    DialogResult result{Outcome::Cancelled, {}};
    if (response.code != RESPONSE_SUCCESS)
        return result;
    for (const auto& uri : response.uris)
        if (auto path = m3u::file_url_to_path(uri))
            result.paths.push_back(std::move(*path));
    if (!result.paths.empty())
        result.outcome = Outcome::Chosen;
    return result;
}

void stop_loop(sdbus::IConnection& connection) {
    try {
        connection.leaveEventLoop();
    } catch (const std::exception&) {
    }
}

} // namespace

std::string request_path(std::string_view unique_name, std::string_view token) {
    std::string sender(unique_name);
    // For example, unique name ":1.42" becomes "1_42", and token fenwa7_3 gives PORTAL_PATH
    // followed by "/request/1_42/fenwa7_3".
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(PORTAL_PATH) + "/request/" + sender + "/" + std::string(token);
}

DialogResult portal_dialog(const DialogRequest& request) {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        FENWA_DEBUG(TARGET, "no session bus for the file dialog",
                    log::display("error", error.what()));
        return {Outcome::Unavailable, {}};
    }
    const std::string token = next_token();
    // The promise and flag live on the heap, shared by every copy of the handler that the proxies
    // hold.
    auto promise = std::make_shared<std::promise<Response>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto on_response = [promise, answered](std::uint32_t code,
                                           std::map<std::string, sdbus::Variant> results) {
        // Only the first Response is taken; with listeners on two paths, a second set_value would
        // throw.
        if (answered->exchange(true))
            return;
        Response r;
        r.code = code;
        if (auto it = results.find("uris"); it != results.end()) {
            try {
                r.uris = it->second.get<std::vector<std::string>>();
            } catch (const sdbus::Error&) {
            }
        }
        promise->set_value(std::move(r));
    };
    std::vector<std::unique_ptr<sdbus::IProxy>> requests;
    auto listen = [&](const std::string& path) {
        auto proxy = sdbus::createProxy(*connection, std::string(PORTAL_NAME), path);
        proxy->uponSignal("Response").onInterface(std::string(PORTAL_REQUEST)).call(on_response);
        proxy->finishRegistration();
        requests.push_back(std::move(proxy));
    };
    try {
        // Listening starts before the call, so an answer can't slip past.
        const std::string expected = request_path(connection->getUniqueName(), token);
        listen(expected);
        // The event loop runs on its own thread, so signals are dispatched while this thread waits
        // on the future.
        connection->enterEventLoopAsync();
        auto portal =
            sdbus::createProxy(*connection, std::string(PORTAL_NAME), std::string(PORTAL_PATH));
        sdbus::ObjectPath handle;
        // The empty first argument is the parent window identifier; the options carry the token
        // that fixes the answer path.
        portal->callMethod(request.kind == DialogKind::Save ? "SaveFile" : "OpenFile")
            .onInterface(std::string(FILE_CHOOSER))
            .withArguments(std::string(), request.title, portal_options(request, token))
            .storeResultsTo(handle);
        // Older portals answer on a path of their own choosing.
        if (handle != expected)
            listen(handle);
    } catch (const sdbus::Error& error) {
        FENWA_DEBUG(TARGET, "desktop portal file chooser unavailable",
                    log::display("error", error.what()));
        // The loop was already started, so it is stopped before returning.
        stop_loop(*connection);
        return {Outcome::Unavailable, {}};
    }
    // Blocks until a Response arrives on either listened path; the proxies and connection stay
    // alive that long.
    Response response = promise->get_future().get();
    stop_loop(*connection);
    return from_response(response);
}

std::vector<std::string> zenity_args(const DialogRequest& request, const std::string& program) {
    std::vector<std::string> args{program, "--file-selection"};
    switch (request.kind) {
    case DialogKind::Folder:
        args.push_back("--directory");
        break;
    case DialogKind::OpenFiles:
        args.push_back("--multiple");
        // Newline separation lets zenity_dialog split the answer by lines.
        args.push_back("--separator=\n");
        break;
    case DialogKind::OpenFile:
        break;
    case DialogKind::Save:
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        break;
    }
    if (!request.title.empty())
        args.push_back("--title=" + request.title);
    std::filesystem::path start = request.start_folder;
    // A Save suggestion is joined to the start folder, so /music and list.m3u give
    // --filename=/music/list.m3u.
    if (request.kind == DialogKind::Save && !request.file_name.empty())
        start /= request.file_name;
    else if (!start.empty())
        start /= ""; // a trailing slash: start inside the folder
    if (!start.empty())
        args.push_back("--filename=" + start.string());
    for (const auto& f : request.filters) {
        // A filter named Music with mp3 and flac becomes "--file-filter=Music | *.mp3 *.flac".
        std::string filter = "--file-filter=" + f.name + " |";
        for (const auto& e : f.extensions)
            filter += " *." + e;
        args.push_back(std::move(filter));
    }
    return args;
}

DialogResult zenity_dialog(const DialogRequest& request, const std::string& program) {
    auto output = run_and_capture(zenity_args(request, program));
    if (!output)
        return {Outcome::Unavailable, {}};
    DialogResult result{Outcome::Cancelled, {}};
    // Any non-zero exit, including -1 for a signal, counts as cancelled.
    if (output->exit_code != 0)
        return result;
    std::string_view text = output->out;
    std::size_t at = 0;
    // Output "/a\n/b\n" yields /a and /b; empty lines between newlines are skipped, and the loop
    // ends after the final newline.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at)
            result.paths.emplace_back(std::string(text.substr(at, end - at)));
        at = end + 1;
    }
    if (!result.paths.empty())
        result.outcome = Outcome::Chosen;
    return result;
}

DialogResult show_dialog(const DialogRequest& request) {
    // Chosen and Cancelled from the portal are final; only Unavailable leads to zenity.
    DialogResult result = portal_dialog(request);
    if (result.outcome != Outcome::Unavailable)
        return result;
    result = zenity_dialog(request);
    if (result.outcome == Outcome::Unavailable)
        FENWA_WARN(TARGET, "no file dialog available: neither the desktop portal nor zenity");
    return result;
}

} // namespace fenwa::win::dialogs
