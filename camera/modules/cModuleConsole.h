#pragma once

#include "camera/cCameraModule.h"
#include "core/cArgumentList.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CameraLibrary {

class Camera;
class cModuleConsole;
class cNetSocket;

// One console command: a name and two operations.
class cCommandLineCommand {
public:
    explicit cCommandLineCommand(const char* name);
    virtual ~cCommandLineCommand() = default;
    // Prints the command's help line.
    virtual void PrintHelp(cModuleConsole* console, Camera* camera) = 0;
    virtual void Execute(cModuleConsole* console, Camera* camera, const Core::cArgumentList& args) = 0;
    const char* Name() const { return mName; }

private:
    char mName[32] = {};
};

// A camera's debug console: a camera module that serves one TCP client on
// 127.0.0.1 (port 12010 for the first console of the process, then 12011, ...),
// reads command lines and answers in text, and dumps the camera's raw traffic
// in hex when asked. Lines that are no command go to Ethernet cameras, which
// have a console of their own. No line ever reaches a shell.
//
// Threads: the console thread reads lines and runs the commands; the network
// thread of its cNetSocket receives. The dump operations run on the camera's
// receive and command threads; they never wait for the client (what it cannot
// take at once is dropped).
class cModuleConsole : public cCameraModule {
public:
    static constexpr int kFirstPort = 12010;
    static constexpr int kMaxLine = 255;

    // Registers the commands; dump counters 0, 0 and -1.
    cModuleConsole();
    // Detaches from its camera (which stops the thread).
    virtual ~cModuleConsole();
    cModuleConsole(const cModuleConsole&) = delete;
    cModuleConsole& operator=(const cModuleConsole&) = delete;

    // ---- cCameraModule ----
    void Log(Camera* camera, const char* text) override;
    void OnAttach(Camera* camera) override;
    void OnDetach(Camera* camera) override;
    void OnIncomingData(Camera* camera, const unsigned char* bytes, int length) override;
    void OnIncomingCommandData(Camera* camera, const unsigned char* bytes, int length) override;
    void OnOutgoingData(Camera* camera, const unsigned char* bytes, int length) override;

    bool IsIdle() const { return !mThread.IsRunning(); }
    int Port() const { return mPort; }
    Camera* AttachedCamera() const { return mCamera; }

    // Output with the time stamp "[mm:ss:mmm] " in front, and without.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintPlain(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Hex dump, 16 bytes a line.
    void DumpBytes(const unsigned char* bytes, int count);
    // Runs one command line (console thread).
    void ExecuteLine(const char* line);
    void RequestStop() { mStopFlag = true; }
    bool IsStopping() const { return mStopFlag; }

    // Dump counters: 0 off, -1 unlimited, n > 0 buffers still to dump.
    std::atomic<int> mIncomingData{0};
    std::atomic<int> mIncomingCommandData{0};
    std::atomic<int> mOutgoingData{-1};

    // Test seam: the port the next attached console takes.
    static void SetNextPort(int port);

private:
    static std::uint32_t ThreadEntry(Core::cThread* thread);
    void ThreadRoutine();
    // prompt: the prompt itself, which leaves the prompt state alone.
    void Send(const char* text, bool fromConsoleThread, bool prompt = false);
    void SendStamped(const char* text, bool prompt);
    void Dump(std::atomic<int>& counter, const char* header, const unsigned char* bytes, int count);
    void DumpTo(const unsigned char* bytes, int count, bool fromConsoleThread);
    bool OnConsoleThread() const;

    std::vector<std::unique_ptr<cCommandLineCommand>> mCommands;
    Core::cThread mThread;
    std::atomic<bool> mStopFlag{false};
    // When the last output went out (steady clock ticks); any thread.
    std::atomic<long long> mLastOutput{0};
    std::atomic<bool> mPromptPending{false};
    std::atomic<Camera*> mCamera{nullptr};
    int mPort = 0;
    std::unique_ptr<cNetSocket> mNet;  // alive while the console thread runs
    std::mutex mNetLock;               // guards mNet's existence for the dumps
    std::string mLine;                 // console thread
};

// The application's per-camera entry for opening and closing its console.
class CameraConsoleHandle {
public:
    // Holds one reference to the camera (the caller added it).
    explicit CameraConsoleHandle(Camera* camera) : mCamera(camera) {}
    // Deletes the console and releases the camera.
    ~CameraConsoleHandle();
    CameraConsoleHandle(const CameraConsoleHandle&) = delete;
    CameraConsoleHandle& operator=(const CameraConsoleHandle&) = delete;

    // Creates a console and attaches it when there is none.
    void Open();
    // Detaches and deletes the console.
    void Close();
    // Closes an idle console; returns the console still in use, or null.
    cModuleConsole* CloseIfIdle();
    // Closes the console and forgets the camera, which it returns.
    Camera* Detach();
    cModuleConsole* Console() const { return mConsole.get(); }

private:
    Camera* mCamera;
    std::unique_ptr<cModuleConsole> mConsole;
};

}  // namespace CameraLibrary
