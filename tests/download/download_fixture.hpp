#pragma once

// What the tool, import and flow tests share: test audio, digests, a loopback HTTPS server
// that curl trusts, and the tools folder filled with the stand-in downloader.

#include "download/config.hpp"
#include "download/tools.hpp"

#include "fake.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fenwa::download::test {

namespace fs = std::filesystem;
namespace ft = fenwa::test;

// One second of AAC in MP4, made by ffmpeg.
inline void make_m4a(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ft::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", "-b:a", "64k",
                path.string()});
}

inline std::string sha256_of(const fs::path& path) {
    auto run = ft::run_command({"sha256sum", path.string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output.substr(0, 64);
}

inline std::string source_dir() {
    const char* dir = std::getenv("FENWA_TEST_SOURCE_DIR");
    return dir ? dir : "";
}

// Node serving the files under `root` over HTTPS on 127.0.0.1, with a certificate made by
// openssl for this run; curl trusts it through CURL_CA_BUNDLE while the server lives.
class HttpsServer {
public:
    explicit HttpsServer(const fs::path& root)
        : ca_env_("CURL_CA_BUNDLE", (dir_ / "cert.pem").string()), no_proxy_("no_proxy", "*"),
          no_proxy_upper_("NO_PROXY", "*") {
        auto cert = ft::run_command(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string(),
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        EXPECT_EQ(cert.exit_code, 0) << cert.output;
        const auto port_file = dir_ / "port";
        std::vector<std::string> argv = {"node",
                                         source_dir() + "/tests/download/https_server.js",
                                         (dir_ / "key.pem").string(),
                                         (dir_ / "cert.pem").string(),
                                         fs::canonical(root).string(),
                                         port_file.string()};
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        for (int i = 0; i < 1000 && !fs::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::exists(port_file)) << "the HTTPS test server did not start";
        base_ = "https://127.0.0.1:" + ft::read_file(port_file);
    }
    ~HttpsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "https://127.0.0.1:<port>", without a final "/".
    const std::string& base() const { return base_; }

private:
    ft::TempDir dir_;
    ft::ScopedEnv ca_env_;
    ft::ScopedEnv no_proxy_;
    ft::ScopedEnv no_proxy_upper_;
    pid_t pid_ = -1;
    std::string base_;
};

// A tools folder holding the stand-in downloader and a stand-in runtime, with a configuration
// pinned to exactly those files.
inline DownloadConfig install_fake_tools(const fs::path& tools_dir) {
    fs::create_directories(tools_dir);
    fs::copy_file(ft::fake_downloader_path(), tools_dir / DOWNLOADER_FILE,
                  fs::copy_options::overwrite_existing);
    ft::write_file(tools_dir / RUNTIME_FILE, "stand-in runtime");
    DownloadConfig config;
    config.release_host = "https://127.0.0.1:9"; // never asked: both tools verify
    config.pins.downloader_digest = sha256_of(tools_dir / DOWNLOADER_FILE);
    config.pins.runtime_digest = sha256_of(tools_dir / RUNTIME_FILE);
    config.pins.archive_digest = std::string(64, '0');
    return config;
}

} // namespace fenwa::download::test
