#pragma once

// Small helpers that the camera library's own device code shares (the base
// camera's command thread, the revisions, the debug console). Not for use
// outside the library.

#include <chrono>
#include <thread>

namespace CameraLibrary {

// Byte i of a reply, or 0 when the reply is shorter: a short reply must not
// make the parser read past what was received.
inline int ReplyByte(const unsigned char* reply, int length, int i) {
    return (reply && i >= 0 && i < length) ? reply[i] : 0;
}

// Bit k (0: the lowest) of a device byte, as 0 or 1.
inline int Bit(int byte, int k) {
    return (byte >> k) & 1;
}

// Pauses the calling thread (between device commands, or a polling loop's
// turns) for ms milliseconds.
inline void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace CameraLibrary
