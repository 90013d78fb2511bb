#pragma once

// The part of the WHATWG URL Standard that link checking needs: absolute "http" and "https"
// URLs, parsed and normalised as browsers do (scheme and host lower-cased, international names
// turned into their ASCII form, IPv4 and IPv6 hosts rewritten, default ports dropped, dot
// segments resolved, path and query percent-encoded). Faults are short texts such as
// "empty host".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::download::url {

struct Url {
    std::string scheme;
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    // A domain in ASCII form, a dotted IPv4 address, or an IPv6 address in square brackets.
    std::string host;
    std::optional<std::uint16_t> port; // none for the scheme's default port
    std::string path;                  // always begins with "/"
    std::optional<std::string> query;  // without the "?"
    std::optional<std::string> fragment;
};

// Parses `input` (UTF-8; invalid sequences count as U+FFFD) as an absolute URL. Schemes other
// than "http" and "https" are refused.
std::expected<Url, std::string> parse(std::string_view input);

// The host parser for a special URL: the text between the authority's "@" and its port.
std::expected<std::string, std::string> parse_host(std::u32string_view input);

// The name-value pairs of an application/x-www-form-urlencoded text, decoded; the value of the
// first pair named exactly `name`.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

} // namespace fenwa::download::url
