/*
 * Carries a signal from its handler into the event loop through a socket pair: the handler writes
 * to one end, a notifier watches the other, and drain() empties it and emits quitRequested().
 */
#include "window/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillstone {

namespace {

int signalSockets[2] = {-1, -1};

void onQuitSignal(int)
{
    // write() may change errno, which the interrupted code might be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    // The sockets are shared by the whole process, so a second instance alive at the same time
    // installs nothing and isInstalled() returns false.
    if (signalSockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        return;
    }
    ::fcntl(signalSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signalSockets[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (notifier_ == nullptr) {
        return;
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The default handlers are back by now, and the notifier must go before the socket it watches
    // is closed.
    delete notifier_;
    notifier_ = nullptr;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void QuitSignals::drain()
{
    char buffer[32];
    // Reads until nothing is left, so several signals waiting together give one quitRequested().
    while (::read(signalSockets[1], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT quitRequested();
}

} // namespace quillstone
