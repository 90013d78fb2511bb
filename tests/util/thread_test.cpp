/*
 * These tests cover spawn_thread, which starts a named thread and catches whatever its body
 * throws, handing a description to the panic hook instead of letting the process end. The fixture
 * installs a hook that records descriptions under a mutex, and removes the hook again in TearDown.
 * The last test clears the hook to check the default behaviour, which logs an error and prints a
 * notice on standard error.
 */
#include "util/log.hpp"
#include "util/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fenwa::util {
namespace {

// The hook runs on the spawned threads, so every access to g_reports goes through this mutex.
std::mutex g_reports_mutex;
std::vector<std::string> g_reports;

void recording_hook(const std::string& description) {
    std::lock_guard lock(g_reports_mutex);
    g_reports.push_back(description);
}

class SpawnThread : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        set_panic_hook(&recording_hook);
    }
    void TearDown() override { set_panic_hook(nullptr); }

    static std::vector<std::string> reports() {
        std::lock_guard lock(g_reports_mutex);
        return g_reports;
    }
};

std::string current_thread_name() {
    char name[64] = {};
    // Reads the name the system holds for the thread; on Linux that buffer is 16 bytes including
    // the terminator, leaving 15 characters.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST_F(SpawnThread, NamesTheThreadKeepingTheFirst15Bytes) {
    struct Case {
        std::string given;
        std::string seen;
    };
    // The first name fits; the other two are 16 bytes long and lose their last byte.
    for (const auto& c :
         {Case{"fenwa-scan", "fenwa-scan"}, Case{"fenwa-agent-conn", "fenwa-agent-con"},
          Case{"youtube-download", "youtube-downloa"}}) {
        std::string seen;
        spawn_thread(c.given, [&] { seen = current_thread_name(); }).join();
        EXPECT_EQ(seen, c.seen);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(SpawnThread, AnEscapingExceptionIsReportedAndEndsOnlyThatThread) {
    std::atomic<bool> stop{false};
    std::atomic<int> beats{0};
    // Keeps counting until told to stop, so the test can show it still runs after the other
    // threads threw.
    auto survivor = spawn_thread("fenwa-survivor", [&] {
        while (!stop)
            ++beats;
    });

    spawn_thread("fenwa-broken", [] { throw std::runtime_error("disk on fire"); }).join();
    spawn_thread("fenwa-odd", [] { throw 42; }).join();

    int before = beats.load();
    // At least one more beat after both throwing threads were joined proves the process and this
    // thread carried on.
    while (beats.load() == before)
        std::this_thread::yield();
    stop = true;
    survivor.join();

    auto got = reports();
    // One report per thrown exception, in join order; for the int, which is not a std::exception,
    // only the thread name is checked.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("fenwa-broken"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("disk on fire"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("fenwa-odd"), std::string::npos) << got[1];
}

TEST(PanicHook, TheDefaultLogsAnErrorAndWritesToStandardError) {
    set_panic_hook(nullptr);
    log::Capture capture;
    ::testing::internal::CaptureStderr();
    spawn_thread("fenwa-fails", [] { throw std::runtime_error("bad state"); }).join();
    std::string err = ::testing::internal::GetCapturedStderr();

    // rfind at position 0 tests that the notice starts the output.
    EXPECT_EQ(err.rfind("Fenwa Music ran into a problem and needs to close.\n", 0), 0u) << err;
    EXPECT_NE(err.find("bad state"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    // The default hook also logs exactly one ERROR line carrying the thread name and the exception
    // text.
    EXPECT_EQ(capture.count({" ERROR fenwa_music: panic: ", "fenwa-fails", "bad state"}), 1u);
}

} // namespace
} // namespace fenwa::util
