#pragma once

// One recording of a session: name, identifier, owning session, frame period,
// frame and time ranges, data flags, the scene with the recorded markers and
// joints, and a short summary (period, ranges, flags, has-gaps and the assets
// used) that stays in memory while the take's data does not ("unloaded"). A
// take is stored as one file named after it, with the extension "tak", in its
// session's folder.
//
// Take is abstract: the application's take class derives from it, adds the
// recorded camera frames, the calibration and the live assets, and writes and
// reads the whole file body; it calls the header record and the channel-list
// block of this class for its part of the file.
//
// Threads: a take is used on one thread at a time (the user-interface thread or
// the thread of an editing operation); notifications go out on that thread.

#include "mocapcore/FilePath.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/IFrameTimeMap.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/TimeRange.h"
#include "mocapcore/UID.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Application objects that the abstract take only hands through.
class cTimeline;
class cTrackable;
class cCalibrationData;
namespace SkeletonSolver {
class CSkeleton;
}

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;
class IChannel;
class INode;
class LabelGroup;
class Scene;
class Session;

// An asset named in a take's summary.
struct AssetEntry {
    std::string name;
    UID id;

    bool operator==(const AssetEntry& other) const = default;
};

// Raised by Take::Save when the session folder is missing and cannot be made.
// Loads the whole of an unloaded take that is being selected: the selection
// goes on whatever the load does, so a text the read throws is not passed on
// here but kept in the take's LoadError for whoever selected it.
void LoadForSelection(Take& take);

class TakeSaveError : public std::runtime_error {
public:
    TakeSaveError() : std::runtime_error(kText) {}
    static constexpr const char* kText = "unable to save take - parent session folder invalid.";
};

class Take : public Observed<ITakeObserver, Take>,
             public ISceneObserver,
             public Observer<Scene, ISceneObserver>,
             public IFrameTimeMap {
public:
    // Data flag bits.
    static constexpr std::uint32_t kCameraData = 0x1;
    static constexpr std::uint32_t kMarkerData = 0x2;
    static constexpr std::uint32_t kJointData = 0x4;
    static constexpr std::uint32_t kVideoData = 0x8;
    // DeleteData kinds: bit 1 markers, bit 2 joints; 15 everything.
    static constexpr std::uint32_t kDeleteAll = 15;

    static constexpr std::uint8_t kHeaderVersion = 6;
    static constexpr std::uint8_t kChannelBlockVersion = 4;
    static constexpr const char* kPositionChannelClass = "class MoCapCore::Vector3fChannel";
    static constexpr const char* kRotationChannelClass = "class MoCapCore::QuaternionChannel";
    static constexpr const char* kDefaultExtension = "tak";

    // Pending notification bits while batching.
    static constexpr std::uint32_t kPendingInfo = 0x1;
    static constexpr std::uint32_t kPendingTimeline = 0x2;
    static constexpr std::uint32_t kPendingContent = 0x10;
    static constexpr std::uint32_t kPendingData = 0x40;

    // A new, loaded, modified and empty take with a new identifier; it owns
    // reader and writer from now on.
    Take(Session* session, IBinaryReader* reader, IBinaryWriter* writer);
    // Destroys the scene, the reader and the writer; unlinks its observers
    // silently.
    ~Take() override;

    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    // --- Virtual operations (the application's take class overrides most). ---

    // Deletes the marker (kinds bit 1) and joint (bit 2) keys inside range,
    // removing nodes left without keys; undoable while an undo group is open.
    virtual void DeleteData(const MoCapCore::FrameRange& range, std::uint32_t kinds);
    virtual bool IsEmpty() const;
    virtual double FramePeriod() const { return mSummary.framePeriod; }
    virtual MoCapCore::FrameRange FrameRange() const;
    virtual MoCapCore::TimeRange TimeRange() const;
    virtual std::uint32_t DataFlags() const;
    // The whole take file body; false when it could not be written.
    virtual bool Write(IBinaryWriter& writer, bool writingCopy) = 0;
    // Reads the take file; hadSummary tells whether its header held the summary.
    virtual bool Read(IBinaryReader& reader, bool summaryOnly, bool& hadSummary) = 0;
    // Drops the data, keeping the summary. With saveFirst a take that needs
    // saving is saved first, and when that save fails it stays loaded (its data
    // is not on disk). May raise TakeSaveError.
    virtual void Unload(bool saveFirst);
    // Called by the session that removes the take, just before it deletes it:
    // the take lets go of what another part of the program may still point
    // into (the application's take moves camera groups off its timeline).
    // Nothing here.
    virtual void ReleaseBeforeDelete() {}
    // No file at the take's path, or the scene or the take is modified.
    virtual bool NeedsSave() const;
    virtual void SetTimeline(cTimeline* timeline) = 0;
    virtual cTimeline* Timeline() const = 0;
    virtual cCalibrationData* Calibration() const = 0;
    virtual void RestoreCameraSetup() = 0;
    virtual int RigidBodyCount() const;
    virtual std::string RigidBodyName(int index) const;
    virtual UID RigidBodyID(int index) const;
    virtual cTrackable* RigidBody(int index) const = 0;
    virtual int SkeletonCount() const;
    virtual std::string SkeletonName(int index) const;
    virtual UID SkeletonID(int index) const;
    virtual SkeletonSolver::CSkeleton* Skeleton(int index) const = 0;
    virtual int MarkerSetCount() const;
    virtual std::string MarkerSetName(int index) const;
    virtual UID MarkerSetID(int index) const;
    virtual LabelGroup* MarkerSet(int index) const = 0;
    virtual void AddRigidBody(cTrackable* rigidBody) = 0;
    virtual void RemoveRigidBody(cTrackable* rigidBody) = 0;
    virtual void AddSkeleton(SkeletonSolver::CSkeleton* skeleton) = 0;
    virtual void RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) = 0;
    virtual void ClearSkeletons() = 0;
    virtual void AddMarkerSet(LabelGroup* markerSet) = 0;
    virtual void RemoveMarkerSet(LabelGroup* markerSet) = 0;
    // The identifier is in the cached rigid-body, skeleton or marker-set list.
    virtual bool ContainsAsset(const UID& id) const;

    // --- Identity, session and file. ---

    const UID& ID() const { return mID; }
    void SetID(const UID& id) { mID = id; }
    const std::string& Name() const { return mName; }
    Session* GetSession() const { return mSession; }
    // The owning session's identifier (zero without one).
    UID SessionID() const;
    // Marks the take modified when the session changes.
    void SetSession(Session* session);
    const std::string& Extension() const { return mExtension; }
    // The extension of the take's file, made a valid file name.
    void SetExtension(const std::string& extension);
    // The session folder's directory string, name, "." and the extension.
    std::string FullPathString(const std::string& name) const;
    // FullPathString of the take's own name, parsed.
    MoCapCore::FilePath FilePath() const;
    // The path the take was last loaded from or saved to (empty before).
    const MoCapCore::FilePath& StoredFilePath() const { return mFilePath; }

    // The proposal ("Take01" when empty) made unique among the files of the
    // session folder: "Take01" -> "Take02", "Walk" -> "Walk Take02".
    std::string UniqueFileName(const std::string& proposed) const;
    // Renames the take, and its file when it has one; see the class notes in
    // Take.cpp. False when the file cannot be given the new name.
    bool Rename(const std::string& newName, bool makeUnique);
    // Saves to FilePath(), creating the session folder first. Raises
    // TakeSaveError when that folder cannot be made; false when saving failed.
    bool Save();
    // Writes the take to path. False while unloaded (nothing changes) or when
    // writing failed; the modified flags are cleared only on success.
    bool SaveTo(const MoCapCore::FilePath& path);
    // Reads the take's file: the whole take, or only its summary. False when the
    // file cannot be opened (nothing changes) or reading failed. A read that
    // throws (a block of the file failing its own checks) ends the load as a
    // failed one and the exception reaches the caller; LoadError keeps its
    // text. A failed load leaves the take unmodified: it is not saved over
    // its file unless changed afterwards.
    bool Load(bool summaryOnly);
    // The text of the exception the last load's read threw; empty when it
    // threw none.
    const std::string& LoadError() const { return mLoadError; }
    // Fills the summary from the (virtual) state of the take.
    void RefreshSummary();
    // Retimes every channel's keys: offset -start * 6000, the given scale.
    void RetimeAllKeys(double scale, double startTime);

    // --- Records. ---

    // The summary as a header record carries it.
    struct HeaderRecord {
        std::uint32_t dataFlags = 0;
        double framePeriod = 0.0;
        MoCapCore::FrameRange frameRange;
        MoCapCore::TimeRange timeRange;
        bool hasGaps = true;
        std::vector<AssetEntry> skeletons;
        std::vector<AssetEntry> rigidBodies;
        std::vector<AssetEntry> markerSets;
    };
    // The scene record and channel-list block as read, before any of it
    // reaches the take.
    struct SceneBlock {
        SceneBlock();
        SceneBlock(SceneBlock&&) noexcept;
        SceneBlock& operator=(SceneBlock&&) noexcept;
        ~SceneBlock();

        // The scene record's nodes (file versions 3 on): they replace the scene's.
        bool hasSceneRecord = false;
        std::vector<std::unique_ptr<INode>> nodes;
        bool hasID = false;
        UID id;
        bool hasFramePeriod = false;
        double framePeriod = 0.0;
        // Each for the scene node whose identifier it names, in file order.
        std::vector<std::unique_ptr<IChannel>> channels;
        // The whole block was read: applying it clears the modified flag.
        bool complete = false;
    };

    void WriteHeader(IBinaryWriter& writer) const;
    // Reads a header record of any version into the summary. True when it held
    // the complete summary (version 4 or higher). False also when an asset count
    // is larger than the bytes left (the list is then left as it was).
    bool ReadHeader(IBinaryReader& reader);
    // The summary now, and a header record of any version read into record,
    // which keeps the values the version lacks (and the list whose count is
    // refused); the take does not change. Returns as ReadHeader.
    const HeaderRecord& SummaryRecord() const { return mSummary; }
    static bool ReadHeader(IBinaryReader& reader, HeaderRecord& record);
    // Makes record the summary.
    void ApplyHeader(const HeaderRecord& record);

    void WriteScene(IBinaryWriter& writer, bool writingCopy);
    // Reads the scene record and the channel-list block of a take file of
    // version 2 to 6; see Take.cpp. Returns 3 (or the old layout's count), or -1
    // when a record is refused. lastChannelVersion is the version byte of the
    // last channel record read, 1 when there was none.
    int ReadScene(IBinaryReader& reader, int takeFileVersion, int& lastChannelVersion);
    // ReadScene into block, the take unchanged; ApplySceneBlock then does to
    // the take what ReadScene does (also with a block that was refused midway).
    static int ReadSceneBlock(IBinaryReader& reader, int takeFileVersion, SceneBlock& block,
                              int& lastChannelVersion);
    void ApplySceneBlock(SceneBlock& block);

    // --- State and summary. ---

    Scene* GetScene() const { return mScene.get(); }
    IBinaryReader* Reader() const { return mReader.get(); }
    IBinaryWriter* Writer() const { return mWriter.get(); }
    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }
    bool IsUnloaded() const { return mUnloaded; }
    void SetFramePeriod(double period);
    bool HasCameraData() const { return (DataFlags() & kCameraData) != 0; }
    bool HasMarkerData() const { return (DataFlags() & kMarkerData) != 0; }
    bool HasSkeletonData() const { return (DataFlags() & kJointData) != 0; }
    bool HasVideoData() const { return (DataFlags() & kVideoData) != 0; }
    bool HasGaps() const;
    const MoCapCore::FrameRange& CachedFrameRange() const { return mSummary.frameRange; }
    const MoCapCore::TimeRange& CachedTimeRange() const { return mSummary.timeRange; }
    std::uint32_t CachedDataFlags() const { return mSummary.dataFlags; }
    const std::vector<AssetEntry>& CachedSkeletons() const { return mSummary.skeletons; }
    const std::vector<AssetEntry>& CachedRigidBodies() const { return mSummary.rigidBodies; }
    const std::vector<AssetEntry>& CachedMarkerSets() const { return mSummary.markerSets; }

    // --- Notifications (held while batching). ---

    void NotifyInfoChanged();
    void NotifyContentChanged();
    void NotifyTimelineChanged();
    void NotifyDataChanged();
    // Ends batching and sends each held notification once: info, timeline,
    // content, data.
    void EndUpdate();

    // ISceneObserver: key changes of the scene are content changes.
    void OnNodeKeysChanged(Scene* scene) override;

protected:
    bool IsBatching() const { return mBatching; }
    // Holds the take's notifications until EndUpdate.
    void BeginUpdate() { mBatching = true; }

private:
    std::string SessionFolderString() const;
    void SendOrHold(std::uint32_t bit);
    void Send(std::uint32_t bit);
    void DeleteNodeKeys(const MoCapCore::FrameRange& range, bool markers);

    UID mID;
    std::string mName;
    Session* mSession;
    std::unique_ptr<IBinaryReader> mReader;
    std::unique_ptr<IBinaryWriter> mWriter;
    // The summary; its period is the take's own while loaded too.
    HeaderRecord mSummary;
    std::unique_ptr<Scene> mScene;
    MoCapCore::FilePath mFilePath;
    std::string mExtension = kDefaultExtension;
    bool mModified = true;
    bool mUnloaded = false;
    bool mBatching = false;
    std::string mLoadError;
    std::uint32_t mPending = 0;
};

}  // namespace MoCapCore
