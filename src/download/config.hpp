#pragma once

// The fixed settings of a download run. The program always uses the defaults; tests hand in
// their own (a short time limit, their own tool pins and a loopback address), so no setting,
// variable or flag of the running program can loosen them.

#include <chrono>
#include <filesystem>
#include <string>

namespace fenwa::download {

struct ToolPins {
    // The release files' published SHA-256 digests, in lower-case hexadecimal.
    std::string downloader_digest =
        "58162f9bfdc27458ea47bfcb311cf47028f17d8154a8bf7d689861d46399230a";
    std::string archive_digest = "394f07f4da2bebe6ce6f1e7ce0fa16429b29b08c35e3fac3fe25972676dff4b2";
    std::string runtime_digest = "bceb5b6a6239b0b010418406d8c77a508f67cf4337d94288f1c19fe71304aab0";
};

struct DownloadConfig {
    // How long one child process may run.
    std::chrono::milliseconds time_limit = std::chrono::minutes(30);
    // The host that serves both tool releases, without a final "/".
    std::string release_host = "https://github.com";
    ToolPins pins;
    // The system's curl, which fetches the tools.
    std::filesystem::path curl = "/usr/bin/curl";
};

} // namespace fenwa::download
