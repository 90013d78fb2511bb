#pragma once

// The two outside programs a download runs, yt-dlp and the deno runtime it uses: fetched at
// pinned versions with the system's curl, checked against pinned SHA-256 digests and kept in
// the "download-tools" folder. Verification fails closed: nothing skips it.

#include "download/job.hpp"
#include "fsutil/temp_file.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace fenwa::download {

inline constexpr std::uint64_t MAX_TOOL_BYTES = 209'715'200; // 200 MiB
inline constexpr std::string_view DOWNLOADER_FILE = "yt-dlp-2026.08.19";
inline constexpr std::string_view RUNTIME_FILE = "deno-2.9.6";
inline constexpr std::string_view DOWNLOADER_PATH =
    "/yt-dlp/yt-dlp/releases/download/2026.08.19/yt-dlp_linux";
inline constexpr std::string_view RUNTIME_ARCHIVE_PATH =
    "/denoland/deno/releases/download/v2.9.6/deno-x86_64-unknown-linux-gnu.zip";
inline constexpr std::string_view RUNTIME_ENTRY = "deno";

// True only when `path` is a regular file (not a link) of at most 200 MiB whose SHA-256, in
// lower-case hexadecimal, is exactly `digest`. Never fails.
bool verify_sha256(const std::filesystem::path& path, std::string_view digest);

// The same check; on success the descriptor it read through, so that the file that was
// checked is the file that runs.
std::optional<fsutil::UniqueFd> open_verified(const std::filesystem::path& path,
                                              std::string_view digest);

// Fetches `address` into `target` with curl: into a temporary file beside it, verified, then
// moved over it in one step. `target` is either unchanged or the complete, verified file.
DlResult<void> fetch_tool(const JobContext& job, const std::string& address,
                          const std::filesystem::path& target, std::string_view digest,
                          std::string_view status);

// Opens the archive's root entry "deno" for reading its decompressed data.
DlResult<zip_file*> find_runtime_in_zip(zip* archive);

struct VerifiedTools {
    std::filesystem::path downloader;
    fsutil::UniqueFd downloader_fd; // open on the verified downloader
    std::filesystem::path runtime;
};

// The tools step of a job: both tools verified, each fetched first when it fails. `tools_dir`
// exists and is in canonical form.
DlResult<VerifiedTools> ensure_tools(const JobContext& job, const std::filesystem::path& tools_dir);

} // namespace fenwa::download
