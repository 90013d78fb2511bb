/*
 * Makes sure yt-dlp and the deno runtime sit in the tools folder and match their pinned SHA-256
 * digests, fetching each one that fails the check. ensure_tools checks the downloader first and
 * keeps the descriptor it hashed. A failing downloader is fetched by fetch_tool, which runs curl
 * into a temporary file beside the target, verifies that file and renames it over the target. A
 * failing runtime goes through install_runtime: fetch_tool brings its archive into a scratch
 * folder, and the "deno" entry found by find_runtime_in_zip is extracted into a temporary file,
 * verified and renamed into place. fetch_tool sets the job's status and stops when the job's
 * cancel flag is set.
 */
#include "download/tools.hpp"

#include "download/process.hpp"
#include "download/unique_dir.hpp"

#include <openssl/evp.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fenwa::download {

namespace fs = std::filesystem;
using fsutil::UniqueFd;

namespace {

constexpr std::size_t HASH_CHUNK = 65536;
constexpr unsigned TOOL_MODE = 0700;

// Hashes from the descriptor's current offset to end of file in 64 KiB reads. SHA-256 gives 32
// bytes, so the result is 64 lower-case hex digits, the form the pinned digests are compared in.
std::optional<std::string> sha256_hex(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> buffer(HASH_CHUNK);
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1)
        return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0xF]);
    }
    return out;
}

// Turns a libzip error code from zip_open into libzip's own text.
std::string zip_message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Takes the runtime out of its archive into the tools folder, then the work folder goes.
DlResult<void> install_runtime(const JobContext& job, const fs::path& tools_dir,
                               const fs::path& runtime) {
    // The scratch folder is named ".tmp" plus six random characters, and remove_work deletes it
    // with everything in it on every return.
    auto work = create_unique_dir(tools_dir, ".tmp", TOOL_MODE);
    if (!work)
        return std::unexpected(io_message(work.error()));
    DirRemover remove_work(*work);

    const fs::path archive_path = *work / "deno.zip";
    auto fetched =
        fetch_tool(job, job.config.release_host + std::string(RUNTIME_ARCHIVE_PATH), archive_path,
                   job.config.pins.archive_digest, "Setting up audio downloads (2 of 2)…");
    if (!fetched)
        return std::unexpected(fetched.error());

    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
    if (!archive)
        return std::unexpected(message(zip_message(code)));
    auto entry = find_runtime_in_zip(archive.get());
    if (!entry)
        return std::unexpected(entry.error());
    // Objects are destroyed in reverse order of declaration: the entry is closed before the
    // archive is discarded, and both before remove_work deletes the folder that holds the archive.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(*entry);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The index is looked up again only to read the entry's stated size; find_runtime_in_zip has
    // already found this name.
    zip_int64_t index = zip_name_locate(archive.get(), RUNTIME_ENTRY.data(), ZIP_FL_ENC_RAW);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return std::unexpected(message(zip_strerror(archive.get())));
    // A stated size of MAX_TOOL_BYTES or more is refused before anything is extracted.
    if (stat.size >= MAX_TOOL_BYTES)
        return std::unexpected(message("Download runtime is unexpectedly large."));

    // The temporary file is made in tools_dir, not in the scratch folder, so the final rename
    // stays within one folder.
    auto temp = fsutil::TempFile::create(tools_dir, TOOL_MODE);
    if (!temp)
        return std::unexpected(io_message(temp.error()));
    std::vector<std::uint8_t> buffer(HASH_CHUNK);
    std::uint64_t written = 0;
    while (true) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return std::unexpected(message(zip_file_strerror(file.get())));
        if (n == 0)
            break;
        written += static_cast<std::uint64_t>(n);
        // An entry that inflates past its stated size can't be the runtime; stop writing.
        if (written >= MAX_TOOL_BYTES)
            return std::unexpected(message("Download runtime is unexpectedly large."));
        auto ok =
            fsutil::write_all(temp->fd(), std::span(buffer.data(), static_cast<std::size_t>(n)));
        if (!ok)
            return std::unexpected(io_message(ok.error()));
    }
    // The data is flushed to disk before it is hashed and moved into place.
    if (::fsync(temp->fd()) != 0)
        return std::unexpected(io_message(IoError::from_errno(errno)));
    // The extracted file is checked against the runtime's own digest, which is separate from the
    // archive digest fetch_tool checked.
    if (!verify_sha256(temp->path(), job.config.pins.runtime_digest))
        return std::unexpected(message("Download runtime verification failed. Please retry."));
    std::error_code ec;
    fs::rename(temp->path(), runtime, ec);
    if (ec)
        return std::unexpected(with_context("Couldn't save the download runtime",
                                            IoError::from_error_code(ec, runtime.string())));
    // keep runs only after a successful rename; on every earlier return the TempFile is dropped
    // without it.
    temp->keep();
    return {};
}

} // namespace

std::optional<UniqueFd> open_verified(const fs::path& path, std::string_view digest) {
    // No link is followed, and a FIFO can't block the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    // Type and size come from the open descriptor, so they describe the same file that is then
    // hashed; anything over 200 MiB is refused without being read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > MAX_TOOL_BYTES)
        return std::nullopt;
    auto hex = sha256_hex(fd.get());
    if (!hex || *hex != digest)
        return std::nullopt;
    return fd;
}

bool verify_sha256(const fs::path& path, std::string_view digest) {
    // The descriptor is closed again as soon as the check is done.
    return open_verified(path, digest).has_value();
}

DlResult<void> fetch_tool(const JobContext& job, const std::string& address, const fs::path& target,
                          std::string_view digest, std::string_view status) {
    // Cancellation is checked before the fetch starts and again after it, before the target is
    // replaced.
    if (job.cancel.load())
        return std::unexpected(message(std::string(CANCELLED)));
    set_status(job.state, status, false);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    // The folder must already exist; nothing here creates it.
    if (folder.empty() || !fs::is_directory(folder, ec))
        return std::unexpected(message("Invalid tool path"));
    auto temp = fsutil::TempFile::create(folder, TOOL_MODE);
    if (!temp)
        return std::unexpected(io_message(temp.error()));

    struct stat st {};
    // lstat doesn't follow links, so the curl path itself must be a regular file.
    if (::lstat(job.config.curl.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(message("curl is unavailable at " + job.config.curl.string() +
                                       ". Install curl to enable downloads."));
    // curl is told to ignore its config file (--disable), fail on HTTP errors, and use and follow
    // only HTTPS, with at most 5 redirects. It gives up after 300 seconds in all, or after 30
    // seconds below 1024 bytes per second, and refuses files over 104857600 bytes (100 MiB). "--"
    // keeps the address from being read as an option.
    ToolCommand command{job.config.curl,
                        -1,
                        {"--disable",
                         "--fail",
                         "--location",
                         "--silent",
                         "--show-error",
                         "--proto",
                         "=https",
                         "--proto-redir",
                         "=https",
                         "--max-redirs",
                         "5",
                         "--connect-timeout",
                         "15",
                         "--max-time",
                         "300",
                         "--speed-time",
                         "30",
                         "--speed-limit",
                         "1024",
                         "--max-filesize",
                         "104857600",
                         "--output",
                         temp->path().string(),
                         "--",
                         address},
                        std::nullopt};
    auto ran = run_tool(job, command);
    if (!ran)
        return std::unexpected(with_context(
            "Couldn't fetch download tools from GitHub. Check your internet connection and retry",
            ran.error()));
    // The digest is checked on the downloaded file before that file can replace the target.
    if (!verify_sha256(temp->path(), digest))
        return std::unexpected(
            message("Tool checksum verification failed. Nothing was installed; please retry."));
    if (job.cancel.load())
        return std::unexpected(message(std::string(CANCELLED)));
    fs::rename(temp->path(), target, ec);
    if (ec)
        return std::unexpected(with_context("Couldn't save the download tool",
                                            IoError::from_error_code(ec, target.string())));
    temp->keep();
    return {};
}

DlResult<zip_file*> find_runtime_in_zip(zip* archive) {
    // ZIP_FL_ENC_RAW compares the stored name bytes as they are, so only an entry named exactly
    // "deno" is found.
    zip_int64_t index = zip_name_locate(archive, RUNTIME_ENTRY.data(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return std::unexpected(message("specified file not found in archive"));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return std::unexpected(message(zip_strerror(archive)));
    // An entry stated as encrypted is refused before it is opened.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return std::unexpected(message("Password required to decrypt file"));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return std::unexpected(message(zip_strerror(archive)));
    // The caller owns the open entry; install_runtime closes it through ZipFileCloser.
    return file;
}

DlResult<VerifiedTools> ensure_tools(const JobContext& job, const fs::path& tools_dir) {
    VerifiedTools tools{tools_dir / DOWNLOADER_FILE, UniqueFd(), tools_dir / RUNTIME_FILE};
    const auto& pins = job.config.pins;
    // A downloader that passes keeps the descriptor it was hashed through.
    auto downloader = open_verified(tools.downloader, pins.downloader_digest);
    if (!downloader) {
        auto fetched = fetch_tool(job, job.config.release_host + std::string(DOWNLOADER_PATH),
                                  tools.downloader, pins.downloader_digest,
                                  "Setting up audio downloads (1 of 2)…");
        if (!fetched)
            return std::unexpected(fetched.error());
        // After fetching, the file is opened and verified again, so the returned descriptor is on
        // the file that passed.
        downloader = open_verified(tools.downloader, pins.downloader_digest);
        if (!downloader)
            return std::unexpected(
                message("Tool checksum verification failed. Nothing was installed; please retry."));
    }
    tools.downloader_fd = std::move(*downloader);
    // The runtime is checked by path only; no descriptor is kept for it.
    if (!verify_sha256(tools.runtime, pins.runtime_digest)) {
        auto installed = install_runtime(job, tools_dir, tools.runtime);
        if (!installed)
            return std::unexpected(installed.error());
    }
    return tools;
}

} // namespace fenwa::download
