/*
 * Writes the listed takes' markers and the listed skeletons as an ASCII FBX document.
 * ExportFbxAscii sets up the output file and a document, whose Prepare checks and counts and whose
 * Write then walks a template text, putting a generated section where a line starts with a tag.
 * The sections share the takes, counts and ticks per frame stored by Prepare, so Prepare has to
 * succeed first. Objects, relations and connections refer to each other by name, so a name must be
 * built the same way in each. The file is committed only after the whole text has been flushed.
 */
#include "export/FbxAsciiExport.h"

#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "export/ExportOptions.h"
#include "export/FbxActorModel.h"
#include "export/FbxDocument.h"
#include "export/FbxFixedText.h"
#include "mocapcore/Channel.h"
#include "mocapcore/INode.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "platform/FileReplacement.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/ScopedLock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <string_view>

namespace {

using Arg = FbxTextWriter::Arg;

// Lets a string, often a temporary, be passed as a text argument. The view is valid while that
// string lives, which for a temporary is the end of the full statement, so it must not be stored.
std::string_view View(const std::string& text) { return text; }

// Cleaned in the same way as the node names, because a connection finds its marker model by this
// text. The buffer holds 99 characters and the terminator.
std::string QualifiedName(const SkeletonSolver::CTrackMarker& marker) {
    char name[100] = {};
    marker.GetQualifiedName(name, sizeof name);
    return FbxDocument::CleanName(name);
}

std::string BoneName(int type) {
    char name[20] = {};
    SkeletonSolver::BoneTypeName(type, name, sizeof name);
    return name;
}

void WriteTranslation(FbxTextWriter& out, double x, double y, double z) {
    out.Line(12, "Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",%0.3f,%0.3f,%0.3f", {x, y, z});
}

// Replaces NaN alone; an infinite value passes through.
double Finite(double value) { return std::isnan(value) ? 0.0 : value; }

}  // namespace

FbxDocument::FbxDocument(cAppCore& core, const ExportOptions& options, FbxTextWriter& out,
                         MoCapCore::IProgressIndicator* progress)
    : mCore(core), mOptions(options), mOut(out), mProgress(progress), mTakeManager(core.TakeManager()) {}

// Ends the progress task only if Prepare got as far as opening it. Being in the destructor, this
// also covers a section that throws halfway through the document.
FbxDocument::~FbxDocument() {
    if (mProgressOpen) mProgress->End();
}

// Names are written between double quotes on a single line, so a quote or line break inside one
// would end it early. These characters are dropped, not replaced, so two names that differ only in
// them become equal.
std::string FbxDocument::CleanName(const std::string& name) {
    std::string clean;
    for (char c : name)
        if (c != '"' && c != '\r' && c != '\n') clean += c;
    return clean;
}

// Depends on the marker count and is therefore meaningful only once Prepare has counted. With the
// option on but no marker found, the document is written as if tracks were off.
bool FbxDocument::ExportsTracks() const { return mOptions.fbxExportTracks && mMarkerCount >= 1; }

// Clamped to the capacity of the ID list, so that a loop up to this count stays inside
// skeletonIDs.
int FbxDocument::ListedSkeletonCount() const {
    return std::clamp(mOptions.skeletonCount, 0, ExportOptions::kMaxSkeletons);
}

// Null for a position out of range, for an ID that finds no skeleton and, with
// selectedSkeletonsOnly, for an unselected one. Callers skip such a position but keep counting, so
// the remaining skeletons keep the names derived from their positions.
SkeletonSolver::CSkeleton* FbxDocument::ListedSkeleton(int i) const {
    if (i < 0 || i >= ListedSkeletonCount()) return nullptr;
    SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonByID(mOptions.skeletonIDs[i]);
    if (skeleton && mOptions.selectedSkeletonsOnly && !skeleton->selected) return nullptr;
    return skeleton;
}

void FbxDocument::MakeCurrent(MoCapCore::Take& take) { mTakeManager->SetCurrentTakeByID(take.ID()); }

void FbxDocument::Step() {
    if (mProgress) mProgress->Step();
}

// Works out a take's export span in seconds, in export frames and in ticks. The seconds come from
// the frames in the options, while firstFrame and lastFrame keep the take's own range. The tick
// values use mTicksPerFrame, so they are meaningful only after Prepare has set it.
FbxTakeTiming FbxDocument::Timing(MoCapCore::Take& take) const {
    FbxTakeTiming timing;
    const MoCapCore::FrameRange range = take.FrameRange();
    timing.firstFrame = range.first;
    timing.lastFrame = range.last;
    timing.period = take.FramePeriod();
    timing.start = mOptions.firstFrame * timing.period;
    // A last frame below 1 means up to the end of the take.
    const int last = mOptions.lastFrame >= 1 ? mOptions.lastFrame : range.last;
    timing.end = last * timing.period;
    // The span is turned into frames of the export rate and the fraction is cut off: frames 0 to
    // 240 at 120 per second last 2 s, which at an export rate of 60 gives 120. The clamp comes
    // before the cast because converting a double outside the range of int is undefined.
    const double frames = (timing.end - timing.start) * mFrameRate;
    timing.count = static_cast<int>(std::clamp(frames, double(INT_MIN), double(INT_MAX)));
    if (mOptions.fbxUseTimecode && take.Timeline()) {
        const CameraLibrary::Timecode tc = take.Timeline()->TimecodeAt(range.first);
        if (tc.valid) {
            // The period is rounded to a whole number of frames per second, so 29.97 counts as 30.
            // Timecode 01:00:00:10 then becomes frame 3600 * 30 + 10 = 108010.
            const long long rate = static_cast<long long>(std::floor(1.0 / timing.period + 0.5));
            const long long frame =
                ((static_cast<long long>(tc.Hours()) * 60 + tc.Minutes()) * 60 + tc.Seconds()) * rate +
                tc.Frames();
            timing.startTicks = frame * mTicksPerFrame;
        }
    }
    timing.stopTicks = timing.startTicks + static_cast<long long>(timing.count) * mTicksPerFrame;
    return timing;
}

// Gathers the nodes to export, scene markers first and then, if wanted, the nodes made for the
// skeletons' markers. The order matters: the relations number a marker by its place in
// out.exported. The skeleton nodes are also held in out.temporary, so callers keep out alive while
// they use the list.
void FbxDocument::CollectMarkers(MoCapCore::Take& take, bool solve, FbxTakeMarkers& out) const {
    MoCapCore::MarkerList markers;
    if (take.GetScene()) take.GetScene()->GetMarkers(markers);
    std::vector<MoCapCore::INode*> all(markers.begin(), markers.end());
    if (mOptions.fbxVirtualFingerTipMarkers) {
        CollectSkeletonMarkerNodes(take, solve, out.temporary.nodes);
        all.insert(all.end(), out.temporary.nodes.begin(), out.temporary.nodes.end());
    }
    const MoCapCore::FrameRange range = take.FrameRange();
    for (MoCapCore::INode* node : all) {
        // A node without a key in the take's range is left out, so the list can differ from take
        // to take.
        if (!node || !node->HasKeysIn(range)) continue;
        // The low four bits of the ID's high part hold 1 for an unlabelled marker. Prepare applies
        // the same test when it counts, and the two have to stay in step.
        const bool unlabelled = (node->ID().high & 0xF) == 1;
        if (unlabelled && !mOptions.fbxExportUnlabeledMarkers) continue;
        out.exported.push_back(node);
    }
}

// Reads a node's position at time t, scaled by 100 and with x negated. It gives zeros where the
// node has no position channel, no key at the frame nearest to t, or a NaN in any component, so a
// partly valid position is never written.
void FbxDocument::SampleCentimetres(const MoCapCore::Take& take, const MoCapCore::INode& node,
                                    const FbxTakeTiming& timing, double t, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    ExportSampling sampling;
    sampling.period = timing.period;
    const double f = sampling.FractionalFrame(take, t);
    const MoCapCore::Vector3fChannel* channel = node.PositionChannel();
    // The nearest frame must hold a key of its own; without this test, a time inside a gap would
    // go on to InterpolatedValue instead of staying zero.
    if (channel && channel->HasKeyAt(NearestFrame(f))) {
        const MoCapCore::Vector3<float> v = InterpolatedValue(*channel, f);
        if (!std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z)) {
            out[0] = 100.0 * v.x;
            out[1] = 100.0 * v.y;
            out[2] = 100.0 * v.z;
        }
    }
    // Negated after the zero case as well, so a missing sample has x = -0.
    out[0] = -out[0];
}

// Resolves the takes, counts what will be written and derives the ticks per frame, in that order,
// since each check rests on the values before it. On failure, reason is set and the progress task
// has not been opened.
bool FbxDocument::Prepare(std::string& reason) {
    mFrameRate = mOptions.frameRate;
    // Counts list positions, including those whose skeleton ListedSkeleton does not return.
    mActorCount = mOptions.fbxExportSkeleton ? ListedSkeletonCount() : 0;
    const int takeCount = std::clamp(mOptions.takeCount, 0, ExportOptions::kMaxTakes);
    // IDs that find no take are dropped, so mTakes can be shorter than the list in the options,
    // and its first entry need not be the first one listed.
    for (int i = 0; i < takeCount; ++i)
        if (MoCapCore::Take* take = mTakeManager->FindTakeByID(mOptions.takeIDs[i])) mTakes.push_back(take);

    mMarkerCount = 0;
    if (mOptions.fbxExportTracks) {
        // The count is a sum over the takes: a marker with keys in two takes counts twice.
        for (MoCapCore::Take* take : mTakes) {
            MakeCurrent(*take);
            FbxTakeMarkers markers;
            MoCapCore::MarkerList scene;
            if (take->GetScene()) take->GetScene()->GetMarkers(scene);
            const MoCapCore::FrameRange range = take->FrameRange();
            for (MoCapCore::RealMarker* marker : scene) {
                if (!marker || !marker->HasKeysIn(range)) continue;
                if ((marker->ID().high & 0xF) == 1 && !mOptions.fbxExportUnlabeledMarkers) continue;
                ++mMarkerCount;
            }
            if (mOptions.fbxVirtualFingerTipMarkers)
                mMarkerCount += CollectSkeletonMarkerNodes(*take, false, markers.temporary.nodes);
        }
    }
    if (mActorCount == 0 && mMarkerCount == 0) {
        reason = "there is nothing to export";
        return false;
    }
    if (ExportsTracks()) {
        // Every time in the document counts ticks of one export frame, held
        // in 32 bits.
        const float quotient = kFbxTickNumerator / static_cast<float>(mFrameRate);
        // 2147483520 is the largest float below 2^31, so a quotient that passes fits a signed
        // 32-bit integer after the cast. Both tests are written as negations so that a NaN fails
        // them too.
        if (!(mFrameRate > 0.0) || !(quotient <= 2147483520.0f)) {
            reason = "the frame rate must be at least 21.51 frames per second";
            return false;
        }
        mTicksPerFrame = static_cast<long long>(quotient);
        for (MoCapCore::Take* take : mTakes) {
            // Checked before the first call of Timing for this take, which divides by the period
            // when it reads a timecode.
            if (!(take->FramePeriod() > 0.0)) {
                reason = "the take \"" + take->Name() + "\" does not know its frame rate";
                return false;
            }
            // Computed anew because Timing clamps its count to the range of int, which would hide
            // the overflow tested here.
            const double frames = (Timing(*take).end - Timing(*take).start) * mFrameRate;
            if (std::fabs(frames) >= double(INT_MAX)) {
                reason = "the frame range holds too many frames";
                return false;
            }
        }
    } else if (mFrameRate > 0.0) {
        // Without tracks an unsuitable frame rate is no reason to fail; ticks that don't fit are
        // stored as 0.
        const float quotient = kFbxTickNumerator / static_cast<float>(mFrameRate);
        mTicksPerFrame = quotient <= 2147483520.0f ? static_cast<long long>(quotient) : 0;
    }
    if (mProgress) {
        // One step is planned per marker and sample. A take counts with at least one sample,
        // because the sample loop writes before it compares with the count. The sum is kept in 64
        // bits and capped, as Begin gets 32.
        long long samples = 0;
        if (ExportsTracks())
            for (MoCapCore::Take* take : mTakes)
                samples += static_cast<long long>(std::max(Timing(*take).count, 1)) * mMarkerCount;
        mProgress->Begin("Exporting FBX", static_cast<std::uint32_t>(std::min<long long>(samples, UINT32_MAX)));
        // Set only after Begin, so that the destructor's End has a matching Begin.
        mProgressOpen = true;
    }
    return true;
}

// Copies the template line by line. A line that starts with a known tag is replaced as a whole by
// its section, so the template decides the order of the sections, and text after a tag on the same
// line is lost.
void FbxDocument::Write() {
    const std::string& text = FbxTemplateText();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line keeps its newline, so Raw reproduces it as it is. A last line without one runs
        // to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        start = end;
        // rfind from position 0 can match only at the start of the line, so a tag further along is
        // copied as ordinary text.
        auto is = [&line](const char* marker) { return line.rfind(marker, 0) == 0; };
        if (is("<END>")) break;
        if (is("<DEFINITIONS>")) WriteDefinitions();
        else if (is("<OBJPROPS>")) WriteObjects();
        else if (is("<RELATIONS>")) WriteRelations();
        else if (is("<CONNECTIONS>")) WriteConnections();
        else if (is("<TIMEFORMAT>")) mOut.Line(8, "TimeFormat: %d", {mOptions.fbxUseTimecode ? 0LL : 1LL});
        else if (is("<FRAMERATE>"))
            mOut.Line(0, "FrameRate: \"%d\"", {static_cast<long long>(std::floor(static_cast<float>(mFrameRate) + 0.5f))});
        else if (is("<STARTSTOPSTEPTIME>")) WriteStartStopStepTime();
        else if (is("<ACTORVIS>")) WriteActorVisibility();
        else if (is("<TAKES>")) WriteTakes();
        else mOut.Raw(line);
    }
}

// ---- definitions ----

void FbxDocument::WriteDefinitions() {
    // Announces how many objects follow. With 41 markers and one skeleton the total is 41 + 2 + 1
    // = 44: the markers, a marker set and a constraint for the actor, and the optical model above
    // the markers. The counts per type add up to the same number, 42 + 1 + 1.
    const long long e = mActorCount;
    const long long m = mMarkerCount;
    mOut.Line(0, "Definitions:  {");
    mOut.Line(4, "Count: %d", {m + 2 * e + (m >= 1 ? 1 : 0)});
    if (ExportsTracks()) {
        mOut.Line(4, "ObjectType: \"Model\" {");
        mOut.Line(8, "Count: %d", {m + 1});
        mOut.Line(4, "}");
    }
    if (e >= 1) {
        for (const char* type : {"MarkerSet", "Constraint"}) {
            mOut.Line(4, "ObjectType: \"%s\" {", {std::string_view(type)});
            mOut.Line(8, "Count: %d", {e});
            mOut.Line(4, "}");
        }
    }
    mOut.Line(0, "}");
}

// ---- objects ----

void FbxDocument::WriteObjects() {
    mOut.Line(0, "Objects:  {");
    // Marker models are described from the first take alone; the other takes add their samples in
    // the relations.
    if (ExportsTracks() && !mTakes.empty()) WriteOpticalObjects(*mTakes.front());
    if (mActorCount >= 1) WriteActorObjects();
    if (mOptions.fbxIncludeSkeletonNulls && mActorCount >= 1) WriteSkeletonNullObjects();
    mOut.Line(4, "}");
}

// Writes the optical model that the connections make the markers' parent, then one model per
// exported marker. The order and names of the markers come from CollectMarkers, as they do in the
// relations and connections.
void FbxDocument::WriteOpticalObjects(MoCapCore::Take& take) {
    MakeCurrent(take);
    FbxTakeMarkers markers;
    CollectMarkers(take, false, markers);
    const FbxTakeTiming timing = Timing(take);

    mOut.Line(4, "Model: \"Model::C3D:optical\", \"Optical\" {");
    mOut.Line(8, "Properties60:  {");
    mOut.Line(12, "Property: \"MultiTake\", \"int\", \"\",1");
    WriteFbxLayerVisibility(mOut);
    WriteTranslation(mOut, -0.0, 0.0, 0.0);
    WriteFbxTransformProperties(mOut);
    mOut.Line(8, "}");
    mOut.Line(8, "MultiLayer: 0");
    mOut.Line(8, "MultiTake: 1");
    WriteFbxMarkerTrailer(mOut);
    mOut.Line(8, "NAME: \"Model__C3D_optical.seg\"");
    mOut.Text(8, "MARKERS: %d", {static_cast<long long>(mMarkerCount)});
    WriteFbxZerosBlock(mOut);
    mOut.Line(8, "SETTINGS: %d,%lld,%lld,1,3", {mTicksPerFrame, timing.startTicks, timing.stopTicks});
    mOut.Line(4, "}");

    for (MoCapCore::INode* node : markers.exported) {
        mOut.Line(4, "Model: \"Model::C3D:%s\", \"OpticalMarker\" {", {View(CleanName(node->Name()))});
        mOut.Line(8, "Properties60:  {");
        WriteFbxLayerVisibility(mOut);
        // The model's resting place is its position at the take's first frame. Here NaN is
        // replaced for each component by itself, while SampleCentimetres drops the whole position.
        const MoCapCore::Vector3<float> p = node->PositionAt(timing.firstFrame);
        WriteTranslation(mOut, -Finite(100.0 * p.x), Finite(100.0 * p.y), Finite(100.0 * p.z));
        WriteFbxTransformProperties(mOut);
        WriteFbxMarkerDisplay(mOut);
        mOut.Line(8, "}");
        mOut.Line(8, "MultiLayer: 0");
        WriteFbxMarkerTrailer(mOut);
        mOut.Line(8, "MakerSizeVersion: 201");
        mOut.Line(4, "}");
    }

    // One null for the take and one for each marker; the connections hang the marker nulls below
    // the take's.
    if (mOptions.fbxIncludeMarkerNulls) {
        WriteMarkerNullObject(take.Name());
        for (MoCapCore::INode* node : markers.exported) WriteMarkerNullObject(node->Name());
    }
}

// The suffix Null keeps these names apart from the marker models. Relations and connections build
// the same text themselves, so a change here has to be made there too.
void FbxDocument::WriteMarkerNullObject(const std::string& name) {
    mOut.Line(4, "Model: \"Model::%sNull\", \"Null\" {", {View(CleanName(name))});
    mOut.Line(8, "Properties60:  {");
    mOut.Line(12, "Property: \"MultiTake\", \"int\", \"\",1");
    WriteFbxLayerVisibility(mOut);
    WriteTranslation(mOut, -0.0, 0.0, 0.0);
    WriteFbxTransformProperties(mOut);
    mOut.Line(12, "Property: \"Size\", \"double\", \"\",100");
    mOut.Line(12, "Property: \"Look\", \"enum\", \"\",1");
    WriteFbxNullTrailer(mOut);
}

// Objects, relations and connections all name the i-th listed skeleton's
// actor after its list position, so that the names always meet.
std::string FbxDocument::MarkerSetName(int i) const {
    // The first set has no number and the next ones count from 2: position 1 gives
    // "MarkerSet::MarkerSet 2".
    return i == 0 ? "MarkerSet::MarkerSet" : "MarkerSet::MarkerSet " + std::to_string(i + 1);
}

// Uses the skeleton's own name if it has one, else a numbered name: position 2 without a name
// gives "Constraint::Actor 3". The look-up goes through the core, so call it without holding a
// skeleton's lock.
std::string FbxDocument::ConstraintName(int i) const {
    const SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
    if (skeleton && skeleton->name[0] != '\0') return "Constraint::" + CleanName(skeleton->name);
    return i == 0 ? "Constraint::Actor" : "Constraint::Actor " + std::to_string(i + 1);
}

// Writes the marker sets of the listed skeletons first and then their constraints, in two passes.
// Each pass locks a skeleton and puts it into its rest pose again, because the lock is released
// between them and the pose may have changed by then.
void FbxDocument::WriteActorObjects() {
    const bool tips = mOptions.fbxVirtualFingerTipMarkers;
    for (int i = 0; i < ListedSkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
        if (!skeleton) continue;
        SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
        skeleton->ResetToRestPose();
        // MarkerSetName builds its text from the position alone and looks nothing up, so it can be
        // called while the skeleton is locked.
        mOut.Line(4, "MarkerSet: \"%s\", \"MarkerSet\" {", {View(MarkerSetName(i))});
        mOut.Line(8, "Properties60:  {");
        mOut.Line(12, "Property: \"MultiLayer\", \"bool\", \"\",0");
        for (const FbxActorRow& row : FbxActorRows(*skeleton, tips)) {
            const std::string_view bone = FbxBoneNameOf(row.row);
            // Each slot is written, used or not. Slot numbers start at 1, so the Hips row fills
            // Hips1 to Hips5; the connections address the Model property by the same number.
            for (int k = 1; k <= kFbxMarkerSlots; ++k) {
                const FbxMarkerSlot& slot = row.slots[k - 1];
                // An empty slot keeps an empty name and is marked as not used.
                const std::string name = slot.marker ? QualifiedName(*slot.marker) : std::string();
                const long long kk = k;
                mOut.Line(12, "Property: \"%s%d.Used\", \"bool\", \"\",%d", {bone, kk, slot.marker ? 1LL : 0LL});
                mOut.Line(12, "Property: \"%s%d.Name\", \"KString\", \"\", \"%s\"", {bone, kk, View(name)});
                mOut.Line(12, "Property: \"%s%d.Model\", \"object\", \"\"", {bone, kk});
                mOut.Line(12, "Property: \"%s%d.TOffset\", \"Vector3D\", \"\",%0.5f,%0.5f,%0.5f",
                          {bone, kk, double(slot.offset.x), double(slot.offset.y), double(slot.offset.z)});
                mOut.Line(12, "Property: \"%s%d.ROffset\", \"Vector3D\", \"\",%0.5f,%0.5f,%0.5f",
                          {bone, kk, 0.0, 0.0, 0.0});
                mOut.Line(12, "Property: \"%s%d.Oriented\", \"bool\", \"\",0", {bone, kk});
            }
        }
        mOut.Line(12, "Property: \"ReferenceModel\", \"object\", \"\"");
        mOut.Line(8, "}");
        mOut.Line(8, "MultiLayer: 0");
        mOut.Line(4, "}");
    }
    for (int i = 0; i < ListedSkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
        if (!skeleton) continue;
        // The name looks the skeleton up in the solver, whose lock comes before
        // a skeleton's (the solver takes its own, then a skeleton's, when it
        // writes the skeleton file): it is read before the skeleton is locked.
        const std::string constraint = ConstraintName(i);
        SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
        skeleton->ResetToRestPose();
        const std::vector<FbxActorRow> rows = FbxActorRows(*skeleton, tips);
        mOut.Line(4, "Constraint: \"%s\", \"Actor\" {", {View(constraint)});
        mOut.Line(8, "Properties60:  {");
        for (std::string_view line :
             {"Property: \"MultiLayer\", \"bool\", \"\",0", "Property: \"Active\", \"bool\", \"\",0",
              "Property: \"Lock\", \"bool\", \"\",0", "Property: \"Snap\", \"Action\", \"\",0",
              "Property: \"Weight\", \"Weight\", \"A\",100", "Property: \"MeshColor\", \"ColorRGB\", \"\",0.4,0.4,0.5",
              "Property: \"BoneColor\", \"ColorRGB\", \"\",0.2,0.2,0.33",
              "Property: \"PivotColor\", \"ColorRGB\", \"\",1,0.5,0", "Property: \"MarkerSize\", \"double\", \"\",100",
              "Property: \"PivotSize\", \"double\", \"\",100"})
            mOut.Line(12, line);
        for (const FbxActorRow& row : rows) {
            // The joint positions are those of the default 1.8 m layout, relative to the parent
            // joint. The subject's size enters through the NODESCALE lines.
            const FbxVector offset = FbxDefaultBoneOffset(row.boneType);
            mOut.Line(12, "Property: \"%sPosition\", \"Vector3D\", \"\",%0.2f,%0.2f,%0.2f",
                      {std::string_view(FbxBoneNameOf(row.row)), double(offset.x), double(offset.y), double(offset.z)});
        }
        for (std::string_view line : {"Property: \"MarkerSet\", \"object\", \"\"", "Property: \"OutputMarkerSet\", \"object\", \"\"",
                                      "Property: \"LeftGlove\", \"object\", \"\"", "Property: \"RightGlove\", \"object\", \"\""})
            mOut.Line(12, line);
        mOut.Line(8, "}");
        mOut.Line(8, "MultiLayer: 0");
        mOut.Line(8, "VERSION: 101");
        // NODESCALE and SKELETONNODESTATE lines carry no bone name, so a reader can match them by
        // order only; they have to follow the row order used for the positions above.
        for (const FbxActorRow& row : rows)
            mOut.Line(8, "NODESCALE: %0.4f,%0.4f,%0.4f",
                      {double(row.nodeScale.x), double(row.nodeScale.y), double(row.nodeScale.z)});
        mOut.Line(8, "SKELETONSTATE:  {");
        // Each state is a 4 x 4 matrix with the translation in its last row. This identity comes
        // before the first bone, so 21 rows give 22 states.
        mOut.Line(12, "SKELETONNODESTATE: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1");
        for (const FbxActorRow& row : rows)
            mOut.Line(12, "SKELETONNODESTATE: 1,0,0,0,0,1,0,0,0,0,1,0,%0.2f,%0.2f,%0.2f,1",
                      {double(row.nodeState.x), double(row.nodeState.y), double(row.nodeState.z)});
        mOut.Line(8, "}");
        // The actor is active only when the document also holds marker tracks.
        mOut.Line(8, "ACTIVE: %d", {ExportsTracks() ? 1LL : 0LL});
        mOut.Line(4, "}");
    }
}

// Writes one null per bone of each listed skeleton, over the skeleton's own bones and not the
// actor rows, so the number and names follow the skeleton.
void FbxDocument::WriteSkeletonNullObjects() {
    for (int i = 0; i < ListedSkeletonCount(); ++i) {
        const SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
        if (!skeleton) continue;
        const std::string skeletonName = CleanName(skeleton->name);
        for (int b = 0; b < skeleton->bones.GetSize(); ++b) {
            const SkeletonSolver::CBone* bone = skeleton->bones[b];
            mOut.Line(4, "Model: \"Model::%s:%sNull\", \"Null\" {",
                      {View(skeletonName), View(BoneName(bone->typeId))});
            mOut.Line(8, "Properties60:  {");
            mOut.Line(12, "Property: \"MultiTake\", \"int\", \"\",1");
            WriteFbxLayerVisibility(mOut);
            // The rest offset is relative to the parent bone, which fits because the connections
            // place each null below its parent's. It is scaled by 100 with x negated, like the
            // marker positions.
            WriteTranslation(mOut, -100.0 * bone->restOffset.x, 100.0 * bone->restOffset.y,
                             100.0 * bone->restOffset.z);
            WriteFbxTransformProperties(mOut, true);
            mOut.Line(12, "Property: \"Size\", \"double\", \"\",100");
            mOut.Line(12, "Property: \"Look\", \"enum\", \"\",1");
            WriteFbxNullTrailer(mOut);
        }
    }
}

// ---- relations ----

void FbxDocument::WriteRelations() {
    mOut.Line(0, "Relations:  {");
    // The second argument is the take's place among those found. WriteTakeRelations opens the
    // shared optical block at the first and closes it at the last, so the takes must be written in
    // order and without skipping one.
    if (ExportsTracks())
        for (std::size_t w = 0; w < mTakes.size(); ++w) WriteTakeRelations(*mTakes[w], static_cast<int>(w));
    if (mActorCount >= 1) {
        for (int i = 0; i < ListedSkeletonCount(); ++i) {
            mOut.Line(4, "MarkerSet: \"%s\", \"MarkerSet\" {", {View(MarkerSetName(i))});
            mOut.Line(4, "}");
        }
        for (int i = 0; i < ListedSkeletonCount(); ++i) {
            mOut.Line(4, "Constraint: \"%s\", \"Actor\" {", {View(ConstraintName(i))});
            mOut.Line(4, "}");
        }
    }
    if (mOptions.fbxIncludeSkeletonNulls && mActorCount >= 1) {
        for (int i = 0; i < ListedSkeletonCount(); ++i) {
            const SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
            if (!skeleton) continue;
            for (int b = 0; b < skeleton->bones.GetSize(); ++b) {
                mOut.Line(4, "Model: \"Model::%s:%sNull\", \"Null\" {",
                          {View(CleanName(skeleton->name)), View(BoneName(skeleton->bones[b]->typeId))});
                mOut.Line(4, "}");
            }
        }
    }
    mOut.Line(0, "}");
}

// Writes one take's timing, samples and segment tables into the optical block that the takes
// share. The samples, the segment lines and the marker entries each walk the same exported list,
// so index m means the same marker throughout.
void FbxDocument::WriteTakeRelations(MoCapCore::Take& take, int written) {
    MakeCurrent(take);
    const FbxTakeTiming timing = Timing(take);
    FbxTakeMarkers markers;
    // Solving is asked for here, in contrast to the objects and connections, since this section
    // writes the samples over the whole span.
    CollectMarkers(take, true, markers);
    const std::vector<MoCapCore::INode*>& exported = markers.exported;
    const long long count = static_cast<long long>(exported.size());
    const long long P = mTicksPerFrame;

    if (written == 0) {
        for (MoCapCore::INode* node : exported) {
            mOut.Line(4, "Model: \"Model::C3D:%s\", \"OpticalMarker\" {", {View(CleanName(node->Name()))});
            mOut.Line(4, "}");
        }
        mOut.Line(4, "Model: \"Model::C3D:optical\", \"Optical\" {");
        mOut.Text(8, "MODELMARKERS:");
        for (long long p = 1; p <= count; ++p) {
            mOut.Text(0, " \"Model::C3D:%s\"", {View(CleanName(exported[p - 1]->Name()))});
            // Six names go on a line, and the comma is written after the break: with seven markers
            // the second line starts with a comma, followed by the seventh name.
            if (p % 6 == 0) {
                mOut.EndLine();
                mOut.Text(8, "");
            }
            // The list names this take's markers only: no comma after its last.
            if (p < count) mOut.Raw(",");
        }
        mOut.EndLine();
        mOut.Line(8, "MODELRIGIDBODIES: ");
        mOut.Line(8, "OpticalTakes:  {");
    }

    mOut.Line(12, "Take: \"%s\" {", {View(CleanName(take.Name()))});
    mOut.Line(16, "Period: %d", {P});
    mOut.Line(16, "Start: %lld", {timing.startTicks});
    mOut.Line(16, "Stop: %lld", {timing.stopTicks});
    mOut.Line(16, "AutoRegenerate: 1");
    // One raw segment per marker, matching the one header and block of samples that the loop below
    // writes for each.
    mOut.Line(16, "RawSegs: %d", {count});

    const double step = 1.0 / mFrameRate;
    for (MoCapCore::INode* node : exported) {
        // Header of the marker's samples: start, ticks per sample and number of samples.
        mOut.Line(20, ",%lld,%d,%d", {timing.startTicks, P, static_cast<long long>(timing.count)});
        int samples = 0;
        // The end is inclusive, so 2 s at 60 frames per second would give a 121st sample at t = 2;
        // the break at the count of 120 prevents that and keeps rounding in the repeated addition
        // from adding one. Prepare has made sure that the frame rate is above zero, so step is
        // finite.
        for (double t = timing.start; t <= timing.end; t += step) {
            double v[3];
            SampleCentimetres(take, *node, timing, t, v);
            mOut.Line(20, ",%0.3f,%0.3f,%0.3f", {v[0], v[1], v[2]});
            Step();
            if (++samples >= timing.count) break;
        }
    }

    const MoCapCore::FrameRange range(timing.firstFrame, timing.lastFrame);
    // The total number of unbroken runs within the take's range has to stand before the runs
    // themselves, so it is collected in a pass of its own.
    long long runs = 0;
    for (MoCapCore::INode* node : exported) {
        if (const MoCapCore::Vector3fChannel* channel = node->PositionChannel()) {
            MoCapCore::FrameRangeList collected;
            channel->CollectSegmentsIn(range, collected);
            runs += static_cast<long long>(collected.size());
        }
    }
    mOut.Line(16, "Segs: %d", {runs});

    for (long long m = 0; m < count; ++m) {
        const MoCapCore::Vector3fChannel* channel = exported[m]->PositionChannel();
        // A marker without gaps, or without a position channel, gets a single segment over the
        // whole export span.
        if (!channel || channel->Gaps().empty()) {
            mOut.Line(22, ",%d,%lld,%lld,%lld,%lld,0",
                      {m, timing.startTicks, timing.stopTicks, timing.startTicks, timing.stopTicks});
            continue;
        }
        // Turns gaps into the runs between them: r is the first frame of the current run, and a
        // gap that starts at g ends it at g - 1. For frames 0 to 99 with gaps 40 to 49 and from
        // 100 on, the runs are 0 to 39 and 50 to 99.
        long long r = timing.firstFrame;
        for (const MoCapCore::FrameRange& segment : channel->Gaps()) {
            const long long g = segment.first;
            // The upper bound lies one past the last frame, because a gap that starts there closes
            // the run that reaches the end of the take. In 64 bits the + 1 cannot overflow.
            if (g >= timing.firstFrame && g <= static_cast<long long>(timing.lastFrame) + 1) {
                const long long from = timing.startTicks + r * P;
                const long long to = timing.startTicks + (g - 1) * P;
                mOut.Line(22, ",%d,%lld,%lld,%lld,%lld,0", {m, from, to, from, to});
            }
            // Also done for gaps that wrote nothing, so that one lying before the range still
            // moves the start of the next run.
            r = static_cast<long long>(segment.last) + 1;
        }
    }

    mOut.Line(16, "Markers: %d {", {count});
    // Segments are numbered through across markers, in the order of the lines above. If marker 0
    // has one inner gap and marker 1 none, marker 0 lists 0,1 and marker 1 lists 2.
    long long running = 0;
    for (long long m = 0; m < count; ++m) {
        mOut.Line(20, "Marker: %d {", {m});
        // One more segment than there are gaps lying wholly inside the range. The gap from 100 on
        // in the example above is not counted, so that marker gets 1 + 1 = 2.
        long long c = 1;
        if (const MoCapCore::Vector3fChannel* channel = exported[m]->PositionChannel())
            for (const MoCapCore::FrameRange& segment : channel->Gaps())
                c += segment.first >= timing.firstFrame && segment.last <= timing.lastFrame;
        mOut.Text(24, "Segs: %d", {c});
        for (long long k = 0; k < c; ++k) mOut.Text(0, ",%d", {running++});
        WriteFbxMarkerEnd(mOut);
    }
    mOut.Line(16, "}");
    mOut.Line(16, "Rigidbodies: 0 {");
    mOut.Line(16, "}");
    mOut.Line(12, "}");
    // Closed after the last take written, whether or not every listed take exists.
    if (written + 1 == static_cast<int>(mTakes.size())) {
        mOut.Line(8, "}");
        mOut.Line(4, "}");
    }
    if (mOptions.fbxIncludeMarkerNulls) {
        mOut.Line(4, "Model: \"Model::%sNull\", \"Null\" {", {View(CleanName(take.Name()))});
        mOut.Line(4, "}");
        for (MoCapCore::INode* node : exported) {
            mOut.Line(4, "Model: \"Model::%sNull\", \"Null\" {", {View(CleanName(node->Name()))});
            mOut.Line(4, "}");
        }
    }
}

// ---- connections ----

void FbxDocument::WriteConnections() {
    mOut.Line(0, "Connections:  {");
    if (ExportsTracks()) {
        mOut.Line(4, "Connect: \"OO\", \"Model::C3D:optical\", \"Model::Scene\"");
        if (!mTakes.empty()) {
            // The first take again, collected as for the objects, so that each connected marker
            // has its model.
            MoCapCore::Take& take = *mTakes.front();
            MakeCurrent(take);
            FbxTakeMarkers markers;
            CollectMarkers(take, false, markers);
            for (MoCapCore::INode* node : markers.exported)
                mOut.Line(4, "Connect: \"OO\", \"Model::C3D:%s\", \"Model::C3D:optical\"",
                          {View(CleanName(node->Name()))});
            if (mOptions.fbxIncludeMarkerNulls) {
                const std::string takeName = CleanName(take.Name());
                mOut.Line(4, "Connect: \"OO\", \"Model::%sNull\", \"Model::Scene\"", {View(takeName)});
                for (MoCapCore::INode* node : markers.exported)
                    mOut.Line(4, "Connect: \"OO\", \"Model::%sNull\", \"Model::%sNull\"",
                              {View(CleanName(node->Name())), View(takeName)});
            }
        }
    }
    if (mActorCount >= 1) {
        for (int i = 0; i < ListedSkeletonCount(); ++i) {
            const SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
            if (!skeleton) continue;
            const std::string markerSet = MarkerSetName(i);
            // No rest pose is needed here: only the choice of markers is used, and that depends on
            // marker offsets and bone links, not on the pose.
            for (const FbxActorRow& row : FbxActorRows(*skeleton, mOptions.fbxVirtualFingerTipMarkers)) {
                if (!row.bone) continue;
                for (int k = 1; k <= kFbxMarkerSlots; ++k) {
                    const FbxMarkerSlot& slot = row.slots[k - 1];
                    if (!slot.marker) continue;
                    // Ties a marker model to a property of the marker set, such as "Hips1.Model".
                    // The marker's qualified name must equal the name of its exported node, or the
                    // connection finds no model.
                    mOut.Line(4, "Connect: \"OP\", \"Model::C3D:%s\", \"%s\", \"%s%d.Model\"",
                              {View(QualifiedName(*slot.marker)), View(markerSet),
                               std::string_view(FbxBoneNameOf(row.row)), static_cast<long long>(k)});
                }
            }
        }
        // Joins each marker set to the constraint at the same list position.
        for (int i = 0; i < ListedSkeletonCount(); ++i)
            mOut.Line(4, "Connect: \"OO\", \"%s\", \"%s\"", {View(MarkerSetName(i)), View(ConstraintName(i))});
    }
    if (mOptions.fbxIncludeSkeletonNulls && mActorCount >= 1) {
        for (int i = 0; i < ListedSkeletonCount(); ++i) {
            const SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
            if (!skeleton) continue;
            const std::string name = CleanName(skeleton->name);
            for (int b = 0; b < skeleton->bones.GetSize(); ++b) {
                const SkeletonSolver::CBone* bone = skeleton->bones[b];
                // A bone without a parent hangs from the scene, so the nulls repeat the skeleton's
                // hierarchy.
                if (bone->parent)
                    mOut.Line(4, "Connect: \"OO\", \"Model::%s:%sNull\", \"Model::%s:%sNull\"",
                              {View(name), View(BoneName(bone->typeId)), View(name),
                               View(BoneName(bone->parent->typeId))});
                else
                    mOut.Line(4, "Connect: \"OO\", \"Model::%s:%sNull\", \"Model::Scene\"",
                              {View(name), View(BoneName(bone->typeId))});
            }
        }
    }
    mOut.Line(0, "}");
}

// ---- settings ----

void FbxDocument::WriteStartStopStepTime() {
    // The timecode form is used only if the first take listed is also the first one found. As
    // missing takes are dropped from mTakes, its front could otherwise belong to a later entry.
    if (mOptions.fbxUseTimecode && !mTakes.empty() && mOptions.takeCount >= 1 &&
        mTakeManager->FindTakeByID(mOptions.takeIDs[0]) == mTakes.front() && mTakes.front()->Timeline()) {
        MoCapCore::Take& take = *mTakes.front();
        const MoCapCore::FrameRange range = take.FrameRange();
        const CameraLibrary::Timecode first = take.Timeline()->TimecodeAt(range.first);
        const CameraLibrary::Timecode last = take.Timeline()->TimecodeAt(range.last);
        // Both ends must have a valid timecode; if either lacks one, the plain form below is
        // written. 01:00:00:10 comes out as "001:00:00.10".
        if (first.valid && last.valid) {
            for (const auto& [label, tc] : {std::pair{"StartTime", first}, std::pair{"StopTime", last}})
                mOut.Line(8, "%s: \"%03d:%02d:%02d.%02d\"",
                          {std::string_view(label), static_cast<long long>(tc.Hours()),
                           static_cast<long long>(tc.Minutes()), static_cast<long long>(tc.Seconds()),
                           static_cast<long long>(tc.Frames())});
            mOut.Line(8, "StepTime: \"000:00:00.01\"");
            return;
        }
    }
    mOut.Line(8, "StartTime: \"0\"");
    mOut.Line(8, "StopTime: \"0\"");
    mOut.Line(8, "StepTime: \"1\"");
}

void FbxDocument::WriteActorVisibility() {
    if (mActorCount < 1) return;
    for (int i = 0; i < ListedSkeletonCount(); ++i) {
        mOut.Line(8, "ACTOR_VISIBILITY:  {");
        // The actor is named by its constraint, so this has to be the text that the objects
        // section used.
        mOut.Line(12, "ACTOR: \"%s\"", {View(ConstraintName(i))});
        mOut.Line(12, "MESH: 1");
        mOut.Line(12, "BONE: 1");
        mOut.Line(12, "PIVOT: 0");
        mOut.Line(8, "}");
    }
}

// ---- the export ----

bool ExportFbxAscii(cAppCore& core, const std::string& path, const ExportOptions& options,
                    MoCapCore::IProgressIndicator* progress, std::string* error) {
    // Stores the reason if the caller wants one and returns false, so that each failure can be
    // returned in one expression.
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    MoCapCore::TakeManager* takes = core.TakeManager();
    if (!takes) return fail("no take manager");
    // Declared outside the try block, so it outlives the document, whose sections change the
    // current take.
    CurrentTakeScope scope(*takes, MoCapCore::UID());
    try {
        // The order of declaration matters: the document refers to the writer and the writer to
        // the file, and they are destroyed in reverse. The document's destructor also ends the
        // progress task on each way out, a thrown exception included.
        Platform::FileReplacement file(path.c_str());
        FbxTextWriter out(&file);
        FbxDocument document(core, options, out, progress);
        std::string reason;
        // Prepare runs before the file is checked, so a problem with the options or takes is
        // reported ahead of a path that cannot be created.
        if (!document.Prepare(reason)) return fail(reason);
        if (!file.IsOpen()) return fail("cannot create " + path);
        document.Write();
        // Flush has to come before Commit, so that the writer's remaining text reaches the file
        // first. If the flush fails, Commit is not called.
        if (!out.Flush() || !file.Commit()) return fail("cannot write " + path);
        return true;
    } catch (const std::exception& e) {
        // Exceptions end here and become an error text, so the caller has only the return value to
        // check.
        return fail(e.what());
    } catch (...) {
        return fail("the export failed");
    }
}
