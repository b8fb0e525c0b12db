// The core's making of assets: rigid bodies and skeletons from markers, their
// names and asset IDs, and the skeleton-set files.

#include "app/core/HeatColor.h"
#include "app/takes/LabelWarehouse.h"
#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/outputs/cStreamableTrackable.h"
#include "core/cSerializer.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "core/cRefusal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Seven markers are accepted; an eighth makes CreateRigidBodyFromSelection refuse the whole
// request rather than drop the surplus.
constexpr int kMaxRigidBodyMarkers = 7;
constexpr int kMaxFitMarkers = 100;
// Selected skeletons beyond this number are left out of an exported file.
constexpr int kMaxExportedSkeletons = 10;
constexpr const char* kOpenFailedText = "Unable to open file";

// unique_ptr runs its deleter just for a non-null pointer, so a failed open never reaches fclose.
// The file is closed on the throwing paths as well.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The markers a creation works on: selected ones, or all shown now. The
// handle keeps the list's markers from being reused while they are read.
MoCapCore::MarkerHandle SelectedOrShown(MoCapCore::ActiveMarkerList& live, bool selectedFirst) {
    // An empty selection counts as no selection and falls through to the shown markers. That
    // second handle may itself be null or empty, so the caller has to check it.
    if (selectedFirst) {
        MoCapCore::MarkerHandle selected = live.SelectedMarkers();
        if (selected && !selected->empty()) return selected;
    }
    return live.CurrentMarkers();
}

}  // namespace

void cAppCore::CreateRigidBodyFromSelection(bool fromSelection) {
    // Held to the end of the method, so the marker list, the frame number and the engine are all
    // used without frame processing running in between.
    cLockScope frames(mFrameProcessingLock);
    MoCapCore::MarkerHandle markers =
        fromSelection ? mActiveMarkerList->SelectedMarkers() : mActiveMarkerList->CurrentMarkers();
    const std::size_t count = markers ? markers->size() : 0;
    // Three points are the fewest that can fix a position and orientation in space. A null handle
    // was counted as 0 above and is refused here too.
    if (count < 3) throw Core::cRefusal("Please select at least 3 markers for rigid body creation");
    if (count > kMaxRigidBodyMarkers) throw Core::cRefusal("Too many markers selected for rigid body creation");

    // Read once, so that all the positions come from the same frame and describe one rigid shape.
    const int frame = mTimeManager->CurrentFrame();
    std::vector<TrackableFrameMarker> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        const MoCapCore::RealMarker* marker = (*markers)[i];
        const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
        records[i].x = p.x;
        records[i].y = p.y;
        records[i].z = p.z;
        records[i].size = marker->Size();
        records[i].label = marker->ID();
    }
    // The records now hold copies of everything needed, so the list may reuse its markers from
    // here on.
    markers.Release();

    // Streamable, so that the VRPN and trackd outputs carry it.
    auto body = std::make_unique<cStreamableTrackable>(static_cast<int>(count), records.data(), true);
    // The name and the ID are set while the body is still private to this method; once it is in
    // the engine the solve can see it.
    AssignNewTrackableName(*body);
    body->SetID(AllocateAssetID());
    bool added;
    {
        // Lock order: the frame lock first, then the listener's lock, as in RemoveTrackable and
        // MergeFileAssets. Taking them the other way round elsewhere could deadlock.
        cLockScope solve(mResidualListener->LockObject());
        added = mTrackableEngine->AddTrackable(body.get(), false);
    }
    // The engine holds at most 32 bodies; the user learns why nothing appeared.
    if (!added) throw Core::cRefusal(kRigidBodyLimitText);
    // The engine owns the body only after it has accepted it. On a refusal the throw above leaves
    // the unique_ptr to delete it.
    cTrackable* created = body.release();
    SetAssetActive(Fennick::kAssetKindRigidBody, created->ID(), true);
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->AddRigidBody(created);
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
    // Selects the last body in the engine, which is taken to be the one just added.
    SetSelectedTrackable(mTrackableEngine->TrackableCount() - 1);
    // Reached on success alone: every refusal above throws earlier and so leaves the marker
    // selection as the user made it.
    mActiveMarkerList->ClearSelection();
}

// Gives the body the lowest free number, and a name and random colour to go with it. With 1, 2 and
// 4 in use the new body becomes number 3, "Rigid Body 3". These numbers are separate from asset
// IDs, which AllocateAssetID hands out.
void cAppCore::AssignNewTrackableName(cTrackable& body) {
    // Indexed directly by number, with slot 0 unused. If all numbers are taken the search below
    // ends at kMaxTrackables + 1, which still lies inside the array.
    bool taken[cTrackableEngine::kMaxTrackables + 2] = {};
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
        const int number = mTrackableEngine->Trackable(i)->Settings().rigidBodyID;
        // Numbers outside the range can't collide with a new one, and must not be used as an
        // index.
        if (number >= 1 && number <= cTrackableEngine::kMaxTrackables) taken[number] = true;
    }
    int number = 1;
    while (number <= cTrackableEngine::kMaxTrackables && taken[number]) ++number;

    // Works on a copy of the settings, so the fields not changed here keep their values when the
    // copy is written back.
    TrackableSettings settings = body.Settings();
    settings.rigidBodyID = number;
    settings.SetName(("Rigid Body " + std::to_string(number)).c_str());
    // The remainder gives a heat value from 0 to 0.999 in steps of 0.001.
    UnpackColorFloat(HeatColor(static_cast<float>(std::rand() % 1000) / 1000.0f), settings.colorRed,
                     settings.colorGreen, settings.colorBlue);
    body.SetSettings(settings);
}

// Rigid bodies and skeletons share one range of IDs, so both are searched. If the next ID is 5
// while 5 and 6 are in use, this returns 7 and stores 8. An ID is spent even when the asset it was
// meant for is later refused.
int cAppCore::AllocateAssetID() {
    int id = mNextAssetID;
    while (TrackableByID(id) != nullptr || SkeletonByID(id) != nullptr) ++id;
    mNextAssetID = id + 1;
    return id;
}

// ---- skeleton files ----

void cAppCore::LoadSkeletonFile(const char* path) {
    FileHandle file(std::fopen(path, "rb"));
    if (!file) throw Core::cRefusal(kOpenFailedText);
    int added;
    {
        cLockScope frames(mFrameProcessingLock);
        // Marks where the new skeletons begin: if 2 were held and the count grows to 5, the loop
        // below activates positions 2, 3 and 4.
        const int before = mSkeletonSolver->SkeletonCount();
        added = mSkeletonSolver->ReadSkeletonSetFile(file.get(), -1);
        for (int i = before; added > 0 && i < mSkeletonSolver->SkeletonCount(); ++i)
            SetAssetActive(Fennick::kAssetKindSkeleton, mSkeletonSolver->Skeleton(i)->ID(), true);
    }
    // Closed as soon as the read is over, before the refusal and before listeners run.
    file.reset();
    // A damaged file adds nothing; saying so beats a silent no-op.
    if (added < 0) throw Core::cRefusal("Unable to read skeleton file");
    if (MoCapCore::Take* take = mTakeManager->CurrentTake())
        for (int i = 0; i < mSkeletonSolver->SkeletonCount(); ++i) take->AddSkeleton(mSkeletonSolver->Skeleton(i));
    // Sent after the frame lock is released, so listeners don't hold up frame processing.
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
}

void cAppCore::ExportSkeletons(const char* path) {
    std::vector<int> positions;
    // Collects positions in solver order and stops at the cap, so with twelve selected the first
    // ten are written.
    for (int i = 0; i < mSkeletonSolver->SkeletonCount() && positions.size() < kMaxExportedSkeletons; ++i)
        if (mSkeletonSolver->Skeleton(i)->selected) positions.push_back(i);

    // Written to a scratch file first, then saved through the serializer,
    // which replaces an old file only when the whole save succeeds.
    FileHandle scratch(std::tmpfile());
    if (!scratch) throw Core::cRefusal(kOpenFailedText);
    if (!mSkeletonSolver->WriteSkeletonSetFile(scratch.get(), static_cast<int>(positions.size()), positions.data()))
        throw Core::cRefusal(kOpenFailedText);
    // The write has left the stream at its end, so the position there is the size in bytes.
    const long size = std::ftell(scratch.get());
    // Going back to the start is needed twice over: to read from the first byte, and because C
    // requires a repositioning between writing and reading one stream.
    if (size < 0 || std::fseek(scratch.get(), 0, SEEK_SET) != 0) throw Core::cRefusal(kOpenFailedText);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    // A short read is refused, so a truncated set is never saved over the user's file.
    if (std::fread(bytes.data(), 1, bytes.size(), scratch.get()) != bytes.size())
        throw Core::cRefusal(kOpenFailedText);
    Core::cSerializer out(16);
    out.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    if (!out.SaveFile(path)) throw Core::cRefusal(kOpenFailedText);
}

// ---- skeletons from markers ----

SkeletonSolver::CSkeleton* cAppCore::CreateSkeletonFromSelection(int templateCode, float height,
                                                                  MoCapCore::MarkerList* markers) {
    // Declared outside the locked block because activation, the take and the listeners use it
    // after the lock is gone.
    SkeletonSolver::CSkeleton* created;
    {
        cLockScope frames(mFrameProcessingLock);
        auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(AllocateAssetID());
        skeleton->CreateBones(templateCode, height);

        // The markers are chosen in order of preference: the user's selection, then the caller's
        // list, then all markers shown now.
        MoCapCore::MarkerHandle selected = mActiveMarkerList->SelectedMarkers();
        // Must live as long as source, which is a bare pointer into it; declared inside the
        // branch, it would let go of the markers before the solver reads them.
        MoCapCore::MarkerHandle shown;
        MoCapCore::MarkerList* source = selected ? selected.Get() : nullptr;
        if (source == nullptr || source->empty()) {
            if (markers != nullptr && !markers->empty()) {
                source = markers;
            } else {
                shown = mActiveMarkerList->CurrentMarkers();
                source = shown ? shown.Get() : nullptr;
            }
        }
        // Stands in when there is no list at all, so the solver is always given a valid one.
        MoCapCore::MarkerList none;
        const int result = mSkeletonSolver->CreateSkeletonFromMarkerNodes(
            *mSkeletonSolver, skeleton.get(), templateCode, source ? source : &none, mTimeManager->CurrentFrame());
        // The solver's code is thrown as a plain int, not as a cRefusal, so a caller has to catch
        // that type. The unfinished skeleton is deleted on the way out.
        if (result != 0) throw result;
        created = skeleton.release();
        mSkeletonSolver->AddSkeleton(created, false);
    }
    SetAssetActive(Fennick::kAssetKindSkeleton, created->ID(), true);
    if (MoCapCore::Take* take = mTakeManager->CurrentTake()) take->AddSkeleton(created);
    Raise([](cAppCoreListener& l) { l.OnAssetsChanged(); });
    return created;
}

// Fits an existing skeleton to the markers in place. On a failed fit it puts back the height and
// the root bone's pose saved beforehand, and returns false.
bool cAppCore::FitSkeletonToMarkers(SkeletonSolver::CSkeleton* skeleton, int templateCode,
                                    MoCapCore::MarkerList& markersUsed) {
    if (skeleton == nullptr) return false;
    cLockScope frames(mFrameProcessingLock);
    MoCapCore::MarkerHandle markers = SelectedOrShown(*mActiveMarkerList, true);
    const int count = markers ? static_cast<int>(markers->size()) : 0;
    // The size of templateCode, whatever its sign, is the fewest markers accepted. For 37 or -37,
    // 36 markers are refused and 37 to 100 are tried. These early returns leave markersUsed
    // untouched.
    if (count < std::abs(templateCode) || count > kMaxFitMarkers) return false;

    const float height = skeleton->height;
    SkeletonSolver::CBone* root = skeleton->bones.GetSize() > 0 ? skeleton->bones[0] : nullptr;
    decltype(SkeletonSolver::CBone::position) position{};
    decltype(SkeletonSolver::CBone::orientation) orientation{};
    if (root != nullptr) {
        position = root->position;
        orientation = root->orientation;
    }
    // The solver works on the caller's list, which therefore stays filled even when the fit fails.
    markersUsed = *markers;
    const int result = mSkeletonSolver->CreateSkeletonFromMarkerNodes(*mSkeletonSolver, skeleton, templateCode,
                                                                      &markersUsed, mTimeManager->CurrentFrame());
    if (result == 0) return true;
    // Height goes back before the pose, so the root position and orientation written last are the
    // saved ones.
    skeleton->SetHeight(height);
    if (skeleton->bones.GetSize() > 0) {
        // Looked up again rather than kept from before the attempt, in case the solver replaced
        // the bones.
        root = skeleton->bones[0];
        root->position = position;
        root->orientation = orientation;
        // Both updates must follow the restored pose, as they bring the data derived from it back
        // in line, the matrices before the markers.
        root->UpdateWorldMatrix(true);
        root->UpdateTrackMarkers(true);
    }
    return false;
}
