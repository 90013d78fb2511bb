// Library queries on a 100,000-song library: the searches that run while the user types (on the
// calling thread and through the search worker), song pages in every sort order, the album and
// artist lists, and the file's size.
//
// Run: scripts/bench.sh db   (a Release build; prints mean and p95 per query)

#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/schema.hpp"
#include "db/search_queries.hpp"
#include "db/search_split.hpp"
#include "db/search_worker.hpp"
#include "search/album_key.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace fenwa;
namespace fs = std::filesystem;

// Songs in the library, filled album by album until exactly this many exist.
constexpr int TRACKS = 100'000;
// Artists, visited in turn, each given one to five albums per visit.
constexpr int ARTISTS = 3'000;

// Unwraps a Result, or prints what failed and exits with status 1, so that the figures never come
// from a half-built library.
template <class T> T must(Result<T> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, error::display_app_error(r.error()).c_str());
        std::exit(1);
    }
    return std::move(*r);
}
void must(Result<void> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, error::display_app_error(r.error()).c_str());
        std::exit(1);
    }
}

// Word frequencies in song titles fall off roughly as a power law: a few words ("love", "the")
// are everywhere, most are rare.
class Words {
public:
    // The vocabulary begins with 68 fixed words, including accented and non-Latin ones, and is
    // then filled with made-up words up to 8,000.
    explicit Words(std::mt19937_64& rng) : rng_(rng) {
        static const char* common[] = {
            "love",   "the",   "you",     "night", "heart", "baby",  "time",  "world", "dream",
            "fire",   "rain",  "girl",    "home",  "blue",  "light", "dance", "sun",   "run",
            "way",    "life",  "man",     "day",   "kiss",  "sky",   "road",  "star",  "gold",
            "red",    "song",  "moon",    "cry",   "fly",   "city",  "wild",  "free",  "soul",
            "rock",   "river", "one",     "all",   "me",    "in",    "of",    "my",    "is",
            "to",     "and",   "a",       "on",    "away",  "ice",   "end",   "new",   "old",
            "été",    "amour", "corazón", "nuit",  "über",  "noël",  "niño",  "señor", "ça",
            "любовь", "ночь",  "夜",      "東京",  "愛"};
        for (const char* w : common)
            words_.emplace_back(w);
        static const char* onsets[] = {"b",  "br", "c", "ch", "d", "f", "g",  "gr", "h",
                                       "j",  "k",  "l", "m",  "n", "p", "pl", "r",  "s",
                                       "sh", "st", "t", "tr", "v", "w", "z",  "ö",  "é"};
        static const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y"};
        static const char* codas[] = {"", "", "n", "r", "s", "l", "t", "nd", "ck", "m"};
        std::uniform_int_distribution<int> syllables(1, 3);
        // Made-up words of one to three syllables. codas lists the empty ending twice, so open
        // syllables come up most often. Words are not checked for repeats.
        while (words_.size() < 8000) {
            std::string w;
            int n = syllables(rng_);
            for (int i = 0; i < n; ++i) {
                w += onsets[rng_() % std::size(onsets)];
                w += vowels[rng_() % std::size(vowels)];
                w += codas[rng_() % std::size(codas)];
            }
            words_.push_back(w);
        }
        // Zipf with s = 1 over the vocabulary.
        double sum = 0;
        // Running harmonic sums, which reach about 9.56 over 8,000 words. With those weights
        // "love" is about 10.5% of picks and "the" about 5.2%.
        for (std::size_t i = 0; i < words_.size(); ++i) {
            sum += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(sum);
        }
    }

    const std::string& pick() {
        // Rank r is chosen when x falls between the sums for r − 1 and r, so any x below 1 picks
        // "love".
        std::uniform_real_distribution<double> u(0, cumulative_.back());
        double x = u(rng_);
        auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), x);
        return words_[static_cast<std::size_t>(it - cumulative_.begin())];
    }

    std::string phrase(int min_words, int max_words, bool capitalise = true) {
        std::uniform_int_distribution<int> n(min_words, max_words);
        std::string out;
        int count = n(rng_);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += ' ';
            std::string w = pick();
            // Only an ASCII lowercase first byte is upper-cased. Words such as "été" or "ночь"
            // keep their first letter.
            if (capitalise && !w.empty() && w[0] >= 'a' && w[0] <= 'z')
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            out += w;
        }
        return out;
    }

    // Words of `letters` ASCII letters, the most frequent first, from frequency rank `from` on.
    std::vector<std::string> of_length(std::size_t letters, std::size_t count,
                                       std::size_t from = 0) const {
        std::vector<std::string> out;
        // Size is counted in bytes and the letter check rejects anything outside a to z. From rank
        // 0 the first twelve are the, you, sun, run, way, man, day, sky, red, cry, fly and one.
        for (std::size_t i = from; i < words_.size() && out.size() < count; ++i) {
            const auto& w = words_[i];
            if (w.size() == letters &&
                std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                out.push_back(w);
        }
        return out;
    }

private:
    std::mt19937_64& rng_;
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

struct Library {
    fs::path dir;
    fs::path file;
    // A VACUUM INTO copy of the filled library with tracks_fts dropped, so searches against it
    // take the fallback path.
    fs::path broken_file; // the same library without its full-text index
    db::Connection conn;
    db::Connection broken;
    // Capitalised in titles by phrase().
    std::vector<std::string> three_letter;      // among the most frequent title words
    std::vector<std::string> rare_three_letter; // ranked a few hundred places further down
    std::vector<std::string> artists;
    std::vector<std::string> years;

    Library() {
        std::string tmpl = (fs::temp_directory_path() / "fenwa-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        file = dir / "library.db";
        broken_file = dir / "no-fts.db";
        // A file-backed library in the temporary directory that is shared by every benchmark.
        conn = must(db::open(file), "open");
        must(db::keep_view_pages(conn), "page cache"); // as the window's connection
        fill();
        // Taken after fill() has committed, so the copy holds all 100,000 songs.
        must(conn.execute_batch(("VACUUM INTO '" + broken_file.string() + "'").c_str()), "copy");
        broken = must(db::open(broken_file), "open copy");
        must(broken.execute_batch("DROP TABLE tracks_fts;"), "drop index");
    }

    ~Library() {
        // Both connections are closed before the directory and its files are removed.
        conn = db::Connection();
        broken = db::Connection();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void fill() {
        // A fixed seed, so every run builds the same library.
        std::mt19937_64 rng(20240601);
        Words words(rng);
        three_letter = words.of_length(3, 12);
        // Three-letter ASCII words found from rank 300 on, which are picked far less often than
        // the first list.
        rare_three_letter = words.of_length(3, 12, 300);

        static const char* genres[] = {
            "Rock",       "Pop",      "Jazz",     "Blues",   "Classical", "Electronic",
            "Hip-Hop",    "R&B",      "Soul",     "Funk",    "Reggae",    "Country",
            "Folk",       "Metal",    "Punk",     "Indie",   "Ambient",   "House",
            "Techno",     "Disco",    "Latin",    "Chanson", "K-Pop",     "J-Pop",
            "Soundtrack", "Gospel",   "Ska",      "Grunge",  "Trance",    "Drum & Bass",
            "Bossa Nova", "Flamenco", "Schlager", "Opera",   "Lo-Fi"};
        static const char* accented[] = {"é", "ö", "ñ", "ü", "å", "ø", "ç", "í"};

        // Artists: mostly "Word Word" or "The Words", a tenth with diacritics, a few in other
        // scripts.
        for (int i = 0; i < ARTISTS; ++i) {
            std::string name;
            // Every seventh artist gets "The " before one or two words. Artist 0 is one of them,
            // and since 0 % 3 == 0 it gets no number.
            if (i % 7 == 0)
                name = "The " + words.phrase(1, 2);
            else
                name = words.phrase(1, 3);
            if (i % 10 == 3) {
                // Only lowercase ASCII vowels are matched, so a capital first letter is never
                // replaced.
                auto pos = name.find_first_of("aeiou");
                if (pos != std::string::npos)
                    name.replace(pos, 1, accented[rng() % std::size(accented)]);
            }
            if (i % 50 == 7)
                name = (i % 100 == 7 ? "Группа " : "バンド ") + name;
            // Two artists in three get " " + i % 97: artist 100 becomes "... 3".
            artists.push_back(name + (i % 3 == 0 ? "" : " " + std::to_string(i % 97)));
        }

        // The FTS index is filled in one 'rebuild' after the bulk load, not row by row. No ANALYZE
        // afterwards: the program never runs it, so a user's library has no statistics and the
        // planner works from its defaults, which is what the figures must show.
        auto trigger_sql =
            must(conn.prepare("SELECT sql FROM sqlite_schema WHERE name = 'tracks_ai'"), "trigger");
        must(trigger_sql.step(), "trigger");
        std::string insert_trigger(trigger_sql.row().text(0));
        trigger_sql = db::Statement();

        must(conn.execute_batch("BEGIN; DROP TRIGGER tracks_ai;"), "begin");
        auto insert =
            must(conn.prepare("INSERT INTO tracks (path, path_key, file_size, mtime, duration_ms, "
                              "title, artist, album, album_artist, album_key, track_number, "
                              "disc_number, genre, year, format, artwork_hash, replaygain_track, "
                              "date_added, last_played, play_count, favorite, missing, rating, "
                              "bitrate, sample_rate, channels) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, "
                              "?7, ?8, ?9, ?10, ?11, ?12, ?13, 'FLAC', ?14, -6.5, ?15, ?16, ?17, "
                              "?18, ?19, ?20, 900, 44100, 2)"),
                 "prepare insert");

        std::uniform_int_distribution<int> album_count(1, 5), album_size(6, 16);
        std::uniform_int_distribution<int> year(1955, 2024), duration(90, 600);
        std::uniform_int_distribution<int> pct(0, 99);
        int tracks = 0;
        int album_serial = 0;
        // Cycles through the artists until TRACKS songs exist. The last album can be cut short by
        // the count.
        for (int a = 0; tracks < TRACKS; a = (a + 1) % ARTISTS) {
            const std::string& artist = artists[static_cast<std::size_t>(a)];
            int albums = album_count(rng);
            for (int al = 0; al < albums && tracks < TRACKS; ++al) {
                ++album_serial;
                // About 5% of albums are compilations under "Various Artists", with each song's
                // artist drawn from all artists.
                bool compilation = pct(rng) < 5;
                // About 2% of albums have an empty name.
                std::string album = pct(rng) < 2 ? "" : words.phrase(1, 3);
                std::string album_artist = compilation ? "Various Artists" : artist;
                std::optional<int> album_year;
                if (pct(rng) >= 5)
                    album_year = year(rng);
                const char* genre = genres[rng() % std::size(genres)];
                int size = album_size(rng);
                bool two_discs = pct(rng) < 10;
                char art[33];
                // The album's serial as 32 zero-padded hex digits, for example serial 26 gives
                // thirty zeros then "1a". The 33rd char holds the terminator.
                std::snprintf(art, sizeof art, "%032x", album_serial);
                for (int t = 0; t < size && tracks < TRACKS; ++t, ++tracks) {
                    std::string track_artist =
                        compilation ? artists[rng() % artists.size()] : artist;
                    std::string title = words.phrase(1, 4);
                    std::string path = "/music/" + album_artist + "/" +
                                       std::to_string(album_serial) + " " + album + "/" +
                                       std::to_string(t + 1) + " " + title + ".flac";
                    // 70% of songs have never been played. The rest have 1 to 200 plays and a
                    // last-played time.
                    int played = pct(rng) < 70 ? 0 : 1 + static_cast<int>(rng() % 200);
                    must(insert.bind_text(1, path), "bind");
                    must(insert.bind_i64(2, 20'000'000 + (rng() % 30'000'000)), "bind");
                    // Every song gets the same mtime.
                    must(insert.bind_i64(3, 1'600'000'000'000'000'000LL), "bind");
                    must(insert.bind_i64(4, duration(rng) * 1000LL), "bind");
                    must(insert.bind_text(5, title), "bind");
                    must(insert.bind_text(6, track_artist), "bind");
                    must(insert.bind_text(7, album), "bind");
                    must(insert.bind_text(8, album_artist), "bind");
                    must(insert.bind_text(9, search::album_key(album_artist, track_artist, album)),
                         "bind");
                    // On two discs of 10 songs, disc 1 holds tracks 1 to 6 (t 0 to 5) and disc 2
                    // holds tracks 1 to 4 (t 6 to 9).
                    must(insert.bind_i64(10, t % (two_discs ? size / 2 + 1 : size) + 1), "bind");
                    must(insert.bind_i64(11, two_discs && t > size / 2 ? 2 : 1), "bind");
                    must(insert.bind_text(12, genre), "bind");
                    must(insert.bind_opt_i64(13, album_year), "bind");
                    must(insert.bind_text(14, art), "bind");
                    must(insert.bind_i64(15, 1'500'000'000 + tracks * 300LL), "bind");
                    must(insert.bind_opt_i64(16, played ? std::optional<std::int64_t>(
                                                              1'700'000'000 + (rng() % 10'000'000))
                                                        : std::nullopt),
                         "bind");
                    must(insert.bind_i64(17, played), "bind");
                    // 3% favourites and 1% marked missing. 20% have a rating of 1 to 5.
                    must(insert.bind_i64(18, pct(rng) < 3 ? 1 : 0), "bind");
                    must(insert.bind_i64(19, pct(rng) < 1 ? 1 : 0), "bind");
                    must(insert.bind_i64(20, pct(rng) < 80 ? 0 : 1 + rng() % 5), "bind");
                    must(insert.run(), "insert");
                    insert.reset();
                }
            }
        }
        insert = db::Statement();
        // Restores the trigger, rebuilds the full-text index in one pass and commits, all in one
        // batch.
        must(conn.execute_batch(insert_trigger +
                                ";\n"
                                "INSERT INTO tracks_fts(tracks_fts) VALUES('rebuild');\n"
                                "COMMIT;"),
             "rebuild");
        // The years cycled through by the year-filter search.
        for (int y : {1969, 1984, 1999, 2012})
            years.push_back(std::to_string(y));
    }
};

// Built on first use, which falls inside the first benchmark's setup, never inside a timed call.
Library& library() {
    static Library lib;
    return lib;
}

// Per-call latency, so that the 95th percentile can be reported beside the mean.
template <class F> void timed(benchmark::State& state, F&& call) {
    // call(i) returns the rows it produced, and i counts iterations so a call can rotate through
    // its inputs.
    std::vector<double> ms;
    std::size_t rows = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rows += call(i++);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        // Index floor(q × n), held at n − 1, so p95 of 100 samples is ms[95].
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(ms.size());
}

// The figure a query must stay under, printed beside its measurement.
void goal(benchmark::State& state, const char* name, double ms) {
    // Reported only as a counter. A time over the goal does not fail the benchmark.
    state.counters[name] = ms;
}

std::size_t search(db::Connection& conn, const std::string& text) {
    // Every search asks for at most 400 rows.
    return must(db::search_tracks(conn, text, 400), "search").size();
}

void BM_SearchThreeLetterWord(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t i) {
        return search(lib.conn, lib.three_letter[i % lib.three_letter.size()]);
    });
}

void BM_SearchRareThreeLetterWord(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t i) {
        return search(lib.conn, lib.rare_three_letter[i % lib.rare_three_letter.size()]);
    });
}

void BM_SearchTheWordThe(benchmark::State& state) {
    auto& lib = library();
    // "the" is the second most frequent word, about one pick in twenty.
    timed(state, [&](std::size_t) { return search(lib.conn, "the"); });
}

void BM_SearchOneLetterPrefix(benchmark::State& state) {
    auto& lib = library();
    static const char* letters[] = {"a", "s", "m", "t", "b", "l"};
    // One-letter prefixes, each of which matches a large share of the titles.
    timed(state, [&](std::size_t i) { return search(lib.conn, letters[i % std::size(letters)]); });
}

// The same prefixes ranked over several connections side by side, as the search worker does.
void BM_SearchOneLetterPrefixSplit(benchmark::State& state) {
    auto& lib = library();
    std::vector<db::Connection> connections;
    // Two, four or eight connections, opened before timing starts.
    for (int i = 0; i < state.range(0); ++i)
        connections.push_back(must(db::open(lib.file), "open"));
    static const char* letters[] = {"a", "s", "m", "t", "b", "l"};
    timed(state, [&](std::size_t i) {
        return must(db::search_tracks_split(connections, letters[i % std::size(letters)], 400),
                    "search")
            .size();
    });
}

void BM_SearchTwoWords(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t i) {
        const auto& w = lib.three_letter;
        // The second word is (i × 7 + 3) % 12: i = 0 pairs word 0 with word 3, and i = 1 pairs
        // word 1 with word 10.
        return search(lib.conn, w[i % w.size()] + " " + w[(i * 7 + 3) % w.size()]);
    });
}

void BM_SearchWithYearFilter(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t i) {
        return search(lib.conn, lib.three_letter[i % lib.three_letter.size()] +
                                    " year:" + lib.years[i % lib.years.size()]);
    });
}

void BM_SearchWithArtistFilter(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t i) {
        std::string artist = lib.artists[(i * 37) % lib.artists.size()];
        // Keeps only the first word of the name. For i = 0 this is artist 0, so the filter is
        // "artist:The".
        artist = artist.substr(0, artist.find(' '));
        return search(lib.conn,
                      "artist:" + artist + " " + lib.three_letter[i % lib.three_letter.size()]);
    });
}

void BM_SearchLikeFallback(benchmark::State& state) {
    auto& lib = library();
    fenwa::log::Capture quiet; // the fallback's DEBUG line, kept out of the output
    timed(state, [&](std::size_t i) {
        std::size_t n = search(lib.broken, lib.three_letter[i % lib.three_letter.size()]);
        // Clears the captured lines after each search, so they don't pile up over the iterations.
        quiet.clear();
        return n;
    });
}

// Typing into the search box with the search on its worker: a keystroke every 150 ms, each
// word typed letter by letter (so every one-letter prefix is searched too). `ui_p95_ms` is what
// the window spends per keystroke (handing the text over and looking for an answer);
// `newest_p50_ms` and `newest_p95_ms` are the time from a keystroke to its results.
void BM_SearchWhileTyping(benchmark::State& state) {
    auto& lib = library();
    db::SearchWorker worker(lib.file);
    std::vector<std::string> words = lib.three_letter;
    // When both lists hold 12 words, with the four words added below, there are 24 × 3 + 19 = 91
    // keystrokes, about 13.7 s of typing.
    words.insert(words.end(), lib.rare_three_letter.begin(), lib.rare_three_letter.end());
    for (const auto& a : {"love", "night", "dream", "heart"})
        words.emplace_back(a);
    std::vector<double> ui, newest;
    std::size_t rows = 0, answers = 0;
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    for (auto _ : state) {
        for (const auto& word : words) {
            for (std::size_t n = 1; n <= word.size(); ++n) {
                auto typed = clock::now();
                worker.submit(word.substr(0, n), 400);
                // The first take right after the submit counts as the window's cost of the
                // keystroke.
                auto answer = worker.take_newest();
                ui.push_back(ms(clock::now() - typed));
                auto next_key = typed + std::chrono::milliseconds(150);
                // Polls every millisecond until an answer arrives or the next key is due,
                // recording each poll's own cost.
                while (!answer && clock::now() < next_key) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    auto poll = clock::now();
                    answer = worker.take_newest();
                    ui.push_back(ms(clock::now() - poll));
                }
                if (answer) {
                    newest.push_back(ms(clock::now() - typed));
                    // An answer may carry no track list. Only answers that have one add to rows.
                    rows += answer->tracks ? answer->tracks->size() : 0;
                    ++answers;
                } else {
                    newest.push_back(150.0); // not there before the next key
                }
                // Keystrokes stay on a 150 ms grid however fast the answer came.
                std::this_thread::sleep_until(next_key);
            }
        }
    }
    auto p = [](std::vector<double> v, double q) {
        // Sorts its own copy. An empty list gives 0, and q = 1 gives the largest value.
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    goal(state, "ui_goal_ms", 2);
    goal(state, "newest_p95_goal_ms", 60);
    state.counters["ui_p95_ms"] = p(ui, 0.95);
    state.counters["ui_max_ms"] = p(ui, 1.0);
    state.counters["newest_p50_ms"] = p(newest, 0.5);
    state.counters["newest_p95_ms"] = p(newest, 0.95);
    state.counters["keystrokes"] = static_cast<double>(newest.size());
    // Average rows per answered keystroke. It is 0 when no answer came.
    state.counters["rows"] = answers ? static_cast<double>(rows) / answers : 0;
}

void song_page(benchmark::State& state, SortColumn sort, std::uint64_t offset) {
    auto& lib = library();
    // The goal is 2 ms for the first page and 10 ms for a page at row 60,000.
    goal(state, "goal_ms", offset == 0 ? 2 : 10);
    // Arg 0 sorts ascending and Arg 1 descending, so each page benchmark runs once in each
    // direction.
    bool descending = state.range(0) != 0;
    timed(state, [&](std::size_t) {
        return must(db::list_tracks_page(lib.conn, sort, descending, false, 100, offset), "page")
            .tracks.size();
    });
}

void BM_PageTitleFirst(benchmark::State& s) {
    song_page(s, SortColumn::Title, 0);
}
void BM_PageTitleDeep(benchmark::State& s) {
    song_page(s, SortColumn::Title, 60'000);
}
void BM_PageArtistFirst(benchmark::State& s) {
    song_page(s, SortColumn::Artist, 0);
}
void BM_PageArtistDeep(benchmark::State& s) {
    song_page(s, SortColumn::Artist, 60'000);
}
void BM_PageDateAddedFirst(benchmark::State& s) {
    song_page(s, SortColumn::DateAdded, 0);
}
void BM_PageDateAddedDeep(benchmark::State& s) {
    song_page(s, SortColumn::DateAdded, 60'000);
}

// Every sort order, both directions, first page (0) and a deep page (1): an index added for one
// order must not make the planner pick a slower plan for another.
void BM_PageEverySort(benchmark::State& s) {
    auto& lib = library();
    auto sort = static_cast<SortColumn>(s.range(0));
    bool descending = s.range(1) != 0;
    // A deep page starts at row 60,000 and returns 100 rows.
    std::uint64_t offset = s.range(2) != 0 ? 60'000 : 0;
    goal(s, "goal_ms", offset == 0 ? 2 : 10);
    timed(s, [&](std::size_t) {
        return must(db::list_tracks_page(lib.conn, sort, descending, false, 100, offset), "page")
            .tracks.size();
    });
}

void BM_ListAlbums(benchmark::State& state) {
    auto& lib = library();
    goal(state, "goal_ms", 15);
    timed(state, [&](std::size_t) { return must(db::list_albums(lib.conn), "albums").size(); });
}

void BM_ListArtists(benchmark::State& state) {
    auto& lib = library();
    timed(state, [&](std::size_t) { return must(db::list_artists(lib.conn), "artists").size(); });
}

// The library file with every query index, and what the query indexes cost of it: both sizes
// from compacted copies, so that free pages left by the fill don't count.
void BM_LibraryFileSize(benchmark::State& state) {
    auto& lib = library();
    fs::path with = lib.dir / "size-with.db";
    fs::path without = lib.dir / "size-without.db";
    fs::path bare = lib.dir / "size-bare.db";
    for (auto _ : state) {
        fs::remove(with);
        // VACUUM INTO needs a target that doesn't already exist, so the file from the last pass is
        // removed first.
        must(lib.conn.execute_batch("VACUUM INTO '" + with.string() + "'"), "copy");
        {
            auto copy = must(db::Connection::open_file(with), "open copy");
            must(db::register_lower_function(copy), "function");
            // Drops every index in QUERY_INDEXES from the copy only, leaving the shared library
            // untouched.
            for (const auto& index : db::schema::QUERY_INDEXES)
                must(copy.execute_batch("DROP INDEX " + std::string(index.name)), "drop");
            fs::remove(without);
            must(copy.execute_batch("VACUUM INTO '" + without.string() + "'"), "compact");
            // Then the two tables kept by triggers as well.
            must(copy.execute_batch("DROP TABLE album_list; DROP TABLE duplicate_keys; "
                                    "DROP INDEX idx_tracks_duplicates;"),
                 "drop kept");
            fs::remove(bare);
            must(copy.execute_batch("VACUUM INTO '" + bare.string() + "'"), "compact");
        }
    }
    double mib = 1024.0 * 1024.0;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(with)) / mib;
    state.counters["without_query_indexes_MiB"] = static_cast<double>(fs::file_size(without)) / mib;
    state.counters["without_kept_tables_too_MiB"] = static_cast<double>(fs::file_size(bare)) / mib;
}

} // namespace

// A single pass is enough, since the sizes it reports are the same on every pass.
BENCHMARK(BM_LibraryFileSize)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeLetterWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRareThreeLetterWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTheWordThe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneLetterPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneLetterPrefixSplit)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithYearFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithArtistFilter)->Unit(benchmark::kMillisecond);
// One typing session of 150 ms per keystroke, long enough on its own.
BENCHMARK(BM_SearchWhileTyping)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLikeFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTitleFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTitleDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageArtistFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageArtistDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDateAddedFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDateAddedDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Sort values 0 to 8 in both directions, first and deep page: 9 × 2 × 2 = 36 cases.
BENCHMARK(BM_PageEverySort)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {0, 1}, {0, 1}})
    ->ArgNames({"sort", "desc", "deep"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAlbums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArtists)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
