#pragma once

// Loopback addresses and host ports of one test program, so that test
// programs running side by side (and on a shared machine) do not meet: each
// process takes a /24 of 127.0.0.0/8 and a host-port range from its process id.

#include "camera/transport/cPortAuthority.h"
#include "camera/transport/cSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarvexTest {

// "127.a.b" for this process; salt gives further subnets.
inline std::string TestSubnet(int salt = 0) {
    const int pid = static_cast<int>(::getpid());
    const int a = 20 + pid % 200;
    const int b = 1 + (pid / 200 + salt * 7) % 250;
    return "127." + std::to_string(a) + "." + std::to_string(b);
}

// Moves the port authority to a range of this process's own.
inline void UseTestPorts() {
    const int pid = static_cast<int>(::getpid());
    CameraLibrary::cPortAuthority::Instance()->SetNextPort(20000 + (pid * 97) % 30000);
}

// A UDP socket bound to address:port on loopback, playing a device.
class UdpPeer {
public:
    UdpPeer(const std::string& address, int port) {
        mSocket.Create(SOCK_DGRAM, IPPROTO_UDP);
        mSocket.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
        ok = mSocket.Bind(CameraLibrary::MakeSocketAddress(address.c_str(), port)) == 0;
    }
    int SendTo(const std::vector<uint8_t>& bytes, const std::string& address, int port) {
        return mSocket.SendTo(bytes.data(), static_cast<int>(bytes.size()),
                              CameraLibrary::MakeSocketAddress(address.c_str(), port));
    }
    // One datagram within timeoutMs; empty on a time-out.
    std::vector<uint8_t> Receive(int timeoutMs, sockaddr_in* sender = nullptr) {
        std::vector<uint8_t> buffer(4096);
        const int n = mSocket.ReceiveFromMs(buffer.data(), 4096, sender, timeoutMs);
        buffer.resize(n > 0 ? n : 0);
        return buffer;
    }
    bool ok = false;

private:
    CameraLibrary::cSocket mSocket;
};

// Waits until predicate holds, polling every 5 ms; false after timeout.
inline bool Eventually(const std::function<bool()>& predicate,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

}  // namespace TarvexTest
