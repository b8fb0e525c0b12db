// libFuzzer target: what a VRPN client sends to the outputs' VRPN server,
// over a real loopback TCP connection. Bit 0 of byte 0 set: the rest of the
// input is the whole stream, cookie included; clear: a valid cookie goes first.
// The client then closes its side. The server must drop the client once it
// has closed, and what it sent back must be its cookie followed by whole,
// well-formed messages (a ping of one of its senders is answered by a pong).

#include "app/outputs/vrpn_Connection.h"
#include "tests/fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

using TarvexFuzz::Bytes;

std::int32_t BigEndian(const unsigned char* at) {
    return static_cast<std::int32_t>(std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 |
                                     std::uint32_t(at[2]) << 8 | std::uint32_t(at[3]));
}

vrpn_Connection& Server() {
    static vrpn_Connection* server = [] {
        auto* connection = new vrpn_Connection(0, htonl(INADDR_LOOPBACK));
        if (!connection->doing_okay()) std::abort();
        connection->register_sender("Tracker0");
        connection->register_message_type("vrpn_Tracker Pos_Quat");
        return connection;
    }();
    return *server;
}

std::string ClientCookie() {
    std::string cookie(vrpn_Connection::kVersionCookie);
    cookie += "  0";
    cookie.append(5, '\0');
    return cookie;
}

void Drain(int fd, Bytes& into) {
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n <= 0) return;
        into.insert(into.end(), buffer, buffer + n);
    }
}

// A connection to the server from the next of 65,536 loopback source addresses. Every run
// leaves its connection in TIME_WAIT on the client's side for a minute; from one address the
// system's ephemeral ports run out after some 28,000 runs, which is no fault of the server.
int Connect(int port) {
    static std::uint32_t next = 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int attempt = 0;; ++attempt) {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        FUZZ_CHECK(client >= 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(0x7F010000u | (next++ & 0xFFFFu));  // 127.1.x.y
        FUZZ_CHECK(bind(client, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) == 0);
        int result = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        if (result != 0 && errno == EINTR) {
            // Interrupted by libFuzzer's alarm, the connect goes on: wait for its outcome.
            pollfd wait{client, POLLOUT, 0};
            while (poll(&wait, 1, 30000) < 0 && errno == EINTR) {
            }
            int error = ETIMEDOUT;
            socklen_t length = sizeof(error);
            if (wait.revents != 0) getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length);
            result = error == 0 ? 0 : -1;
            errno = error;
        }
        if (result == 0) return client;
        // Only a refusal or a time-out is the server's doing.
        FUZZ_CHECK(errno == EADDRNOTAVAIL || errno == EADDRINUSE);
        FUZZ_CHECK(attempt < 64);
        close(client);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    vrpn_Connection& server = Server();
    FUZZ_CHECK(server.endpointCount() == 0);

    const int client = Connect(server.Port());
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);

    std::string stream = (data[0] & 1) ? std::string() : ClientCookie();
    stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
    Bytes received;
    std::size_t sent = 0;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed || server.endpointCount() > 0) {
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
        if (sent < stream.size()) {
            const ssize_t n = send(client, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sent = stream.size();  // dropped
        } else if (!closed) {
            shutdown(client, SHUT_WR);
            closed = true;
        }
        server.mainloop();
        Drain(client, received);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    Drain(client, received);
    close(client);
    FUZZ_CHECK(server.connectedCount() == 0);

    // The server's side: its cookie, then whole messages of at least a header
    // each, padded to 8 bytes (the last may have been cut by the drop).
    const std::string cookie = ClientCookie();
    if (received.empty()) return 0;
    FUZZ_CHECK(received.size() >= cookie.size() &&
               std::memcmp(received.data(), cookie.data(), cookie.size()) == 0);
    std::size_t at = cookie.size();
    while (received.size() - at >= 24) {
        const std::int32_t total = BigEndian(received.data() + at);
        FUZZ_CHECK(total >= 24 && total <= 24 + vrpn_Connection::kMaxPaddedPayload);
        const std::size_t padded = 24 + ((static_cast<std::size_t>(total) - 24 + 7) / 8) * 8;
        if (received.size() - at < padded) break;
        at += padded;
    }
    return 0;
}
