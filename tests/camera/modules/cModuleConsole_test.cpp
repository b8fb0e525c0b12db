/*
 * Runs the debug console over a real TCP connection and compares what a terminal user would read.
 * ConsoleCamera answers the console's queries and records what is sent through it, Terminal types
 * lines and reads up to the next prompt, and ConsoleTest opens a console on a free port for each
 * test. Typed lines are handled on other threads, so the tests wait for a prompt or a condition
 * before they look at the camera. Two further tests cover opening a console during traffic and the
 * numbering of ports.
 */
#include "camera/modules/cModuleConsole.h"

#include "camera/Camera.h"
#include "camera/transport/cSocket.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"
#include "tests/support/FreePorts.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CameraLibrary {
namespace {

// A USB-like camera whose register 0x1e reads 0x00A5 and that records what
// it is asked to send and forward.
class ConsoleCamera : public Camera {
public:
    // These values appear again in the expected text: the name in the greeting, the serial number
    // in the prompt, and the image size in the answer to info.
    ConsoleCamera() {
        std::snprintf(mName, sizeof(mName), "Test Camera");
        mSerial = 4711;
        mImageWidth = 640;
        mImageHeight = 480;
    }
    // The command thread calls the overridden SendCommandBytes, which uses the lock and lists
    // below. It has to end here, because those members are gone by the time the base class
    // destructor runs.
    ~ConsoleCamera() override { StopCommandThread(); }
    // Registers other than 0x1e answer -1.
    int ReadRegister(int reg) override { return reg == 0x1e ? 0x00A5 : -1; }
    bool IsEthernet() override { return ethernet; }
    int NativeFrameRate() override { return 100; }
    double ImagerWidthMillimeters() override { return 3.84; }
    double ImagerHeightMillimeters() override { return 2.88; }
    // The console's thread sends raw packets and the command thread command
    // bytes while the test reads them: both lists are kept under a lock.
    void SendRawPacket(const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mSentLock);
        mRaw.emplace_back(bytes, bytes + length);
    }
    void SendCommandBytes(const unsigned char* bytes, int length) override {
        // The tap is called before the lock is taken, so that the module code it reaches does not
        // run while mSentLock is held.
        TapOutgoingData(bytes, length);
        std::lock_guard<std::mutex> lock(mSentLock);
        mSent.emplace_back(bytes, bytes + length);
    }
    // Knows the one option "aecrate" and keeps the values it is given.
    bool SetImagerOption(const char* name, double value, int) override {
        // Refusing an unknown name is what makes the console answer "Failed to set" in the option
        // test.
        if (std::string(name) != "aecrate") return false;
        std::lock_guard<std::mutex> lock(mSentLock);
        mOptionValues.push_back(value);
        return true;
    }
    // Returns a copy made under the lock, as Raw and Sent do, so a test can examine it while other
    // threads go on appending.
    std::vector<double> OptionValues() {
        std::lock_guard<std::mutex> lock(mSentLock);
        return mOptionValues;
    }
    std::vector<std::vector<unsigned char>> Raw() {
        std::lock_guard<std::mutex> lock(mSentLock);
        return mRaw;
    }
    std::vector<std::vector<unsigned char>> Sent() {
        std::lock_guard<std::mutex> lock(mSentLock);
        return mSent;
    }
    // Atomic because a test sets it while the console is already open and may read it from another
    // thread.
    std::atomic<bool> ethernet{false};

private:
    std::mutex mSentLock;
    std::vector<std::vector<unsigned char>> mRaw;
    std::vector<std::vector<unsigned char>> mSent;
    std::vector<double> mOptionValues;
};

// A terminal on the console's port.
class Terminal {
public:
    explicit Terminal(int port) {
        // The console may not be listening yet, so a refused connection is tried again with a new
        // socket, up to 200 times with 10 ms between attempts. A test has to check connected
        // afterwards.
        for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
            mSocket.Create(SOCK_STREAM, IPPROTO_TCP);
            // A small window, so that a terminal that stops reading is full
            // soon; and reads that give up instead of hanging a test.
            mSocket.SetSockOpt(SOL_SOCKET, SO_RCVBUF, 4096);
            // Ten seconds. When they pass without data, Receive gives no positive count and
            // ReadUntilPrompt returns what it has.
            timeval timeout{10, 0};
            ::setsockopt(mSocket.Handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            connected = mSocket.Connect(MakeSocketAddress("127.0.0.1", port)) == 0;
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Type(const std::string& line) { mSocket.SendText((line + "\r\n").c_str()); }
    // Reads until the text ends with the prompt (or the connection closes);
    // returns what came, time stamps removed.
    std::string ReadUntilPrompt(const std::string& prompt = "Camera #4711> ") {
        std::string text;
        char buffer[4096];
        // Bounds the whole read, also when data keeps coming without a prompt. The clock is looked
        // at only between receives, so a last silent receive can add its own ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Cleans the whole text again on each pass, because TCP may split a time stamp between
            // two receives and half a stamp would not be recognised.
            const std::string clean = Clean(text);
            if (clean.size() >= prompt.size() &&
                clean.compare(clean.size() - prompt.size(), prompt.size(), prompt) == 0) {
                return clean;
            }
            const int n = mSocket.Receive(buffer, sizeof(buffer));
            if (n <= 0) break;
            text.append(buffer, n);
        }
        return Clean(text);
    }
    // Removes the time stamps "[mm:ss:mmm] ".
    static std::string Clean(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // A stamp such as "[01:02:345] " is 12 characters long, with colons at offsets 3 and
            // 6, the bracket at 10 and the space at 11. Skipping 11 here and one more in the
            // loop's increment removes exactly that; the length test keeps the offsets inside the
            // text.
            if (text[i] == '[' && i + 12 <= text.size() && text[i + 3] == ':' && text[i + 6] == ':' &&
                text[i + 10] == ']' && text[i + 11] == ' ') {
                i += 11;
                continue;
            }
            out.push_back(text[i]);
        }
        return out;
    }
    bool connected = false;

private:
    cSocket mSocket;
};

// Gives each test an open console on its own port. The port has to be set before Open, since the
// console takes its number from there. The reference added in SetUp is the one the handle gives up
// in TearDown, so no test deletes the camera, and the raw pointer is dead after that.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPort = TarvexTest::FreeTcpPorts();
        cModuleConsole::SetNextPort(mPort);
        camera = new ConsoleCamera();
        camera->AddRef();
        handle = std::make_unique<CameraConsoleHandle>(camera);
        handle->Open();
    }
    void TearDown() override { handle.reset(); }  // releases (and deletes) the camera

    // Declared first, so that the manager exists before the camera and the handle and is destroyed
    // after them.
    TarvexTest::FakeCameraManager manager;
    ConsoleCamera* camera = nullptr;
    std::unique_ptr<CameraConsoleHandle> handle;
    int mPort = 0;
};

TEST_F(ConsoleTest, TranscriptOfHelpInfoAndRegisterRead) {
    ASSERT_EQ(handle->Console()->Port(), mPort);
    EXPECT_TRUE(camera->DataTap());
    Terminal terminal(mPort);
    ASSERT_TRUE(terminal.connected);
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "Kalvior Device Debug Console\r\nDevice: Test Camera\r\n"
              "Type 'help' for command list\r\n\r\nCamera #4711> ");
    terminal.Type("info");
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "Device Name  : Test Camera\r\nSerial Number: 4711\r\nResolution   : 640,480\r\n"
              "Default Rate : 100 Frames/sec\r\nImager       : 3.84mm x 2.88mm\r\n"
              "Camera #4711> ");
    // The argument is read as hexadecimal without a prefix. The register holds 0x00A5, which is
    // 128 + 32 + 4 + 1 = 165.
    terminal.Type("regre 1e");
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "Reading registry address 0x1e\r\n"
              "Registry Address: 0x1e = 0xa5 (Decimal: 165) (Binary: 0000000010100101)\r\n"
              "Camera #4711> ");
    terminal.Type("regre");
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "Invalid command. Format: regre <register address>\r\nCamera #4711> ");
    terminal.Type("HELP");  // help is matched exactly; HELP is no command
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "Unknown command: Type 'help' for a list of available commands.\r\nCamera #4711> ");
    terminal.Type("help");
    const std::string help = terminal.ReadUntilPrompt();
    // rfind with position 0 can match only at the start, so 0 means that the help text begins with
    // this heading.
    EXPECT_EQ(help.rfind("Device Console Available Command List:\r\nCommand        Description\r\n", 0),
              0u);
    EXPECT_NE(help.find("info           Show device info\r\nshowdata [n]   Show incoming [n] data "
                        "packets.\r\n"),
              std::string::npos);
    EXPECT_NE(help.find("hammercpu      Load CPU cores heavily momentarily\r\nhelp           Show "
                        "available commands\r\n?              Show available commands\r\nquit      "
                        "     Shutdown console\r\nexit           Shutdown console\r\n"),
              std::string::npos);
    // exit stops the console, and like any other line is then looked up: on a
    // camera without a console of its own it is an unknown command.
    terminal.Type("exit");
    EXPECT_EQ(terminal.ReadUntilPrompt("for a list of available commands.\r\n"),
              "Shutting down...\r\n"
              "Unknown command: Type 'help' for a list of available commands.\r\n");
    // The console winds down on its own time after the answer to exit, so the test waits for the
    // idle state before it asks the handle to close.
    ASSERT_TRUE(manager.WaitUntil([&] { return handle->Console()->IsIdle(); }));
    EXPECT_EQ(handle->CloseIfIdle(), nullptr);
}

// An option's value reaches the camera as typed, fractions included.
TEST_F(ConsoleTest, OptionHandsItsValueToTheCameraWhole) {
    Terminal terminal(mPort);
    ASSERT_TRUE(terminal.connected);
    terminal.ReadUntilPrompt();
    // The camera knows only aecrate, so gain reaches it and is refused. The last line has no value
    // and is turned down by the console itself, which leaves just 0.5 and 1.0 in the camera's
    // list.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"option aecrate 0.5", "Set aecrate = 0.500000\r\n"},
        {"option aecrate 1", "Set aecrate = 1.000000\r\n"},
        {"option gain 0.25", "Failed to set gain = 0.250000\r\n"},
        {"option aecrate", "Invalid command. Format: option <cameraoption> <optionvalue>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        terminal.Type(c.line);
        EXPECT_EQ(terminal.ReadUntilPrompt(), std::string(c.answer) + "Camera #4711> ");
    }
    EXPECT_EQ(camera->OptionValues(), (std::vector<double>{0.5, 1.0}));
}

TEST_F(ConsoleTest, ShowDataDumpsTheCountedBuffersInHex) {
    Terminal terminal(mPort);
    ASSERT_TRUE(terminal.connected);
    terminal.ReadUntilPrompt();
    terminal.Type("showdata 2");
    // The prompt shows that the command has been carried out. Buffers tapped before that could
    // pass uncounted.
    terminal.ReadUntilPrompt();
    std::vector<unsigned char> bytes(20);
    // The bytes run from A0 to B3: one full row of 16 and a second row of 4 at offset 0010.
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
    // One buffer more than was asked for. The third must leave no dump, and the countdown must
    // stop at 0 rather than go below it.
    for (int i = 0; i < 3; ++i) camera->TapIncomingData(bytes.data(), 20);
    EXPECT_EQ(terminal.ReadUntilPrompt(),
              "== Incoming Data ========================== Byte Count:       20\r\n"
              "0000  A0 A1 A2 A3  A4 A5 A6 A7   A8 A9 AA AB  AC AD AE AF \r\n"
              "0010  B0 B1 B2 B3 \r\n"
              "== Incoming Data ========================== Byte Count:       20\r\n"
              "0000  A0 A1 A2 A3  A4 A5 A6 A7   A8 A9 AA AB  AC AD AE AF \r\n"
              "0010  B0 B1 B2 B3 \r\n"
              "Camera #4711> ");
    EXPECT_EQ(handle->Console()->mIncomingData, 0);
}

TEST_F(ConsoleTest, LinesAreBoundedAndUnknownWordsGoToEthernetDevices) {
    camera->ethernet = true;
    Terminal terminal(mPort);
    ASSERT_TRUE(terminal.connected);
    terminal.ReadUntilPrompt();
    const std::string longWord(300, 'z');
    terminal.Type(longWord);
    terminal.Type("send 1f 2b 1e");  // a console command: runs here
    // The two lines end up in different lists, filled by different threads, so the wait covers
    // both before either is read.
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->Raw().size() == 1 && !camera->Sent().empty(); }));
    const auto packet = camera->Raw()[0];
    // 264 is 8 bytes ahead of the text plus 256 for the text: 255 of the 300 typed characters and
    // a terminating zero. The string comparison below relies on that zero.
    ASSERT_EQ(packet.size(), 264u);
    EXPECT_EQ(packet[0], 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&packet[8])), std::string(255, 'z'));
    // The three words are parsed as hexadecimal bytes. Only the newest entry is compared, so
    // earlier commands in the list do not matter.
    EXPECT_EQ(camera->Sent().back(), (std::vector<unsigned char>{0x1F, 0x2B, 0x1E}));
}

TEST_F(ConsoleTest, AClientThatStopsReadingNeverStallsTheCamerasThreads) {
    Terminal terminal(mPort);
    ASSERT_TRUE(terminal.connected);
    terminal.ReadUntilPrompt();
    terminal.Type("showdata");
    // Gives the console time to act on showdata, as this test reads no further prompt that would
    // confirm it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The terminal reads nothing more; a megabyte of dumps must not block.
    std::vector<unsigned char> bytes(1400, 0x55);
    const auto start = std::chrono::steady_clock::now();
    // 300 buffers of 1400 bytes are 420,000 bytes. At three characters per byte in the dump that
    // is over 1.2 million, far more than the terminal's small receive window takes in.
    for (int i = 0; i < 300; ++i) camera->TapIncomingData(bytes.data(), 1400);
    // A generous limit that tells a blocked sender from a slow machine; it does not measure speed.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
}

// A console opens on the GUI thread while the camera's command thread keeps
// sending: the tap's switch is read there before the module lock.
TEST(CameraConsoleAttach, OpensWhileTheCommandThreadSends) {
    TarvexTest::FakeCameraManager manager;
    cModuleConsole::SetNextPort(TarvexTest::FreeTcpPorts());
    auto* camera = new ConsoleCamera();
    camera->AddRef();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Plays the part of the camera's command thread: each send goes through TapOutgoingData on
    // this thread while the main thread attaches the console.
    std::thread commandThread([&] {
        const unsigned char bytes[3] = {0x1F, 0x2B, 0x1E};
        while (!stop) {
            camera->SendCommandBytes(bytes, 3);
            ++sent;
        }
    });
    // Waiting for the first send makes sure that Open runs while the sending loop is already under
    // way.
    ASSERT_TRUE(manager.WaitUntil([&] { return sent > 0; }));
    auto handle = std::make_unique<CameraConsoleHandle>(camera);
    handle->Open();
    EXPECT_TRUE(camera->DataTap());
    stop = true;
    // The thread uses the camera up to its last pass, so it has to be joined before the handle is
    // reset and the camera deleted.
    commandThread.join();
    handle.reset();  // releases (and deletes) the camera
}

TEST(CameraConsolePorts, EachConsoleTakesTheNextPort) {
    TarvexTest::FakeCameraManager manager;
    // Asks for two ports because the second console takes base + 1.
    const int base = TarvexTest::FreeTcpPorts(2);
    cModuleConsole::SetNextPort(base);
    ConsoleCamera first, second;
    first.AddRef();
    second.AddRef();
    cModuleConsole a, b;
    first.AttachModule(&a);
    second.AttachModule(&b);
    EXPECT_EQ(a.Port(), base);
    EXPECT_EQ(b.Port(), base + 1);
    // The modules are declared after the cameras and therefore destroyed first. Detaching them
    // here keeps the cameras from holding pointers to destroyed modules.
    first.DetachModule(&a);
    second.DetachModule(&b);
}

}  // namespace
}  // namespace CameraLibrary
