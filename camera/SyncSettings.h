#pragma once

// The system's synchronisation settings, kept by the camera manager, handed to
// every device and stored in project files; and the status record through which
// a synchronisation device tells what it can do.

#include <cstddef>
#include <cstdint>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

struct SyncSettings {
    // The defaults below; InternalSyncFrequency is 120 instead of 100 when the
    // camera manager exists and a camera bar is connected.
    SyncSettings();

    std::int32_t Mode = 0;  // 0 cameras among themselves, 1 custom, 2 shutter glasses
    std::int32_t SyncMode = 0;
    std::int32_t GlassesType = 1;
    std::int32_t VideoFrameRate = 100;
    float GlassesOffset = 0;
    std::uint32_t SpareA = 100;
    double FineTune = 0;  // microseconds
    std::int32_t GroupExposure = 55;
    std::int32_t GroupFrameRate = 0;
    std::int32_t CameraSync = 0;
    std::int32_t InputSource = 0;
    std::int32_t InputTrigger = 3;
    std::int32_t InputDivider = 1;
    std::int32_t InputMultiplier = 1;
    float InternalSyncFrequency = 100.0f;  // Hz
    float SyncOffset = 0;                  // microseconds
    float SpareB = 0;
    std::int32_t SpareC = 0;
    std::int32_t Output1PulseType = 0;
    std::int32_t Output1Polarity = 0;
    std::int32_t SpareD = 0;
    std::int32_t Output2PulseType = 0;
    std::int32_t Output2Polarity = 0;
    std::int32_t RecordTriggerSource = 13;
    std::int32_t RecordTriggerEdge = 3;
    std::int32_t USBSyncInControl = 0;
    // True while a recording runs; set only by CameraManager::SetRecording,
    // never stored.
    bool Recording = false;

    // Mode 0: false; mode 2: true; otherwise InputSource != 0.
    bool IsExternallyClocked() const;

    // Version 1, then every field but Recording in declaration order.
    void Write(Core::cSerializer& serializer) const;
    // Reads the form Write gives (the version is read and ignored); Recording
    // is cleared. A short stream leaves zeros in the missing fields.
    void Read(Core::cSerializer& serializer);

    bool operator==(const SyncSettings& other) const;
};

// What a synchronisation device offers (64 bytes). The default record is the
// answer when there is no such device.
struct SyncStatus {
    SyncStatus();

    std::uint8_t DevicePresent = 0;  // offset 0
    std::uint8_t Flag1 = 0;
    std::uint8_t Flag2 = 0;
    std::uint8_t Flag3 = 0;
    std::int32_t SyncOutputCount = 1;            // offset 4
    float InternalSyncFrequency = 100.0f;        // offset 8
    std::uint8_t OffsetIsGlobal = 1;             // offset 12
    std::uint8_t InputSourceOffered[13] = {};    // offsets 13..25, by InputSource code
    std::uint8_t Reserved26 = 0;
    std::uint8_t InputTriggerOffered[7] = {};    // offsets 27..33, by InputTrigger code
    std::uint8_t Reserved34[7] = {};
    std::uint8_t OutputPulseTypeOffered[13] = {};  // offsets 41..53, by pulse type code
    std::uint8_t Flag54 = 1;
    std::uint8_t WiredSyncOffered = 0;  // offset 55
    std::uint8_t Flag56 = 1;
    std::uint8_t Flag57 = 0;
    std::uint8_t Flag58 = 0;
    std::uint8_t InputMultiplierOffered = 0;  // offset 59
    std::uint8_t Flag60 = 0;
    std::uint8_t Reserved61[3] = {};
};

static_assert(sizeof(SyncStatus) == 64);
static_assert(offsetof(SyncStatus, InternalSyncFrequency) == 8);
static_assert(offsetof(SyncStatus, InputSourceOffered) == 13);
static_assert(offsetof(SyncStatus, InputTriggerOffered) == 27);
static_assert(offsetof(SyncStatus, OutputPulseTypeOffered) == 41);
static_assert(offsetof(SyncStatus, InputMultiplierOffered) == 59);

}  // namespace CameraLibrary
