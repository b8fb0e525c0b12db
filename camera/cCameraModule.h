#pragma once

// The two kinds of clients a camera hands what it receives to.
//
// Modules sit inside the camera's pipeline: they see raw buffers (when the
// data tap is on), preview and may keep frames, may consume packets and draw
// into frame images. They are called with the camera's module lock held; a
// module must not attach or detach modules of the same camera from inside a
// callback. OnAttach and OnDetach run outside the lock.
//
// Listeners are told that a frame is ready and fetch it with
// Camera::NextFrame. They are called with the camera's listener lock held.
//
// Both run on the thread that produced the event: the input's reader thread
// for packets and taps, the command thread for outgoing bytes, the caller's
// thread for Log and for the overlay.

namespace CameraLibrary {

class Bitmap;
class Camera;
class Frame;

class cCameraModule {
public:
    // Draws the module's marks into a frame image, last in the overlay.
    virtual void DrawOnImage(Camera* camera, Frame* frame, Bitmap* bitmap) {}
    // Every deliverable frame. True = the module keeps the frame: it adds a
    // reference (Frame::AddRef) before keeping it past the call and releases
    // it when done.
    virtual bool OnFrame(Camera* camera, Frame* frame) { return false; }
    // Every decoded frame, before the deliverable test.
    virtual void PreviewFrame(Camera* camera, Frame* frame) {}
    // A packet that a decoder lets modules decode. True = consumed.
    virtual bool OnPacket(Camera* camera, const unsigned char* bytes, int length, Frame* frame,
                          int width, int height) {
        return false;
    }
    virtual void Log(Camera* camera, const char* text) {}
    // Before the module joins the camera's array.
    virtual void OnAttach(Camera* camera) {}
    // After the module left the array.
    virtual void OnDetach(Camera* camera) {}
    // The camera's frame pool had no free frame.
    virtual void OnFrameOverflow(Camera* camera) {}
    // Raw traffic, only while the camera's data tap is on.
    virtual void OnIncomingData(Camera* camera, const unsigned char* bytes, int length) {}
    virtual void OnIncomingCommandData(Camera* camera, const unsigned char* bytes, int length) {}
    virtual void OnOutgoingData(Camera* camera, const unsigned char* bytes, int length) {}

protected:
    ~cCameraModule() = default;
};

class cCameraListener {
public:
    // A frame is ready; fetch it with Camera::NextFrame.
    virtual void OnFrameAvailable() {}
    // The frame pool had no free frame.
    virtual void OnFrameOverflow() {}
    // A revision reported that the camera's button was pressed.
    virtual void OnButtonPressed() {}

protected:
    ~cCameraListener() = default;
};

}  // namespace CameraLibrary
