/*
 * Runs a text console for one camera over a socket. Attaching starts a thread that opens the
 * socket, gathers received characters into lines and passes each line to ExecuteLine, which looks
 * it up in the command table filled by the constructor. Commands answer through Print and the
 * camera's traffic callbacks go through Dump; both end in Send, which treats the console thread
 * and other threads differently. A shared stop flag ends the thread's loop, and the thread then
 * removes the socket itself. CameraConsoleHandle ties the life of a console to a held camera
 * reference.
 */
#include "camera/modules/cModuleConsole.h"

#include "camera/Camera.h"
#include "camera/CameraLibraryInfo.h"
#include "camera/DeviceHelpers.h"
#include "camera/modules/cNetSocket.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

namespace CameraLibrary {

namespace {

// Shared by all consoles of the process and raised by each attach that starts a thread, so a
// console that is detached and attached again moves from, say, 12010 to 12011. It is atomic so
// that attaches on different threads get different ports.
std::atomic<int> gNextPort{cModuleConsole::kFirstPort};

// ---- the commands ----

#define TARVEX_CONSOLE_COMMAND(Class, name, help)                                                 \
    class Class : public cCommandLineCommand {                                                 \
    public:                                                                                    \
        Class() : cCommandLineCommand(name) {}                                                 \
        void PrintHelp(cModuleConsole* console, Camera*) override { console->Print("%s", help); } \
        void Execute(cModuleConsole* console, Camera* camera,                                  \
                     const Core::cArgumentList& args) override;                                \
    }

// Each use declares one command class, whose Execute must then be defined below. The help text is
// passed as an argument to "%s", so a percent sign in it would print as it stands.
TARVEX_CONSOLE_COMMAND(cInfoCommand, "info", "info           Show device info\r\n");
TARVEX_CONSOLE_COMMAND(cShowDataCommand, "showdata",
                       "showdata [n]   Show incoming [n] data packets.\r\n");
TARVEX_CONSOLE_COMMAND(cShowCommCommand, "showcomm",
                       "showcomm in/out [n] Show incoming/outgoing [n] comm packets.\r\n");
TARVEX_CONSOLE_COMMAND(cSendCommand, "send",
                       "send <values>  Send data to device. Example: send 1f 2b 1e\r\n");
TARVEX_CONSOLE_COMMAND(cSPIWriteCommand, "spiwr",
                       "spiwr          Write to SPI Register. Example: spiwr 1e aff\r\n");
TARVEX_CONSOLE_COMMAND(cRegWriteCommand, "regwr",
                       "regwr          Write to a register. Example: regwr 1e aff\r\n");
TARVEX_CONSOLE_COMMAND(cRegReadCommand, "regre",
                       "regre          Read from a register. Example: regre 01\r\n");
TARVEX_CONSOLE_COMMAND(cFPGAInitCommand, "fpgainit", "fpgainit       Re-initialize device FPGA\r\n");
TARVEX_CONSOLE_COMMAND(cI2CInitCommand, "i2cinit",
                       "i2cinit        Resend I2C configuration script\r\n");
TARVEX_CONSOLE_COMMAND(cAbortDataPipe, "abortdatapipe",
                       "abortdatapipe  Abort camera's USB data pipe\r\n");
TARVEX_CONSOLE_COMMAND(cResetDataPipe, "resetdatapipe",
                       "resetdatapipe  Reset camera's USB data pipe\r\n");
TARVEX_CONSOLE_COMMAND(cDisableDataReads, "ddr", "ddr            Disable pending data pipe reads\r\n");
TARVEX_CONSOLE_COMMAND(cEnableDataReads, "edr", "edr            Enable pending data pipe reads\r\n");
TARVEX_CONSOLE_COMMAND(
    cFileWriteCommand, "savefile",
    "savefile       Write to the device storage. Example: savefile <filename> <size>\r\n");
TARVEX_CONSOLE_COMMAND(cFileReadCommand, "loadfile",
                       "loadfile       Read to the device storage. Example: loadfile <filename>\r\n");
TARVEX_CONSOLE_COMMAND(
    cCameraOptionCommand, "option",
    "option         Send camera option: option <optioname> <optionvalue>\r\n");
TARVEX_CONSOLE_COMMAND(
    cCameraMaskBurstCommand, "maskburst",
    "maskburst      Write a burst of mask data Format: maskburst <address>.\r\n");
TARVEX_CONSOLE_COMMAND(cCameraRegisterMapCommand, "regmap",
                       "regmap         Show real-time camera register map\r\n");
TARVEX_CONSOLE_COMMAND(cCameraHammerCPUCommand, "hammercpu",
                       "hammercpu      Load CPU cores heavily momentarily\r\n");

#undef TARVEX_CONSOLE_COMMAND

void cInfoCommand::Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList&) {
    console->Print("Device Name  : %s\r\n", camera->Name());
    console->Print("Serial Number: %d\r\n", camera->Serial());
    console->Print("Resolution   : %d,%d\r\n", camera->ImageWidth(), camera->ImageHeight());
    console->Print("Default Rate : %d Frames/sec\r\n", camera->NativeFrameRate());
    console->Print("Imager       : %.2fmm x %.2fmm\r\n", camera->ImagerWidthMillimeters(),
                   camera->ImagerHeightMillimeters());
    if (camera->IsHighPowerModeAvailable()) {
        console->Print("PowerDefault : 0x%x\r\n", camera->HighPowerLevel());
    }
}

void cShowDataCommand::Execute(cModuleConsole* console, Camera*, const Core::cArgumentList& args) {
    // Count includes the command word, so 2 means one argument. "showdata" alone dumps without
    // limit, "showdata 3" dumps the next three buffers and "showdata 0" turns the dump off.
    console->mIncomingData = args.Count() >= 2 ? args.ArgumentAsInt(1) : -1;
}

void cShowCommCommand::Execute(cModuleConsole* console, Camera*, const Core::cArgumentList& args) {
    // Without a direction, both directions are dumped without limit.
    if (args.Count() < 2) {
        console->mIncomingCommandData = -1;
        console->mOutgoingData = -1;
        return;
    }
    const int n = args.ArgumentAsInt(2);
    if (strcasecmp(args.Argument(1), "in") == 0) console->mIncomingCommandData = n;
    if (strcasecmp(args.Argument(1), "out") == 0) console->mOutgoingData = n;
}

void cSendCommand::Execute(cModuleConsole*, Camera* camera, const Core::cArgumentList& args) {
    if (args.Count() < 2) return;
    std::vector<unsigned char> bytes;
    for (int i = 1; i < args.Count(); ++i) {
        // Each word is read as hex and cut to its low 8 bits: "send 1f 2b" sends two bytes, and
        // "send 1ff" sends the single byte 0xff.
        bytes.push_back(static_cast<unsigned char>(args.ArgumentAsHex(i) & 0xFF));
    }
    camera->SendCommandBytes(bytes.data(), static_cast<int>(bytes.size()));
}

void cSPIWriteCommand::Execute(cModuleConsole* console, Camera* camera,
                               const Core::cArgumentList& args) {
    if (args.Count() != 3) {
        console->Print("Invalid command. Format: spiwr <register address> <value>\r\n");
        return;
    }
    // Both arguments are hex without needing a prefix: "spiwr 1e aff" writes 2815 to register 30.
    const uint32_t address = args.ArgumentAsHex(1), value = args.ArgumentAsHex(2);
    console->Print("Writing value 0x%x to SPI address 0x%x\r\n", value, address);
    camera->WriteSPIRegister(static_cast<int>(address), static_cast<int>(value));
}

void cRegWriteCommand::Execute(cModuleConsole* console, Camera* camera,
                               const Core::cArgumentList& args) {
    if (args.Count() != 3) {
        console->Print("Invalid command. Format: regwr <register address> <value>\r\n");
        return;
    }
    const uint32_t address = args.ArgumentAsHex(1), value = args.ArgumentAsHex(2);
    console->Print("Writing value 0x%x to registry address 0x%x\r\n", value, address);
    camera->WriteRegister(static_cast<int>(address), 16, static_cast<int>(value));
}

void cRegReadCommand::Execute(cModuleConsole* console, Camera* camera,
                              const Core::cArgumentList& args) {
    if (args.Count() != 2) {
        console->Print("Invalid command. Format: regre <register address>\r\n");
        return;
    }
    const uint32_t address = args.ArgumentAsHex(1);
    console->Print("Reading registry address 0x%x\r\n", address);
    const int value = camera->ReadRegister(static_cast<int>(address));
    if (value < 0) console->Print("Error reading registry address\r\n");
    if (camera->IsEthernet()) return;  // the device answers itself
    char bits[17];
    // Builds the low 16 bits as text, highest bit first, so the value 5 gives 0000000000000101.
    for (int i = 0; i < 16; ++i) bits[i] = (value >> (15 - i)) & 1 ? '1' : '0';
    bits[16] = 0;
    console->Print("Registry Address: 0x%x = 0x%x (Decimal: %d) (Binary: %s)\r\n", address,
                   static_cast<unsigned>(value), value, bits);
}

void cFPGAInitCommand::Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList&) {
    console->Print("Resending FPGA initialization\r\n");
    camera->InitializeFPGA();
    const unsigned char first = 29, second = 32;
    camera->SendCommandBytes(&first, 1);
    camera->SendCommandBytes(&second, 1);
    camera->WriteRegister(20, 16, 0);
    camera->WriteRegister(16, 16, 1);
}

void cI2CInitCommand::Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList&) {
    console->Print("Resending I2C configuration script\r\n");
    // This write and the last one bracket the command byte: the same place in register 20 gets 1
    // before it and 0 after it, so the three calls must keep their order.
    camera->WriteRegister(20, 15, 1);
    const unsigned char byte = 32;
    camera->SendCommandBytes(&byte, 1);
    camera->WriteRegister(20, 15, 0);
}

void cAbortDataPipe::Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList&) {
    console->Print("Aborting camera's USB data pipe (read thread will terminate)\r\n");
    camera->ResumeDeviceInput();
}

void cResetDataPipe::Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList&) {
    console->Print("Resetting camera's USB data pipe (restarting read thread)\r\n");
    camera->SuspendDeviceInput();
}

void cDisableDataReads::Execute(cModuleConsole* console, Camera*, const Core::cArgumentList&) {
    console->Print("[DISABLED COMMAND] Disabling pending camera data pipe reads\r\n");
}

void cEnableDataReads::Execute(cModuleConsole* console, Camera*, const Core::cArgumentList&) {
    console->Print("[DISABLED COMMAND] Enabling pending camera data pipe reads\r\n");
}

void cFileWriteCommand::Execute(cModuleConsole* console, Camera* camera,
                                const Core::cArgumentList& args) {
    if (args.Count() != 3) {
        console->Print("Invalid command. Format: savefile <filename> <size>\r\n");
        return;
    }
    // Keeps the buffer between 0 and 4096 bytes whatever was typed: a size of 9000 writes 4096
    // bytes, a negative one writes none.
    const int size = std::clamp(args.ArgumentAsInt(2), 0, 4096);
    console->Print("Writing file \"%s\" of size %d to device.\r\n", args.Argument(1), size);
    std::vector<unsigned char> data(static_cast<size_t>(size));
    // The content is a repeating count from 0 to 255, so a later loadfile dump can be checked by
    // eye. A file of 300 bytes ends with the value 43.
    for (int i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i % 256);
    camera->WriteDeviceDataFrom(args.Argument(1), data.data(), size);
}

void cFileReadCommand::Execute(cModuleConsole* console, Camera* camera,
                               const Core::cArgumentList& args) {
    // The buffer size is the limit passed to both reads below. With a file name the command reads
    // once and dumps the bytes; with no argument it reads over and over and compares checksums.
    std::vector<unsigned char> buffer(4096);
    if (args.Count() == 2) {
        console->Print("Reading file \"%s\"\r\n", args.Argument(1));
        // A negative result counts as zero bytes, so the dump and the checksum never get a
        // negative length.
        const int n = std::max(0, camera->ReadDeviceDataInto(args.Argument(1), buffer.data(), 4096));
        console->Print("Loaded data block:");
        console->DumpBytes(buffer.data(), n);
        console->Print("Read %d bytes from file \"%s\" (CRC8: %d)\r\n", n, args.Argument(1),
                       ComputeCRC8(buffer.data(), n));
        return;
    }
    if (args.Count() > 2) {
        console->Print("Invalid command. Format: loadfile <filename>\r\n");
        return;
    }
    // Silences the outgoing dump while the loop runs, as each pass sends text of its own and may
    // cause traffic to the camera. The counter is set to -1 after the loop, whichever way it ends.
    console->mOutgoingData = 0;
    console->Print("Reading file endlessly...\r\n");
    // -1 means that no pass has been made yet, so the first checksum is stored and not compared.
    // Each later pass is compared with the one before it. The loop holds the console thread, so
    // lines typed meanwhile wait until it ends.
    int previous = -1;
    // Ends on a mismatch, or when the console is asked to stop.
    for (int count = 1; !console->IsStopping(); ++count) {
        const int n = std::max(0, camera->ReadDeviceDataInto("", buffer.data(), 4096));
        const int crc = ComputeCRC8(buffer.data(), n);
        console->Print("#%5d: Read %d bytes (CRC8: %d)\r\n", count, n, crc);
        if (previous >= 0 && crc != previous) {
            console->Print("CRC Mismatch detected\r\n");
            break;
        }
        previous = crc;
    }
    console->mOutgoingData = -1;
}

void cCameraOptionCommand::Execute(cModuleConsole* console, Camera* camera,
                                   const Core::cArgumentList& args) {
    if (args.Count() != 3) {
        console->Print("Invalid command. Format: option <cameraoption> <optionvalue>\r\n");
        return;
    }
    const float value = args.ArgumentAsFloat(2);
    if (camera->SetImagerOption(args.Argument(1), value, 0)) {
        console->Print("Set %s = %f\r\n", args.Argument(1), value);
    } else {
        console->Print("Failed to set %s = %f\r\n", args.Argument(1), value);
    }
}

void cCameraMaskBurstCommand::Execute(cModuleConsole* console, Camera* camera,
                                      const Core::cArgumentList& args) {
    if (args.Count() != 2) {
        console->Print("Invalid command. Format: maskburst <register address>\r\n");
        return;
    }
    const uint32_t address = args.ArgumentAsHex(1);
    console->Print("Writing 50 values to 0x%x\r\n", address);
    // Three leading bytes and 50 values of two bytes each: 3 + 50 * 2 = 103. The count in bytes[2]
    // and the size of this array must change together.
    unsigned char bytes[103];
    bytes[0] = 41;
    // Only the low 8 bits of the address fit in the packet.
    bytes[1] = static_cast<unsigned char>(address & 0xFF);
    bytes[2] = 50;
    std::random_device seed;
    std::mt19937 random(seed());
    // Fills the values with random bytes from 0 to 254.
    for (int i = 3; i < 103; ++i) bytes[i] = static_cast<unsigned char>(random() % 255);
    camera->SendCommandBytes(bytes, 103);
}

void cCameraRegisterMapCommand::Execute(cModuleConsole* console, Camera* camera,
                                        const Core::cArgumentList&) {
    const std::string dashes(39, '-');
    console->Print("Register Map   Address   Description\r\n");
    console->Print("%s\r\n", dashes.c_str());
    for (int reg = 0; reg < 256; ++reg) {
        const char* description = camera->RegisterDescription(reg);
        // A null description marks a register that has nothing to show, and it is left out of the
        // table.
        if (!description) continue;
        char address[8];
        std::snprintf(address, sizeof(address), "0x%02x", reg);
        console->Print("               %s      %s\r\n", address, description);
    }
    console->Print("%s\r\n", dashes.c_str());
}

void cCameraHammerCPUCommand::Execute(cModuleConsole* console, Camera*, const Core::cArgumentList&) {
    console->Print("Loading CPU cores heavily\r\n");
    std::vector<std::thread> threads;
    // Ten threads each compute for two seconds. They are joined below, so the console thread
    // handles no input until the last one is done.
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([] {
            // Best effort: refused without the right to raise priorities.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -20);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            double x = 0;
            while (std::chrono::steady_clock::now() < end) x = (x + 1) * (x + 1) / 104;
            // Printing the result gives the arithmetic a visible effect; without it the compiler
            // could drop the calculation and leave only the clock reads.
            std::printf("%f\n", x);
        });
    }
    for (std::thread& thread : threads) thread.join();
    console->Print("complete\r\n");
}

}  // namespace

cCommandLineCommand::cCommandLineCommand(const char* name) {
    // Names longer than 31 characters are cut, and the stored name is terminated in either case.
    std::snprintf(mName, sizeof(mName), "%s", name);
}

void cModuleConsole::SetNextPort(int port) {
    // Later attaches count on from here: after SetNextPort(13000) the next two consoles take 13000
    // and 13001.
    gNextPort = port;
}

cModuleConsole::cModuleConsole() {
    // The order here is the order of the help list. ExecuteLine takes the first name that matches
    // without regard to case, so names must differ by more than case, and a new command has to be
    // added here to be found.
    mCommands.push_back(std::make_unique<cInfoCommand>());
    mCommands.push_back(std::make_unique<cShowDataCommand>());
    mCommands.push_back(std::make_unique<cShowCommCommand>());
    mCommands.push_back(std::make_unique<cSendCommand>());
    mCommands.push_back(std::make_unique<cSPIWriteCommand>());
    mCommands.push_back(std::make_unique<cRegWriteCommand>());
    mCommands.push_back(std::make_unique<cRegReadCommand>());
    mCommands.push_back(std::make_unique<cFPGAInitCommand>());
    mCommands.push_back(std::make_unique<cI2CInitCommand>());
    mCommands.push_back(std::make_unique<cAbortDataPipe>());
    mCommands.push_back(std::make_unique<cResetDataPipe>());
    mCommands.push_back(std::make_unique<cDisableDataReads>());
    mCommands.push_back(std::make_unique<cEnableDataReads>());
    mCommands.push_back(std::make_unique<cFileWriteCommand>());
    mCommands.push_back(std::make_unique<cFileReadCommand>());
    mCommands.push_back(std::make_unique<cCameraOptionCommand>());
    mCommands.push_back(std::make_unique<cCameraMaskBurstCommand>());
    mCommands.push_back(std::make_unique<cCameraRegisterMapCommand>());
    mCommands.push_back(std::make_unique<cCameraHammerCPUCommand>());
}

cModuleConsole::~cModuleConsole() {
    if (Camera* camera = mCamera.load()) camera->DetachModule(this);
    // Repeated after the detach to cover a console that has no camera any more. The thread uses
    // this object's members, so it has to be stopped before they are destroyed.
    mStopFlag = true;
    mThread.Stop();
}

void cModuleConsole::OnAttach(Camera* camera) {
    {
        // An existing socket means the thread of an earlier attach has not finished. The IsRunning
        // test below also covers the short time in which a thread has started but not yet created
        // its socket.
        std::lock_guard<std::mutex> guard(mNetLock);
        if (mNet) return;
    }
    if (mThread.IsRunning()) return;
    // Camera, port and flag must be set before the thread starts, because it reads all three. A
    // flag left true by an earlier detach would end the new thread at once.
    mCamera = camera;
    mPort = gNextPort++;
    mStopFlag = false;
    mThread.Start(&ThreadEntry, this);
    camera->SetDataTap(true);
}

void cModuleConsole::OnDetach(Camera* camera) {
    // A detach from a camera other than the attached one is ignored. The pointer is cleared only
    // after Stop, so a line still being handled finds its camera.
    if (camera != mCamera.load()) return;
    mStopFlag = true;
    mThread.Stop();
    mCamera = nullptr;
}

bool cModuleConsole::OnConsoleThread() const {
    return mThread.ThreadId() == static_cast<int32_t>(::gettid());
}

void cModuleConsole::Send(const char* text, bool fromConsoleThread, bool prompt) {
    const int n = static_cast<int>(std::strlen(text));
    // The console thread reads mNet without the lock because no other thread creates or resets it.
    // Other threads hold the lock, so the socket cannot vanish during their send, and they use the
    // call that does not wait, so a slow client does not hold up the camera. With no socket the
    // text is dropped.
    if (fromConsoleThread) {
        if (mNet) mNet->Send(text, n);
    } else {
        std::lock_guard<std::mutex> guard(mNetLock);
        if (mNet) mNet->SendWithoutWaiting(text, n);
    }
    // Printing the prompt must not ask for another one; otherwise the loop would print it again
    // after every quiet period.
    if (prompt) return;
    mLastOutput = std::chrono::steady_clock::now().time_since_epoch().count();
    mPromptPending = true;
}

void cModuleConsole::Print(const char* format, ...) {
    // Text beyond 255 characters is cut, including a line end that falls past that point.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SendStamped(text, false);
}

void cModuleConsole::SendStamped(const char* text, bool prompt) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // localtime_r fills this local copy. Plain localtime may share one buffer between callers, and
    // Print runs on several threads.
    tm local{};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    // Holds the 12-character stamp and the longest text passed in. Print gives at most 255
    // characters, the prompt at most 276 (8 for "Camera #", 11 for the number, 2 for "> ", 255 for
    // the line), so 288 and the final null fit.
    char line[300];
    std::snprintf(line, sizeof(line), "[%02i:%02i:%03i] %s", local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000), text);
    Send(line, OnConsoleThread(), prompt);
}

// DumpBytes uses this to finish a line whose stamp and offset Print has already sent.
void cModuleConsole::PrintPlain(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const bool consoleThread = OnConsoleThread();
    Send(text, consoleThread);
}

void cModuleConsole::DumpBytes(const unsigned char* bytes, int count) {
    // For 20 bytes this gives two lines, at offsets 0000 and 0010, the second with four bytes. A
    // count of zero prints nothing.
    for (int offset = 0; offset < count; offset += 16) {
        Print("%04X ", offset);
        char line[128];
        int at = 0;
        for (int i = 0; i < 16 && offset + i < count; ++i) {
            // Splits a row into groups of four with a wider gap in the middle. A full row takes 16
            // * 3 + 5 = 53 characters, well inside the buffer.
            if (i == 0 || i == 4 || i == 12) line[at++] = ' ';
            if (i == 8) {
                line[at++] = ' ';
                line[at++] = ' ';
            }
            at += std::snprintf(line + at, sizeof(line) - at, "%02X ", bytes[offset + i]);
        }
        line[at] = 0;
        PrintPlain("%s\r\n", line);
    }
}

void cModuleConsole::Dump(std::atomic<int>& counter, const char* header, const unsigned char* bytes,
                          int count) {
    int value = counter.load();
    if (value == 0) return;
    // A failed exchange reloads the value, so the loop retries with the current count or stops at
    // zero. If two threads meet at a count of 1, one takes it to 0 and dumps, the other sees 0 and
    // returns. A negative counter skips this and is left unchanged.
    if (value > 0) {
        // Take one of the remaining dumps; another thread may have taken the last.
        while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {}
        if (value <= 0) return;
    }
    // The header is itself the format string, so it must contain exactly one int conversion.
    Print(header, count);
    DumpBytes(bytes, count);
}

void cModuleConsole::Log(Camera*, const char* text) {
    Print("%s\r\n", text ? text : "");
}

void cModuleConsole::OnIncomingData(Camera*, const unsigned char* bytes, int length) {
    Dump(mIncomingData, "== Incoming Data ========================== Byte Count: %8d\r\n", bytes,
         length);
}

void cModuleConsole::OnIncomingCommandData(Camera*, const unsigned char* bytes, int length) {
    Dump(mIncomingCommandData, "== Incoming Communication ================= Byte Count: %6d\r\n",
         bytes, length);
}

void cModuleConsole::OnOutgoingData(Camera*, const unsigned char* bytes, int length) {
    Dump(mOutgoingData, "== Outgoing Communication ================= Byte Count: %6d\r\n", bytes,
         length);
}

void cModuleConsole::ExecuteLine(const char* line) {
    Camera* camera = mCamera.load();
    if (!camera) return;
    // These words must match the whole line exactly, including case, whereas the command table
    // below ignores case. With no camera attached a line is dropped without an answer.
    if (std::strcmp(line, "help") == 0 || std::strcmp(line, "?") == 0) {
        Print("Device Console Available Command List:\r\n");
        Print("Command        Description\r\n");
        Print("==================================================================\r\n");
        for (const auto& command : mCommands) command->PrintHelp(this, camera);
        Print("help           Show available commands\r\n");
        Print("?              Show available commands\r\n");
        Print("quit           Shutdown console\r\n");
        Print("exit           Shutdown console\r\n");
        return;
    }
    if (std::strcmp(line, "exit") == 0 || std::strcmp(line, "quit") == 0) {
        Print("Shutting down...\r\n");
        mStopFlag = true;
    }
    Core::cArgumentList args;
    args.Parse(line);
    // An empty line runs nothing, but the caller has already asked for a new prompt.
    if (args.Count() == 0) return;
    for (const auto& command : mCommands) {
        if (strcasecmp(args.Argument(0), command->Name()) == 0) {
            command->Execute(this, camera, args);
            return;
        }
    }
    if (camera->IsEthernet()) {
        // The text starts at offset 8, after the leading byte and seven zeros, and the packet is
        // sent at its full 264 bytes. The 256 bytes for text hold the longest line of 255
        // characters with its null. The line goes out as typed, not as parsed arguments.
        unsigned char packet[264] = {};
        packet[0] = 30;
        std::snprintf(reinterpret_cast<char*>(packet + 8), 256, "%s", line);
        camera->SendRawPacket(packet, 264);
        return;
    }
    Print("Unknown command: Type 'help' for a list of available commands.\r\n");
}

std::uint32_t cModuleConsole::ThreadEntry(Core::cThread* thread) {
    static_cast<cModuleConsole*>(thread->Argument())->ThreadRoutine();
    // Marks the thread as ended even when nobody called Stop, as after "exit" or a socket error.
    // IsIdle then turns true and CloseIfIdle can remove the console.
    thread->ClearRunning();
    return 0;
}

void cModuleConsole::ThreadRoutine() {
    // The dump settings start afresh with each attach; a count set in an earlier session is not
    // kept.
    mIncomingCommandData = 0;
    mIncomingData = 0;
    mOutgoingData = -1;
    mPromptPending = true;
    mLastOutput = std::chrono::steady_clock::now().time_since_epoch().count();
    mLine.clear();
    {
        // Camera threads may already be calling Send, so the socket is created and set listening
        // before the lock lets them see it.
        std::lock_guard<std::mutex> guard(mNetLock);
        mNet = std::make_unique<cNetSocket>();
        mNet->Listen(mPort);
    }
    bool connected = false;
    while (!mStopFlag && !mThread.IsStopRequested()) {
        Camera* camera = mCamera.load();
        const auto quiet = std::chrono::steady_clock::now().time_since_epoch().count() - mLastOutput;
        // The prompt waits until output has been quiet for 250 ms (the clock counts nanoseconds
        // here), so it does not land in the middle of a dump. It repeats the unfinished line from
        // mLine, so the user sees what has been typed so far.
        if (connected && mPromptPending && quiet > 250000000 && camera) {
            // Cleared first: output from another thread after this sets it again.
            mPromptPending = false;
            char prompt[300];
            std::snprintf(prompt, sizeof(prompt), "Camera #%d> %s", camera->Serial(), mLine.c_str());
            SendStamped(prompt, true);
        }
        int event = 0;
        if (mNet->PeekEvent(event)) {
            if (event == cNetSocket::kData) {
                const unsigned char* data = mNet->ReceivedData();
                const int count = mNet->ReceivedCount();
                // The flag is tested for each character so that lines following an "exit" in the
                // same buffer are not run.
                for (int i = 0; i < count && !mStopFlag; ++i) {
                    const unsigned char c = data[i];
                    // Only a carriage return ends a line. Line feeds are skipped, so "info\r\n"
                    // runs once and a bare line feed runs nothing. A line may arrive in several
                    // pieces, as mLine keeps its content between events.
                    if (c == '\r') {
                        mLastOutput = std::chrono::steady_clock::now().time_since_epoch().count();
                        mPromptPending = true;
                        const std::string line = mLine;
                        mLine.clear();
                        ExecuteLine(line.c_str());
                    } else if (c == '\n') {
                        continue;
                    } else if (c < 32) {
                        break;  // a control character drops the rest of the buffer
                    } else if (static_cast<int>(mLine.size()) < kMaxLine) {
                        // Characters past kMaxLine are dropped without notice, and the shortened
                        // line still runs at the carriage return.
                        mLine.push_back(static_cast<char>(c));
                    }
                }
            } else if (event == cNetSocket::kConnected) {
                connected = true;
                mPromptPending = true;
                Print("Kalvior Device Debug Console\r\n");
                Print("Device: %s\r\n", camera ? camera->Name() : "");
                Print("Type 'help' for command list\r\n\r\n");
            } else if (event == cNetSocket::kError) {
                // A socket error ends the whole console thread, not just the connection; another
                // attach is needed to listen again.
                mStopFlag = true;
            }
            // The event is removed only after its bytes have been used. The loop then goes
            // straight to the next event and sleeps only when none is waiting.
            mNet->PopEvent();
            continue;
        }
        SleepMs(5);
    }
    // Taking the lock waits for a send in progress on another thread. Later sends find a null
    // pointer and drop their text.
    std::lock_guard<std::mutex> guard(mNetLock);
    mNet.reset();
}

// ---- CameraConsoleHandle ----

CameraConsoleHandle::~CameraConsoleHandle() {
    // The console is closed first because its detach still uses the camera, which the reference
    // released below keeps available.
    Close();
    if (mCamera) mCamera->Release();
}

void CameraConsoleHandle::Open() {
    // Does nothing after Detach has given the camera away. A console whose thread has ended still
    // counts as present, so it must be closed before a new one can open.
    if (mConsole || !mCamera) return;
    mConsole = std::make_unique<cModuleConsole>();
    mCamera->AttachModule(mConsole.get());
}

void CameraConsoleHandle::Close() {
    if (!mConsole) return;
    // Detached while the object still exists, so the camera is not left with a pointer to a
    // deleted module.
    if (mCamera) mCamera->DetachModule(mConsole.get());
    mConsole.reset();
}

cModuleConsole* CameraConsoleHandle::CloseIfIdle() {
    if (!mConsole) return nullptr;
    // Idle means that the console's thread is not running, for example after the user typed
    // "quit".
    if (!mConsole->IsIdle()) return mConsole.get();
    Close();
    return nullptr;
}

Camera* CameraConsoleHandle::Detach() {
    Close();
    Camera* camera = mCamera;
    // The held reference passes to the caller together with the returned pointer. Clearing the
    // member keeps the destructor from releasing it a second time.
    mCamera = nullptr;
    return camera;
}

}  // namespace CameraLibrary
