// tarvex-device-emulator: one emulated Ethernet camera on a loopback address
// (or inside a network namespace), until killed.
//   tarvex-device-emulator [--boot 127.0.0.200] [--broadcast 127.0.0.255]
//                          [--serial M012345] [--rate 30]

#include "tools/device_emulator/DeviceEmulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    TarvexEmulator::EmulatorOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--boot") {
            options.bootAddress = argv[i + 1];
        } else if (key == "--broadcast") {
            options.broadcastAddress = argv[i + 1];
        } else if (key == "--serial") {
            options.serial = argv[i + 1];
        } else if (key == "--rate") {
            options.maxStreamRate = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    TarvexEmulator::DeviceEmulator emulator(options);
    if (!emulator.Start()) {
        std::fprintf(stderr, "cannot bind %s or %s, port 13013\n", options.bootAddress.c_str(),
                     options.broadcastAddress.c_str());
        return 1;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    emulator.Kill();
    return 0;
}
