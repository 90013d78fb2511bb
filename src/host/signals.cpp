#include "host/signals.hpp"

#include "util/log.hpp"
#include "util/thread.hpp"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace fenwa::host {

namespace {

int g_signal_pipe[2] = {-1, -1};

// Only what is safe inside a handler: one write to the pipe.
void on_signal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Turns each signal into a quit event on a thread of its own, where SDL may be called.
void forward_signals() {
    for (;;) {
        unsigned char byte = 0;
        const auto got = ::read(g_signal_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        FENWA_INFO("fenwa_music::host", "ending on a signal", log::num("signal", byte));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

} // namespace

void quit_on_termination_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0)
            return;
        try {
            util::spawn_thread("fenwa-signals", forward_signals).detach();
        } catch (const std::system_error&) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(signal, &action, nullptr);
    });
}

} // namespace fenwa::host
