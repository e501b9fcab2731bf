/*
 * Creates a nonblocking self-pipe, points a socket notifier at its read end, and installs a
 * handler for SIGTERM and SIGINT that writes one byte. The notifier drains every pending byte and
 * then calls stop once, so several signals arriving before it runs give a single call. If the pipe
 * cannot be made, nothing is installed and the destructor does nothing.
 */
#include "server/stopsignals.h"

#include "server/serverlog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

int wakeFds[2] = {-1, -1};

extern "C" void wake(int) {
    // errno is saved and restored because the handler can interrupt code that is about to read
    // errno.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

void setAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void()> stopping)
    : stop(std::move(stopping)) {
    if (::pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        qCWarning(lcServer) << "Cannot catch stop signals:" << std::strerror(errno);
        return;
    }
    notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof(bytes)) > 0) {
        }
        qCInfo(lcServer) << "Stop signal received";
        stop();
    });
    setAction(wake);
}

StopSignals::~StopSignals() {
    if (!notifier)
        return;
    // Default actions come back before the pipe closes, so no handler writes to a closed
    // descriptor.
    setAction(SIG_DFL);
    delete notifier;
    for (int &fd : wakeFds)
        ::close(std::exchange(fd, -1));
}
