#pragma once

#include <cstdint>

// Small free functions of the camera library: state names, version texts and
// the CRC-8 the debug console shows for loaded files.

namespace CameraLibrary {

// Camera states (Camera::State).
enum CameraState {
    kStateUninitialized = 0,
    kStateInitializingFPGA = 2,
    kStateInitializingSettings = 3,
    kStateInitialized = 6,
    kStateDisconnected = 7,
    kStateShutdown = 8,
};

// "Uninitialized", "Initializing FPGA", "Initializing Settings", "Initialized",
// "Disconnected", "Shutdown"; "Unknown" for any other value.
const char* CameraStateName(int state);

float LibraryVersionNumber();
const char* LibraryVersionText();
const char* LibraryBuildDate();

// CRC-8, polynomial 0x85, register starting at 0, bits most significant first,
// augmented with eight zero bits. 0 for no bytes.
uint8_t ComputeCRC8(const unsigned char* bytes, int length);

}  // namespace CameraLibrary
