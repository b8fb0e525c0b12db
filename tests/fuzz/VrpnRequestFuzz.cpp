// libFuzzer target: the text of a VRPN connection request, the datagram a
// client sends to the server's UDP port to be called back ("<host> <port>").
// What the parser accepts names the dotted IPv4 address its text starts with
// and a port the server may connect to (1024 to 65535), and its reading stays
// inside the datagram (AddressSanitizer).

#include "app/outputs/vrpn_Connection.h"
#include "tests/fuzz/FuzzSupport.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The datagram in a buffer of its own size, so that a read past it is seen.
    std::unique_ptr<char[]> datagram(new char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(datagram.get(), data, size);
    in_addr host{};
    int port = 0;
    if (!vrpn_Connection::ParseConnectionRequest(datagram.get(), size, host, port)) return 0;
    FUZZ_CHECK(size <= static_cast<std::size_t>(vrpn_Connection::kMaxRequestBytes));
    FUZZ_CHECK(port >= 1024 && port <= 65535);
    const std::string text(datagram.get(), strnlen(datagram.get(), size));
    std::istringstream words(text);
    std::string first;
    words >> first;
    in_addr named{};
    FUZZ_CHECK(inet_pton(AF_INET, first.c_str(), &named) == 1 && named.s_addr == host.s_addr);
    return 0;
}
