/*
 * Loads and saves two groups of settings through one shared template. Each group has a tuple of
 * field descriptors that pair a member with its stream type and the format that introduced it, and
 * Stored links the group to its tuple and record type. The constructor fetches the stored stream
 * and reads it through the tuple; the destructor writes the tuple back to the same store name.
 * Because the same tuple drives both directions, its order is the stream layout.
 */
#include "core/DisplaySettings.h"

#include "core/cPersistentSettings.h"

#include <tuple>

using Core::cSerializer;

namespace {

// The kinds of stored fields. Each writes itself and reads itself when the
// stream's format is at least the one that introduced it.

template <typename V>
struct Flag {
    std::int32_t V::*member;
    int since = 1;
    // Only the exact value 1 is stored as true, so a member holding 2 comes back as 0.
    void Write(const V& v, cSerializer& s) const { s.WriteBool(v.*member == 1); }
    void Read(V& v, cSerializer& s, int format) const {
        // When the stream is older than the field, nothing is consumed and the member keeps the
        // value it had.
        if (format >= since) v.*member = s.ReadBool() ? 1 : 0;
    }
};

template <typename V>
struct Int {
    std::int32_t V::*member;
    int since = 1;
    // Writing ignores since: a stream is written with the full set of fields, and only reading
    // depends on the format. A since above the format byte being written would therefore make Read
    // skip a value that is present and misread what follows.
    void Write(const V& v, cSerializer& s) const { s.WriteInt(v.*member); }
    void Read(V& v, cSerializer& s, int format) const {
        if (format >= since) v.*member = s.ReadInt();
    }
};

template <typename V>
struct UInt {
    std::uint32_t V::*member;
    int since = 1;
    void Write(const V& v, cSerializer& s) const { s.WriteUInt(v.*member); }
    void Read(V& v, cSerializer& s, int format) const {
        if (format >= since) v.*member = s.ReadUInt();
    }
};

template <typename V>
struct Double {
    double V::*member;
    int since = 1;
    void Write(const V& v, cSerializer& s) const { s.WriteDouble(v.*member); }
    void Read(V& v, cSerializer& s, int format) const {
        if (format >= since) v.*member = s.ReadDouble();
    }
};

// A value no longer used: always written as the same value, skipped when read.
template <typename V>
struct RetiredDouble {
    double value;
    void Write(const V&, cSerializer& s) const { s.WriteDouble(value); }
    // The value must still be consumed, or the fields after it would be read from the wrong
    // position. There is no format check, so this kind suits only fields present from the first
    // format.
    void Read(V&, cSerializer& s, int) const { s.ReadDouble(); }
};

template <typename V>
struct RetiredFlag {
    bool value;
    void Write(const V&, cSerializer& s) const { s.WriteBool(value); }
    void Read(V&, cSerializer& s, int) const { s.ReadBool(); }
};

// A flag whose stored value is discarded: reading it sets the field to 1.
template <typename V>
struct ForcedFlag {
    std::int32_t V::*member;
    int since = 1;
    void Write(const V& v, cSerializer& s) const { s.WriteBool(v.*member == 1); }
    void Read(V& v, cSerializer& s, int format) const {
        if (format < since) return;
        // Read only to move past the stored flag. A stream older than since returns above and
        // leaves the member as it was, so the forcing applies only where the flag was stored.
        s.ReadBool();
        v.*member = 1;
    }
};

using D = cDisplayValues;

// Stream order, not grouped by meaning. Inserting, removing, reordering or retyping an entry
// shifts what follows in streams already stored; a new field goes at the end with a higher since,
// together with a raised kFormat. For example, a format 2 stream supplies the two marker diameter
// fields, while the last three entries keep their current values.
const auto kDisplayFields = std::make_tuple(
    Flag<D>{&D::ShowMarkerCentroids}, Flag<D>{&D::ShowObjectFilter},
    Flag<D>{&D::ShowMarkerRoundness}, Flag<D>{&D::ShowDistortionMap},
    Flag<D>{&D::UncontrolledFlag5}, Flag<D>{&D::ShowObjectNumbers},
    Flag<D>{&D::ShowBasicCameraInfo}, Flag<D>{&D::ShowMarkerBoundaries}, Flag<D>{&D::ShowWandTrail},
    Flag<D>{&D::ShowCameraLabels}, Flag<D>{&D::UncontrolledFlag11}, Flag<D>{&D::SolidCameras},
    Double<D>{&D::PaneGap}, Double<D>{&D::LodThreshold}, Double<D>{&D::TextSize},
    Int<D>{&D::CameraDisplayMode}, Int<D>{&D::MultiCameraDisplayMode},
    Double<D>{&D::RasterPriority}, Double<D>{&D::VisualFpsTarget}, Double<D>{&D::GridTransparency},
    Double<D>{&D::GridSize}, Double<D>{&D::VideoOverlayFps},
    Double<D>{&D::UntrackedRayTransparency}, Double<D>{&D::TrackedRayTransparency},
    Double<D>{&D::MissingRayTransparency}, Double<D>{&D::MissingRayThreshold},
    Flag<D>{&D::ShowTrackedRays}, Flag<D>{&D::ShowUntrackedRays}, Flag<D>{&D::ShowMissingRays},
    Double<D>{&D::DistortionOverlayTransparency}, Double<D>{&D::DistortionOverlayResolution},
    Flag<D>{&D::ShowAsPredistortion}, Flag<D>{&D::ShowReticles}, Flag<D>{&D::ShowVerboseCameraInfo},
    Flag<D>{&D::ShowCameraHealthInfo}, Flag<D>{&D::ShowMarkerCoordinates},
    Flag<D>{&D::ShowMarkerAspectRatio}, Flag<D>{&D::ShowMarkerSize}, Flag<D>{&D::ShowMarkerHistory},
    Flag<D>{&D::SelectedHistoryOnly}, Flag<D>{&D::BackprojectMarkers},
    Flag<D>{&D::ShowMarkerLabels}, Flag<D>{&D::PixelInspection}, Flag<D>{&D::ShowMarkerLabel},
    Flag<D>{&D::ShowLogo}, Flag<D>{&D::FogEffect}, UInt<D>{&D::DistortionOverlayColor},
    UInt<D>{&D::Background2DColor}, UInt<D>{&D::Background3DColor}, UInt<D>{&D::TrackedRayColor},
    UInt<D>{&D::UntrackedRayColor}, UInt<D>{&D::MissingRayColor}, UInt<D>{&D::GridColor},
    Int<D>{&D::MarkerDiameterMode, 2}, Double<D>{&D::MarkerDiameterMm, 2},
    UInt<D>{&D::MaximumDisplayedRays, 3}, Flag<D>{&D::ShowMarkerCount, 4},
    Flag<D>{&D::UndistortVideoOverlay, 5});

using AV = cApplicationValues;

// The same layout rules apply here. The retired entries hold the places of values that have no
// member any more, so they have to stay where they are.
const auto kApplicationFields = std::make_tuple(
    Int<AV>{&AV::ViewportLeftButton}, Int<AV>{&AV::ViewportRightButton},
    Int<AV>{&AV::ViewportMiddleButton}, Int<AV>{&AV::CameraViewLeftButton},
    Int<AV>{&AV::CameraViewMiddleButton}, Flag<AV>{&AV::InvertPan}, Flag<AV>{&AV::InvertRotate},
    Double<AV>{&AV::PanSensitivity}, Double<AV>{&AV::RotateSensitivity}, Double<AV>{&AV::Setting10},
    RetiredDouble<AV>{100.0}, RetiredFlag<AV>{true}, Flag<AV>{&AV::RightHandedSystem},
    Flag<AV>{&AV::RealtimeReconstructionWhileRecording}, Flag<AV>{&AV::RecordPacketAndGrayscale},
    Int<AV>{&AV::Setting16}, Flag<AV>{&AV::ZoomToMouse}, Flag<AV>{&AV::TrackSelectedMarkers},
    Int<AV>{&AV::Setting19}, Int<AV>{&AV::Setting20}, Int<AV>{&AV::Setting21}, Int<AV>{&AV::Setting22},
    Flag<AV>{&AV::SwitchToMjpeg}, Flag<AV>{&AV::BoostExposure}, Flag<AV>{&AV::ActiveMarkerLabeling},
    UInt<AV>{&AV::LiveColor}, UInt<AV>{&AV::RecordingColor}, UInt<AV>{&AV::PlaybackColor},
    UInt<AV>{&AV::SelectionColor}, RetiredFlag<AV>{false}, ForcedFlag<AV>{&AV::ShowAdvancedSettings, 2},
    Flag<AV>{&AV::AimingCrosshairs, 3}, Int<AV>{&AV::LldpDetection, 4});

// The record and stream fields that belong to each kind of values.
template <typename Values>
struct Stored;

template <>
struct Stored<cDisplayValues> {
    using Record = cDisplaySettings;
    static const auto& Fields() { return kDisplayFields; }
};

template <>
struct Stored<cApplicationValues> {
    using Record = cApplicationSettings;
    static const auto& Fields() { return kApplicationFields; }
};

}  // namespace

template <typename Values>
cSettingsRecord<Values>::cSettingsRecord(bool withSnapshot) {
    // If the store has no data under this name, Read is skipped and the members keep their initial
    // values.
    cSerializer stored(16);
    if (Core::cPersistentSettings::Instance()->GetData(Stored<Values>::Record::kStoreName, stored))
        Read(stored);
    // Taken after the read, so the snapshot starts out equal to the loaded values. It copies just
    // the Values part of this object.
    if (withSnapshot) mSnapshot = std::make_unique<Values>(*this);
}

template <typename Values>
cSettingsRecord<Values>::~cSettingsRecord() {
    // Destruction is what saves the values, so the persistent settings instance must still be
    // usable at that point.
    cSerializer stream(16);
    Write(stream);
    Core::cPersistentSettings::Instance()->SetData(Stored<Values>::Record::kStoreName, stream);
}

template <typename Values>
void cSettingsRecord<Values>::Write(cSerializer& s) {
    using Record = typename Stored<Values>::Record;
    s.WriteByte(Record::kFormat);
    // The fold over the comma operator runs left to right, which guarantees that fields are
    // written in tuple order.
    std::apply([&](const auto&... field) { (field.Write(*this, s), ...); },
               Stored<Values>::Fields());
    s.WriteInt(Record::kEndTag);
    UpdateSnapshot();
}

template <typename Values>
void cSettingsRecord<Values>::Read(cSerializer& s) {
    // The format byte comes first because the field reads after it need it to decide whether their
    // value is present.
    const int format = s.ReadByte();
    std::apply([&](const auto&... field) { (field.Read(*this, s, format), ...); },
               Stored<Values>::Fields());
    s.ReadInt();  // end tag, not checked
    UpdateSnapshot();
}

// The member definitions are in this source file, so other sources can link only against the kinds
// instantiated here. Another kind of values needs its own field tuple, a Stored specialization and
// a line here.
template class cSettingsRecord<cDisplayValues>;
template class cSettingsRecord<cApplicationValues>;
