/*
 * Tests installing the external download tools. verify_sha256 checks a plain file against a
 * lowercase hex digest within MAX_TOOL_BYTES. find_runtime_in_zip opens the runtime entry of an
 * archive. fetch_tool downloads through curl from a local HttpsServer and replaces the target only
 * with a verified file. ensure_tools fetches the downloader and the runtime archive against pinned
 * digests, extracts the runtime, and reuses tools that still match.
 */
#include "download/tools.hpp"

#include "download_fixture.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <list>

namespace fenwa::download {
namespace {

using namespace test;

struct ToolRun {
    DownloadState state;
    CancelFlag cancel{false};
    DownloadConfig config;
    // Same bundle as in the process tests: state, cancel flag and config stay readable after the
    // call.
    JobContext job() { return {state, cancel, config}; }
};

std::vector<std::string> names_in(const fs::path& dir) {
    return ft::list_names(dir);
}

TEST(VerifySha256, AcceptsOnlyTheExactDigestOfAPlainFile) {
    ft::TempDir dir;
    ft::write_file(dir / "tool", "tool bytes");
    const std::string digest = sha256_of(dir / "tool");
    EXPECT_TRUE(verify_sha256(dir / "tool", digest));
    std::string upper = digest;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Only the lowercase digest is accepted, so the comparison does not fold case.
    EXPECT_FALSE(verify_sha256(dir / "tool", upper));
    EXPECT_FALSE(verify_sha256(dir / "tool", std::string(64, '0')));
    EXPECT_FALSE(verify_sha256(dir / "missing", digest));
    // A symlink to the right file and a folder are both refused, so only a regular file passes.
    fs::create_symlink(dir / "tool", dir / "link");
    EXPECT_FALSE(verify_sha256(dir / "link", digest));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(verify_sha256(dir / "folder", digest));
}

TEST(VerifySha256, Accepts200MiBAndRefusesOneByteMore) {
    ft::TempDir dir;
    // resize_file makes sparse files of the exact size without writing data. The file at
    // MAX_TOOL_BYTES passes and one byte more is refused, even with its true digest.
    for (std::uint64_t size : {MAX_TOOL_BYTES, MAX_TOOL_BYTES + 1}) {
        const auto file = dir / ("sparse" + std::to_string(size));
        { std::ofstream create(file); }
        fs::resize_file(file, size);
        EXPECT_EQ(verify_sha256(file, sha256_of(file)), size == MAX_TOOL_BYTES) << size;
        fs::remove(file);
    }
}

// A ZIP archive whose entries hold their own names as data.
void make_zip(const fs::path& path, const std::vector<std::string>& entries, bool encrypt = false) {
    // ASSERT_* works here because the function returns void. zip_source_buffer with freep 0
    // doesn't take the data, which is read at zip_close.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // A std::list, since push_back never moves earlier strings, which a vector could do and leave
    // the archive holding stale pointers.
    static std::list<std::string> keep; // the data must outlive the archive's close
    for (const auto& name : entries) {
        keep.push_back("data of " + name);
        zip_source_t* source =
            zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        if (encrypt) {
            // AES-256 with a password makes the entry unreadable without one.
            ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index),
                                              ZIP_EM_AES_256, "secret"),
                      0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::string runtime_lookup(const fs::path& path) {
    int error = 0;
    // Returns up to 64 bytes of the entry's data, or the lookup's error text. A failed read gives
    // an empty string, and zip_discard closes without writing anything.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return "not opened";
    auto file = find_runtime_in_zip(archive);
    std::string out;
    if (file) {
        char buffer[64] = {};
        zip_int64_t n = zip_fread(*file, buffer, sizeof buffer);
        out = std::string(buffer, static_cast<std::size_t>(std::max<zip_int64_t>(n, 0)));
        zip_fclose(*file);
    } else {
        out = file.error().full_text();
    }
    zip_discard(archive);
    return out;
}

TEST(FindRuntimeInZip, OpensOnlyTheRootEntryOfThatExactName) {
    ft::TempDir dir;
    make_zip(dir / "good.zip", {"LICENSE.md", "deno"});
    EXPECT_EQ(runtime_lookup(dir / "good.zip"), "data of deno");
    // An entry in a subfolder, an uppercase name and one with an extension are not matched. The
    // expected message is the ZIP reader's own text.
    make_zip(dir / "elsewhere.zip", {"bin/deno", "DENO", "deno.exe"});
    EXPECT_EQ(runtime_lookup(dir / "elsewhere.zip"), "specified file not found in archive");
    make_zip(dir / "locked.zip", {"deno"}, true);
    EXPECT_EQ(runtime_lookup(dir / "locked.zip"), "Password required to decrypt file");
}

class FetchTool : public ::testing::Test {
protected:
    // The target already holds a tool, so failing fetches can be checked for leaving it unchanged.
    FetchTool() {
        ft::write_file(served_ / "tool", "a fetched tool");
        ft::write_file(target_dir_ / "yt-dlp", "the kept tool");
    }
    std::string fetch(const std::string& path, const std::string& digest) {
        auto result = fetch_tool(run_.job(), server_.base() + path, target_dir_ / "yt-dlp", digest,
                                 "Setting up audio downloads (1 of 2)…");
        return result ? "installed" : result.error().full_text();
    }

    ft::TempDir served_;
    ft::TempDir target_dir_;
    // Declared after served_, so it is built from a folder that already exists.
    HttpsServer server_{served_.path()};
    ToolRun run_;
};

TEST_F(FetchTool, InstallsAVerifiedFile) {
    EXPECT_EQ(fetch("/tool", sha256_of(served_ / "tool")), "installed");
    EXPECT_EQ(ft::read_file(target_dir_ / "yt-dlp"), "a fetched tool");
    // The installed file is owner-only and executable, and no temporary file remains beside it.
    EXPECT_EQ(ft::mode_of(target_dir_ / "yt-dlp") & 0777, 0700U);
    EXPECT_EQ(names_in(target_dir_.path()), std::vector<std::string>{"yt-dlp"});
    EXPECT_EQ(run_.state.status_text, "Setting up audio downloads (1 of 2)…");
}

TEST_F(FetchTool, InstallsNothingOnFailure) {
    const std::string digest = sha256_of(served_ / "tool");
    const std::string fetch_failed =
        "Couldn't fetch download tools from GitHub. Check your internet connection and retry: ";
    const std::string other =
        "YouTube couldn't provide this audio. Try another public video or check for a Fenwa "
        "Music update; YouTube changes can require newer download tools.";
    // A missing file, and a redirect to plain HTTP, both fail the fetch with a cause after the
    // GitHub sentence.
    EXPECT_EQ(fetch("/missing", digest), fetch_failed + other);
    EXPECT_EQ(fetch("/redirect-http/tool", digest), fetch_failed + other);
    EXPECT_EQ(fetch("/tool", std::string(64, 'a')),
              "Tool checksum verification failed. Nothing was installed; please retry.");
    // With cancel set before the call, the fetch is refused. The kept tool and a clean folder are
    // checked after all four failures.
    run_.cancel.store(true);
    EXPECT_EQ(fetch("/tool", digest), "Download cancelled.");
    EXPECT_EQ(ft::read_file(target_dir_ / "yt-dlp"), "the kept tool");
    EXPECT_EQ(names_in(target_dir_.path()), std::vector<std::string>{"yt-dlp"});
}

TEST_F(FetchTool, NeedsTheSystemsCurlAsAPlainFile) {
    fs::create_symlink("/usr/bin/curl", target_dir_ / "curl-link");
    // A symlink to curl is refused as well as a missing path, and the message names the configured
    // path.
    for (const auto& curl : {target_dir_ / "curl-link", target_dir_ / "no-curl"}) {
        run_.config.curl = curl;
        EXPECT_EQ(fetch("/tool", sha256_of(served_ / "tool")),
                  "curl is unavailable at " + curl.string() +
                      ". Install curl to enable downloads.");
    }
    fs::remove(target_dir_ / "curl-link");
    EXPECT_EQ(names_in(target_dir_.path()), std::vector<std::string>{"yt-dlp"});
}

TEST(EnsureTools, FetchesBothToolsOnceAndKeepsThem) {
    ft::TempDir served;
    ft::TempDir tools;
    // The served paths start with '/'. substr(1) drops it so they join under the served folder.
    ft::write_file(served / std::string(DOWNLOADER_PATH).substr(1), "downloader bytes");
    const auto archive = served / std::string(RUNTIME_ARCHIVE_PATH).substr(1);
    fs::create_directories(archive.parent_path());
    make_zip(archive, {"deno"});
    HttpsServer server(served.path());

    ToolRun run;
    run.config.release_host = server.base();
    run.config.pins.downloader_digest = sha256_of(served / std::string(DOWNLOADER_PATH).substr(1));
    run.config.pins.archive_digest = sha256_of(archive);
    ft::write_file(tools / "expected-runtime", "data of deno");
    // The runtime pin is the digest of the entry's data, taken from a scratch file that is then
    // removed so it doesn't appear in the listing.
    run.config.pins.runtime_digest = sha256_of(tools / "expected-runtime");
    fs::remove(tools / "expected-runtime");

    auto first = ensure_tools(run.job(), tools.path());
    ASSERT_TRUE(first) << first.error().full_text();
    EXPECT_EQ(ft::read_file(tools / DOWNLOADER_FILE), "downloader bytes");
    EXPECT_EQ(ft::read_file(tools / RUNTIME_FILE), "data of deno");
    EXPECT_EQ(run.state.status_text, "Setting up audio downloads (2 of 2)…");
    // The work folder and every temporary file are gone.
    EXPECT_EQ(names_in(tools.path()),
              (std::vector<std::string>{std::string(RUNTIME_FILE), std::string(DOWNLOADER_FILE)}));

    // Kept tools are used as they are: nothing is fetched, no status is shown.
    fs::remove_all(served.path() / "yt-dlp");
    // With the served files gone, any fetch would fail, so success here shows the kept tools were
    // used.
    fs::remove_all(served.path() / "denoland");
    set_status(run.state, "before", false);
    auto second = ensure_tools(run.job(), tools.path());
    ASSERT_TRUE(second) << second.error().full_text();
    EXPECT_EQ(run.state.status_text, "before");

    // A changed downloader is fetched again, and nothing half-done replaces it.
    ft::write_file(tools / DOWNLOADER_FILE, "downloader bytez");
    // One changed byte breaks the pin, so the downloader is fetched again. The fetch fails, the
    // status shows step 1, and the changed file stays in place.
    auto third = ensure_tools(run.job(), tools.path());
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().sentence.starts_with("Couldn't fetch download tools from GitHub"));
    EXPECT_EQ(run.state.status_text, "Setting up audio downloads (1 of 2)…");
    EXPECT_EQ(ft::read_file(tools / DOWNLOADER_FILE), "downloader bytez");
}

TEST(EnsureTools, RuntimeArchiveWithoutTheEntryFailsWithTheZipReadersText) {
    ft::TempDir served;
    ft::TempDir tools;
    const auto archive = served / std::string(RUNTIME_ARCHIVE_PATH).substr(1);
    fs::create_directories(archive.parent_path());
    make_zip(archive, {"README"});
    HttpsServer server(served.path());
    // The kept downloader matches its pin, so only the archive step runs. A runtime entry missing
    // from the archive fails with the ZIP reader's text.
    ft::write_file(tools / DOWNLOADER_FILE, "downloader bytes");

    ToolRun run;
    run.config.release_host = server.base();
    run.config.pins.downloader_digest = sha256_of(tools / DOWNLOADER_FILE);
    run.config.pins.archive_digest = sha256_of(archive);
    auto result = ensure_tools(run.job(), tools.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text(), "specified file not found in archive");
    // No runtime file and no work folder remain, only the kept downloader.
    EXPECT_EQ(names_in(tools.path()), std::vector<std::string>{std::string(DOWNLOADER_FILE)});
}

} // namespace
} // namespace fenwa::download
