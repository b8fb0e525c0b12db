// libFuzzer target: the command lines of a camera's debug console. Byte 0
// picks a USB or an Ethernet camera; the rest is what a terminal types, cut
// into lines at carriage returns as the console cuts them (at most 255
// printable characters a line). A line that names no console command sends
// nothing to a USB camera, and goes to an Ethernet camera's own console as
// one 264-byte packet that carries the line whole.

#include "camera/Camera.h"
#include "camera/cCameraCommand.h"
#include "camera/modules/cModuleConsole.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/FakeCameraManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace {

using TarvexFuzz::Bytes;

// Records everything it is asked to send or queue, on the calling thread.
class ConsoleCamera : public CameraLibrary::Camera {
public:
    ConsoleCamera() {
        std::snprintf(mName, sizeof(mName), "Fuzz Camera");
        mSerial = 4711;
        mImageWidth = 640;
        mImageHeight = 480;
    }
    ~ConsoleCamera() override { StopCommandThread(); }
    bool IsEthernet() override { return ethernet; }
    void SendRawPacket(const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        raw.emplace_back(bytes, bytes + length);
    }
    void SendCommandBytes(const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++other;
    }
    void QueueCommand(CameraLibrary::cCameraCommand* command) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++other;
        }
        command->Release();
    }
    std::size_t Sent() {
        std::lock_guard<std::mutex> lock(mutex);
        return raw.size() + other;
    }
    Bytes LastRaw() {
        std::lock_guard<std::mutex> lock(mutex);
        return raw.empty() ? Bytes() : raw.back();
    }

    bool ethernet = false;
    std::mutex mutex;
    std::vector<Bytes> raw;
    std::size_t other = 0;
};

struct Fixture {
    Fixture() {
        CameraLibrary::cModuleConsole::SetNextPort(30000 + (::getpid() * 17) % 20000);
        console.OnAttach(&camera);
    }
    ~Fixture() { console.OnDetach(&camera); }
    TarvexTest::FakeCameraManager manager;
    ConsoleCamera camera;
    CameraLibrary::cModuleConsole console;
};

// The commands the console knows (its help lists them).
constexpr const char* kCommands[] = {
    "info",     "showdata",     "showcomm", "send",      "spiwr",    "regwr",     "regre",
    "fpgainit", "i2cinit",      "abortdatapipe", "resetdatapipe", "ddr", "edr", "savefile",
    "loadfile", "option",       "maskburst", "regmap",   "hammercpu"};

// The tokens as the console's argument list reads them: runs of spaces
// separate, only the characters 33 to 126 count.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    bool inToken = false;
    for (unsigned char c : line) {
        if (c == ' ') {
            inToken = false;
        } else if (c >= 33 && c <= 126) {
            if (!inToken) tokens.emplace_back();
            inToken = true;
            tokens.back().push_back(static_cast<char>(c));
        }
    }
    return tokens;
}

bool IsCommand(const std::string& token) {
    for (const char* name : kCommands)
        if (strcasecmp(token.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    static Fixture* fixture = new Fixture();
    ConsoleCamera& camera = fixture->camera;
    camera.ethernet = data[0] & 1;

    std::vector<std::string> lines(1);
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char c = data[i];
        if (c == '\r') {
            lines.emplace_back();
        } else if (c >= 32 && lines.back().size() < 255) {
            lines.back().push_back(static_cast<char>(c));
        }
    }
    for (const std::string& line : lines) {
        const std::vector<std::string> tokens = Tokens(line);
        const std::string token = tokens.empty() ? std::string() : tokens[0];
        // Deliberate tests of the machine, not a reader's work: a load of every
        // core for seconds, and reads of the storage that go on until the
        // console stops.
        if (strcasecmp(token.c_str(), "hammercpu") == 0) continue;
        if (strcasecmp(token.c_str(), "loadfile") == 0 && tokens.size() == 1) continue;
        const std::size_t before = camera.Sent();
        fixture->console.ExecuteLine(line.c_str());
        if (line == "help" || line == "?" || IsCommand(token)) continue;
        if (token.empty() || !camera.ethernet) {
            FUZZ_CHECK(camera.Sent() == before);
            continue;
        }
        FUZZ_CHECK(camera.Sent() == before + 1);
        Bytes expected(264, 0);
        expected[0] = 30;
        std::memcpy(expected.data() + 8, line.data(), line.size());
        FUZZ_CHECK(camera.LastRaw() == expected);
    }
    return 0;
}
