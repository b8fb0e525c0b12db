#pragma once

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

// The on-camera storage every camera embeds. The base stores nothing; the
// multi-imager revisions replace it with a storage that reads and writes data
// in chunks.
class cDeviceDataStorageBase {
public:
    explicit cDeviceDataStorageBase(int owner) : mOwner(owner) {}
    cDeviceDataStorageBase(const cDeviceDataStorageBase&) = delete;
    cDeviceDataStorageBase& operator=(const cDeviceDataStorageBase&) = delete;
    virtual ~cDeviceDataStorageBase() = default;

    // Appends everything stored on the device to the serializer.
    virtual void Read(Core::cSerializer& serializer) {}
    // Replaces what the device stores with the serializer's content.
    virtual void Write(Core::cSerializer& serializer) {}
    // Bytes the device can store.
    virtual int Capacity() { return mCapacity; }

protected:
    int mReserved = 0;
    int mOwner = 0;
    int mCapacity = 0;
};

}  // namespace CameraLibrary
