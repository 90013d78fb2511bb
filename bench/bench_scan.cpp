// How long a user waits for the library: the first scan of a folder of real audio files, a
// rescan when nothing changed, and an unchanged rescan of a large library; and, for the
// comparison that scripts/bench.sh scan runs, the scans of a folder it names.

#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "scan/scan.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fenwa;

constexpr int ALBUMS = 100;
constexpr int SONGS_PER_ALBUM = 50;
// Thirty-seven is not used here; 100,000 files spread over folders of one hundred each.
constexpr int LARGE_LIBRARY = 100'000;

// mkdtemp replaces the XXXXXX in the string's own buffer, so the modified pattern is the created
// directory's path.
fs::path make_temp_dir(const char* what) {
    std::string pattern =
        (fs::temp_directory_path() / (std::string("fenwa-bench-") + what + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Runs a command by fork and execvp without a shell, so arguments reach the program unquoted and
// uninterpreted.
void run(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Both a nonzero exit and death by signal count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + argv[0]);
}

// Prepends the flags that stop ffmpeg reading stdin, make it overwrite outputs and silence all but
// errors.
void ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
}

// 100 albums of 50 songs in five formats; the MP3 and FLAC albums carry a cover of their own.
struct Corpus {
    fs::path root;
    fs::path music;
    fs::path data;

    Corpus() {
        root = make_temp_dir("scan");
        music = root / "Music";
        data = root / "data";
        ::setenv("FENWA_MUSIC_DATA_DIR", data.c_str(), 1);
        const char* formats[] = {"mp3", "flac", "m4a", "ogg", "wav"};
        for (int album = 0; album < ALBUMS; ++album) {
            // Formats cycle with the album number, so each of the five gets 20 albums; FLAC and
            // WAV get no codec flags, leaving ffmpeg to choose from the extension.
            std::string ext = formats[album % 5];
            // Albums spread over 37 artist folders, e.g. album 40 goes under Artist 3 with album
            // 3.
            fs::path folder = music / ("Artist " + std::to_string(album % 37)) /
                              ("Album " + std::to_string(album));
            fs::create_directories(folder);
            // Each album's track is encoded once to this base file and then copied, so all 50
            // songs of an album are byte-identical.
            fs::path base = root / ("base." + ext);
            std::vector<std::string> args = {"-f", "lavfi", "-i",
                                             "sine=frequency=" + std::to_string(200 + album) +
                                                 ":duration=0.5"};
            bool cover = ext == "mp3" || ext == "flac";
            fs::path picture = root / "cover.png";
            if (cover) {
                char colour[16];
                // A distinct colour per album masked to 24 bits, e.g. album 1 gives 0x02A3B7.
                std::snprintf(colour, sizeof colour, "0x%06X", album * 0x02A3B7 & 0xFFFFFF);
                ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=300x300",
                        "-frames:v", "1", picture.string()});
                // Maps the picture as a PNG video stream marked as attached picture alongside the
                // audio.
                args.insert(args.end(), {"-i", picture.string(), "-map", "0:a", "-map", "1:v",
                                         "-c:v", "png", "-disposition:v", "attached_pic"});
            }
            if (ext == "mp3")
                args.insert(args.end(),
                            {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3"});
            else if (ext == "m4a")
                args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
            else if (ext == "ogg")
                args.insert(args.end(), {"-c:a", "libvorbis"});
            args.insert(args.end(),
                        {"-metadata", "title=Song of album " + std::to_string(album), "-metadata",
                         "artist=Artist " + std::to_string(album % 37), "-metadata",
                         "album=Album " + std::to_string(album), "-metadata", "genre=Ambient",
                         "-metadata", "track=1", base.string()});
            ffmpeg(args);
            // copy_file without options throws if the target exists, which cannot happen in a
            // freshly made temp directory.
            for (int song = 0; song < SONGS_PER_ALBUM; ++song)
                fs::copy_file(base, folder / ("Song " + std::to_string(song) + "." + ext));
        }
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Deletes and recreates the data directory so the next scan starts without a library database.
    void fresh_library() const {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
    }
    fs::path db() const { return data / "library.db"; }
};

const Corpus& corpus() {
    // Built once on first use and shared by BM_FirstScan and BM_RescanUnchanged; generation runs
    // before their timed loops.
    static Corpus c;
    return c;
}

// On failure the benchmark is marked skipped and a default summary is returned, so its counts read
// as zero.
ScanSummary scan_once(const fs::path& db, const fs::path& root, benchmark::State& state) {
    std::vector<fs::path> roots{root};
    auto summary = scan::scan_blocking(db, roots, false);
    if (!summary) {
        state.SkipWithError("scan failed");
        return {};
    }
    return *summary;
}

void BM_FirstScan(benchmark::State& state) {
    const Corpus& c = corpus();
    std::uint32_t added = 0;
    for (auto _ : state) {
        // Deleting the library is kept out of the timing so only the scan is measured.
        state.PauseTiming();
        c.fresh_library();
        state.ResumeTiming();
        added = scan_once(c.db(), c.music, state).added;
    }
    state.counters["files"] = added;
    // Files per iteration times iterations over the elapsed time, e.g. 5000 files × 3 iterations
    // in 1.5 s gives 10,000 per second.
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(added) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_RescanUnchanged(benchmark::State& state) {
    const Corpus& c = corpus();
    // An untimed first scan fills the library, so every timed scan finds the same files already
    // recorded.
    c.fresh_library();
    scan_once(c.db(), c.music, state);
    std::uint32_t unchanged = 0;
    for (auto _ : state)
        unchanged = scan_once(c.db(), c.music, state).unchanged;
    state.counters["files"] = unchanged;
}

// 100,000 tiny files whose rows are already in the library with their size and time.
struct LargeLibrary {
    fs::path root;
    fs::path music;
    fs::path db;

    LargeLibrary() {
        root = make_temp_dir("large");
        music = root / "Music";
        db = root / "library.db";
        auto connection = db::open(db);
        if (!connection)
            throw std::runtime_error("library");
        // All 100,000 upserts share one transaction, committed at the end.
        if (!connection->execute_batch("BEGIN IMMEDIATE"))
            throw std::runtime_error("begin");
        for (int i = 0; i < LARGE_LIBRARY; ++i) {
            fs::path folder = music / ("Folder " + std::to_string(i / 100));
            // One hundred files per folder; the folder is created at the first file of each
            // hundred.
            if (i % 100 == 0)
                fs::create_directories(folder);
            fs::path file = folder / ("Track " + std::to_string(i) + ".mp3");
            std::ofstream(file) << "x";
            // Size and modification time come from the file just written, so the stored row
            // matches what a rescan will see.
            struct stat st {};
            ::stat(file.c_str(), &st);
            db::ScannedTrack track;
            track.path = file;
            track.path_key = paths::path_key(file);
            track.file_size = static_cast<std::uint64_t>(st.st_size);
            // Nanoseconds since the epoch: seconds × 1e9 plus the nanosecond part.
            track.mtime =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            track.title = "Track " + std::to_string(i);
            track.artist = "Artist " + std::to_string(i % 997);
            track.album = "Album " + std::to_string(i / 12);
            // Artist and album joined by the unit separator character.
            track.album_key = track.artist + '\x1f' + track.album;
            track.format = "mp3";
            if (!db::upsert_track(*connection, track))
                throw std::runtime_error("upsert");
        }
        if (!connection->execute_batch("COMMIT"))
            throw std::runtime_error("commit");
    }
    ~LargeLibrary() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_RescanUnchangedLargeLibrary(benchmark::State& state) {
    // Static, so the library is built on the first run only and removed at exit.
    static LargeLibrary library;
    std::uint32_t unchanged = 0;
    for (auto _ : state)
        unchanged = scan_once(library.db, library.music, state).unchanged;
    state.counters["files"] = unchanged;
}

// Fixed iteration counts with wall-clock time, so rates include time spent waiting on the disk.
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RescanUnchangedLargeLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();// Side by side with another player: the scan of a folder that scripts/bench.sh generates and
// hands over in FENWA_BENCH_SCAN_FOLDER (the same folder the other player scans). A first scan
// into an empty library, then an unchanged rescan; `peak_MiB` is the process's peak resident
// memory, which only these scans raise when they run alone.
const char* folder_under_test() {
    // An empty value counts as unset.
    const char* folder = std::getenv("FENWA_BENCH_SCAN_FOLDER");
    return folder && *folder ? folder : nullptr;
}

// VmHWM is reported in kB, e.g. "VmHWM:   51200 kB" parses as 51200 and gives 50 MiB; returns zero
// when the line or file is absent.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct FolderLibrary {
    // Initialised before the constructor body, so setenv receives the created path.
    fs::path data = make_temp_dir("folder");
    FolderLibrary() { ::setenv("FENWA_MUSIC_DATA_DIR", data.c_str(), 1); }
    ~FolderLibrary() {
        std::error_code ec;
        fs::remove_all(data, ec);
    }
    void fresh() const {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
    }
    fs::path db() const { return data / "library.db"; }
};

const FolderLibrary& folder_library() {
    static FolderLibrary library;
    return library;
}

void BM_FolderFirstScan(benchmark::State& state) {
    const auto& library = folder_library();
    std::uint32_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        library.fresh();
        state.ResumeTiming();
        // Only registered when the folder variable is set, so the path is never null here.
        added = scan_once(library.db(), folder_under_test(), state).added;
    }
    state.counters["files"] = added;
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(added) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // Read after the scans, so it includes the memory they used.
    state.counters["peak_MiB"] = peak_mib();
}

// Starts no fresh library, so it rescans whatever BM_FolderFirstScan left, which is registered and
// run first.
void BM_FolderRescan(benchmark::State& state) {
    const auto& library = folder_library();
    std::uint32_t unchanged = 0;
    for (auto _ : state)
        unchanged = scan_once(library.db(), folder_under_test(), state).unchanged;
    state.counters["files"] = unchanged;
}

// Registers the two folder benchmarks only when FENWA_BENCH_SCAN_FOLDER is set.
const bool folder_benchmarks = [] {
    if (!folder_under_test())
        return false;
    benchmark::RegisterBenchmark("BM_FolderFirstScan", BM_FolderFirstScan)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_FolderRescan", BM_FolderRescan)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    return true;
}();


