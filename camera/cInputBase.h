#pragma once

// The two interfaces between a device object and the bus that carries its
// bytes: cInputBase is one device input (USB or Ethernet), cInputListener is
// how an input hands received buffers back to the device object bound to it.

#include <atomic>

namespace CameraLibrary {

// Implemented by the device object (Camera). An input calls these on its own
// reader threads; the device object must be ready for calls from several
// threads at once (data pipe and command pipe readers).
class cInputListener {
public:
    // One buffer read from the data pipe.
    virtual void OnDataPipeData(unsigned char* buffer, int length) = 0;
    // One buffer read from the command pipe (replies, and frame data on some
    // revisions).
    virtual void OnCommandPipeData(unsigned char* buffer, int length) = 0;
    // The device stopped answering or was lost.
    virtual void MarkDisconnected() = 0;
    // The USB host controller reported an error on one of the device's pipes.
    virtual void OnHostControllerError() = 0;

protected:
    ~cInputListener() = default;
};

// One device input. The base answers every operation with the neutral value
// given beside it; the USB and Ethernet inputs override what they support.
// An input is owned by its input manager; the device object only binds to it.
class cInputBase {
public:
    cInputBase() = default;
    cInputBase(const cInputBase&) = delete;
    cInputBase& operator=(const cInputBase&) = delete;
    virtual ~cInputBase() = default;

    // Opens the device and binds its pipes. Runs on the camera's command thread.
    virtual void Open() {}
    // Closes the device for good; later Send calls return 0.
    virtual void Close() {}
    virtual void Reserved2() {}
    virtual int Reserved3() { return 0; }
    // Sends bytes to the device; returns the number accepted (0 when closed).
    virtual int Send(const unsigned char* bytes, int length) { return length; }
    virtual int SendDirect(const unsigned char* bytes, int length) { return length; }
    // True when the input is closed or its device is lost.
    virtual bool HasFailed() = 0;
    virtual void Suspend() {}
    virtual void Resume() {}
    virtual void Reserved9() {}
    virtual void Reserved10() {}
    virtual void SetOpenMode(bool mode) {}
    virtual void EnableFramePipes(bool on) {}
    // 0 none, 1 USB, 4 Ethernet.
    virtual int InputType() { return 0; }
    virtual const char* DevicePath() { return ""; }
    virtual void Reserved15() {}
    virtual void Reserved16() {}
    virtual int HardwareRevision() { return 0; }
    virtual int ModelVariant() { return 0; }
    virtual bool IsNarrelVariant() { return false; }
    virtual const char* SerialText() { return ""; }
    virtual int Reserved21() { return 0; }
    // Host-controller recovery: abort the data pipe and stop its reader, then
    // reset the pipe and start the reader again. Nothing in the base.
    virtual void AbortPipe() {}
    virtual void RestartPipe() {}

    // Binds the one device object that receives this input's data. While a
    // listener is set the input counts as bound.
    void SetListener(cInputListener* listener) { mListener = listener; }
    // Forgets the listener (a device object moves to another input).
    void ClearListener() { mListener = nullptr; }
    cInputListener* Listener() const { return mListener; }
    bool IsBound() const { return mListener != nullptr; }

protected:
    // Atomic: the reader threads read it (once per buffer, into a local) while
    // the device object's thread binds or clears it (Attach, Reattach).
    std::atomic<cInputListener*> mListener{nullptr};
};

}  // namespace CameraLibrary
