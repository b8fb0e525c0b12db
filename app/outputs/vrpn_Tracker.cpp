/*
 * Registers a tracker with its connection and encodes its report through two helpers that move a
 * shared write cursor, so the order of the calls is the layout.
 */
#include "app/outputs/vrpn_Tracker.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

void PutIntAt(char*& at, std::int32_t value) {
    const std::uint32_t big = htonl(static_cast<std::uint32_t>(value));
    std::memcpy(at, &big, 4);
    at += 4;
}

// Sends the top byte first by shifting, whatever the host's byte order: 1.0 becomes 3F F0 and six
// zero bytes.
void PutDouble(char*& at, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 7; i >= 0; --i) *at++ = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

vrpn_Tracker::vrpn_Tracker(const char* name, vrpn_Connection* connection)
    : d_connection(connection),
      d_connection_serial(connection != nullptr ? connection->Serial() : 0),
      d_sender_id(connection != nullptr ? connection->register_sender(name) : -1),
      position_m_id(connection != nullptr ? connection->register_message_type("vrpn_Tracker Pos_Quat")
                                          : -1) {}

int vrpn_Tracker::encode_to(char* buffer) const {
    char* at = buffer;
    PutIntAt(at, d_sensor);
    PutIntAt(at, d_sensor);  // filler: the sensor again
    for (double value : pos) PutDouble(at, value);
    for (double value : d_quat) PutDouble(at, value);
    // 4 + 4 + 3 * 8 + 4 * 8 = 64, which is kPosQuatSize.
    return static_cast<int>(at - buffer);
}
