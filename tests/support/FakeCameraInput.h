#pragma once

#include "camera/cInputBase.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TarvexTest {

using Bytes = std::vector<uint8_t>;

// A device input that stands in for a camera on a bus. It records every byte
// string the camera sends, answers scripted requests on the command pipe from
// its own reader thread (as a real input does), and lets a test hand data
// packets to the camera.
class FakeCameraInput : public CameraLibrary::cInputBase {
public:
    explicit FakeCameraInput(int inputType = 1);
    ~FakeCameraInput() override;

    // When the camera sends exactly request, reply is delivered on the command
    // pipe. Rules are tried in the order added; a rule added with once = true
    // is used for the first match only.
    void AddReply(const Bytes& request, const Bytes& reply, bool once = false);
    // Delivers bytes as read from the data pipe or the command pipe, on the
    // calling thread (which then plays the input's reader thread).
    void DeliverData(Bytes bytes);
    void DeliverCommandData(Bytes bytes);

    // Every byte string sent so far, in order.
    std::vector<Bytes> Sent() const;
    void ClearSent();
    // Waits until predicate(Sent()) holds, re-checking after every send and
    // every delivered reply; false when timeout passes first.
    bool WaitForSent(const std::function<bool(const std::vector<Bytes>&)>& predicate,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the reader thread has delivered every queued reply.
    bool WaitForRepliesDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    void SetFailed(bool failed);
    int OpenCount() const;
    int CloseCount() const;
    int AbortCount() const;
    int RestartCount() const;
    int SuspendCount() const;

    // cInputBase
    void Open() override;
    void Close() override;
    int Send(const unsigned char* bytes, int length) override;
    bool HasFailed() override;
    void Suspend() override;
    int InputType() override { return mInputType; }
    const char* DevicePath() override { return "fake\\vid_0000&pid_0000\\1"; }
    void AbortPipe() override;
    void RestartPipe() override;

private:
    struct Rule {
        Bytes request;
        Bytes reply;
        bool once;
        bool used = false;
    };
    void ReaderLoop();

    const int mInputType;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Rule> mRules;
    std::vector<Bytes> mSent;
    std::deque<Bytes> mPendingReplies;
    int mDelivering = 0;
    bool mFailed = false;
    bool mClosed = false;  // no reply is delivered while closed, as with a real input
    bool mStopping = false;
    int mOpenCount = 0, mCloseCount = 0, mAbortCount = 0, mRestartCount = 0, mSuspendCount = 0;
    std::thread mReader;
};

}  // namespace TarvexTest
