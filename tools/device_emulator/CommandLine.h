#pragma once

// The emulator's command line, read into its options before anything starts:
// every option takes a value; an option without one, an unknown option and a
// number out of its range are refused with a message (exit status 2), and
// --help asks for the usage text (exit status 0).

#include "tools/device_emulator/DeviceEmulator.h"

#include <string>

namespace TarvexEmulator {

// The cameras a scene's ring may hold: one subnet's boot addresses from
// .200 up leave room for 55, and the program's largest systems have 24.
inline constexpr int kMaxSceneCameras = 24;

struct EmulatorCommandLine {
    EmulatorOptions camera;  // one camera (no --scene)
    std::string sceneSubnet;
    std::string sceneName;
    std::string projectPath;
    int rate = 0;  // 0: the scene's or the camera's own rate
    int cameras = 0;
    bool help = false;
    std::string error;  // not empty: refused, with this message
};

EmulatorCommandLine ParseEmulatorCommandLine(int argc, const char* const* argv);

// The usage text of --help (and after a refusal).
std::string EmulatorUsage(const char* program);

}  // namespace TarvexEmulator
