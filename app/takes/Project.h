#pragma once

// Fennick::Project: the project and its smaller files. The core makes one at
// start-up and keeps it for its lifetime.
//
// The project file (".qpj"): magic "PROJ", version byte 3, build text and
// number, the streaming block, the synchronisation settings, the camera-group
// and camera counts, the module entries (id, byte count, the module's own
// bytes), the rigid bodies, the skeletons, the calibration record, the
// sessions and takes, the camera entries (serial and the linear-wand, clip and
// projection records), the trailer 0x444E4500. Versions 0 and 1 carry the
// application and display settings after the build number, versions 0 to 2 a
// scene block after the skeletons.
//
// The rigid-body file (".tra"): magic words 6688 and 8866 (int32 each), the
// rigid-body count (int32), then that many rigid-body records (cTrackable::Save).
// The calibration file (".cal"): exactly one calibration record
// (cCalibrationData::Write), nothing before or after it.
//
// Every file is outside input: a count is checked against the bytes left
// before anything is read, every record is read before anything is applied,
// and a record that cannot be read is a failure (never a silent success).
//
// Result codes (int; 0 = success): kDone, kFileFailed (a file could not be
// loaded or saved, or a record could not be written), kBadTrailer, kDataRejected
// (a calibration record or rigid-body block could not be read or was not
// accepted, or a take file could not be loaded), kNoTimeline, kTakeNotSaved,
// kTakeRefused.
//
// Threads: the main window's thread. Reading rigid bodies and applying
// calibrations take the core's frame-processing lock while they change what
// frame processing reads.

#include <memory>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}
class cAppCore;
class cCalibrationData;
class cTrackable;
namespace SkeletonSolver {
class CSkeleton;
}

namespace Fennick {

struct ProjectContent;

class Project {
public:
    enum Result : int {
        kDone = 0,
        kFileFailed = 1,
        kBadTrailer = 2,
        kDataRejected = 3,
        kNoTimeline = 4,
        kTakeNotSaved = 5,
        kTakeRefused = 6,
    };
    static constexpr int kRigidBodyMagicA = 6688;
    static constexpr int kRigidBodyMagicB = 8866;

    // Works on the given core (not owned); empty path, not modified.
    explicit Project(cAppCore& core);
    virtual ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // ---- project files ----
    // Appends the project file: kDone; kFileFailed when the calibration record
    // cannot be written, kTakeNotSaved when a take that had to be saved on the
    // way could not be (the stream is then left as it was).
    int Write(Core::cSerializer& serializer);
    // Reads a project file: the time manager leaves playback first (a live or
    // recording clock goes live, any other pauses), then Parse and Apply. A
    // stream that does not begin with "PROJ" throws std::runtime_error("Not a
    // project file"). The whole file, up to its trailer, is read before any of
    // it is applied, so that a refused file changes nothing: a count beyond the
    // bytes left, a module entry longer than the stream, an unreadable rigid
    // body or calibration give kDataRejected, camera entries cut short or a
    // wrong trailer kBadTrailer; a damaged skeleton throws its texts, and a
    // calibration the connected cameras refuse throws. Rigid bodies and
    // skeletons are appended, never replacing: one whose ID is already held
    // (or a rigid body beyond 32) is refused with a status event. The sessions
    // replace the take manager's. kDone otherwise; the modified flag is
    // cleared.
    int Read(Core::cSerializer& serializer);

    // A project file read whole and not applied: Parse fills it, Apply takes
    // it.
    class Parsed {
    public:
        Parsed();
        ~Parsed();
        Parsed(Parsed&&) noexcept;
        Parsed& operator=(Parsed&&) noexcept;

    private:
        friend class Project;
        std::unique_ptr<ProjectContent> mContent;
    };
    // Reads a project file into parsed as Read does and changes nothing: Read's
    // result (kDone for a file that Read would take whole; parsed is then
    // filled) and its exceptions, but for the calibration's check against the
    // connected cameras, which Apply makes with the cameras it then has. It
    // takes no lock and leaves the clock alone, so that a file can be read
    // before the core is stopped for it.
    int Parse(Core::cSerializer& serializer, Parsed& parsed);
    // Applies a file that Parse read whole (parsed is emptied): a calibration
    // the connected cameras refuse throws with nothing applied; else every
    // part as Read applies it, and kDone (the modified flag cleared). The clock
    // is left to the caller: the time manager's lock comes before the
    // frame-processing lock, under which a project is applied, so a take list
    // whose current take changes has the clock set when the thread leaves that
    // lock (see cAppCore::LockFrameProcessing). kDataRejected for an empty
    // parsed.
    int Apply(Parsed& parsed);
    // Parse with nothing kept.
    int Check(Core::cSerializer& serializer);
    bool IsModified() const;
    // Empty path, not modified.
    void Clear();
    // "Tarvex Project " with the local date and time and ".qpj".
    static std::string DefaultFileName();
    // Adds the take file at path to the session whose folder holds it; when
    // no session has that folder, a new one named after the folder (made
    // current, its root the folder above); a path without a folder goes to the
    // current session. app/takes/ProjectTakeImport.cpp. kDone; kDataRejected when the
    // file is missing or cannot be read (nothing is added); kTakeRefused when
    // the session already lists a take of that name. A file whose blocks fail
    // their own checks throws their text ("Timeline file not supported" for a
    // file that is neither a take nor a timeline), with nothing added.
    int ImportTakeFile(const char* path);
    // The take manager's current take saved under path: kDone or kTakeNotSaved.
    int SaveCurrentTakeAs(const char* path);
    // The core's calibration timeline saved to path: kNoTimeline when there is
    // none (no file is written), kFileFailed when saving fails, else kDone.
    int SaveTimeline(const char* path);

    // ---- rigid-body files ----
    // kFileFailed when the file cannot be loaded, else ReadRigidBodies.
    int LoadRigidBodiesFile(const char* path);
    // Reads every record first; wrong magic words, a count that the bytes left
    // cannot hold or a record that cannot be read give kDataRejected with
    // nothing added. Then each rigid body is appended to the core's engine
    // (never replacing one): one whose asset ID the engine or an earlier record
    // already holds is refused, and so is one beyond the engine's 32. Any
    // refusal gives kDataRejected (the others stay added); else kDone.
    int ReadRigidBodies(Core::cSerializer& serializer);
    // Magic words, count and every rigid body in engine order, saved to path
    // (replacing an old file only when the whole save succeeds): kDone or
    // kFileFailed.
    int SaveRigidBodiesFile(const char* path);

    // ---- calibration ----
    // Reads one calibration record; kDataRejected when it cannot be read.
    // Otherwise applies it to the connected cameras and groups
    // (cAppCore::ApplyCalibrationData, whose failure texts propagate) and keeps
    // the state as the core's calibration snapshot; kDone.
    int ReadCalibration(Core::cSerializer& serializer);
    // Appends the calibration record of the connected cameras and groups:
    // kDone, or kFileFailed with nothing appended when the record cannot be
    // written.
    int WriteCalibration(Core::cSerializer& serializer);
    // Clears the calibration module's pending result, then kFileFailed when the
    // file cannot be loaded, else ReadCalibration.
    int LoadCalibrationFile(const char* path);
    // WriteCalibration saved to path: kDone or kFileFailed.
    int SaveCalibrationFile(const char* path);
    // The file import for camera bars: clears the calibration module's pending
    // result; kFileFailed when the file cannot be loaded, kDataRejected when its
    // record cannot be read, else kDone. Throws std::runtime_error with the
    // refusal texts (counts, imager kinds and numbers, a record holding only a
    // camera model) before any camera is changed.
    int ImportCalibrationFile(const char* path);
    // The calibration record a camera bar keeps in its storage: kDataRejected
    // when it cannot be read or its camera count lies outside 1..256; else
    // every record goes to the connected camera of the same whole serial and
    // every group record to the core's group of the same index; kDone.
    int ImportCalibration(Core::cSerializer& serializer);

    // ---- state ----
    const std::string& Path() const { return mPath; }
    void SetPath(const std::string& path) { mPath = path; }

protected:
    cAppCore& mCore;
    std::string mPath;
    bool mModified = false;

private:
    // Reads a calibration record; false (never an exception) when it cannot be
    // read.
    static bool ReadCalibrationRecord(Core::cSerializer& serializer, cCalibrationData& data);
    int ImportCalibrationChecked(Core::cSerializer& serializer);
    // Appends the rigid bodies to the engine and the skeletons to the solver
    // under the frame-processing lock, refusing IDs already held and rigid
    // bodies beyond 32; refused (the count of rigid bodies refused before) and
    // every refusal made here are reported with one status event. Returns the
    // number of assets refused in all.
    int MergeAssets(std::vector<std::unique_ptr<cTrackable>> rigidBodies, int refused,
                    std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons);
    void ReportRefusedAssets(int rigidBodies, int skeletons);
};

}  // namespace Fennick
