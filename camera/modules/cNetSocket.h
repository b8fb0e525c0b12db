#pragma once

#include "camera/transport/cSocket.h"
#include "core/cThread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace CameraLibrary {

// The network end of a debug console: a TCP server on 127.0.0.1 that accepts
// one client, and reports what happens as events.
//
// Its thread receives into one 32 KiB buffer, posts a data event and then
// waits until the console has consumed the buffer (removed the event) before
// it receives again, so the buffer is never overwritten while being read.
class cNetSocket {
public:
    enum Event { kConnected = 1, kError = 2, kData = 4, kListening = 5 };
    static constexpr int kBufferSize = 32768;

    cNetSocket() = default;
    // Closes the client socket under the socket lock and stops the thread.
    virtual ~cNetSocket();
    cNetSocket(const cNetSocket&) = delete;
    cNetSocket& operator=(const cNetSocket&) = delete;

    // Starts the thread as a server on 127.0.0.1:port.
    void Listen(int port);
    // The first event's code; false when there is none.
    bool PeekEvent(int& code);
    // Removes the first event; removing a data event frees the buffer.
    void PopEvent();
    // The received bytes of the current data event.
    const unsigned char* ReceivedData() const { return mBuffer; }
    int ReceivedCount() const { return mWaiting; }

    // One send of the whole byte string from the console thread: waits (up to
    // 1 s per step) while the client's window is full. A failure posts the
    // error event. Nothing without a client.
    void Send(const void* bytes, int count);
    // A send from another thread (a camera's receive or command thread): never
    // waits. What the client cannot take at once, or while the console thread
    // is sending, is dropped.
    void SendWithoutWaiting(const void* bytes, int count);

private:
    static std::uint32_t ThreadEntry(Core::cThread* thread);
    void ThreadRoutine();
    void Post(int code);

    std::mutex mSocketLock;
    cSocket mListener;
    cSocket mClient;  // guarded by mSocketLock for sending
    std::mutex mEventLock;
    std::condition_variable mConsumed;
    std::deque<int> mEvents;  // guarded by mEventLock
    unsigned char mBuffer[kBufferSize] = {};
    int mWaiting = 0;  // guarded by mEventLock
    int mPort = 0;
    std::atomic<bool> mStop{false};
    Core::cThread mThread;
};

}  // namespace CameraLibrary
