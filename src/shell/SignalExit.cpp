/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal `requested`. The handler writes the signal's
 * number as one byte into a socket pair, and a QSocketNotifier on the other end wakes the event
 * loop, which emits there. The socket pair and saved handlers are process-wide, so only a
 * SignalExit made while none is active installs anything.
 */
#include "SignalExit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace cofferlane {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};  // [0] read by the event loop, [1] written by the handler
std::array<struct sigaction, kSignals.size()> g_before{};

void OnSignal(int signal) {
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalExit::SignalExit(QObject* parent) : QObject(parent) {
    if (g_pipe[0] >= 0) return;  // one window holds them at a time
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        int last = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) last = byte;
        if (last != 0) emit requested(last);
    });
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls restart instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_before[i]);
    }
}

SignalExit::~SignalExit() {
    if (m_notifier == nullptr) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace cofferlane
