#pragma once

// cC3DExporter: the 3D marker trajectories of one recorded take as a C3D file
// (512-byte blocks: a header block, a parameter section of groups and
// parameters, then floating-point point data). The take is sampled at the
// options' frame rate; positions go through the options' axis assignment and
// unit; labels are the marker names (or "_0001"... for unlabelled markers when
// asked); the take's start timecode is stored when asked and known.
//
// Threads: the calling thread (the user interface's). One exporter serves one
// export.

#include "export/TakeSampling.h"

#include <cstdint>
#include <string>
#include <vector>

struct ExportOptions;
namespace MoCapCore {
class IProgressIndicator;
class RealMarker;
class Take;
class TakeManager;
}  // namespace MoCapCore

class cC3DExporter {
public:
    // The largest counts the format's fields hold.
    static constexpr int kMaxFrames = 32767;
    static constexpr int kMaxParameterBlocks = 255;
    static constexpr int kLabelLength = 30;
    static constexpr int kLabelsPerParameter = 255;

    explicit cC3DExporter(MoCapCore::TakeManager& takes);
    cC3DExporter(const cC3DExporter&) = delete;
    cC3DExporter& operator=(const cC3DExporter&) = delete;

    // Writes the options' first take to path. True when the file was written.
    // False, with Message() telling why, when no take has the ID or it holds no
    // marker data (nothing is created), the frame rate is not positive, the
    // frames or markers do not fit the format's counts, there is no marker to
    // export, the file cannot be created or written, or an exception ended the
    // export; an existing file at path is then left as it was. progress, when
    // given, gets a task with a step per sample. The current take is the same
    // afterwards, and the take manager's batch is closed.
    bool Export(const char* path, const ExportOptions& options, MoCapCore::IProgressIndicator* progress = nullptr);
    // The text for the user after a failed export ("No markers to export",
    // "Error exporting C3D file.", or the refusal); empty after success.
    const std::string& Message() const { return mMessage; }

    // Fills the marker list: the take's marker nodes in scene order (less the
    // unlabelled ones unless exportUnlabeled), then, with
    // addVirtualSkeletonMarkers, the skeleton marker nodes solved from the
    // take, which go to temporary.
    void CollectMarkers(MoCapCore::Take& take, bool exportUnlabeled, bool addVirtualSkeletonMarkers,
                        TemporaryNodes& temporary);
    const std::vector<MoCapCore::RealMarker*>& Markers() const { return mMarkers; }

    // The header block and the parameter section for markerCount markers and
    // frameCount frames (the last three as the records of the timecode group,
    // written when timecode is not null). What the data start block and the
    // parameter block count are comes back through the two outs.
    struct Timecode {
        bool dropFrames;
        std::int16_t offset;
        std::int16_t hours, minutes, seconds, frames;
    };
    std::string WriteHeader(float rate, int frameCount, int units, bool renameUnlabeled, const Timecode* timecode,
                            int& dataStartBlock) const;
    // The label parameters ("LABELS", "LABELS2", ...) of the marker list.
    void WriteLabelParameters(std::string& out, bool renameUnlabeled) const;
    static void WriteGroup(std::string& out, int number, const std::string& name, const std::string& description);
    // type: -1 characters, 1 bytes, 2 16-bit integers, 4 floats; data holds
    // |type| x the product of the dimensions bytes.
    static void WriteParameter(std::string& out, int group, const std::string& name, int type,
                               const std::vector<int>& dimensions, const std::string& data,
                               const std::string& description);
    // A parameter name from a printf format with one int ("LABELS%d") into a
    // 16-byte buffer: cut to 15 characters, the rest zero.
    static void FormatName16(char out[16], const char* format, int number);

private:
    MoCapCore::TakeManager& mTakes;
    std::vector<MoCapCore::RealMarker*> mMarkers;  // not owned
    std::string mMessage;
};
