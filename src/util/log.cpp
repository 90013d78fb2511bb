/*
 * Structured logging with one process-wide filter and sink plus any number of capturing Capture
 * objects. The shared state sits in a Global guarded by its mutex and is mirrored in atomics so
 * that enabled() can turn an event away without locking: g_max_level holds the most verbose level
 * anything would take, any capture then takes everything, and otherwise the installed filter
 * decides. emit formats a line once, gives it to every capture and, when the filter allows, pushes
 * it with a newline to the sink outside the lock. Filter::parse reads comma-separated directives,
 * and allows uses the longest matching target's level.
 */
#include "util/log.hpp"

#include "util/escape.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>

namespace fenwa::log {

namespace {

struct Global {
    std::mutex mutex;
    std::shared_ptr<Filter> filter;
    std::shared_ptr<Sink> sink;
    // Pointers registered by each Capture for its lifetime; the Global does not own them.
    std::vector<Capture*> captures;
};

Global& global() {
    static Global* g = new Global; // never destroyed: threads may log during exit
    return *g;
}

// The most verbose level anything installed wants; the cheap first test of every event.
std::atomic<int> g_max_level{0};
// Non-zero while any Capture exists; enabled() then lets every event through.
std::atomic<int> g_capture_count{0};
// Set by the first install; every later install returns false.
std::atomic<bool> g_installed{false};
// Installed once and never replaced, so the per-event test needs no lock.
std::atomic<const Filter*> g_filter{nullptr};
std::atomic<bool> g_sink_present{false};

// Runs with g.mutex held. Without both filter and sink the level stays 0, below every real level,
// so enabled() refuses all; any capture raises it to Trace.
void refresh_max_level() {
    auto& g = global();
    int level = 0;
    if (g.filter && g.sink)
        level = static_cast<int>(g.filter->most_verbose());
    if (!g.captures.empty())
        level = static_cast<int>(Level::Trace);
    g_max_level.store(level, std::memory_order_relaxed);
}

// ASCII case is ignored, so "WARN" and "Warn" both give Warn; other words such as "warning" give
// nothing.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "error")
        return Level::Error;
    if (lower == "warn")
        return Level::Warn;
    if (lower == "info")
        return Level::Info;
    if (lower == "debug")
        return Level::Debug;
    if (lower == "trace")
        return Level::Trace;
    // Below every real level: a directive that lets nothing through.
    if (lower == "off")
        return static_cast<Level>(0);
    return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A target is one or more ASCII letters, digits, underscores or colons, as in "app::net".
bool valid_target(std::string_view t) {
    if (t.empty())
        return false;
    for (char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'))
            return false;
    return true;
}

// A target matches a directive's target when it is equal or a module below it.
bool target_matches(std::string_view target, std::string_view prefix) {
    // "app::net" matches the directive target "app", while "apple" and "app:x" do not.
    if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix)
        return false;
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

} // namespace

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    }
    // Reached for values outside the named levels, such as the level 0 that "off" stands for.
    return "INFO";
}

Field text(std::string_view name, const std::filesystem::path& value) {
    return text(name, value.string());
}

Field num(std::string_view name, double value) {
    return {name, fmt::format("{}", value), Field::Kind::Display};
}

// Display values are only escaped; every other kind is written quoted.
std::string render_value(const Field& field) {
    if (field.kind == Field::Kind::Display)
        return util::escape_non_printable(field.value);
    return util::debug_quoted(field.value);
}

std::string format_line(std::int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
    // Division truncates toward zero, so a negative remainder borrows a second: -1 µs gives second
    // -1 and 999999 µs, the last microsecond before 1970.
    std::int64_t secs = unix_micros / 1'000'000;
    std::int64_t micros = unix_micros % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The level is right-aligned in five columns so that INFO and WARN line up with ERROR.
    std::string line =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:>5} {}: {}", tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros,
                    level_name(level), target, util::escape_non_printable(message));
    // Display values and the message are escaped too (only what can't be printed): they may
    // carry a file name inside an error text, and no value may start a line of its own.
    for (const Field& f : fields) {
        line.push_back(' ');
        line.append(f.name);
        line.push_back('=');
        line += render_value(f);
    }
    return line;
}

// Null for a spec with no parts and for any part that is neither a level, a valid target nor
// target=level; a bare target allows everything (Trace) below it, and a later bare level replaces
// an earlier one. "info,app::net=debug" gives default Info, one directive and a highest level of
// Debug.
std::unique_ptr<Filter> Filter::parse(std::string_view spec) {
    auto filter = std::make_unique<Filter>();
    filter->directives_.clear();
    bool any = false;
    std::optional<Level> default_level;
    std::size_t start = 0;
    // `<=` lets the text after the last comma be read; `start` is then set past the end to stop.
    while (start <= spec.size()) {
        std::size_t comma = spec.find(',', start);
        std::string_view part = trim_ascii(
            spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start));
        start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
        if (part.empty())
            continue;
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(part)) {
                default_level = *level;
            } else if (valid_target(part)) {
                filter->directives_.push_back({std::string(part), Level::Trace});
            } else {
                return nullptr;
            }
        } else {
            auto target = trim_ascii(part.substr(0, eq));
            auto level = parse_level(trim_ascii(part.substr(eq + 1)));
            if (!level || !valid_target(target))
                return nullptr;
            filter->directives_.push_back({std::string(target), *level});
        }
        any = true;
    }
    if (!any)
        return nullptr;
    // Without a bare level, targets not named log nothing but errors.
    filter->default_ = default_level.value_or(Level::Error);
    // The most verbose level that the default or any directive allows.
    filter->max_ = filter->default_;
    for (const auto& d : filter->directives_)
        if (d.level > filter->max_)
            filter->max_ = d.level;
    return filter;
}

Filter Filter::info() {
    return Filter{};
}

// The longest matching target wins, and the first of equal length: with "app=info,app::net=trace",
// "app::net::dns" gets Trace, "app::ui" Info and "other" the default.
bool Filter::allows(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_)
        if (target_matches(target, d.target) && (!best || d.target.size() > best->target.size()))
            best = &d;
    return level <= (best ? best->level : default_);
}

bool install(Filter filter, std::shared_ptr<Sink> sink) {
    // exchange makes installing once-only even across racing threads; the first filter stays.
    if (g_installed.exchange(true))
        return false;
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.filter = std::make_shared<Filter>(std::move(filter));
    g.sink = std::move(sink);
    // g.filter is never replaced and the Global is never destroyed, so this raw pointer stays
    // valid for readers that skip the lock.
    g_filter.store(g.filter.get(), std::memory_order_release);
    g_sink_present.store(g.sink != nullptr, std::memory_order_release);
    refresh_max_level();
    return true;
}

void uninstall_sink() {
    auto& g = global();
    // The old sink is released when `old` goes out of scope at the end, after the lock is dropped,
    // so its destructor runs without g.mutex.
    std::shared_ptr<Sink> old;
    {
        std::lock_guard lock(g.mutex);
        old = std::move(g.sink);
        g.sink.reset();
        g_sink_present.store(false, std::memory_order_release);
        refresh_max_level();
    }
}

bool enabled(Level level, std::string_view target) {
    int max = g_max_level.load(std::memory_order_relaxed);
    if (static_cast<int>(level) > max)
        return false;
    // While captures exist every event within g_max_level passes; emit still checks the filter
    // before using the sink.
    if (g_capture_count.load(std::memory_order_relaxed) > 0)
        return true;
    const Filter* filter = g_filter.load(std::memory_order_acquire);
    return filter && g_sink_present.load(std::memory_order_acquire) &&
           filter->allows(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
    // Timestamps come from the real system clock, not from util::Clock.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::string line = format_line(micros, level, target, message, fields);

    auto& g = global();
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(g.mutex);
        // Captures get every emitted line, whatever the filter says, without a trailing newline.
        for (Capture* c : g.captures)
            c->add(line);
        if (g.sink && g.filter && g.filter->allows(level, target))
            sink = g.sink;
    }
    // Pushed after the lock is released, so a slow sink doesn't hold up other threads' logging.
    if (sink) {
        line.push_back('\n');
        sink->push(std::move(line));
    }
}

// Registers this object so that, from now on, every event reaches it.
Capture::Capture() {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.captures.push_back(this);
    g_capture_count.fetch_add(1);
    refresh_max_level();
}

// Unregisters before the lines go, so emit never adds to a destroyed capture.
Capture::~Capture() {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    std::erase(g.captures, this);
    g_capture_count.fetch_sub(1);
    refresh_max_level();
}

void Capture::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Counts lines containing every piece; an empty list of pieces counts every line.
std::size_t Capture::count(std::initializer_list<std::string_view> pieces) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) {
        bool all = true;
        for (auto p : pieces)
            if (line.find(p) == std::string::npos) {
                all = false;
                break;
            }
        n += all ? 1 : 0;
    }
    return n;
}

void Capture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace fenwa::log
