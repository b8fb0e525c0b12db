#pragma once

// Ports for servers that tests start: a run of TCP ports that nothing on this
// machine holds at the moment of asking (a port picked from the process id
// can be any other program's, an outgoing connection's included).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace TarvexTest {

// The first of count consecutive TCP ports that could each be bound on every
// address just now (bound and released at once); 0 when none was found. The
// run lies below the kernel's range of ephemeral ports: a port from that range
// (what binding port 0 hands out) may be taken a moment later as the local
// port of any outgoing connection on the machine, and a listener that then
// binds it fails.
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
    int ephemeralLow = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int low = 0, high = 0;
        if (std::fscanf(range, "%d %d", &low, &high) == 2 && low > 0) ephemeralLow = low;
        std::fclose(range);
    }
    constexpr int kLowest = 10000;
    const int span = ephemeralLow - kLowest - count;
    if (span <= 0) return 0;
    // Programs side by side start at different places.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int base = kLowest + static_cast<int>(random() % static_cast<unsigned>(span));
        std::vector<int> held;
        bool all = true;
        for (int k = 0; all && k < count; ++k) {
            int fd = -1;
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
