#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quillstone::test {

// Connections from a child process (its own descriptors, not the portal's)
// that each send a request head announcing a body, then one body byte every
// `period`, and are opened again soon after the portal closes them:
// `addresses` loopback addresses with `perAddress` connections each. The
// child is made before the portal starts (no threads to fork) and is told
// the port later; it runs until the pipe closes.
class SlowBodyCrowd {
public:
    static constexpr int maxConnections = 1024;

    SlowBodyCrowd(int addresses, int perAddress, std::chrono::milliseconds period)
    {
        int toChild[2];
        if (::pipe(toChild) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(toChild[1]);
            std::uint16_t port = 0;
            if (::read(toChild[0], &port, sizeof port) != sizeof port) ::_exit(0);
            run(toChild[0], port, std::min(addresses * perAddress, maxConnections), perAddress, period);
            ::_exit(0);
        }
        ::close(toChild[0]);
        control_ = toChild[1];
    }
    ~SlowBodyCrowd()
    {
        if (control_ >= 0) ::close(control_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    void attack(std::uint16_t port) { (void)!::write(control_, &port, sizeof port); }

private:
    // Allocates nothing: the child of a test process.
    static void run(int control, std::uint16_t port, int count, int perAddress, std::chrono::milliseconds period)
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        static const char head[] = "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000\r\n\r\n{";
        static int fds[maxConnections];
        static pollfd polled[maxConnections + 1];
        const auto open = [&](int i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fds[i] < 0) return;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(0x7F000000u + 0x20000u + static_cast<unsigned>(2 + i / perAddress));
            sockaddr_in remote{};
            remote.sin_family = AF_INET;
            remote.sin_port = htons(port);
            remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fds[i], reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                ::connect(fds[i], reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
                ::send(fds[i], head, sizeof head - 1, MSG_NOSIGNAL) < 0) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        };
        for (int i = 0; i < count; ++i) open(i);
        auto nextByte = std::chrono::steady_clock::now() + period;
        for (;;) {
            polled[0] = {control, POLLIN, 0};
            for (int i = 0; i < count; ++i) polled[i + 1] = {fds[i], POLLIN, 0};
            ::poll(polled, static_cast<nfds_t>(count + 1), 100);
            if (polled[0].revents != 0) return;
            // Closed by the portal (or never opened): again, at a modest pace.
            for (int i = 0; i < count; ++i) {
                if (fds[i] >= 0 && polled[i + 1].revents == 0) continue;
                if (fds[i] >= 0) ::close(fds[i]);
                fds[i] = -1;
            }
            if (std::chrono::steady_clock::now() < nextByte) continue;
            nextByte += period;
            for (int i = 0; i < count; ++i) {
                if (fds[i] < 0) open(i);
                else if (::send(fds[i], " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                    ::close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
    }

    pid_t child_ = -1;
    int control_ = -1;
};

} // namespace quillstone::test
