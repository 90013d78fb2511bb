#pragma once

// Structured logging: events with a level, a target (module path such as "fenwa_music::db"),
// a message and named fields. Lines are formatted on the thread that logs and handed to one
// writer thread through a bounded queue; nothing here ever blocks on the disk.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

struct Field {
    enum class Kind : std::uint8_t { Text, Display };
    std::string_view name;
    std::string value;
    Kind kind = Kind::Text;
};

// A value recorded as text: written in double quotes with escapes.
inline Field text(std::string_view name, std::string_view value) {
    return {name, std::string(value), Field::Kind::Text};
}
inline Field text(std::string_view name, const char* value) {
    return text(name, std::string_view(value));
}
inline Field text(std::string_view name, const std::string& value) {
    return text(name, std::string_view(value));
}
Field text(std::string_view name, const std::filesystem::path& value);

// A value recorded for display (errors): written as it is, without quotes.
inline Field display(std::string_view name, std::string value) {
    return {name, std::move(value), Field::Kind::Display};
}

template <std::integral T> Field num(std::string_view name, T value) {
    if constexpr (std::same_as<T, bool>)
        return {name, value ? "true" : "false", Field::Kind::Display};
    else
        return {name, std::to_string(value), Field::Kind::Display};
}
Field num(std::string_view name, double value);
inline Field flag(std::string_view name, bool value) {
    return num(name, value);
}

// Whether an event would be recorded; the macros test this before building fields.
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

// --- The pieces below are the facility's own; exposed for set-up and tests. ---

// The value of one field as it appears in a line (quoted and escaped for text).
std::string render_value(const Field& field);
// A whole line without the trailing line feed.
std::string format_line(std::int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields);

// Directives: "level", "target" (everything of that target) or "target=level", separated by
// commas; levels are error, warn, info, debug, trace and off, in any letter case. The most
// specific target wins; targets named by no directive take the bare level, else only errors
// pass. Nothing on a parse failure.
class Filter {
public:
    static std::unique_ptr<Filter> parse(std::string_view spec);
    static Filter info();
    bool allows(Level level, std::string_view target) const;
    Level most_verbose() const { return max_; }

private:
    struct Directive {
        std::string target;
        Level level;
    };
    std::vector<Directive> directives_;
    Level default_ = Level::Info;
    Level max_ = Level::Info;
};

// Where formatted lines go once logging is installed.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void push(std::string line) = 0;
};

// Installs the filter and the sink for the whole process. Returns false when one was installed
// already.
bool install(Filter filter, std::shared_ptr<Sink> sink);
// Drops the sink (lines logged afterwards are discarded).
void uninstall_sink();

// Collects every event, whatever the filter, while it lives. For tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;
    // Lines that contain every one of the given pieces.
    std::size_t count(std::initializer_list<std::string_view> pieces) const;
    bool contains(std::initializer_list<std::string_view> pieces) const {
        return count(pieces) > 0;
    }
    void clear();

    void add(std::string line);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace fenwa::log

#define FENWA_LOG(level, target, message, ...)                                                     \
    do {                                                                                           \
        if (::fenwa::log::enabled(level, target))                                                  \
            ::fenwa::log::emit(level, target, message, {__VA_ARGS__});                             \
    } while (0)

#define FENWA_ERROR(target, message, ...)                                                          \
    FENWA_LOG(::fenwa::log::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)
#define FENWA_WARN(target, message, ...)                                                           \
    FENWA_LOG(::fenwa::log::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define FENWA_INFO(target, message, ...)                                                           \
    FENWA_LOG(::fenwa::log::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define FENWA_DEBUG(target, message, ...)                                                          \
    FENWA_LOG(::fenwa::log::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define FENWA_TRACE(target, message, ...)                                                          \
    FENWA_LOG(::fenwa::log::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
