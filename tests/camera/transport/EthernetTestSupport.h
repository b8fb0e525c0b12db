#pragma once

// Loopback addresses and host ports of one test program, so that test
// programs running side by side (and on a shared machine) do not meet: each
// process takes a /24 of 127.0.0.0/8 and a host-port range from its process id.

#include "camera/transport/cPortAuthority.h"
#include "camera/transport/cSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarvexTest {

// "127.a.b" for this process; salt gives further subnets. The subnet is
// claimed by binding a socket to its address .254 for the rest of the
// process, so no two processes (or salts) ever get the same one: the
// process-id formula only picks where the search starts.
inline std::string TestSubnet(int salt = 0) {
    static std::mutex mutex;
    static std::map<int, std::string> claimed;
    std::lock_guard<std::mutex> guard(mutex);
    if (auto found = claimed.find(salt); found != claimed.end()) return found->second;

    constexpr int kSubnets = 200 * 250;
    const int pid = static_cast<int>(::getpid());
    const int first = (pid % 200) * 250 + (pid / 200 + salt * 7) % 250;
    for (int step = 0; step < kSubnets; ++step) {
        const int index = (first + step) % kSubnets;
        const std::string subnet =
            "127." + std::to_string(20 + index / 250) + "." + std::to_string(1 + index % 250);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        sockaddr_in claim{};
        claim.sin_family = AF_INET;
        claim.sin_port = htons(65533);
        ::inet_pton(AF_INET, (subnet + ".254").c_str(), &claim.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&claim), sizeof(claim)) == 0) {
            claimed.emplace(salt, subnet);  // the socket stays open: the claim lasts
            return subnet;
        }
        ::close(fd);
    }
    ADD_FAILURE() << "no free loopback subnet for salt " << salt;
    return "127.250.250";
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

// Waits until predicate holds, polling every 5 ms; false after timeout (long
// by default: tests run side by side on loaded machines, and a passing wait
// ends as soon as its predicate holds).
inline bool Eventually(const std::function<bool()>& predicate,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

}  // namespace TarvexTest
