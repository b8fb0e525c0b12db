/*
 * Turns the program's arguments into one EmulatorCommandLine and builds the usage text. Parsing
 * goes left to right in key and value pairs and stops at the first refusal, which is left in the
 * error field, so a caller has to look at error and help before using the other fields. Scene
 * names and the default camera count come from the demo scene code, which keeps the parser's
 * defaults and the usage text in step.
 */
#include "tools/device_emulator/CommandLine.h"

#include "tools/device_emulator/DemoScene.h"

#include <cerrno>
#include <cstdlib>

namespace TarvexEmulator {

namespace {

// A whole decimal number from low to high, or false.
bool ReadNumber(const std::string& text, int low, int high, int* value) {
    // strtol alone would accept leading blanks, a sign or trailing text; with digits only, "-5",
    // "+5" and "1.5" are refused here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    const long number = std::strtol(text.c_str(), nullptr, 10);
    // The range is checked while the number is still a long, before the narrowing to int; on
    // refusal *value keeps what it held.
    if (errno != 0 || number < low || number > high) return false;
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

EmulatorCommandLine ParseEmulatorCommandLine(int argc, const char* const* argv) {
    EmulatorCommandLine line;
    line.sceneName = EmulatorSceneNames().front();
    line.cameras = kDemoSceneCameras;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h") {
            line.help = true;
            return line;
        }
        // A new option must be added here and given its own branch below, because the last branch
        // takes whatever is left as the project path.
        const bool known = key == "--boot" || key == "--broadcast" || key == "--serial" || key == "--rate" ||
                           key == "--scene" || key == "--scene-name" || key == "--cameras" || key == "--project";
        if (!known) {
            line.error = "unknown option " + key;
            return line;
        }
        if (i + 1 >= argc) {
            line.error = key + " needs a value";
            return line;
        }
        // The next argument is taken whatever it looks like: "--scene --rate" makes "--rate" the
        // subnet. A repeated option overwrites its earlier value.
        const std::string value = argv[++i];
        if (key == "--boot") {
            line.camera.bootAddress = value;
        } else if (key == "--broadcast") {
            line.camera.broadcastAddress = value;
        } else if (key == "--serial") {
            line.camera.serial = value;
        } else if (key == "--rate") {
            // Refusing 0 keeps it free to mean that no rate was given.
            if (!ReadNumber(value, 1, 100000, &line.rate)) {
                line.error = "--rate takes frames a second above 0, not '" + value + "'";
                return line;
            }
        } else if (key == "--scene") {
            line.sceneSubnet = value;
        } else if (key == "--scene-name") {
            line.sceneName = value;
        } else if (key == "--cameras") {
            if (!ReadNumber(value, 1, kMaxSceneCameras, &line.cameras)) {
                line.error = "--cameras takes 1 to " + std::to_string(kMaxSceneCameras) + ", not '" + value + "'";
                return line;
            }
        } else {
            line.projectPath = value;
        }
    }
    return line;
}

std::string EmulatorUsage(const char* program) {
    std::string names;
    for (const std::string& name : EmulatorSceneNames()) names += (names.empty() ? "" : ", ") + name;
    const std::string p = program ? program : "tarvex-device-emulator";
    return "Usage:\n"
           "  " + p + " --scene SUBNET [--scene-name NAME] [--cameras N] [--rate HZ] [--project FILE.qpj]\n"
           "  " + p + " [--scene-name NAME] --project FILE.qpj\n"
           "  " + p + " [--boot ADDRESS] [--broadcast ADDRESS] [--serial SERIAL] [--rate HZ]\n"
           "\n"
           "Emulated Ethernet tracking cameras on the loopback network, until stopped.\n"
           "  --scene SUBNET     a scene's cameras (e.g. 127.0.77) announcing from SUBNET.200 up;\n"
           "                     the program's adapter is SUBNET.10/255.255.255.0\n"
           "  --scene-name NAME  the scene filmed: " + names + " (default " + EmulatorSceneNames().front() + ")\n"
           "  --cameras N        the scene's cameras, 1 to " + std::to_string(kMaxSceneCameras) + " (default " +
           std::to_string(kDemoSceneCameras) + ")\n"
           "  --rate HZ          frames a second (default 100 for a scene, 30 for one camera)\n"
           "  --project FILE     write the scene's project (cameras calibrated, its assets) first;\n"
           "                     without --scene, end after writing it\n"
           "  --boot, --broadcast, --serial  the single camera's addresses and serial number\n"
           "\"ready\" is printed once every camera runs.\n";
}

}  // namespace TarvexEmulator
