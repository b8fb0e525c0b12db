/*
 * Turns camera states into display names, returns the library's version texts and computes a CRC-8
 * bit by bit.
 */
#include "camera/CameraLibraryInfo.h"

namespace CameraLibrary {

const char* CameraStateName(int state) {
    switch (state) {
        case kStateUninitialized:
            return "Uninitialized";
        case kStateInitializingFPGA:
            return "Initializing FPGA";
        case kStateInitializingSettings:
            return "Initializing Settings";
        case kStateInitialized:
            return "Initialized";
        case kStateDisconnected:
            return "Disconnected";
        case kStateShutdown:
            return "Shutdown";
        default:
            return "Unknown";
    }
}

float LibraryVersionNumber() {
    return 1.22f;
}
const char* LibraryVersionText() {
    return "1.2.2";
}
const char* LibraryBuildDate() {
    return "Wed Jun 26 10:02:46 2013";
}

uint8_t ComputeCRC8(const unsigned char* bytes, int length) {
    unsigned int reg = 0;
    // The bit leaving the register decides whether 0x85 is folded in. The single byte 0x01 gives
    // 0x85, folded in on the last zero bit.
    auto shiftIn = [&reg](unsigned int bit) {
        const bool top = (reg & 0x80) != 0;
        reg = ((reg << 1) | bit) & 0xFF;
        if (top) reg ^= 0x85;
    };
    for (int i = 0; i < length; ++i)
        for (int b = 7; b >= 0; --b) shiftIn((bytes[i] >> b) & 1);
    // Pushes the last data byte through the register; without this step it would not be divided.
    for (int b = 0; b < 8; ++b) shiftIn(0);
    return static_cast<uint8_t>(reg);
}

}  // namespace CameraLibrary
