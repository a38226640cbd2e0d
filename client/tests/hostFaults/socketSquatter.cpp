// Listens on a local socket path as whoever runs it (a test runs it as another user) and reports
// on stdout what it gets: "listening" once bound, "accepted" per connection, "received N" per read
// of N bytes and "closed" at a connection's end. It never answers. Stopped by a signal.
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[]) {
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: socket-squatter PATH\n");
        return 2;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 8) != 0) {
        std::perror("socket-squatter");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0)
            return 1;
        for (size_t i = watched.size(); i-- > 0;) {
            if (watched[i].revents == 0)
                continue;
            if (watched[i].fd == listener) {
                const int connection = ::accept(listener, nullptr, nullptr);
                if (connection >= 0) {
                    watched.push_back({connection, POLLIN, 0});
                    std::printf("accepted\n");
                }
            } else {
                char buffer[4096];
                const ssize_t got = ::read(watched[i].fd, buffer, sizeof(buffer));
                if (got > 0) {
                    std::printf("received %zd\n", got);
                } else {
                    std::printf("closed\n");
                    ::close(watched[i].fd);
                    watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            std::fflush(stdout);
        }
    }
}
