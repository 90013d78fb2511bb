/*
 * Builds the three text forms of the program's errors: the sentence for the user, a short
 * technical line, and a structural debug form made of records and tuples. IoError values come from
 * errno or std::error_code. The kind is chosen from the errno, and an optional path is appended
 * after it is sanitized to UTF-8. Debug output is assembled bottom-up: each variant's visitor
 * formats its payload with debug_record or debug_tuple, and nested errors receive the same
 * `pretty` flag, so indents line up.
 */
#include "error/error.hpp"

#include "util/escape.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace fenwa {

namespace {

IoError::Kind kind_of_errno(int err) {
    // Several codes share one kind: EACCES, EPERM and EROFS all become PermissionDenied. Any errno
    // not listed, such as ENOSPC, becomes Other.
    switch (err) {
    case ENOENT:
        return IoError::Kind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return IoError::Kind::PermissionDenied;
    case EEXIST:
        return IoError::Kind::AlreadyExists;
    case EINVAL:
    case ENAMETOOLONG:
        return IoError::Kind::InvalidInput;
    case EISDIR:
        return IoError::Kind::IsADirectory;
    case ENOTDIR:
        return IoError::Kind::NotADirectory;
    case EINTR:
        return IoError::Kind::Interrupted;
    default:
        return IoError::Kind::Other;
    }
}

std::string_view kind_name(IoError::Kind kind) {
    switch (kind) {
    case IoError::Kind::NotFound:
        return "NotFound";
    case IoError::Kind::PermissionDenied:
        return "PermissionDenied";
    case IoError::Kind::AlreadyExists:
        return "AlreadyExists";
    case IoError::Kind::InvalidInput:
        return "InvalidInput";
    case IoError::Kind::InvalidData:
        return "InvalidData";
    case IoError::Kind::IsADirectory:
        return "IsADirectory";
    case IoError::Kind::NotADirectory:
        return "NotADirectory";
    case IoError::Kind::Interrupted:
        return "Interrupted";
    case IoError::Kind::UnexpectedEof:
        return "UnexpectedEof";
    case IoError::Kind::Other:
        return "Other";
    }
    // Reached only for a value cast from an integer outside the enumerators.
    return "Other";
}

// A record in debug form: `Name { a: 1, b: "x" }`, or spread over lines with four-space
// indents when pretty.
std::string debug_record(std::string_view name,
                         std::initializer_list<std::pair<std::string_view, std::string>> fields,
                         bool pretty) {
    std::string out(name);
    // The pretty form ends every field with a comma, the last one included. The compact form
    // separates fields with ", " and pads inside the braces, as in `Os { code: 2, kind: NotFound,
    // message: "..." }`.
    if (pretty) {
        out += " {\n";
        for (const auto& [key, value] : fields)
            out += fmt::format("    {}: {},\n", key, value);
        out += "}";
    } else {
        out += " { ";
        bool first = true;
        for (const auto& [key, value] : fields) {
            if (!first)
                out += ", ";
            first = false;
            out += fmt::format("{}: {}", key, value);
        }
        out += " }";
    }
    return out;
}

// `Name(payload)`; pretty puts the payload on its own indented lines.
std::string debug_tuple(std::string_view name, const std::string& payload, bool pretty) {
    if (!pretty)
        return fmt::format("{}({})", name, payload);
    std::string indented;
    // Each newline in the payload is followed by four spaces, so a nested pretty record moves one
    // level deeper. For example, the payload `Os {\n    code: 2,\n}` ends up as `Io(\n    Os {\n
    // code: 2,\n    },\n)`.
    for (char c : payload) {
        indented.push_back(c);
        if (c == '\n')
            indented += "    ";
    }
    return fmt::format("{}(\n    {},\n)", name, indented);
}

} // namespace

std::string DbError::debug(bool pretty) const {
    // A missing row prints as the bare name with no fields, whatever `pretty` says.
    if (is_no_rows())
        return "QueryReturnedNoRows";
    return debug_record("SqliteFailure",
                        {{"code", std::to_string(code)}, {"message", error::debug_quote(message)}},
                        pretty);
}

IoError IoError::from_errno(int err, const std::string& context) {
    // The text is the C library's description plus the number, for example "No such file or
    // directory (os error 2)" for ENOENT.
    std::string text = fmt::format("{} (os error {})", std::strerror(err), err);
    if (!context.empty())
        text += " at path \"" + util::sanitize_utf8(context) + "\"";
    return {kind_of_errno(err), err, std::move(text)};
}

IoError IoError::from_error_code(const std::error_code& ec, const std::string& context) {
    // On this POSIX platform the generic and system categories carry errno values, so they reuse
    // from_errno and keep a kind and an os_code. Any other category gives Other with os_code 0,
    // which debug() then prints as Custom.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return from_errno(ec.value(), context);
    std::string text = ec.message();
    if (!context.empty())
        text += " at path \"" + util::sanitize_utf8(context) + "\"";
    return {Kind::Other, 0, std::move(text)};
}

std::string IoError::to_string() const {
    return message;
}

std::string IoError::debug() const {
    return debug(false);
}

std::string IoError::debug(bool pretty) const {
    // A non-zero os_code selects the Os record. Zero selects Custom, which names the text field
    // "error" rather than "message".
    if (os_code != 0)
        return debug_record("Os",
                            {{"code", std::to_string(os_code)},
                             {"kind", std::string(kind_name(kind))},
                             {"message", error::debug_quote(message)}},
                            pretty);
    return debug_record(
        "Custom", {{"kind", std::string(kind_name(kind))}, {"error", error::debug_quote(message)}},
        pretty);
}

namespace error {

std::string debug_quote(std::string_view text) {
    return util::debug_quoted(text);
}

std::string user_message(const AppError& error) {
    // The sentences are fixed per alternative and drop the payload. Only Message shows its own
    // text.
    struct Visitor {
        std::string operator()(const AppError::Database&) const {
            return "Fenwa Music couldn't save or load your library. Your music files are not "
                   "affected.";
        }
        std::string operator()(const AppError::Io&) const {
            return "Fenwa Music couldn't read that file or folder.";
        }
        std::string operator()(const AppError::Audio&) const {
            return "Fenwa Music couldn't play this file. The file may be damaged or use an "
                   "unsupported audio format.";
        }
        std::string operator()(const AppError::Metadata&) const {
            return "Fenwa Music couldn't read the details for this file. It will still appear in "
                   "your library if the audio can be played.";
        }
        std::string operator()(const AppError::Settings&) const {
            return "Fenwa Music couldn't save your settings.";
        }
        std::string operator()(const AppError::Message& m) const { return m.text; }
    };
    return std::visit(Visitor{}, error.value);
}

std::string display_app_error(const AppError& error) {
    // Unlike user_message, each line carries the payload's own text.
    struct Visitor {
        std::string operator()(const AppError::Database& e) const {
            return "database error: " + e.error.to_string();
        }
        std::string operator()(const AppError::Io& e) const {
            return "I/O error: " + e.error.to_string();
        }
        std::string operator()(const AppError::Audio& e) const { return "audio error: " + e.text; }
        std::string operator()(const AppError::Metadata& e) const {
            // The path is sanitized to UTF-8 before it is joined into the line.
            return "couldn't read metadata from " + util::sanitize_utf8(e.path.string()) + ": " +
                   e.detail;
        }
        std::string operator()(const AppError::Settings& e) const {
            return "settings error: " + e.text;
        }
        std::string operator()(const AppError::Message& m) const { return m.text; }
    };
    return std::visit(Visitor{}, error.value);
}

std::string debug_app_error(const AppError& error, bool pretty) {
    struct Visitor {
        // The flag is stored in the visitor because std::visit passes each operator only the
        // payload.
        bool pretty;
        std::string operator()(const AppError::Database& e) const {
            return debug_tuple("Database", e.error.debug(pretty), pretty);
        }
        std::string operator()(const AppError::Io& e) const {
            return debug_tuple("Io", e.error.debug(pretty), pretty);
        }
        std::string operator()(const AppError::Audio& e) const {
            return debug_tuple("Audio", debug_quote(e.text), pretty);
        }
        std::string operator()(const AppError::Metadata& e) const {
            // Metadata is the only record here; the other alternatives are tuples. Its path is
            // quoted with escapes rather than sanitized.
            return debug_record(
                "Metadata",
                {{"path", debug_quote(e.path.string())}, {"detail", debug_quote(e.detail)}},
                pretty);
        }
        std::string operator()(const AppError::Settings& e) const {
            return debug_tuple("Settings", debug_quote(e.text), pretty);
        }
        std::string operator()(const AppError::Message& m) const {
            return debug_tuple("Message", debug_quote(m.text), pretty);
        }
    };
    return std::visit(Visitor{pretty}, error.value);
}

} // namespace error

} // namespace fenwa
