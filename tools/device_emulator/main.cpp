// tarvex-device-emulator: one emulated Ethernet camera on a loopback address
// (or inside a network namespace), until killed; or, with --scene, a whole
// camera system: the cameras of a scene (DemoScene.h; the demo scene unless
// --scene-name names another; eight unless --cameras says how many, up to
// 24) filming what moves in it, on the loopback subnet given.
//   tarvex-device-emulator [--boot 127.0.0.200] [--broadcast 127.0.0.255]
//                          [--serial M012345] [--rate 30]
//   tarvex-device-emulator --scene 127.0.77 [--scene-name demo] [--rate 100]
//                          [--cameras 8] [--project path.qpj]
//   tarvex-device-emulator [--scene-name demo] --project path.qpj
//   tarvex-device-emulator --help
// Every option takes a value (CommandLine.h): a missing value, an unknown
// option or a number out of range ends it with a message and status 2.
// With --scene the cameras announce themselves from <subnet>.200 and up and
// hear the host's discovery at <subnet>.255: the host's adapter is
// <subnet>.10/255.255.255.0 (TARVEX_NETWORK_ADAPTERS="emulator=<subnet>.10/
// 255.255.255.0"). "ready" is printed once every camera runs. The scene's
// frames are taken at --rate (100 Hz unless given), the most frames a second
// its cameras send.
// --project writes the scene's project file first (DemoProject.h: the
// cameras calibrated, the scene's assets defined), for the program to open;
// without --scene the emulator ends after writing it. A project the user has
// saved over since the emulator wrote it is kept as it is.

#include "tools/device_emulator/CommandLine.h"
#include "tools/device_emulator/DemoProject.h"
#include "tools/device_emulator/DemoScene.h"
#include "tools/device_emulator/DeviceEmulator.h"
#include "tools/device_emulator/SceneCameras.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void WaitForTermination() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
}

}  // namespace

int main(int argc, char** argv) {
    const TarvexEmulator::EmulatorCommandLine line = TarvexEmulator::ParseEmulatorCommandLine(argc, argv);
    if (line.help) {
        std::fputs(TarvexEmulator::EmulatorUsage(argv[0]).c_str(), stdout);
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], line.error.c_str(), TarvexEmulator::EmulatorUsage(argv[0]).c_str());
        return 2;
    }
    TarvexEmulator::EmulatorOptions options = line.camera;
    const std::string& sceneSubnet = line.sceneSubnet;
    const std::string& sceneName = line.sceneName;
    const std::string& projectPath = line.projectPath;
    const int rate = line.rate;
    const int cameras = line.cameras;
    // The signals are blocked before any thread starts, so that every thread
    // inherits the mask and sigwait receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The emulator ends with the program or test that started it, however
    // that one ends (a test that dies leaves no cameras running).
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;

    if (!sceneSubnet.empty() || !projectPath.empty()) {
        TarvexEmulator::EmulatorSceneOptions sceneOptions;
        sceneOptions.cameras = cameras;
        if (rate > 0) sceneOptions.frameRate_hz = rate;
        std::optional<TarvexEmulator::EmulatorScene> scene = TarvexEmulator::MakeEmulatorScene(sceneName, sceneOptions);
        if (!scene) {
            std::string names;
            for (const std::string& name : TarvexEmulator::EmulatorSceneNames()) names += " " + name;
            std::fprintf(stderr, "unknown scene %s; the scenes are:%s\n", sceneName.c_str(), names.c_str());
            return 2;
        }
        std::string error;
        if (!projectPath.empty()) {
            switch (TarvexEmulator::RefreshEmulatorProject(*scene, projectPath, &error)) {
            case TarvexEmulator::ProjectRefresh::kWritten: break;
            case TarvexEmulator::ProjectRefresh::kKept:
                std::fprintf(stderr,
                             "keeping the project %s: it is not the one the emulator wrote last (saved over "
                             "since?); remove it to have the scene's written anew\n",
                             projectPath.c_str());
                break;
            case TarvexEmulator::ProjectRefresh::kFailed:
                std::fprintf(stderr, "cannot write the project %s: %s\n", projectPath.c_str(), error.c_str());
                return 1;
            }
        }
        if (sceneSubnet.empty()) return 0;
        TarvexEmulator::SceneCameraRigOptions rigOptions;
        rigOptions.subnet = sceneSubnet;
        if (rate > 0) rigOptions.maxStreamRate = rate;
        rigOptions.minimumBlobRadius_px = scene->minimumSpotRadius_px;
        TarvexEmulator::SceneCameraRig rig(scene->scene, rigOptions);
        if (!rig.Start()) {
            std::fprintf(stderr, "cannot start the scene's cameras on %s\n", sceneSubnet.c_str());
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        WaitForTermination();
        rig.Kill();
        return 0;
    }
    if (rate > 0) options.maxStreamRate = rate;
    TarvexEmulator::DeviceEmulator emulator(options);
    if (!emulator.Start()) {
        std::fprintf(stderr, "cannot bind %s or %s, port 13013\n", options.bootAddress.c_str(),
                     options.broadcastAddress.c_str());
        return 1;
    }
    WaitForTermination();
    emulator.Kill();
    return 0;
}
