/*
 * Connects one shared device record to the listeners that consume its data. Commands go down
 * through Send; buffers come back through OnPipeData, which picks a receiver by endpoint and
 * delivers while holding mRoutingLock. Nothing here clears mClosed once it is set, so a closed
 * input can't be opened again.
 */
#include "camera/transport/cInputUSB.h"

#include <chrono>
#include <thread>

namespace CameraLibrary {

cInputUSB::cInputUSB(std::shared_ptr<CameraManagerCamera> record)
    : mRecord(std::move(record)), mDeviceNumber(mRecord->Index()) {
    mRecord->SetListener(this);
}

cInputUSB::~cInputUSB() {
    mClosed = true;
    // A newer input may serve the record now: its pipes are not ours to stop.
    if (mRecord->ClearListener(this)) mRecord->Close();
}

void cInputUSB::SetChildListener(int imager, cInputListener* listener) {
    // OnPipeData holds this lock through delivery, so once this method returns no buffer is still
    // on its way to the replaced child.
    mRoutingLock.Lock();
    if (imager == 1) mChild1 = listener;
    if (imager == 2) mChild2 = listener;
    mRoutingLock.Unlock();
}

void cInputUSB::Open() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Checked after the wait, so a close or loss during the 200 ms keeps the device from being
    // opened.
    if (mClosed) return;
    mRecord->Open(mOpenMode);
}

void cInputUSB::Close() {
    mDisconnectLock.Lock();
    mClosed = true;
    mDisconnectLock.Unlock();
    mRecord->Close();
}

int cInputUSB::Send(const unsigned char* bytes, int length) {
    if (mClosed) return 0;
    return mRecord->Write(bytes, length);
}

void cInputUSB::Suspend() { mRecord->AbortDataPipe(); }
void cInputUSB::Resume() { mRecord->ResetDataPipe(); }
void cInputUSB::EnableFramePipes(bool on) { mRecord->EnableFramePipes(on); }
void cInputUSB::AbortPipe() { mRecord->AbortDataPipe(); }
void cInputUSB::RestartPipe() { mRecord->ResetDataPipe(); }

void cInputUSB::OnPipeData(int endpoint, unsigned char* bytes, int length) {
    mRoutingLock.Lock();
    cInputListener* target = nullptr;
    if (!mClosed) {
        cInputListener* device = Listener();
        if (endpoint == mRecord->CommandInEndpoint()) {
            if (device) device->OnCommandPipeData(bytes, length);
        } else if (!mChild1 && !mChild2) {
            target = device;
        } else if (mRecord->SecondDataEndpoint() != 0 &&
                   endpoint == mRecord->SecondDataEndpoint()) {
            // With only mChild2 set, buffers of the second endpoint fall back to the device
            // object.
            target = mChild1 ? mChild1 : device;
        } else if (mChild2 && endpoint == mRecord->ThirdDataEndpoint()) {
            target = mChild2;
        } else {
            target = device;
        }
    }
    if (target) target->OnDataPipeData(bytes, length);
    mRoutingLock.Unlock();
}

void cInputUSB::OnDeviceLost() {
    mDisconnectLock.Lock();
    // exchange returns the old value, so a repeated loss report, or one that follows Close,
    // doesn't call MarkDisconnected.
    const bool first = !mClosed.exchange(true);
    cInputListener* device = Listener();
    if (first && device) device->MarkDisconnected();
    mDisconnectLock.Unlock();
}

void cInputUSB::OnHostControllerError(int, int, int) {
    if (cInputListener* device = Listener()) device->OnHostControllerError();
}

}  // namespace CameraLibrary
