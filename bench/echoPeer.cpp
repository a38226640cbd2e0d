/*
 * Forks a child that answers fixed-size requests over one end of a socket pair, while the parent
 * sends and times nothing itself, only exchanging bytes through roundTrip(). Both ends know the
 * sizes beforehand, so the stream carries no framing.
 */
#include "echoPeer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stream may deliver a message in pieces, so reading repeats until size bytes are in; end of
// stream or an error gives false.
bool readExactly(int fd, char *buffer, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes) {
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

} // namespace

EchoPeer::EchoPeer(const QByteArray &request, const QByteArray &reply)
    : m_request(request), m_answer(reply.size(), '\0') {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    QByteArray echoBuffer(request.size(), '\0'); // allocated before the fork: the child does not allocate
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls from here on.
        ::close(fds[0]);
        while (readExactly(fds[1], echoBuffer.data(), size_t(echoBuffer.size())) && writeAll(fds[1], reply)) {
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    m_fd = fds[0];
    if (m_pid < 0) {
        ::close(m_fd);
        // With -1, roundTrip() returns false and the destructor skips the socket.
        m_fd = -1;
    }
}

EchoPeer::~EchoPeer() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR); // the peer reads the end of the stream and exits
        ::close(m_fd);
    }
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
}

bool EchoPeer::roundTrip() {
    return m_fd >= 0 && writeAll(m_fd, m_request) &&
           readExactly(m_fd, m_answer.data(), size_t(m_answer.size()));
}
