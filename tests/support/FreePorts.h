#pragma once

// Ports for servers that tests start: a run of TCP ports that nothing on this
// machine holds at the moment of asking (a port picked from the process id
// can be any other program's, an outgoing connection's included).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace TarvexTest {

// The first of count consecutive TCP ports that could each be bound on every
// address just now (bound and released at once); 0 when none was found.
inline int FreeTcpPorts(int count = 1) {
    const auto bindable = [](int port, int& fd) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<unsigned short>(port));
        return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::vector<int> held;
        int fd = -1;
        // The kernel's choice of a free port starts the run.
        const bool first = bindable(0, fd);
        held.push_back(fd);
        int base = 0;
        if (first) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                base = ntohs(address.sin_port);
        }
        bool all = base > 0 && base + count - 1 <= 65535;
        for (int k = 1; all && k < count; ++k) {
            all = bindable(base + k, fd);
            held.push_back(fd);
        }
        for (int open : held)
            if (open >= 0) ::close(open);
        if (all) return base;
    }
    return 0;
}

}  // namespace TarvexTest
