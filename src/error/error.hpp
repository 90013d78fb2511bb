#pragma once

#include "util/log.hpp"

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace fenwa {

// The SQLite layer's error value: the extended result code and its text.
struct DbError {
    // The code that single-row operations report for a missing row.
    static constexpr int NO_ROWS = -1;

    int code = 0;
    std::string message;

    static DbError no_rows() { return {NO_ROWS, "Query returned no rows"}; }
    bool is_no_rows() const { return code == NO_ROWS; }
    const std::string& to_string() const { return message; }
    // The structural form; `pretty` spreads it over lines.
    std::string debug(bool pretty = false) const;
};

// The platform's I/O error value: a kind, the operating-system code where there is one, and a
// text.
struct IoError {
    enum class Kind {
        NotFound,
        PermissionDenied,
        AlreadyExists,
        InvalidInput,
        InvalidData,
        IsADirectory,
        NotADirectory,
        Interrupted,
        UnexpectedEof,
        Other,
    };

    Kind kind = Kind::Other;
    int os_code = 0; // errno, 0 for errors the program raises itself
    std::string message;

    // From an errno value; `context` (a path or an operation) is appended when given.
    static IoError from_errno(int err, const std::string& context = {});
    static IoError from_error_code(const std::error_code& ec, const std::string& context = {});
    static IoError custom(Kind kind, std::string message) { return {kind, 0, std::move(message)}; }

    std::string to_string() const;
    std::string debug() const;
    // As debug(); `pretty` spreads the record over lines.
    std::string debug(bool pretty) const;
};

template <class T> using IoResult = std::expected<T, IoError>;

struct AppError {
    struct Database {
        DbError error;
    };
    struct Io {
        IoError error;
    };
    struct Audio {
        std::string text;
    };
    struct Metadata {
        std::filesystem::path path;
        std::string detail;
    };
    struct Settings {
        std::string text;
    };
    struct Message {
        std::string text;
    };

    std::variant<Database, Io, Audio, Metadata, Settings, Message> value;

    AppError(Database v) : value(std::move(v)) {}
    AppError(Io v) : value(std::move(v)) {}
    AppError(Audio v) : value(std::move(v)) {}
    AppError(Metadata v) : value(std::move(v)) {}
    AppError(Settings v) : value(std::move(v)) {}
    AppError(Message v) : value(std::move(v)) {}
    // Database and file operations pass their errors up unchanged.
    AppError(DbError e) : value(Database{std::move(e)}) {}
    AppError(IoError e) : value(Io{std::move(e)}) {}

    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }

    bool is_no_rows() const {
        auto* db = get_if<Database>();
        return db && db->error.is_no_rows();
    }
};

template <class T> using Result = std::expected<T, AppError>;

namespace error {

// The sentence shown to the user.
std::string user_message(const AppError& error);
// The short technical line: logs, the start-up failure dialog, a failed scan's text.
std::string display_app_error(const AppError& error);
// The structural form of the variant and its payload.
std::string debug_app_error(const AppError& error, bool pretty = false);

// Text in double quotes with backslash escapes, as the debug form writes it.
std::string debug_quote(std::string_view text);

} // namespace error

namespace log {
// The `error` field of an event, recorded for display.
inline Field err(const AppError& e) {
    return display("error", error::display_app_error(e));
}
inline Field err(const IoError& e) {
    return display("error", e.to_string());
}
inline Field err(const DbError& e) {
    return display("error", e.to_string());
}
} // namespace log

} // namespace fenwa
