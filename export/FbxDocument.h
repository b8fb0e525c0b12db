#pragma once

// The ASCII FBX export's state for one document, shared by the file's
// sections (FbxAsciiExport.cpp) and its takes section with the animation
// curves (FbxTakeCurves.cpp). Internal to the export library.

#include "export/FbxTextWriter.h"
#include "export/TakeSampling.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cAppCore;
struct ExportOptions;
namespace MoCapCore {
class INode;
class IProgressIndicator;
class Take;
class TakeManager;
}  // namespace MoCapCore
namespace SkeletonSolver {
class CSkeleton;
}

// Ticks per second of FBX times are 46186158000; a frame of the export rate
// lasts the single-precision quotient below over the rate.
inline constexpr float kFbxTickNumerator = 46186156032.0f;

// The timing of one exported take.
struct FbxTakeTiming {
    double period = 0.0;    // T, seconds per take frame
    double start = 0.0;     // s0, seconds
    double end = 0.0;       // s1, seconds
    int count = 0;          // N, exported frames
    long long startTicks = 0;  // S
    long long stopTicks = 0;   // S + N x P
    int firstFrame = 0;     // the take's frame range
    int lastFrame = 0;
};

// The markers of a take that the document lists: the scene's markers and,
// with virtual fingertips, temporary nodes of the skeletons' markers (owned
// here), filtered to those with keys in the take's range and, without
// unlabelled markers, to labelled ones.
struct FbxTakeMarkers {
    TemporaryNodes temporary;
    std::vector<MoCapCore::INode*> exported;
};

class FbxDocument {
public:
    FbxDocument(cAppCore& core, const ExportOptions& options, FbxTextWriter& out,
                MoCapCore::IProgressIndicator* progress);
    // Closes the progress task that Prepare opened.
    ~FbxDocument();
    FbxDocument(const FbxDocument&) = delete;
    FbxDocument& operator=(const FbxDocument&) = delete;

    // Counts the exported markers and checks what the export needs. False,
    // with the reason, when there is nothing to export or a take cannot be
    // timed.
    bool Prepare(std::string& reason);
    // Walks the template, writing the sections.
    void Write();

    // ---- shared with the takes section ----
    const ExportOptions& Options() const { return mOptions; }
    FbxTextWriter& Out() { return mOut; }
    bool ExportsTracks() const;  // "Export Tracks" set and M >= 1
    int ActorCount() const { return mActorCount; }
    long long TicksPerFrame() const { return mTicksPerFrame; }
    double FrameRate() const { return mFrameRate; }
    // The listed takes that exist, in list order.
    const std::vector<MoCapCore::Take*>& Takes() const { return mTakes; }
    // Makes the take current.
    void MakeCurrent(MoCapCore::Take& take);
    FbxTakeTiming Timing(MoCapCore::Take& take) const;
    void CollectMarkers(MoCapCore::Take& take, bool solve, FbxTakeMarkers& out) const;
    // The listed skeleton at list position i, null when it does not exist.
    SkeletonSolver::CSkeleton* ListedSkeleton(int i) const;
    int ListedSkeletonCount() const;
    void Step();

    // A name as the document may quote it: without quotes and line breaks.
    static std::string CleanName(const std::string& name);
    // The sample value of a position channel at the take's time t (seconds
    // from s0's origin) in centimetres, x negated; 0 without a key at the
    // nearest frame or with a NaN component.
    static void SampleCentimetres(const MoCapCore::Take& take, const MoCapCore::INode& node,
                                  const FbxTakeTiming& timing, double t, double out[3]);

private:
    void WriteDefinitions();
    void WriteObjects();
    void WriteOpticalObjects(MoCapCore::Take& take);
    void WriteMarkerNullObject(const std::string& name);
    void WriteActorObjects();
    void WriteSkeletonNullObjects();
    void WriteRelations();
    void WriteTakeRelations(MoCapCore::Take& take, int written);
    void WriteConnections();
    void WriteStartStopStepTime();
    void WriteActorVisibility();
    void WriteTakes();  // FbxTakeCurves.cpp

    std::string MarkerSetName(int i) const;
    std::string ConstraintName(int i) const;

    cAppCore& mCore;
    const ExportOptions& mOptions;
    FbxTextWriter& mOut;
    MoCapCore::IProgressIndicator* mProgress;
    bool mProgressOpen = false;
    MoCapCore::TakeManager* mTakeManager;
    std::vector<MoCapCore::Take*> mTakes;
    int mActorCount = 0;       // E
    int mMarkerCount = 0;      // M
    double mFrameRate = 0.0;   // fps
    long long mTicksPerFrame = 0;  // P
};
