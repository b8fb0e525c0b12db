#pragma once

// Fixtures shared by the tests of the Ethernet device revisions: a device
// input with what the Ethernet input adds, and readers of the little-endian
// command packets.

#include "tests/support/FakeCameraInput.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace CameraLibrary {

using TarvexTest::Bytes;

inline uint16_t Code(const Bytes& p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Value(const Bytes& p, int at = 4) {
    return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
           static_cast<uint32_t>(p[at + 3]) << 24;
}

// An Ethernet device input: the fake input plus what the Ethernet input adds
// (identity from the announce, direct sends).
class FakeEthernetInput : public TarvexTest::FakeCameraInput {
public:
    explicit FakeEthernetInput(int revision = 11) : FakeCameraInput(4), mRevision(revision) {}
    int SendDirect(const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> guard(mMutex);
        direct.emplace_back(bytes, bytes + length);
        return length;
    }
    const char* SerialText() override { return serial.c_str(); }
    int HardwareRevision() override { return mRevision; }
    bool IsNarrelVariant() override { return narrel; }
    std::vector<Bytes> Direct() {
        std::lock_guard<std::mutex> guard(mMutex);
        return direct;
    }
    // The packets sent with this code, in order.
    std::vector<Bytes> SentWith(uint16_t code) {
        std::vector<Bytes> out;
        for (const Bytes& p : Sent())
            if (p.size() >= 4 && Code(p) == code) out.push_back(p);
        return out;
    }
    std::string serial = "M000042";
    bool narrel = false;

private:
    int mRevision;
    std::mutex mMutex;
    std::vector<Bytes> direct;
};

}  // namespace CameraLibrary
