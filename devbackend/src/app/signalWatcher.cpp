/*
 * Carries a signal out of its handler through a socket pair: onSignal() writes the number as one
 * byte to end 0, and a notifier on end 1 reads it in the event loop and emits stopRequested(). The
 * pair belongs to the whole process, so there can be only one watcher at a time.
 */
#include "signalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qFatal("cannot create the signal socket pair");
    }
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(signalPipe[1], &number, 1) == 1) {
            emit stopRequested(number);
        }
    });
    // Installed last, so that a handler never runs before the pair exists.
    struct sigaction action {};
    action.sa_handler = &SignalWatcher::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    // The default handling returns before the ends are closed, so that a late signal does not
    // write to a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
}

void SignalWatcher::onSignal(int signalNumber) {
    // A signal handler may use only async-signal-safe calls; write() is one, emitting a Qt signal
    // is not.
    const auto number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &number, 1);
}
