// The take file: magic "TAKE", version byte, then by version the take header,
// the scene and channel block, the three id lists, the timeline block, the
// calibration record, the rigid-body, skeleton and label-group records, and the
// trailer. Version 6 is written; versions 0 to 6 and bare timelines are read.

#include "app/takes/LabelWarehouse.h"
#include "app/core/cAppCore.h"
#include "app/core/CoreScopes.h"
#include "app/outputs/cStreamableTrackable.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Scene.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"

#include <exception>
#include <optional>

namespace {

// Smallest stored forms, to refuse counts the bytes left cannot hold before
// anything is allocated for them.
constexpr std::int64_t kMinRigidBodyBytes = 1 + 2 + 4 + 4;
constexpr std::int64_t kMinSkeletonBytes = 4 * 6;
constexpr std::int64_t kMinLabelGroupBytes = 1 + 4 + 1 + 4;

bool ReadCount(MoCapCore::IBinaryReader& reader, std::int64_t minimumBytes, std::int32_t& count) {
    count = reader.ReadInt();
    return count >= 0 && count <= reader.Remaining() / minimumBytes;
}

bool ReadIDList(MoCapCore::IBinaryReader& reader, std::vector<std::int32_t>& list) {
    std::int32_t count = 0;
    if (!ReadCount(reader, 4, count)) return false;
    list.clear();
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) list.push_back(reader.ReadInt());
    return true;
}

void WriteIDList(MoCapCore::IBinaryWriter& writer, const std::vector<std::int32_t>& list) {
    writer.WriteInt(static_cast<std::int32_t>(list.size()));
    for (std::int32_t id : list) writer.WriteInt(id);
}

template <typename Find, typename Save>
void WriteRecords(MoCapCore::IBinaryWriter& writer, int count, Find&& find, Save&& save) {
    std::vector<decltype(find(0))> found;
    for (int i = 0; i < count; ++i) {
        if (auto* asset = find(i)) found.push_back(asset);
    }
    writer.WriteInt(static_cast<std::int32_t>(found.size()));
    for (auto* asset : found) save(asset);
}

}  // namespace

// Everything a take file carries, held until the whole file has been read.
struct cTake::FileContent {
    // The header record (versions 4 on) and the scene block (versions 2 on).
    std::optional<HeaderRecord> header;
    std::optional<SceneBlock> scene;
    // Keys of old channel records count 1/6000 s from the recording's start.
    bool retimeKeys = false;
    double retimeScale = 0.0;
    double retimeStart = 0.0;
    bool hasIDLists = false;
    bool hasMarkerSetIDs = false;
    std::vector<std::int32_t> rigidBodyIDs;
    std::vector<std::int32_t> skeletonIDs;
    std::vector<std::int32_t> markerSetIDs;
    std::unique_ptr<cTimeline> timeline;
    // Installed through SetTimeline (modified, notified) rather than directly.
    bool notifyTimeline = false;
    std::unique_ptr<cCalibrationData> calibration;
    bool calibrationFromCameras = false;
    std::vector<std::unique_ptr<cTrackable>> rigidBodies;
    std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons;
    std::vector<std::unique_ptr<MoCapCore::LabelGroup>> groups;
    bool restoreCameraSetup = false;
};

bool cTake::Write(MoCapCore::IBinaryWriter& writer, bool writingCopy) {
    auto* binary = dynamic_cast<Fennick::BinaryWriter*>(&writer);
    if (binary == nullptr || binary->Serializer() == nullptr) return false;
    Core::cSerializer& stream = *binary->Serializer();
    DropMissingAssets();
    try {
        writer.WriteInt(kMagic);
        writer.WriteByte(kFileVersion);
        WriteHeader(writer);
        WriteScene(writer, writingCopy);
        WriteIDList(writer, mRigidBodyIDs);
        WriteIDList(writer, mSkeletonIDs);
        WriteIDList(writer, mMarkerSetIDs);
        mTimeline->Write(stream);
        mCalibration->Write(stream);
        // Without a core nothing resolves: the lists are kept, no record is written.
        WriteRecords(writer, RigidBodyCount(), [&](int i) { return RigidBody(i); },
                     [&](cTrackable* body) { body->Save(stream); });
        WriteRecords(writer, SkeletonCount(), [&](int i) { return Skeleton(i); },
                     [&](SkeletonSolver::CSkeleton* skeleton) { skeleton->Save(stream); });
        WriteRecords(writer, MarkerSetCount(), [&](int i) { return MarkerSet(i); },
                     [&](MoCapCore::LabelGroup* group) { group->Write(writer); });
        writer.WriteInt(kTrailer);
    } catch (const std::exception&) {
        // A record that refuses to be written (a calibration count out of range).
        return false;
    }
    return true;
}

bool cTake::Read(MoCapCore::IBinaryReader& reader, bool summaryOnly, bool& hadSummary) {
    hadSummary = false;
    if (dynamic_cast<Fennick::BinaryReader*>(&reader) == nullptr) return false;
    if (reader.ReadInt() != kMagic) return ReadBareTimeline(reader);
    const int version = reader.ReadByte();
    if (version > kFileVersion) return false;
    FileContent content;
    bool stoppedAtHeader = false;
    // A block that fails its own checks (a timeline's "Timeline file not
    // supported", a skeleton's texts) throws its text on to the caller of the
    // load; nothing of the file has been applied then.
    const bool ok = ReadBody(reader, version, summaryOnly, hadSummary, stoppedAtHeader, content);
    if (stoppedAtHeader) {
        ApplyHeader(*content.header);
        return true;
    }
    if (!ok) return false;
    Apply(content);
    return true;
}

bool cTake::ReadBody(MoCapCore::IBinaryReader& reader, int version, bool summaryOnly,
                     bool& hadSummary, bool& stoppedAtHeader, FileContent& content) {
    Core::cSerializer& stream = *static_cast<Fennick::BinaryReader&>(reader).Serializer();
    if (version <= 1) {
        content.timeline = std::make_unique<cTimeline>();
        content.timeline->Read(stream);
        content.notifyTimeline = true;
        content.calibrationFromCameras = true;
    } else {
        if (version >= 4) {
            content.header = SummaryRecord();
            hadSummary = ReadHeader(reader, *content.header);
            if (hadSummary && summaryOnly) {
                stoppedAtHeader = true;
                return true;
            }
        }
        int keyVersion = 1;
        const int sceneVersion = ReadSceneBlock(reader, version, content.scene.emplace(), keyVersion);
        if (sceneVersion < 0) return false;
        content.hasIDLists = true;
        if (!ReadIDList(reader, content.rigidBodyIDs)) return false;
        if (!ReadIDList(reader, content.skeletonIDs)) return false;
        if (version >= 6) {
            content.hasMarkerSetIDs = true;
            if (!ReadIDList(reader, content.markerSetIDs)) return false;
        }
        content.timeline = std::make_unique<cTimeline>();
        content.timeline->Read(stream);
        if (keyVersion < 2) {
            // The period the take has once the header and the block are applied.
            const double period = content.scene->hasFramePeriod ? content.scene->framePeriod
                                  : content.header           ? content.header->framePeriod
                                                             : Take::FramePeriod();
            const double rate = content.timeline->FrameRate() > 0.0
                                    ? content.timeline->FrameRate()
                                    : (period > 0.0 ? 1.0 / period : 0.0);
            const cTimelineTimeRange times = content.timeline->TimeRange();
            if (rate > 0.0) {
                content.retimeKeys = true;
                content.retimeScale = rate / 6000.0;
                content.retimeStart = times.IsEmpty() ? 0.0 : times.first;
            }
        }
        content.calibration = std::make_unique<cCalibrationData>();
        // From version 3 on the record's own success does not decide the read.
        const bool calibrationRead = content.calibration->Read(stream);
        if (version >= 3 && !calibrationRead) content.calibration.reset();
        if (version == 2 && !calibrationRead) content.calibration.reset();
        if (sceneVersion < 2) reader.ReadInt();
    }

    std::int32_t count = 0;
    if (!ReadCount(reader, kMinRigidBodyBytes, count)) return false;
    for (std::int32_t i = 0; i < count; ++i) content.rigidBodies.push_back(std::make_unique<cStreamableTrackable>(stream));
    if (!ReadCount(reader, kMinSkeletonBytes, count)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>();
        skeleton->Load(stream);
        content.skeletons.push_back(std::move(skeleton));
    }
    if (version >= 6) {
        if (!ReadCount(reader, kMinLabelGroupBytes, count)) return false;
        for (std::int32_t i = 0; i < count; ++i) {
            auto group = std::make_unique<MoCapCore::LabelGroup>("LabelGroup");
            if (!group->Read(reader)) return false;
            content.groups.push_back(std::move(group));
        }
    }
    if (version <= 2) {
        auto calibration = std::make_unique<cCalibrationData>();
        if (!calibration->Read(stream)) return false;
        content.calibration = std::move(calibration);
        content.calibrationFromCameras = false;
    }
    return reader.ReadInt() == kTrailer;
}

void cTake::Apply(FileContent& content) {
    // The frame worker reads the current take and the assets: it sees none of
    // this half done. The take's and its scene's notifications are sent once
    // the lock is left, since their observers may call into the time manager,
    // whose lock comes before the core's.
    const bool holdNotifications = !IsBatching();
    if (holdNotifications) BeginUpdate();
    GetScene()->BeginUpdate();
    {
        std::optional<cFrameProcessingScope> frames;
        if (mCore != nullptr) frames.emplace(*mCore);
        ApplyContent(content);
    }
    GetScene()->EndUpdate();
    if (holdNotifications) EndUpdate();
}

void cTake::ApplyContent(FileContent& content) {
    if (content.header) ApplyHeader(*content.header);
    if (content.scene) ApplySceneBlock(*content.scene);
    if (content.retimeKeys) RetimeAllKeys(content.retimeScale, content.retimeStart);
    if (content.hasIDLists) {
        mRigidBodyIDs = std::move(content.rigidBodyIDs);
        mSkeletonIDs = std::move(content.skeletonIDs);
        if (content.hasMarkerSetIDs) mMarkerSetIDs = std::move(content.markerSetIDs);
    }
    if (content.calibration) {
        mCalibration = std::move(content.calibration);
    } else if (content.calibrationFromCameras && mCore) {
        mCore->WriteCalibrationData(*mCalibration);
    }
    if (content.timeline) {
        if (content.notifyTimeline) {
            SetTimeline(content.timeline.release());
        } else {
            ReplaceTimeline(std::move(content.timeline));
        }
    }
    if (mCore) {
        mCore->MergeFileAssets(std::move(content.rigidBodies), std::move(content.skeletons),
                               std::move(content.groups));
    }
    if (content.restoreCameraSetup) RestoreCameraSetup();
}

bool cTake::ReadBareTimeline(MoCapCore::IBinaryReader& reader) {
    Core::cSerializer& stream = *static_cast<Fennick::BinaryReader&>(reader).Serializer();
    stream.Rewind();
    FileContent content;
    // A stream that is no timeline either throws "Timeline file not supported".
    content.timeline = std::make_unique<cTimeline>();
    content.timeline->Read(stream);
    if (!stream.AtEnd()) {
        content.calibration = std::make_unique<cCalibrationData>();
        if (!content.calibration->Read(stream)) return false;
    }
    if (!content.calibration) content.calibrationFromCameras = true;
    content.notifyTimeline = true;
    content.restoreCameraSetup = true;
    Apply(content);
    return true;
}
