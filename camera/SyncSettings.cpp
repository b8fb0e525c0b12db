/*
 * Supplies the defaults, the stored form and the comparison of the synchronisation settings. Write
 * and Read each spell out the field sequence by hand, and the comparison lists the fields again,
 * so a new field has to be added to all three. Between Write and Read, the order and the type of
 * each call must match.
 */
#include "camera/SyncSettings.h"

#include "camera/CameraManager.h"
#include "core/cSerializer.h"

namespace CameraLibrary {

// Without a camera manager the frequency keeps its initialiser of 100.
SyncSettings::SyncSettings() {
    if (CameraManager* manager = CameraManager::ExistingInstance())
        if (manager->HasCameraBar()) InternalSyncFrequency = 120.0f;
}

// InputSource counts only outside modes 0 and 2: with InputSource 3, mode 1 gives true but mode 0
// still gives false.
bool SyncSettings::IsExternallyClocked() const {
    if (Mode == 0) return false;
    if (Mode == 2) return true;
    return InputSource != 0;
}

void SyncSettings::Write(Core::cSerializer& s) const {
    s.WriteInt(1);
    s.WriteInt(Mode);
    s.WriteInt(SyncMode);
    s.WriteInt(GlassesType);
    s.WriteInt(VideoFrameRate);
    s.WriteFloat(GlassesOffset);
    // The spare fields are stored as well; leaving one out would shift the fields after it for
    // Read.
    s.WriteUInt(SpareA);
    s.WriteDouble(FineTune);
    s.WriteInt(GroupExposure);
    s.WriteInt(GroupFrameRate);
    s.WriteInt(CameraSync);
    s.WriteInt(InputSource);
    s.WriteInt(InputTrigger);
    s.WriteInt(InputDivider);
    s.WriteInt(InputMultiplier);
    s.WriteFloat(InternalSyncFrequency);
    s.WriteFloat(SyncOffset);
    s.WriteFloat(SpareB);
    s.WriteInt(SpareC);
    s.WriteInt(Output1PulseType);
    s.WriteInt(Output1Polarity);
    s.WriteInt(SpareD);
    s.WriteInt(Output2PulseType);
    s.WriteInt(Output2Polarity);
    s.WriteInt(RecordTriggerSource);
    s.WriteInt(RecordTriggerEdge);
    s.WriteInt(USBSyncInControl);
}

void SyncSettings::Read(Core::cSerializer& s) {
    // Must be consumed even though the value is unused, or Mode would receive the version number.
    s.ReadInt();  // version
    Mode = s.ReadInt();
    SyncMode = s.ReadInt();
    GlassesType = s.ReadInt();
    VideoFrameRate = s.ReadInt();
    GlassesOffset = s.ReadFloat();
    SpareA = s.ReadUInt();
    FineTune = s.ReadDouble();
    GroupExposure = s.ReadInt();
    GroupFrameRate = s.ReadInt();
    CameraSync = s.ReadInt();
    InputSource = s.ReadInt();
    InputTrigger = s.ReadInt();
    InputDivider = s.ReadInt();
    InputMultiplier = s.ReadInt();
    InternalSyncFrequency = s.ReadFloat();
    SyncOffset = s.ReadFloat();
    SpareB = s.ReadFloat();
    SpareC = s.ReadInt();
    Output1PulseType = s.ReadInt();
    Output1Polarity = s.ReadInt();
    SpareD = s.ReadInt();
    Output2PulseType = s.ReadInt();
    Output2Polarity = s.ReadInt();
    RecordTriggerSource = s.ReadInt();
    RecordTriggerEdge = s.ReadInt();
    USBSyncInControl = s.ReadInt();
    // Recording is not in the stream, so without this line an object read into during a recording
    // would keep its old flag.
    Recording = false;
}

// Floating-point fields are compared exactly, and Recording takes part: settings stored during a
// recording and read back differ from the original.
bool SyncSettings::operator==(const SyncSettings& o) const {
    return Mode == o.Mode && SyncMode == o.SyncMode && GlassesType == o.GlassesType &&
           VideoFrameRate == o.VideoFrameRate && GlassesOffset == o.GlassesOffset &&
           SpareA == o.SpareA && FineTune == o.FineTune && GroupExposure == o.GroupExposure &&
           GroupFrameRate == o.GroupFrameRate && CameraSync == o.CameraSync &&
           InputSource == o.InputSource && InputTrigger == o.InputTrigger &&
           InputDivider == o.InputDivider && InputMultiplier == o.InputMultiplier &&
           InternalSyncFrequency == o.InternalSyncFrequency && SyncOffset == o.SyncOffset &&
           SpareB == o.SpareB && SpareC == o.SpareC && Output1PulseType == o.Output1PulseType &&
           Output1Polarity == o.Output1Polarity && SpareD == o.SpareD &&
           Output2PulseType == o.Output2PulseType && Output2Polarity == o.Output2Polarity &&
           RecordTriggerSource == o.RecordTriggerSource &&
           RecordTriggerEdge == o.RecordTriggerEdge && USBSyncInControl == o.USBSyncInControl &&
           Recording == o.Recording;
}

// The member initialisers describe an absent device that offers no input source, trigger or pulse
// type.
SyncStatus::SyncStatus() = default;

}  // namespace CameraLibrary
