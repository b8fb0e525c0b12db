/*
 * Runs a TCP server for one client on its own thread and hands what happens to another thread as a
 * queue of event codes. After a data event the server thread sleeps until PopEvent removes that
 * event, so the reader must finish with the buffer first. One lock covers sending and replacing
 * the client socket, the other the queue and the byte count.
 */
#include "camera/modules/cNetSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace CameraLibrary {

cNetSocket::~cNetSocket() {
    // The flag is set before the wake-ups below, so a wait they end finds it set. Closing comes
    // after mThread.Stop(), because the thread may use the handles until it ends.
    mStop = true;
    {
        std::lock_guard<std::mutex> guard(mSocketLock);
        mClient.Shutdown();
    }
    mListener.Shutdown();
    {
        // Without the lock the notification could fall between the thread's check of mStop and its
        // going to sleep, and be lost.
        std::lock_guard<std::mutex> guard(mEventLock);
        mConsumed.notify_all();
    }
    mThread.Stop();
    mListener.Close();
    mClient.Close();
}

void cNetSocket::Listen(int port) {
    mPort = port;
    mThread.Start(&ThreadEntry, this);
}

void cNetSocket::Post(int code) {
    std::lock_guard<std::mutex> guard(mEventLock);
    mEvents.push_back(code);
}

bool cNetSocket::PeekEvent(int& code) {
    std::lock_guard<std::mutex> guard(mEventLock);
    if (mEvents.empty()) return false;
    code = mEvents.front();
    return true;
}

void cNetSocket::PopEvent() {
    std::lock_guard<std::mutex> guard(mEventLock);
    if (mEvents.empty()) return;
    // Only a data event resets the count, since one may still be queued behind the event being
    // removed.
    if (mEvents.front() == kData) {
        mWaiting = 0;
        mConsumed.notify_all();
    }
    mEvents.pop_front();
}

void cNetSocket::Send(const void* bytes, int count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n;
        int handle;
        {
            // The lock is held only for one send that does not wait, so the
            // camera threads' dumps never wait long for it.
            std::lock_guard<std::mutex> guard(mSocketLock);
            handle = mClient.Handle();
            if (handle < 0) return;
            n = ::send(handle, p, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (n > 0) {
            p += n;
            count -= static_cast<int>(n);
            continue;
        }
        // A full send buffer is waited out without the lock. If 600 of 1000 bytes were taken, the
        // next try sends the remaining 400. One second without room ends in kError.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !mStop) {
            pollfd waiter{handle, POLLOUT, 0};
            if (::poll(&waiter, 1, 1000) > 0 && !(waiter.revents & (POLLERR | POLLHUP))) continue;
        }
        Post(kError);
        return;
    }
}

void cNetSocket::SendWithoutWaiting(const void* bytes, int count) {
    std::lock_guard<std::mutex> guard(mSocketLock);
    if (!mClient.IsValid() || count <= 0) return;
    ::send(mClient.Handle(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::uint32_t cNetSocket::ThreadEntry(Core::cThread* thread) {
    static_cast<cNetSocket*>(thread->Argument())->ThreadRoutine();
    thread->ClearRunning();
    return 0;
}

void cNetSocket::ThreadRoutine() {
    // Queued before the socket exists, so a failed bind shows as kListening followed by kError.
    Post(kListening);
    bool listening = mListener.Create(SOCK_STREAM, IPPROTO_TCP);
    if (listening) {
        mListener.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_in address = MakeSocketAddress("127.0.0.1", mPort);
        listening = mListener.Bind(address) == 0 && mListener.Listen() == 0;
    }
    // Wait for the client in short steps: a stop may come before the
    // listening socket existed, when shutting it down could not wake us.
    bool pending = false;
    while (listening && !mStop && !pending) {
        pollfd waiter{mListener.Handle(), POLLIN, 0};
        pending = ::poll(&waiter, 1, 100) > 0;
    }
    cSocket accepted;
    if (!pending || mStop || !mListener.Accept(accepted, nullptr) || mStop) {
        Post(kError);
        mListener.Close();
        return;
    }
    mListener.Close();  // one client only: further clients are refused
    {
        std::lock_guard<std::mutex> guard(mSocketLock);
        // The destructor sets mStop before it takes this lock to shut the client down: either the
        // flag is seen here, or that shutdown reaches the client stored below.
        if (mStop) return;
        mClient.TakeFrom(accepted);
    }
    Post(kConnected);
    while (!mStop) {
        const int n = mClient.Receive(mBuffer, kBufferSize);
        if (n <= 0 || mStop) {
            Post(kError);
            break;
        }
        std::unique_lock<std::mutex> lock(mEventLock);
        mWaiting = n;
        mEvents.push_back(kData);
        mConsumed.wait(lock, [&] { return mWaiting == 0 || mStop.load(); });
    }
    std::lock_guard<std::mutex> guard(mSocketLock);
    mClient.Close();
}

}  // namespace CameraLibrary
