#include "mocapcore/Take.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/IChannel.h"
#include "mocapcore/Joint.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/SafeFileName.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Vector3fChannel.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace MoCapCore {

namespace {

// An asset entry takes at least the name's zero byte and the identifier.
constexpr std::int64_t kMinimumAssetBytes = 1 + 16;

void WriteAssets(IBinaryWriter& writer, int count, std::string (Take::*name)(int) const,
                 UID (Take::*id)(int) const, const Take& take) {
    writer.WriteInt(count);
    for (int i = 0; i < count; ++i) {
        writer.WriteString((take.*name)(i));
        writer.WriteInt64Pair((take.*id)(i));
    }
}

bool ReadAssets(IBinaryReader& reader, std::vector<AssetEntry>& list) {
    const std::int32_t count = reader.ReadInt();
    if (count < 0 || count > reader.Remaining() / kMinimumAssetBytes) return false;
    std::vector<AssetEntry> read;
    read.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        AssetEntry entry;
        entry.name = reader.ReadString();
        entry.id = reader.ReadInt64Pair();
        read.push_back(entry);
    }
    list.swap(read);
    return true;
}

bool ListHas(const std::vector<AssetEntry>& list, const UID& id) {
    for (const AssetEntry& e : list)
        if (e.id == id) return true;
    return false;
}

}  // namespace

Take::Take(Session* session, IBinaryReader* reader, IBinaryWriter* writer)
    : mID(NewUID()),
      mSession(session),
      mReader(reader),
      mWriter(writer),
      mScene(std::make_unique<Scene>()) {
    mScene->AddObserver(this);
}

Take::~Take() {
    mScene.reset();
    mReader.reset();
    mWriter.reset();
    RemoveAllObservers();
}

// --- Virtual operations ---

void Take::DeleteNodeKeys(const MoCapCore::FrameRange& range, bool markers) {
    mScene->BeginUpdate();
    NodeList matching;
    for (INode* node : mScene->Nodes()) {
        const bool isMarker = dynamic_cast<RealMarker*>(node) != nullptr;
        const bool isJoint = dynamic_cast<Joint*>(node) != nullptr;
        if ((markers && isMarker) || (!markers && isJoint)) matching.push_back(node);
    }
    for (INode* node : matching) {
        // Inside an edit so that the key deletion is recorded while an undo group
        // is open, together with the removal of nodes it empties.
        node->BeginEdit();
        node->DeleteKeys(range);
        node->EndEdit();
    }
    for (INode* node : matching) {
        if (node->FrameRange().IsEmpty()) mScene->RemoveNode(node->ID());
    }
    mScene->EndUpdate();
}

void Take::DeleteData(const MoCapCore::FrameRange& range, std::uint32_t kinds) {
    if (kinds & kMarkerData) {
        DeleteNodeKeys(range, true);
        mSummary.dataFlags =
            mScene->HasMarkers() ? (mSummary.dataFlags | kMarkerData) : (mSummary.dataFlags & ~kMarkerData);
    }
    if (kinds & kJointData) {
        DeleteNodeKeys(range, false);
        mSummary.dataFlags = mScene->HasJoints() ? (mSummary.dataFlags | kJointData) : (mSummary.dataFlags & ~kJointData);
    }
}

bool Take::IsEmpty() const {
    return mUnloaded ? mSummary.frameRange.IsEmpty() : mScene->Nodes().empty();
}

MoCapCore::FrameRange Take::FrameRange() const {
    return mUnloaded ? mSummary.frameRange : mScene->FrameRange();
}

MoCapCore::TimeRange Take::TimeRange() const {
    return mUnloaded ? mSummary.timeRange : MoCapCore::TimeRange();
}

std::uint32_t Take::DataFlags() const {
    if (mUnloaded) return mSummary.dataFlags;
    return (mScene->HasMarkers() ? kMarkerData : 0u) | (mScene->HasJoints() ? kJointData : 0u);
}

void Take::Unload(bool saveFirst) {
    if (mUnloaded) return;
    if (saveFirst && NeedsSave() && !Save()) {
        // The data did not reach the file: dropping it now would lose it.
        return;
    }
    RefreshSummary();
    mUnloaded = true;
    mScene->DeleteFrames(MoCapCore::FrameRange::Unbounded(), true);
    // The file holds the data now; the emptied scene has nothing to save.
    mScene->SetModified(false);
}

bool Take::NeedsSave() const {
    return !FileExists(FullPathString(mName)) || mScene->IsModified() || mModified;
}

int Take::RigidBodyCount() const {
    return static_cast<int>(mSummary.rigidBodies.size());
}

std::string Take::RigidBodyName(int index) const {
    return index >= 0 && index < RigidBodyCount() ? mSummary.rigidBodies[index].name : std::string();
}

UID Take::RigidBodyID(int index) const {
    return index >= 0 && index < RigidBodyCount() ? mSummary.rigidBodies[index].id : UID();
}

int Take::SkeletonCount() const {
    return static_cast<int>(mSummary.skeletons.size());
}

std::string Take::SkeletonName(int index) const {
    return index >= 0 && index < SkeletonCount() ? mSummary.skeletons[index].name : std::string();
}

UID Take::SkeletonID(int index) const {
    return index >= 0 && index < SkeletonCount() ? mSummary.skeletons[index].id : UID();
}

int Take::MarkerSetCount() const {
    return static_cast<int>(mSummary.markerSets.size());
}

std::string Take::MarkerSetName(int index) const {
    return index >= 0 && index < MarkerSetCount() ? mSummary.markerSets[index].name : std::string();
}

UID Take::MarkerSetID(int index) const {
    return index >= 0 && index < MarkerSetCount() ? mSummary.markerSets[index].id : UID();
}

bool Take::ContainsAsset(const UID& id) const {
    return ListHas(mSummary.rigidBodies, id) || ListHas(mSummary.skeletons, id) || ListHas(mSummary.markerSets, id);
}

// --- Identity, session and file ---

UID Take::SessionID() const {
    return mSession != nullptr ? mSession->ID() : UID();
}

void Take::SetSession(Session* session) {
    if (session == mSession) return;
    mSession = session;
    mModified = true;
}

void Take::SetExtension(const std::string& extension) {
    mExtension = SanitizeFileName(extension);
}

std::string Take::SessionFolderString() const {
    return mSession != nullptr ? mSession->FolderPath().DirectoryString() : std::string();
}

std::string Take::FullPathString(const std::string& name) const {
    return SessionFolderString() + name + "." + mExtension;
}

MoCapCore::FilePath Take::FilePath() const {
    return MoCapCore::FilePath(FullPathString(mName));
}

std::string Take::UniqueFileName(const std::string& proposed) const {
    std::string candidate = proposed.empty() ? std::string("Take01") : proposed;
    const std::string folder = SessionFolderString();
    for (int number = 2; FileExists(folder + candidate + "." + mExtension); ++number) {
        char text[16];
        std::snprintf(text, sizeof(text), "%02d", number);
        const std::size_t n = candidate.size();
        if (n >= 6 && candidate.compare(n - 6, 4, "Take") == 0) {
            candidate.replace(n - 2, 2, text);
        } else {
            candidate += " Take";
            candidate += text;
        }
    }
    return candidate;
}

// Renaming:
//  1. The new name is made a safe file name; an empty name or the current one
//     changes nothing (true).
//  2. When the take's stored file exists, it is renamed within its folder.
//  3. Otherwise, when there is no stored path or no file of the current name in
//     the session folder, only the name changes (made unique on disk when asked
//     and a file of the new name exists).
//  4. Otherwise the session folder's file of the current name is renamed.
//  5. A take without a stored path whose new name names an existing file
//     becomes unloaded: that file holds its data from now on.
bool Take::Rename(const std::string& newName, bool makeUnique) {
    const std::string name = SafeFileName(newName);
    if (name.empty() || name == mName) return true;
    const std::string newFileName = name + "." + mExtension;
    if (!mFilePath.IsEmpty() && FileExists(mFilePath.FullPath())) {
        if (!RenameInPlace(mFilePath.FullPath(), newFileName)) return false;
        mName = name;
        mFilePath = FilePath();
    } else if (mFilePath.IsEmpty() || !FileExists(FullPathString(mName))) {
        mName = makeUnique && FileExists(FullPathString(name)) ? UniqueFileName(name) : name;
    } else {
        if (!RenameInPlace(FullPathString(mName), newFileName)) return false;
        mName = name;
        mFilePath = FilePath();
    }
    if (mFilePath.IsEmpty() && FileExists(FullPathString(mName))) mUnloaded = true;
    mModified = true;
    NotifyInfoChanged();
    return true;
}

bool Take::Save() {
    const std::string folder = SessionFolderString();
    if (!folder.empty() && !DirectoryExists(folder) && !CreateDirectories(folder)) {
        throw TakeSaveError();
    }
    mFilePath = FilePath();
    return SaveTo(mFilePath);
}

bool Take::SaveTo(const MoCapCore::FilePath& path) {
    if (mUnloaded) return false;
    const bool writingCopy = !(path == FilePath());
    // The header carries the summary; it must describe what is being written.
    RefreshSummary();
    bool ok = Write(*mWriter, writingCopy);
    if (ok) ok = mWriter->SaveFile(path);
    mWriter->Clear();
    if (ok) {
        mScene->SetModified(false);
        mModified = false;
    } else {
        // What is in memory is not on disk: keep the take marked so that nothing
        // drops it as saved.
        mModified = true;
    }
    return ok;
}

void LoadForSelection(Take& take) {
    try {
        take.Load(false);
    } catch (const std::exception&) {
        // Kept in take.LoadError(); the take is selected all the same.
    }
}

bool Take::Load(bool summaryOnly) {
    if (!mUnloaded) return true;
    const MoCapCore::FilePath path = FilePath();
    if (!mReader->OpenFile(path)) return false;
    mBatching = true;
    bool hadSummary = false;
    bool ok = false;
    // A block of the file that fails its own checks throws its text: the take
    // ends as after a failed read, keeps the text and passes it on.
    std::exception_ptr failure;
    mLoadError.clear();
    try {
        ok = Read(*mReader, summaryOnly, hadSummary);
    } catch (const std::exception& error) {
        mLoadError = error.what();
        failure = std::current_exception();
    }
    if (!summaryOnly || !ok) {
        mUnloaded = false;
        RefreshSummary();
        if (summaryOnly && !ok) DeleteData(MoCapCore::FrameRange::Unbounded(), kDeleteAll);
    }
    mReader->Clear();
    mUnloaded = summaryOnly;
    mFilePath = path;
    mScene->SetModified(false);
    // A file without the summary (an older format) is to be saved again; a
    // file that could not be read is never to be written over with the
    // nothing that was read from it.
    mModified = ok && !hadSummary;
    EndUpdate();
    if (failure) std::rethrow_exception(failure);
    return ok;
}

void Take::RefreshSummary() {
    mSummary.framePeriod = FramePeriod();
    mSummary.frameRange = FrameRange();
    mSummary.timeRange = TimeRange();
    mSummary.dataFlags = DataFlags();
    mSummary.hasGaps = HasGaps();
    std::vector<AssetEntry> rigidBodies, skeletons, markerSets;
    for (int i = 0; i < RigidBodyCount(); ++i)
        rigidBodies.push_back({RigidBodyName(i), RigidBodyID(i)});
    for (int i = 0; i < SkeletonCount(); ++i) skeletons.push_back({SkeletonName(i), SkeletonID(i)});
    for (int i = 0; i < MarkerSetCount(); ++i)
        markerSets.push_back({MarkerSetName(i), MarkerSetID(i)});
    mSummary.rigidBodies.swap(rigidBodies);
    mSummary.skeletons.swap(skeletons);
    mSummary.markerSets.swap(markerSets);
}

void Take::RetimeAllKeys(double scale, double startTime) {
    for (INode* node : mScene->Nodes()) {
        for (int i = 0; i < node->ChannelCount(); ++i)
            node->ChannelAt(i)->RetimeKeys(-startTime * 6000.0, scale, 0);
    }
}

void Take::SetFramePeriod(double period) {
    if (mUnloaded) return;
    if (period != mSummary.framePeriod || std::isnan(period) || std::isnan(mSummary.framePeriod)) {
        mSummary.framePeriod = period;
        mModified = true;
    }
}

bool Take::HasGaps() const {
    if (mUnloaded) return mSummary.hasGaps;
    const MoCapCore::FrameRange range = FrameRange();
    for (const INode* node : mScene->Nodes()) {
        for (int i = 0; i < node->ChannelCount(); ++i)
            if (node->ChannelAt(i)->HasGapsIn(range)) return true;
    }
    return false;
}

// --- Records ---

void Take::WriteHeader(IBinaryWriter& writer) const {
    writer.WriteByte(kHeaderVersion);
    writer.WriteUInt(mSummary.dataFlags);
    writer.WriteDouble(mSummary.framePeriod);
    writer.WriteUInt(static_cast<std::uint32_t>(mSummary.frameRange.first));
    writer.WriteUInt(static_cast<std::uint32_t>(mSummary.frameRange.last));
    writer.WriteDouble(mSummary.timeRange.Start);
    writer.WriteDouble(mSummary.timeRange.End);
    writer.WriteBool(HasGaps());
    WriteAssets(writer, SkeletonCount(), &Take::SkeletonName, &Take::SkeletonID, *this);
    WriteAssets(writer, RigidBodyCount(), &Take::RigidBodyName, &Take::RigidBodyID, *this);
    WriteAssets(writer, MarkerSetCount(), &Take::MarkerSetName, &Take::MarkerSetID, *this);
}

bool Take::ReadHeader(IBinaryReader& reader) {
    return ReadHeader(reader, mSummary);
}

bool Take::ReadHeader(IBinaryReader& reader, HeaderRecord& record) {
    const int version = reader.ReadByte();
    record.dataFlags = reader.ReadUInt();
    if (version >= 2) {
        record.framePeriod = reader.ReadDouble();
    } else {
        record.framePeriod = reader.ReadUInt() / 6000.0;
    }
    record.frameRange.first = static_cast<std::int32_t>(reader.ReadUInt());
    record.frameRange.last = static_cast<std::int32_t>(reader.ReadUInt());
    if (version >= 6) {
        record.timeRange.Start = reader.ReadDouble();
        record.timeRange.End = reader.ReadDouble();
    }
    if (version >= 4) record.hasGaps = reader.ReadBool();
    if (version >= 3) {
        if (!ReadAssets(reader, record.skeletons)) return false;
        if (!ReadAssets(reader, record.rigidBodies)) return false;
    }
    if (version >= 5 && !ReadAssets(reader, record.markerSets)) return false;
    return version >= 4;
}

void Take::ApplyHeader(const HeaderRecord& record) {
    mSummary = record;
}

void Take::WriteScene(IBinaryWriter& writer, bool writingCopy) {
    mScene->Write(writer);
    writer.WriteByte(kChannelBlockVersion);
    writer.WriteInt64Pair(writingCopy ? NewUID() : mID);
    std::vector<IChannel*> channels;
    mScene->CollectChannels(channels);
    writer.WriteInt(static_cast<std::int32_t>(channels.size()));
    for (IChannel* channel : channels) {
        writer.WriteString(channel->Type() == kRotationChannel ? kRotationChannelClass
                                                               : kPositionChannelClass);
        channel->Write(writer);
    }
    mModified = false;
}

// The channel-list block, by take file version v:
//  - from version 3 on the scene record comes first;
//  - version 2 starts with a count: 1 is the oldest layout (five values, read
//    and dropped), below 2 ends the block;
//  - then the block version b, the take's identifier, a second identifier
//    (b < 2), the frame period in 1/6000 s ticks (b < 3) or in seconds (b = 3),
//    and the channels: class name and record each. A channel goes to the scene
//    node whose identifier it names and is dropped when there is none; an entry
//    of another class is skipped without reading further for it.
int Take::ReadScene(IBinaryReader& reader, int takeFileVersion, int& lastChannelVersion) {
    SceneBlock block;
    const int result = ReadSceneBlock(reader, takeFileVersion, block, lastChannelVersion);
    ApplySceneBlock(block);
    return result;
}

int Take::ReadSceneBlock(IBinaryReader& reader, int takeFileVersion, SceneBlock& block,
                         int& lastChannelVersion) {
    lastChannelVersion = 1;
    if (takeFileVersion > 2) {
        block.hasSceneRecord = true;
        if (!Scene::ReadNodes(reader, block.nodes)) return -1;
    }
    if (takeFileVersion == 2) {
        const std::int32_t n = reader.ReadInt();
        if (n == 1) {
            reader.ReadString();
            reader.ReadString();
            reader.ReadInt();
            reader.ReadBool();
            reader.ReadInt();
            return 1;
        }
        if (n < 2) return n;
    }
    const int blockVersion = reader.ReadByte();
    block.hasID = true;
    block.id = reader.ReadInt64Pair();
    if (blockVersion < 2) reader.ReadInt64Pair();
    if (blockVersion < 3) {
        block.hasFramePeriod = true;
        block.framePeriod = reader.ReadUInt() / 6000.0;
    } else if (blockVersion == 3) {
        block.hasFramePeriod = true;
        block.framePeriod = reader.ReadDouble();
    }
    const std::int32_t count = reader.ReadInt();
    // Every entry holds at least its name's zero byte.
    if (count < 0 || count > reader.Remaining()) return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = reader.ReadString();
        std::unique_ptr<IChannel> channel;
        if (name == kPositionChannelClass) {
            channel = std::make_unique<Vector3fChannel>();
        } else if (name == kRotationChannelClass) {
            channel = std::make_unique<QuaternionChannel>();
        } else {
            continue;
        }
        const int version = channel->Read(reader);
        if (version < 0) return -1;
        lastChannelVersion = version;
        block.channels.push_back(std::move(channel));
    }
    block.complete = true;
    return 3;
}

void Take::ApplySceneBlock(SceneBlock& block) {
    if (block.hasSceneRecord) mScene->ReplaceNodes(std::move(block.nodes));
    if (block.hasID) mID = block.id;
    if (block.hasFramePeriod) mSummary.framePeriod = block.framePeriod;
    // A channel goes to the node it names; one whose node is not there is dropped.
    for (std::unique_ptr<IChannel>& channel : block.channels) {
        INode* node = mScene->FindNode(channel->NodeID());
        if (node != nullptr && node->SetChannel(channel.get())) channel.release();
    }
    block.channels.clear();
    if (block.complete) mModified = false;
}

Take::SceneBlock::SceneBlock() = default;
Take::SceneBlock::SceneBlock(SceneBlock&&) noexcept = default;
Take::SceneBlock& Take::SceneBlock::operator=(SceneBlock&&) noexcept = default;
Take::SceneBlock::~SceneBlock() = default;

// --- Notifications ---

void Take::Send(std::uint32_t bit) {
    ForEachObserver([this, bit](ITakeObserver* o) {
        switch (bit) {
            case kPendingInfo:
                o->OnTakeInfoChanged(this);
                break;
            case kPendingTimeline:
                o->OnTakeTimelineChanged(this);
                break;
            case kPendingContent:
                o->OnTakeContentChanged(this);
                break;
            default:
                o->OnTakeDataChanged(this);
                break;
        }
    });
}

void Take::SendOrHold(std::uint32_t bit) {
    if (mBatching) {
        mPending |= bit;
    } else {
        Send(bit);
    }
}

void Take::NotifyInfoChanged() {
    SendOrHold(kPendingInfo);
}

void Take::NotifyContentChanged() {
    SendOrHold(kPendingContent);
}

void Take::NotifyTimelineChanged() {
    SendOrHold(kPendingTimeline);
}

void Take::NotifyDataChanged() {
    SendOrHold(kPendingData);
}

void Take::EndUpdate() {
    mBatching = false;
    const std::uint32_t pending = mPending;
    mPending = 0;
    for (std::uint32_t bit : {kPendingInfo, kPendingTimeline, kPendingContent, kPendingData}) {
        if (pending & bit) Send(bit);
    }
}

void Take::OnNodeKeysChanged(Scene*) {
    NotifyContentChanged();
}

}  // namespace MoCapCore
