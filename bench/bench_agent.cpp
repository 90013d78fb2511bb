// The live read path of the agent on a 100,000-song library, as the connection thread runs it for
// one request: open the library, load the settings, run the read and write the reply. One
// benchmark per read that a client is likely to page through: a search for a common and a rare
// word, a deep song page, the album list, the duplicates and a 5,000-song playlist.
//
// Then the whole HTTP path: requests per second for ping and library_search over eight loopback
// connections at a time.
//
// Run: scripts/bench.sh agent   (a Release build; prints p50 and p99 per request in ms)

#include "agent/dispatch/read_executor.hpp"
#include "agent/protocol/capped_writer.hpp"
#include "agent/server/server.hpp"
#include "agent/token.hpp"
#include "db/connection.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "settings/settings.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

using namespace fenwa;
namespace fs = std::filesystem;
using Cmd = AgentCommand;

// Songs in the library. With i / 12 as the album number they fill albums 0 to 8,333, and the last
// album holds only songs 99,996 to 99,999.
constexpr int TRACKS = 100'000;
// Original songs take the artist "Artist " + i % ARTISTS, so the artist changes with every song
// while the album changes every 12. Each album therefore mixes twelve different artists.
constexpr int ARTISTS = 3'000;
// Entries in the one playlist, at positions 0 to 4,999. Their track ids are drawn at random, so a
// song can appear in it more than once.
constexpr int PLAYLIST_SIZE = 5'000;
// The last 1,500 songs (indices 98,500 to 99,999) copy originals 0, 37, 74 and so on up to 1,499 ×
// 37 = 55,463. Each copy therefore has its own original.
constexpr int DUPLICATE_PAIRS = 1'500;

// Unwraps a Result, or prints what failed and exits with status 1, so that a setup step that fails
// stops the run before any figures are taken.
template <class T> T must(Result<T> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, error::display_app_error(r.error()).c_str());
        std::exit(1);
    }
    return std::move(*r);
}
// The overload for Result<void>, which has no value to hand back.
void must(Result<void> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, error::display_app_error(r.error()).c_str());
        std::exit(1);
    }
}

// Title words with a falling frequency: "love" in about one title in twelve, "zephyr" in a
// handful.
std::string title_for(std::mt19937_64& rng, int index) {
    // Twenty words. Each title is one to three of them, each with a number glued on, so "rain" and
    // 17 give "rain17".
    static const char* words[] = {"night", "heart", "time",  "world", "dream", "fire", "rain",
                                  "home",  "blue",  "light", "dance", "road",  "star", "gold",
                                  "river", "moon",  "city",  "wild",  "soul",  "sky"};
    std::string title;
    int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            title += ' ';
        title += words[rng() % std::size(words)];
        title += std::to_string(rng() % 400);
    }
    // About one title in twelve that this function builds ends in " love", roughly 8,200 of the
    // 98,500 originals.
    if (rng() % 12 == 0)
        title += " love";
    // Matches indices 17, 9,990, 19,963 and so on up to 89,774: ten originals. Copy 270 (song
    // 98,770) duplicates original 9,990, because 270 × 37 = 9,990, so eleven titles hold the word.
    if (index % 9'973 == 17)
        title += " zephyr";
    return title;
}

// The benchmark library, built once per process in a fresh temporary data directory. It holds the
// file's path and the playlist's id, and the directory is deleted again at static destruction.
struct Library {
    fs::path dir;
    fs::path file;
    // Row id of the "Big Mix" playlist. It is set in fill() and stays 0 until then.
    std::int64_t playlist = 0;

    Library() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer.
        std::string tmpl = (fs::temp_directory_path() / "fenwa-bench-agent-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        // The settings are read from here; the file is absent, so they are the defaults.
        ::setenv("FENWA_MUSIC_DATA_DIR", dir.c_str(), 1);
        // Read after the variable is set, so that it points into the temporary directory.
        file = paths::library_db_file();
        fill();
    }

    // Errors go to ec and are ignored, so a directory that is already gone doesn't throw during
    // static destruction.
    ~Library() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void fill() {
        // The next query expects the tracks_ai trigger to exist, so opening has to leave the full
        // schema in place.
        db::Connection conn = must(db::open(file), "open");
        std::mt19937_64 rng(20261217);
        // The trigger's CREATE text is kept so that it can be dropped for the bulk load and
        // created again at the end.
        auto trigger_sql =
            must(conn.prepare("SELECT sql FROM sqlite_schema WHERE name = 'tracks_ai'"), "trigger");
        must(trigger_sql.step(), "trigger");
        std::string insert_trigger(trigger_sql.row().text(0));
        // Releases the statement before the schema is changed.
        trigger_sql = db::Statement();

        // A single transaction for all inserts. Without the trigger, rows are not indexed one by
        // one, and the full-text index is rebuilt once at the end.
        must(conn.execute_batch("BEGIN; DROP TRIGGER tracks_ai;"), "begin");
        // ?1 fills both path and path_key, and ?5 fills both artist and album_artist. mtime, disc,
        // format, counters, flags and audio fields are constants.
        auto insert =
            must(conn.prepare(
                     "INSERT INTO tracks (path, path_key, file_size, mtime, duration_ms, title, "
                     "artist, album, album_artist, album_key, track_number, disc_number, genre, "
                     "year, format, date_added, play_count, favorite, missing, rating, bitrate, "
                     "sample_rate, channels) VALUES (?1, ?1, ?2, 0, ?3, ?4, ?5, ?6, ?5, ?7, ?8, "
                     "1, ?9, ?10, 'FLAC', ?11, 0, 0, 0, 0, 900, 44100, 2)"),
                 "prepare insert");
        static const char* genres[] = {"Rock",       "Pop",  "Jazz",  "Blues", "Classical",
                                       "Electronic", "Folk", "Metal", "Soul",  "Ambient"};
        struct Row {
            std::string title, artist;
            std::int64_t size, duration;
        };
        // Originals in the order they were made, so duplicate k can read originals[k * 37].
        std::vector<Row> originals;
        for (int i = 0; i < TRACKS; ++i) {
            Row row;
            bool duplicate = i >= TRACKS - DUPLICATE_PAIRS;
            if (duplicate) {
                // A second copy of an earlier song: same size, duration, title and artist.
                row = originals[static_cast<std::size_t>(i - (TRACKS - DUPLICATE_PAIRS)) * 37];
            } else {
                row.title = title_for(rng, i);
                row.artist = "Artist " + std::to_string(i % ARTISTS);
                // 20,000,000 to 49,999,999 bytes. The duration that follows is 90 to 589 seconds,
                // stored in milliseconds.
                row.size = 20'000'000 + static_cast<std::int64_t>(rng() % 30'000'000);
                row.duration = (90 + static_cast<std::int64_t>(rng() % 500)) * 1000;
                originals.push_back(row);
            }
            int album_no = i / 12;
            std::string album = "Album " + std::to_string(album_no);
            // The song index in the file name keeps every path unique, copies included.
            std::string path = "/music/" + row.artist + "/" + album + "/" + std::to_string(i) +
                               " " + row.title + ".flac";
            must(insert.bind_text(1, path), "bind");
            must(insert.bind_i64(2, row.size), "bind");
            must(insert.bind_i64(3, row.duration), "bind");
            must(insert.bind_text(4, row.title), "bind");
            must(insert.bind_text(5, row.artist), "bind");
            must(insert.bind_text(6, album), "bind");
            // The song's own artist goes in as both album artist and artist.
            must(insert.bind_text(7, search::album_key(row.artist, row.artist, album)), "bind");
            must(insert.bind_i64(8, i % 12 + 1), "bind");
            must(insert.bind_text(9, genres[rng() % std::size(genres)]), "bind");
            must(insert.bind_i64(10, 1960 + static_cast<std::int64_t>(rng() % 65)), "bind");
            // date_added rises by 300 per song: song 1,000 gets 1,500,300,000.
            must(insert.bind_i64(11, 1'500'000'000 + i * 300LL), "bind");
            must(insert.run(), "insert");
            // Resets the statement so the next row can bind and run it again.
            insert.reset();
        }
        // The insert statement is released before the batch that commits the transaction.
        insert = db::Statement();
        // One batch, still inside the transaction: it restores the trigger, fills the full-text
        // index from the tracks table and creates the playlist.
        must(conn.execute_batch(insert_trigger +
                                ";\nINSERT INTO tracks_fts(tracks_fts) VALUES('rebuild');\n"
                                "INSERT INTO playlists (name, created_at, updated_at) "
                                "VALUES ('Big Mix', 0, 0);"),
             "rebuild");
        // The playlist insert is the last insert of the batch, so this is its id.
        playlist = conn.last_insert_rowid();
        auto item = must(conn.prepare("INSERT INTO playlist_tracks (playlist_id, track_id, "
                                      "position) VALUES (?1, ?2, ?3)"),
                         "prepare item");
        for (int p = 0; p < PLAYLIST_SIZE; ++p) {
            must(item.bind_i64(1, playlist), "bind");
            // Random ids from 1 to TRACKS, with repeats possible.
            must(item.bind_i64(2, 1 + static_cast<std::int64_t>(rng() % TRACKS)), "bind");
            must(item.bind_i64(3, p), "bind");
            must(item.run(), "item");
            item.reset();
        }
        item = db::Statement();
        must(conn.execute_batch("COMMIT;"), "commit");
    }
};

// A function-local static, built on the first call. Each benchmark calls this before its timed
// loop, so building the library is never measured.
Library& library() {
    static Library lib;
    return lib;
}

// One request as the connection thread serves it; returns the reply's size.
std::size_t serve(const AgentCommand& command) {
    // A new connection per request, as the connection thread opens one. Opening and reading the
    // settings are part of each measured time.
    db::Connection conn = must(db::open(library().file), "open");
    Settings settings = settings::load_settings();
    Queue queue;
    agent::dispatch::ReadContext context{
        .library = conn, .queue = queue, .settings = settings, .player_running = true};
    // Any error ends the run, so every figure comes from a successful read.
    auto value = agent::dispatch::execute_read(context, command);
    if (!value) {
        std::fprintf(stderr, "read failed: %s\n",
                     agent::dispatch::error_message(value.error()).c_str());
        std::exit(1);
    }
    // The tool result carries the value compact and, for display, pretty in a "text" member.
    agent::protocol::CappedWriter reply;
    // Writes the compact JSON followed by the escaped pretty text into the same capped writer.
    // Either write returning false ends the run.
    if (!agent::protocol::write_json_capped(reply, *value) ||
        !agent::protocol::write_escaped_capped(reply, agent::pretty_text(*value))) {
        std::fprintf(stderr, "reply too large\n");
        std::exit(1);
    }
    return reply.size();
}

void timed(benchmark::State& state, const AgentCommand& command) {
    // Builds the library before the first iteration starts its clock.
    library();
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bytes += serve(command);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    // Index floor(q × n), held at n − 1. With 200 samples, p50 is ms[100] and p99 is ms[198].
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    // Average reply size per request.
    state.counters["reply_bytes"] = static_cast<double>(bytes) / static_cast<double>(ms.size());
}

void BM_SearchCommonWord(benchmark::State& state) {
    // "love" is in about one title in twelve, far more than the limit of 100.
    timed(state, {Cmd::LibrarySearch{.query = "love", .limit = 100}});
}
void BM_SearchRareWord(benchmark::State& state) {
    // Eleven titles contain "zephyr", all of them under the limit.
    timed(state, {Cmd::LibrarySearch{.query = "zephyr", .limit = 100}});
}
void BM_ListTracksOffset50000(benchmark::State& state) {
    // Title order, 200 rows starting at row 50,000, halfway through the library.
    timed(state,
          {Cmd::LibraryListTracks{.sort = SortColumn::Title, .limit = 200, .offset = 50'000}});
}
void BM_ListAlbums(benchmark::State& state) {
    timed(state, {Cmd::LibraryListAlbums{.limit = 200, .offset = 0}});
}
void BM_Duplicates(benchmark::State& state) {
    timed(state, {Cmd::LibraryDuplicates{.limit = 200, .offset = 0}});
}
void BM_PlaylistGet5000(benchmark::State& state) {
    // Reading library().playlist here builds the library before timed() runs.
    timed(state, {Cmd::PlaylistGet{.id = library().playlist, .limit = 200, .offset = 0}});
}


// --- Requests per second through the loopback server ------------------------------------------
// Eight client threads, each sending one request per connection as AI clients do; the rate limit
// is lifted so that only the server's own work counts.

agent::server::AgentServer& server() {
    // Started once, on first use, after the library exists. A failed start ends the run.
    static agent::server::AgentServer running = [] {
        library();
        agent::server::ServerOptions options;
        // No rate limit in practice, so the figures measure only the server's own work.
        options.rate_limit = UINT32_MAX;
        auto started = agent::server::start(std::move(options));
        if (!started) {
            std::fprintf(stderr, "server: %s\n", started.error().to_string().c_str());
            std::exit(1);
        }
        return std::move(*started);
    }();
    return running;
}

const std::string& bearer() {
    // The token is read once and reused by every request on every thread.
    static const std::string token = [] {
        auto read = agent::auth::read_token();
        if (!read) {
            std::fprintf(stderr, "token: %s\n", read.error().to_string().c_str());
            std::exit(1);
        }
        return *read;
    }();
    return token;
}

// One POST of `body` on a new connection: the reply's size, or nothing when the server was busy.
// A client that reconnects the moment its reply ends can find all eight connection threads still
// finishing, which the server answers with 503; the benchmark counts those and asks again.
std::optional<std::size_t> post(std::uint16_t port, const std::string& body) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection counts as busy, and the caller retries.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Content-Length is the body's size in bytes. The whole request goes out on a single
    // connection.
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Bearer " + bearer() +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string_view rest = request;
    // Loops because send can write only part of the request. MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE, and a failed send stops sending but still reads.
    while (!rest.empty()) {
        ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::string head;
    std::size_t total = 0;
    char buffer[16384];
    // Reads until the server closes the connection, which marks the end of the one reply.
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        // Data is kept only until at least 12 bytes are in, which is the length of "HTTP/1.1 200".
        if (head.size() < 12)
            head.append(buffer, static_cast<std::size_t>(got));
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Any status other than 200, 503 included, becomes nullopt, so the caller counts it as busy.
    if (!head.starts_with("HTTP/1.1 200"))
        return std::nullopt;
    // The count includes the response headers.
    return total;
}

void requests_per_second(benchmark::State& state, const std::string& body) {
    const std::uint16_t port = server().port();
    std::size_t bytes = 0;
    std::int64_t busy = 0;
    for (auto _ : state) {
        std::optional<std::size_t> got;
        // Retries the same request while the server answers busy. busy adds up across iterations,
        // so one thread has a million retries in all before it gives up.
        while (!(got = post(port, body)) && busy < 1'000'000)
            ++busy;
        if (!got) {
            state.SkipWithError("the server keeps refusing requests");
            break;
        }
        bytes += *got;
    }
    // One item per request, so the framework reports requests per second.
    state.SetItemsProcessed(state.iterations());
    state.counters["busy_retries"] = static_cast<double>(busy);
    // The max guards against division by zero when the benchmark skipped before its first
    // iteration.
    state.counters["reply_bytes"] = static_cast<double>(bytes) /
                                    static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_HttpPing(benchmark::State& state) {
    requests_per_second(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
}
void BM_HttpLibrarySearch(benchmark::State& state) {
    // A tools/call with no limit, for the rare word.
    requests_per_second(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                               R"({"name":"library_search","arguments":{"query":"zephyr"}}})");
}

} // namespace

// A fixed 200 requests, so each percentile comes from 200 samples.
BENCHMARK(BM_SearchCommonWord)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRareWord)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTracksOffset50000)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAlbums)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duplicates)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistGet5000)->Iterations(200)->Unit(benchmark::kMillisecond);
// Eight threads, one per client connection. Real time is used because the work happens on the
// server's threads.
BENCHMARK(BM_HttpPing)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HttpLibrarySearch)->Threads(8)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
