#include "error/error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace fenwa {

namespace {

IoError::Kind kind_of_errno(int err) {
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
    return "Other";
}

} // namespace

IoError IoError::from_errno(int err, const std::string& context) {
    std::string text = fmt::format("{} (os error {})", std::strerror(err), err);
    if (!context.empty())
        text += " at path \"" + context + "\"";
    return {kind_of_errno(err), err, std::move(text)};
}

IoError IoError::from_error_code(const std::error_code& ec, const std::string& context) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return from_errno(ec.value(), context);
    std::string text = ec.message();
    if (!context.empty())
        text += " at path \"" + context + "\"";
    return {Kind::Other, 0, std::move(text)};
}

std::string IoError::to_string() const { return message; }

std::string IoError::debug() const {
    if (os_code != 0)
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", os_code, kind_name(kind),
                           error::debug_quote(message));
    return fmt::format("Custom {{ kind: {}, error: {} }}", kind_name(kind),
                       error::debug_quote(message));
}

namespace error {

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string user_message(const AppError& error) {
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
    struct Visitor {
        std::string operator()(const AppError::Database& e) const {
            return "database error: " + e.error.to_string();
        }
        std::string operator()(const AppError::Io& e) const {
            return "I/O error: " + e.error.to_string();
        }
        std::string operator()(const AppError::Audio& e) const { return "audio error: " + e.text; }
        std::string operator()(const AppError::Metadata& e) const {
            return "couldn't read metadata from " + e.path.string() + ": " + e.detail;
        }
        std::string operator()(const AppError::Settings& e) const {
            return "settings error: " + e.text;
        }
        std::string operator()(const AppError::Message& m) const { return m.text; }
    };
    return std::visit(Visitor{}, error.value);
}

std::string debug_app_error(const AppError& error, bool pretty) {
    auto one = [&](std::string_view name, const std::string& payload) {
        if (pretty)
            return fmt::format("{}(\n    {},\n)", name, payload);
        return fmt::format("{}({})", name, payload);
    };
    struct Visitor {
        decltype(one)& wrap;
        bool pretty;
        std::string operator()(const AppError::Database& e) const {
            return wrap("Database", fmt::format("SqliteFailure {{ code: {}, message: {} }}",
                                                e.error.code, debug_quote(e.error.message)));
        }
        std::string operator()(const AppError::Io& e) const { return wrap("Io", e.error.debug()); }
        std::string operator()(const AppError::Audio& e) const {
            return wrap("Audio", debug_quote(e.text));
        }
        std::string operator()(const AppError::Metadata& e) const {
            if (pretty)
                return fmt::format("Metadata {{\n    path: {},\n    detail: {},\n}}",
                                   debug_quote(e.path.string()), debug_quote(e.detail));
            return fmt::format("Metadata {{ path: {}, detail: {} }}", debug_quote(e.path.string()),
                               debug_quote(e.detail));
        }
        std::string operator()(const AppError::Settings& e) const {
            return wrap("Settings", debug_quote(e.text));
        }
        std::string operator()(const AppError::Message& m) const {
            return wrap("Message", debug_quote(m.text));
        }
    };
    return std::visit(Visitor{one, pretty}, error.value);
}

} // namespace error

} // namespace fenwa
