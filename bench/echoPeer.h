#pragma once

#include <QByteArray>

#include <sys/types.h>

// The floor's other end: a forked process that answers every request of a known size with the
// same reply, over a Unix socket pair. Make it before the process starts threads.
class EchoPeer {
public:
    EchoPeer(const QByteArray &request, const QByteArray &reply);
    ~EchoPeer();
    EchoPeer(const EchoPeer &) = delete;
    EchoPeer &operator=(const EchoPeer &) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Sends the request and reads the whole reply; false when the peer is gone.
    bool roundTrip();

private:
    QByteArray m_request;
    QByteArray m_answer;
    int m_fd = -1;
    pid_t m_pid = -1;
};
