/*
 * Writes a recorded take as CSV by playing its markers through the skeleton solver again and
 * noting how the core's rigid bodies follow them. The sampling is planned and the output file
 * opened before any shared state is touched; then the take is made current and frame processing is
 * held. For each sample the present markers are interpolated, given to the solver, and the
 * resulting body states copied under the listener's lock. One frame row and one extended row per
 * body are written from those copies. The rows reach the target path only through the final
 * commit, so an export that fails midway leaves nothing there.
 */
#include "export/CsvExport.h"

#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "core/DisplaySettings.h"
#include "export/ExportFile.h"
#include "export/ExportOptions.h"
#include "export/ExportProgress.h"
#include "export/TakeSampling.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/UID.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CMarker.h"
#include "skeleton/CSkeletonSolver.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Each entry becomes one comment row. Header puts the quotes around the text without escaping, so
// an entry must not contain a double quote. Two entries are split over two adjacent literals; a
// comma forgotten elsewhere would join two rows in the same way, which the count check below
// catches.
const char* const kCommentLines[] = {
    "Kalvior Export Data",
    "== ",
    "Format Information:",
    "== ",
    "== Data is formatted in rows.",
    "== First entry of each row identifies row type.",
    "== ",
    "== Types:",
    "== ",
    "== comment: A comment. You can ignore this information",
    "== info: Reports the file format version number, the number of rigid body definitions, and",
    "==       total number of exported frames",
    "== rigidbody: Details a rigid body definition in the following format:",
    "==    -- Name (string)",
    "==    -- ID   (integer)",
    "==    -- Marker Count (integer)",
    "==    -- X,Y,Z (float) 3D position of each marker in rigid body",
    "== ",
    "== frame: Details frame of exported data in the following format:",
    "==    -- Frame Index (integer)",
    "==    -- Time Stamp (double) in seconds",
    "==    -- Rigid Body Count (integer) number of rigid bodies tracked in current frame",
    "==    -- Rigid Body ID, Position, Quaternion Orientation, and Euler Angle Orientation >for each tracked rigid "
    "body< (ID, x,y,z, qx, qy, qz, qw, yaw, pitch, roll)",
    "==    -- Marker Count (integer) Count of all visible markers in frame",
    "==    -- Marker Detail >for each reconstructed 3D marker< (x,y,z,id,name)",
    "== rigidbody: Extended information for current frame:",
    "==    -- Frame Index (integer)",
    "==    -- Time Stamp (double) in seconds",
    "==    -- Name (string)",
    "==    -- ID   (integer)",
    "==    -- Frames Since Last Tracked (integer). 0=currently tracked",
    "==    -- Marker Count (integer)",
    "==    -- Rigid Body Marker Location and ID >for each marker in rigid body< (x,y,z,id)",
    "==    -- Point Cloud Marker corresponding to each rigid body marker (x,y,z). (NAN,NAN,NAN) used for missing "
    "Point Cloud Markers.",
    "==    -- Marker Tracked (integer) for each marker. 1=track, 0=untracked.",
    "==    -- Marker Quality (float) for each marker. 1.0=Highest Quality, 0.0=Lowest Quality",
    "==    -- Mean Error (in mm/marker)",
    "== righthanded: Indicates a right-handed coordinate system",
    "== lefthanded: Indicates a left-handed coordinate system",
    "== ",
};
static_assert(sizeof kCommentLines / sizeof kCommentLines[0] == 40);

// The id a marker carries in the file: the low word of the ID's second half,
// times its high word when that is not zero (32-bit product).
std::int32_t FileMarkerID(const MoCapCore::UID& id) {
    const auto half = static_cast<std::uint64_t>(id.low);
    const auto low = static_cast<std::uint32_t>(half);
    const auto high = static_cast<std::uint32_t>(half >> 32);
    return static_cast<std::int32_t>(high != 0 ? low * high : low);
}


// Rigid-body outputs stay off while recorded frames are solved: clients must
// not take them for live poses.
class SuppressedOutputs {
public:
    explicit SuppressedOutputs(cSkeletonResidualMarkerListener& listener) : mListener(listener) {
        mListener.SuppressOutputs(true);
    }
    // Switches the outputs on again without looking at their earlier setting, so two of these
    // objects must not be nested: the inner one would end the suppression early.
    ~SuppressedOutputs() { mListener.SuppressOutputs(false); }
    SuppressedOutputs(const SuppressedOutputs&) = delete;
    SuppressedOutputs& operator=(const SuppressedOutputs&) = delete;

private:
    cSkeletonResidualMarkerListener& mListener;
};

// A marker that exists at the current sample. sceneIndex points into the take's marker list, not
// into the list of present markers, so the name and ID can be looked up there.
struct PresentMarker {
    int sceneIndex;
    MoCapCore::Vector3<float> position;
};

// Formats the rows. The field methods write their comma first, so the first entry of a row has to
// go straight to mFile. The handedness is fixed at construction and applies to the whole file.
class CsvWriter {
public:
    CsvWriter(ExportFile& file, bool rightHanded) : mFile(file), mRightHanded(rightHanded) {}

    void Real(double value) {
        mFile.Text(",");
        mFile.Fixed(value, 8);
    }
    // A z coordinate (or another value that turns with the handedness).
    void Mirrored(double value) { Real(mRightHanded ? -value : value); }
    void Int(long long value) {
        mFile.Text(",");
        mFile.Int(value);
    }
    void Field(const std::string& text, bool quoted) {
        mFile.Text(",");
        mFile.Text(CsvField(text, quoted));
    }
    void Point(float x, float y, float z) {
        Real(x);
        Real(y);
        Mirrored(z);
    }

    // The frame count is announced before any sample is solved, so the caller must then write
    // exactly that many frame rows. The body definitions come in the order of bodies, which the
    // extended rows follow too.
    void Header(const std::vector<cTrackable*>& bodies, int frameCount) {
        for (const char* line : kCommentLines) {
            mFile.Text("comment,\"");
            mFile.Text(line);
            mFile.Text("\"");
            mFile.EndLine();
        }
        mFile.Text(mRightHanded ? "righthanded" : "lefthanded");
        mFile.EndLine();
        mFile.Text("info,version,1.1");
        mFile.EndLine();
        mFile.Text("info,framecount,");
        mFile.Int(frameCount);
        mFile.EndLine();
        mFile.Text("info,rigidbodycount,");
        mFile.Int(static_cast<long long>(bodies.size()));
        mFile.EndLine();
        for (cTrackable* body : bodies) {
            mFile.Text("rigidbody");
            Field(body->Settings().Name(), true);
            const int count = MarkerCount(*body);
            Int(body->ID());
            Int(count);
            for (int m = 0; m < count; ++m) {
                const TrackableFrameMarker* marker = body->TemplateMarker(m);
                Point(marker->x, marker->y, marker->z);
            }
            mFile.EndLine();
        }
    }

    // bodies and states run in parallel, index by index. A tracked body takes 11 fields (ID, 3
    // position, 4 quaternion, 3 angles) and a marker 5, so 2 tracked bodies and 3 markers make 4 +
    // 22 + 1 + 15 = 42 fields.
    void FrameRow(int k, double t, const std::vector<cTrackable*>& bodies,
                  const std::vector<cTrackableFrameState>& states, const MoCapCore::MarkerList& markers,
                  const std::vector<PresentMarker>& present) {
        mFile.Text("frame,");
        mFile.Int(k);
        Real(t);
        // Must count by the same test that the loop below skips by, or a reader would lose its
        // place in the row.
        const long long tracked = std::count_if(states.begin(), states.end(),
                                                [](const cTrackableFrameState& s) { return s.tracked; });
        Int(tracked);
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            const cTrackableFrameState& s = states[b];
            if (!s.tracked) continue;
            // The quaternion comes from the stored angles, before any mirroring.
            const EulerQuaternion q = EulerDegreesToQuaternion(s.smoothedYaw, s.smoothedPitch, s.smoothedRoll);
            Int(bodies[b]->ID());
            Point(s.smoothedX, s.smoothedY, s.smoothedZ);
            Real(q.x);
            Real(q.y);
            Mirrored(q.z);
            Real(q.w);
            Real(s.smoothedYaw);
            Mirrored(s.smoothedPitch);
            Real(s.smoothedRoll);
        }
        Int(static_cast<long long>(present.size()));
        for (const PresentMarker& p : present) {
            const MoCapCore::RealMarker& node = *markers[static_cast<std::size_t>(p.sceneIndex)];
            Point(p.position.x, p.position.y, p.position.z);
            Int(FileMarkerID(node.ID()));
            Field(node.Name(), false);
        }
        mFile.EndLine();
    }

    // Written for untracked bodies as well. The row has 8 + 9 fields per marker, so a body with 3
    // markers gives 35. The per-marker values stand in blocks, one block after the other, not
    // marker by marker.
    void ExtendedRow(int k, double t, cTrackable& body, const cTrackableFrameState& s) {
        mFile.Text("rigidbody,");
        mFile.Int(k);
        Real(t);
        Field(body.Settings().Name(), true);
        const int count = MarkerCount(body);
        Int(body.ID());
        Int(s.framesSinceSolved);
        Int(count);
        for (int m = 0; m < count; ++m) {
            const TrackableFrameMarker& marker = s.outputMarkers[m];
            Point(marker.x, marker.y, marker.z);
            Int(FileMarkerID(marker.label));
        }
        for (int m = 0; m < count; ++m) {
            if (s.found[m]) {
                Point(s.rawMarkers[m].x, s.rawMarkers[m].y, s.rawMarkers[m].z);
            } else {
                // The placeholder keeps the column count independent of how many markers were
                // found. It is written as text because Real would put a lower-case nan.
                mFile.Text(",NAN,NAN,NAN");
            }
        }
        for (int m = 0; m < count; ++m) mFile.Text(s.found[m] ? ",1" : ",0");
        for (int m = 0; m < count; ++m) Real(s.quality[m]);
        Real(s.meanDeviation);
        mFile.EndLine();
    }

private:
    // The per-marker arrays of a frame state are read up to this count, so it must not pass
    // kMaxMarkers; a negative template count becomes 0. Header and ExtendedRow both use it and so
    // report the same number.
    static int MarkerCount(const cTrackable& body) {
        return std::clamp(body.TemplateCount(), 0, cTrackableFrameState::kMaxMarkers);
    }

    ExportFile& mFile;
    bool mRightHanded;
};


}  // namespace

// With quoted false, the name A"1 becomes "A""1", while a plain name is returned unchanged. An
// empty name gives an empty field, or two quotes when quoted is set.
std::string CsvField(const std::string& name, bool quoted) {
    if (!quoted && name.find_first_of(",\"\r\n") == std::string::npos) return name;
    std::string field = "\"";
    for (char c : name) {
        if (c == '"') field += '"';
        field += c;
    }
    field += '"';
    return field;
}

bool ExportCsv(cAppCore& core, const char* path, const ExportOptions& options,
               MoCapCore::IProgressIndicator* progress, std::string* reason) {
    MoCapCore::TakeManager& takes = *core.TakeManager();
    MoCapCore::Take* take = takes.FindTakeByID(options.FirstTakeID());
    if (take == nullptr) return FailExport(reason, "The take to export was not found.");
    ExportSampling sampling;
    std::string refusal;
    // A refused plan returns before the output file is prepared.
    if (!ExportSampling::Plan(*take, options, sampling, refusal)) return FailExport(reason, refusal);
    ExportFile file(path);
    if (!file.IsOpen()) return FailExport(reason, "The export file cannot be created.");

    try {
        // The scopes end in reverse order: outputs come back on first, then frame processing is
        // released, and the previous take is restored last. An exception unwinds them the same way
        // before its handler runs.
        CurrentTakeScope current(takes, take->ID());
        cFrameProcessingScope frames(core);
        cSkeletonResidualMarkerListener& listener = *core.ResidualMarkerListener();
        SuppressedOutputs quiet(listener);
        cTrackableEngine& engine = *core.TrackableEngine();
        std::vector<cTrackable*> bodies;
        // Null entries are left out, so an index into bodies need not equal the engine's own
        // index.
        for (int b = 0; b < engine.TrackableCount(); ++b) {
            if (cTrackable* body = engine.Trackable(b)) bodies.push_back(body);
        }
        CsvWriter csv(file, core.ApplicationSettings().RightHandedSystem != 0);
        csv.Header(bodies, sampling.count);

        SkeletonSolver::CSkeletonSolver solver;
        solver.StartThreads();
        solver.SetThreaded(false);
        solver.SetResidualMarkerListener(&listener);

        MoCapCore::MarkerList markers;
        if (take->GetScene() != nullptr) take->GetScene()->GetMarkers(markers);
        std::vector<PresentMarker> present;
        std::vector<SkeletonSolver::CMarker> records;
        std::vector<cTrackableFrameState> states(bodies.size());
        ExportProgress task(progress, "Exporting CSV", sampling.count);

        double t = sampling.start;
        // k numbers the samples from 0 and is what the rows carry, not the take's frame number; t
        // advances with it by one step.
        for (int k = 0; k < sampling.count; ++k, t += sampling.step) {
            const double f = sampling.FractionalFrame(*take, t);
            const int nearest = NearestFrame(f);
            present.clear();
            for (std::size_t i = 0; i < markers.size(); ++i) {
                const MoCapCore::Vector3fChannel* channel = markers[i]->PositionChannel();
                // Whether a marker is present is decided at the nearest whole frame, while its
                // position is interpolated at the fractional one.
                if (channel == nullptr || !channel->HasKeyAt(nearest)) continue;
                present.push_back({static_cast<int>(i), InterpolatedValue(*channel, f)});
            }

            records.clear();
            for (const PresentMarker& p : present) {
                // The limit applies to the solver's input only; the frame row still lists every
                // present marker.
                if (records.size() >= kMaxSolverMarkers) break;
                records.push_back(SolverMarkerRecord(*markers[static_cast<std::size_t>(p.sceneIndex)], p.sceneIndex,
                                                     p.position));
            }
            // When the solver does not accept the markers, nothing is solved, yet the rows are
            // still written from the state the bodies hold at that moment.
            if (solver.SetFrameMarkers(static_cast<float>(t), static_cast<int>(records.size()), records.data(),
                                       false, true)) {
                solver.Solve(false);
            }
            {
                // The lock covers only the copying. The rows are formatted from the copies, so
                // file output does not hold up the listener.
                cListenerScope lock(listener);
                for (std::size_t b = 0; b < bodies.size(); ++b) states[b] = bodies[b]->CurrentState();
            }
            csv.FrameRow(k, t, bodies, states, markers, present);
            for (std::size_t b = 0; b < bodies.size(); ++b) csv.ExtendedRow(k, t, *bodies[b], states[b]);
            task.Step();
        }
        solver.SetResidualMarkerListener(nullptr);
    } catch (const std::exception& e) {
        return FailExport(reason, std::string("The export failed: ") + e.what());
    } catch (...) {
        return FailExport(reason, "The export failed.");
    }
    // Reached only when the loop ended without an exception; the handlers return earlier, and the
    // file is then dropped uncommitted.
    if (!file.Commit()) return FailExport(reason, "The export file cannot be written.");
    return true;
}
