#pragma once

// A small take class for the data-model tests, standing in for the
// application's take. It writes and reads the take file as the application does
// for the parts that the data model defines: the "TAKE" tag, file version 6,
// the header record, the scene and channel-list block and a closing tag. Its
// assets are plain name and identifier entries that the test sets; the camera
// objects it has none of.

#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/ITakeFactory.h"
#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace MoCapCore::testing {

class TestTake : public Take {
public:
    static constexpr std::int32_t kTag = 0x454B4154;  // "TAKE"
    static constexpr std::int32_t kEndTag = 0x444E4554;
    static constexpr std::uint8_t kFileVersion = 6;

    TestTake(Session* session, IBinaryReader* reader, IBinaryWriter* writer)
        : Take(session, reader, writer) {}

    // Live assets while loaded; the summary answers while unloaded.
    std::vector<AssetEntry> rigidBodies, skeletons, markerSets;
    // When set, Write reports failure (a full disk, say).
    bool failWrite = false;
    // When not empty, Read throws it as a block that fails its own checks does.
    std::string readError;
    // The time range of the recording while loaded (the application's take takes
    // it from its camera frames).
    MoCapCore::TimeRange liveTimeRange;

    MoCapCore::TimeRange TimeRange() const override {
        return IsUnloaded() ? Take::TimeRange() : liveTimeRange;
    }

    bool Write(IBinaryWriter& writer, bool writingCopy) override {
        if (failWrite) return false;
        writer.WriteInt(kTag);
        writer.WriteByte(kFileVersion);
        WriteHeader(writer);
        WriteScene(writer, writingCopy);
        writer.WriteInt(kEndTag);
        return true;
    }

    bool Read(IBinaryReader& reader, bool summaryOnly, bool& hadSummary) override {
        if (!readError.empty()) throw std::runtime_error(readError);
        if (reader.ReadInt() != kTag) return false;
        const int version = reader.ReadByte();
        if (version > kFileVersion) return false;
        if (version >= 4) {
            hadSummary = ReadHeader(reader);
            if (hadSummary && summaryOnly) return true;
            // The application keeps its assets in its own part of the file; here
            // the header's lists stand for them.
            rigidBodies = CachedRigidBodies();
            skeletons = CachedSkeletons();
            markerSets = CachedMarkerSets();
        }
        if (version >= 2) {
            int lastChannelVersion = 1;
            if (ReadScene(reader, version, lastChannelVersion) < 0) return false;
        }
        return reader.ReadInt() == kEndTag;
    }

    void Unload(bool saveFirst) override {
        const bool wasLoaded = !IsUnloaded();
        Take::Unload(saveFirst);
        if (wasLoaded && IsUnloaded()) {
            rigidBodies.clear();
            skeletons.clear();
        }
    }

    int RigidBodyCount() const override {
        return IsUnloaded() ? Take::RigidBodyCount() : static_cast<int>(rigidBodies.size());
    }
    std::string RigidBodyName(int i) const override {
        return IsUnloaded() ? Take::RigidBodyName(i) : rigidBodies.at(i).name;
    }
    UID RigidBodyID(int i) const override {
        return IsUnloaded() ? Take::RigidBodyID(i) : rigidBodies.at(i).id;
    }
    int SkeletonCount() const override {
        return IsUnloaded() ? Take::SkeletonCount() : static_cast<int>(skeletons.size());
    }
    std::string SkeletonName(int i) const override {
        return IsUnloaded() ? Take::SkeletonName(i) : skeletons.at(i).name;
    }
    UID SkeletonID(int i) const override {
        return IsUnloaded() ? Take::SkeletonID(i) : skeletons.at(i).id;
    }
    int MarkerSetCount() const override {
        return IsUnloaded() ? Take::MarkerSetCount() : static_cast<int>(markerSets.size());
    }
    std::string MarkerSetName(int i) const override {
        return IsUnloaded() ? Take::MarkerSetName(i) : markerSets.at(i).name;
    }
    UID MarkerSetID(int i) const override {
        return IsUnloaded() ? Take::MarkerSetID(i) : markerSets.at(i).id;
    }

    void SetTimeline(cTimeline*) override {}
    cTimeline* Timeline() const override { return nullptr; }
    cCalibrationData* Calibration() const override { return nullptr; }
    void RestoreCameraSetup() override {}
    cTrackable* RigidBody(int) const override { return nullptr; }
    SkeletonSolver::CSkeleton* Skeleton(int) const override { return nullptr; }
    LabelGroup* MarkerSet(int) const override { return nullptr; }
    void AddRigidBody(cTrackable*) override {}
    void RemoveRigidBody(cTrackable*) override {}
    void AddSkeleton(SkeletonSolver::CSkeleton*) override {}
    void RemoveSkeleton(SkeletonSolver::CSkeleton*) override {}
    void ClearSkeletons() override {}
    void AddMarkerSet(LabelGroup*) override {}
    void RemoveMarkerSet(LabelGroup*) override {}

    double FrameToTime(int frame) const override { return frame * FramePeriod(); }
    int TimeToFrame(double time) const override {
        return FramePeriod() > 0 ? static_cast<int>(std::lround(time / FramePeriod())) : INT_MIN;
    }
    double FractionalFrameAtTime(double time) const override {
        return FramePeriod() > 0 ? time / FramePeriod() : 0.0;
    }
};

// Adds to take's scene a marker keyed on every frame of [first, last] and a
// joint keyed (position and rotation) on every jointStep-th frame from first.
// The keys follow the frame and seed, so that takes filled with different seeds
// differ: the marker is at (seed + 0.001 f, 1, seed - 0.002 f) at frame f.
inline void AddMarkerAndJoint(Take& take, int first, int last, int jointStep, float seed,
                              const std::string& markerName, const std::string& jointName) {
    auto* marker = new RealMarker(true);
    marker->SetName(markerName);
    auto* joint = new Joint();
    joint->SetName(jointName);
    for (int f = first; f <= last; ++f) {
        marker->SetPositionKey(f, Vector3f(seed + f * 0.001f, 1.0f, seed - f * 0.002f));
        if ((f - first) % jointStep == 0) {
            joint->SetPositionKey(f, Vector3f(seed, f * 0.01f, 0.0f));
            joint->SetRotationKey(
                f, Eigen::Quaternionf(1.0f, seed * 0.01f, f * 0.001f, 0.0f).normalized());
        }
    }
    take.GetScene()->AddNode(marker);
    take.GetScene()->AddNode(joint);
}

class TestTakeFactory : public ITakeFactory {
public:
    Take* Create(Session* session, IBinaryReader* reader, IBinaryWriter* writer) override {
        return new TestTake(session, reader, writer);
    }
};

}  // namespace MoCapCore::testing
