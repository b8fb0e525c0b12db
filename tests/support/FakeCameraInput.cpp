/*
 * Plays a camera's input for tests: Send records each accepted byte string and queues the first
 * matching scripted reply, and ReaderLoop hands queued replies to the listener on its own thread.
 * One mutex guards the rules, queues, flags and counters, and one condition variable wakes both
 * the reader and the waiting test calls. The listener is called with the mutex released, so it may
 * send again from inside its callback.
 */
#include "tests/support/FakeCameraInput.h"

namespace TarvexTest {

// mReader is declared last in the class, so the mutex, the queues and the flags exist before
// ReaderLoop starts to use them.
FakeCameraInput::FakeCameraInput(int inputType)
    : mInputType(inputType), mReader([this] { ReaderLoop(); }) {}

FakeCameraInput::~FakeCameraInput() {
    {
        // Set under the lock so that the reader cannot check mStopping, miss the notification and
        // then sleep for good, which would hang the join.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mReader.join();
}

void FakeCameraInput::AddReply(const Bytes& request, const Bytes& reply, bool once) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRules.push_back(Rule{request, reply, once});
}

void FakeCameraInput::DeliverData(Bytes bytes) {
    if (CameraLibrary::cInputListener* listener = Listener())
        listener->OnDataPipeData(bytes.data(), static_cast<int>(bytes.size()));
}

void FakeCameraInput::DeliverCommandData(Bytes bytes) {
    if (CameraLibrary::cInputListener* listener = Listener())
        listener->OnCommandPipeData(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<Bytes> FakeCameraInput::Sent() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
}

void FakeCameraInput::ClearSent() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSent.clear();
}

// predicate runs with mMutex held, so it must look at its argument and not call Sent or another
// locking method here, which would deadlock.
bool FakeCameraInput::WaitForSent(const std::function<bool(const std::vector<Bytes>&)>& predicate,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return predicate(mSent); });
}

// A reply leaves the queue before the listener has it, so an empty queue is not enough:
// mDelivering covers that gap.
bool FakeCameraInput::WaitForRepliesDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout,
                             [&] { return mPendingReplies.empty() && mDelivering == 0; });
}

void FakeCameraInput::SetFailed(bool failed) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFailed = failed;
}

int FakeCameraInput::OpenCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpenCount;
}
int FakeCameraInput::CloseCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCloseCount;
}
int FakeCameraInput::AbortCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAbortCount;
}
int FakeCameraInput::RestartCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRestartCount;
}
int FakeCameraInput::SuspendCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSuspendCount;
}

void FakeCameraInput::Open() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mOpenCount;
        mClosed = false;
    }
    mChanged.notify_all();
}

void FakeCameraInput::Close() {
    // As a real input stops its reader threads, a closed input calls its
    // listener no more: the camera manager deletes the device right after.
    std::unique_lock<std::mutex> lock(mMutex);
    ++mCloseCount;
    mFailed = true;
    mClosed = true;
    mChanged.notify_all();
    // A listener may call Close from inside its callback on the reader thread; waiting there for
    // mDelivering to reach 0 would be waiting for itself.
    if (std::this_thread::get_id() != mReader.get_id())
        mChanged.wait(lock, [&] { return mDelivering == 0; });
}

int FakeCameraInput::Send(const unsigned char* bytes, int length) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFailed) return 0;
        Bytes sent(bytes, bytes + length);
        mSent.push_back(sent);
        for (Rule& rule : mRules) {
            // With two rules for the same request, the first added with once, the first send gets
            // the first reply and later sends get the second.
            if (rule.request != sent || (rule.once && rule.used)) continue;
            rule.used = true;
            mPendingReplies.push_back(rule.reply);
            break;
        }
    }
    mChanged.notify_all();
    return length;
}

bool FakeCameraInput::HasFailed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailed;
}

void FakeCameraInput::Suspend() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mSuspendCount;
}

void FakeCameraInput::AbortPipe() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mAbortCount;
}

void FakeCameraInput::RestartPipe() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mRestartCount;
    }
    mChanged.notify_all();
}

void FakeCameraInput::ReaderLoop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [&] { return mStopping || !mPendingReplies.empty(); });
        if (mStopping) return;
        Bytes reply = std::move(mPendingReplies.front());
        mPendingReplies.pop_front();
        if (mClosed) {
            // The reply is dropped, but the queue may now be empty, which WaitForRepliesDelivered
            // is waiting for.
            mChanged.notify_all();
            continue;
        }
        // Raised before the unlock, so Close sees the delivery under way and waits for it.
        ++mDelivering;
        lock.unlock();
        if (CameraLibrary::cInputListener* listener = Listener())
            listener->OnCommandPipeData(reply.data(), static_cast<int>(reply.size()));
        lock.lock();
        --mDelivering;
        mChanged.notify_all();
    }
}

}  // namespace TarvexTest
