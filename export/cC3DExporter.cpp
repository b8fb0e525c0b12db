/*
 * Turns a recorded take into a C3D file: Export plans the samples, collects the markers, builds
 * the header in memory and then writes four floats per marker for each sample. mMarkers is the
 * state these steps share. CollectMarkers must fill it before WriteHeader and WriteLabelParameters
 * read it, and the point loop walks it in the same order, so the nth label belongs to the nth
 * point. Records are built as byte strings, so their length is known before the block numbers are
 * fixed. Only the final Commit makes the new file take effect.
 */
#include "export/cC3DExporter.h"

#include "app/takes/cTimeline.h"
#include "export/ExportFile.h"
#include "export/ExportOptions.h"
#include "export/ExportProgress.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr int kBlockSize = 512;
constexpr int kUnlabeledKind = 1;
constexpr std::uint8_t kIntelProcessor = 84;

// Stores the low 16 bits, low byte first: 300 (0x012C) becomes 2C 01. Larger values would wrap, so
// Export limits the frame and marker counts before anything is written.
void PutI16(std::string& out, int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void PutF32(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::string I16Data(std::initializer_list<int> values) {
    std::string data;
    for (int v : values) PutI16(data, v);
    return data;
}

std::string F32Data(float value) {
    std::string data;
    PutF32(data, value);
    return data;
}

// The stored axis a file axis takes its value from.
float AxisValue(int option, const MoCapCore::Vector3<float>& p) {
    switch (option) {
        case 0: return p.x;
        case 1: return -p.x;
        case 2: return p.y;
        case 3: return -p.y;
        case 4: return p.z;
        case 5: return -p.z;
        // An option outside 0 to 5 names no axis; Export writes this filler without the unit
        // factor.
        default: return -9999.99f;
    }
}

float UnitFactor(int units) { return units == 1 ? 100.0f : units == 2 ? 1000.0f : 1.0f; }

// Padded to four characters because the UNITS parameter is declared with the dimension 4.
const char* UnitText(int units) { return units == 1 ? "cm  " : units == 2 ? "mm  " : "m   "; }

}  // namespace

cC3DExporter::cC3DExporter(MoCapCore::TakeManager& takes) : mTakes(takes) {}

void cC3DExporter::FormatName16(char out[16], const char* format, int number) {
    std::memset(out, 0, 16);
    std::snprintf(out, 16, format, number);
}

// The group number is stored negated, which tells a group from a parameter. The 16-bit word after
// the name is the distance from that word to the next record: 2 bytes for itself, 1 for the
// description's length, then the description. "Points" gives 6 + 3 = 9.
void cC3DExporter::WriteGroup(std::string& out, int number, const std::string& name, const std::string& description) {
    out += static_cast<char>(name.size());
    out += static_cast<char>(static_cast<std::int8_t>(-number));
    out += name;
    PutI16(out, static_cast<int>(description.size()) + 3);
    out += static_cast<char>(description.size());
    out += description;
}

// The extra 5 in the distance word are its own 2 bytes, the type, the dimension count and the
// description's length. USED has no dimensions, 2 data bytes and a 17-character description, so it
// stores 24. Name length, description length and each dimension take one byte, so none may exceed
// 255.
void cC3DExporter::WriteParameter(std::string& out, int group, const std::string& name, int type,
                                  const std::vector<int>& dimensions, const std::string& data,
                                  const std::string& description) {
    out += static_cast<char>(name.size());
    out += static_cast<char>(group);
    out += name;
    PutI16(out, static_cast<int>(description.size() + data.size() + dimensions.size()) + 5);
    out += static_cast<char>(static_cast<std::int8_t>(type));
    out += static_cast<char>(dimensions.size());
    for (int d : dimensions) out += static_cast<char>(d);
    out += data;
    out += static_cast<char>(description.size());
    out += description;
}

// A dimension byte ends at 255, so longer lists are split: 600 markers give LABELS and LABELS2
// with 255 labels each and LABELS3 with 90. The unlabelled counter runs on across the parameters,
// which keeps the generated names distinct from one another. An empty list writes no parameter.
void cC3DExporter::WriteLabelParameters(std::string& out, bool renameUnlabeled) const {
    int unlabeled = 0;
    const int count = static_cast<int>(mMarkers.size());
    for (int first = 0, parameter = 1; first < count; first += kLabelsPerParameter, ++parameter) {
        const int n = std::min(kLabelsPerParameter, count - first);
        std::string data;
        for (int i = first; i < first + n; ++i) {
            const MoCapCore::RealMarker& marker = *mMarkers[static_cast<std::size_t>(i)];
            std::string label;
            if (renameUnlabeled && marker.Kind() == kUnlabeledKind) {
                char text[16];
                std::snprintf(text, sizeof text, "_%04d", ++unlabeled);
                label = text;
            } else {
                label = marker.Name();
            }
            // Pads short names with spaces and cuts long ones, since a reader finds label i at
            // byte 30 * i of the data.
            label.resize(kLabelLength, ' ');
            data += label;
        }
        char name[16];
        if (parameter == 1) {
            FormatName16(name, "LABELS", 0);
        } else {
            FormatName16(name, "LABELS%d", parameter);
        }
        WriteParameter(out, 1, name, -1, {kLabelLength, n}, data, "Marker labels");
    }
}

// The records contain the data start block, which itself depends on their length. They are
// therefore built once with an estimate and again if they need more blocks; the number always
// takes two bytes, so the second build has the same length as the first.
std::string cC3DExporter::WriteHeader(float rate, int frameCount, int units, bool renameUnlabeled,
                                      const Timecode* timecode, int& dataStartBlock) const {
    const int markers = static_cast<int>(mMarkers.size());
    // The records, written after the count of parameter blocks is known.
    auto records = [&](int dataStart) {
        std::string out;
        WriteGroup(out, 1, "POINT", "Points");
        WriteParameter(out, 1, "USED", 2, {}, I16Data({markers}), "Number Of Markers");
        WriteParameter(out, 1, "SCALE", 4, {}, F32Data(-1.0f), "Scale");
        WriteParameter(out, 1, "RATE", 4, {}, F32Data(rate), "Framerate");
        WriteParameter(out, 1, "DATA_START", 2, {}, I16Data({dataStart}), "Start Frame");
        WriteParameter(out, 1, "FRAMES", 2, {}, I16Data({frameCount}), "Number of Frames");
        WriteLabelParameters(out, renameUnlabeled);
        WriteParameter(out, 1, "UNITS", -1, {4}, UnitText(units), "Units");
        WriteGroup(out, 2, "MANUFACTURER", "Manufacturer");
        // The dimension must equal the text's length; a changed text needs a changed number, or
        // readers lose their place in the record.
        WriteParameter(out, 2, "COMPANY", -1, {7}, "Kalvior", "");
        WriteParameter(out, 2, "SOFTWARE", -1, {6}, "Tarvex", "");
        char version[32];
        std::snprintf(version, sizeof version, "%f", static_cast<double>(1.02f));
        WriteParameter(out, 2, "VERSION_LABEL", -1, {static_cast<int>(std::strlen(version))}, version, "");
        if (timecode != nullptr) {
            WriteGroup(out, 3, "TIMECODE", "Timecode");
            WriteParameter(out, 3, "DROP_FRAMES", 1, {}, std::string(1, timecode->dropFrames ? 1 : 0), "");
            WriteParameter(out, 3, "USED", 2, {}, I16Data({1}), "");
            WriteParameter(out, 3, "FIELD_NUMBERS", 2, {2, 1}, I16Data({0, 0}), "");
            WriteParameter(out, 3, "STANDARD", -1, {4}, "NTSC", "");
            // The division truncates: an export at 120 frames per second stores 4, one at 100
            // stores 3.
            WriteParameter(out, 3, "SUBFRAMESPERFRAME", 2, {1, 1}, I16Data({static_cast<int>(rate / 30.0f)}), "");
            WriteParameter(out, 3, "OFFSETS", 2, {1, 1}, I16Data({timecode->offset}), "");
            WriteParameter(out, 3, "TIMECODES", 2, {4, 1},
                           I16Data({timecode->hours, timecode->minutes, timecode->seconds, timecode->frames}), "");
        }
        return out;
    };

    // The labels' estimate of the blocks; enlarged when the records would
    // run past the parameter blocks into the data.
    int labelBlocks = 30 * markers / kBlockSize;
    std::string section = records(labelBlocks + 5);
    // The 4 counts the bytes that precede the records in the section, and the sum is rounded up to
    // whole blocks: 1500 bytes of records need (1504 + 511) / 512 = 3.
    const int needed = (4 + static_cast<int>(section.size()) + kBlockSize - 1) / kBlockSize;
    if (needed > labelBlocks + 2) {
        labelBlocks = needed - 2;
        section = records(labelBlocks + 5);
    }
    const int parameterBlocks = labelBlocks + 2;
    // Blocks are numbered from 1. The header is block 1, the parameters take labelBlocks + 2
    // blocks from block 2 on, and one zero block follows before the data: with labelBlocks 5,
    // parameters fill blocks 2 to 8 and data starts at 10.
    dataStartBlock = labelBlocks + 5;

    std::string header;
    // The number of the block where the parameter section starts, right after this one.
    header += static_cast<char>(2);
    header += static_cast<char>(0x50);
    PutI16(header, markers);
    PutI16(header, 0);
    // The first frame is numbered 1 wherever in the take the export begins.
    PutI16(header, 1);
    // The last frame: readers take 0 for one before the first, so an export of no frames says 1
    // (its point data and its FRAMES parameter say none).
    PutI16(header, std::max(frameCount, 1));
    PutI16(header, 10);
    // A negative scale tells readers that the points are stored as floats; it must agree with the
    // SCALE parameter.
    PutF32(header, -1.0f);
    PutI16(header, dataStartBlock);
    PutI16(header, 0);
    PutF32(header, rate);
    header.resize(kBlockSize, '\0');

    header += static_cast<char>(0);
    header += static_cast<char>(0);
    // A count too large for the byte is stored as 0; Export refuses such a header before writing
    // it.
    header += static_cast<char>(parameterBlocks > kMaxParameterBlocks ? 0 : parameterBlocks);
    header += static_cast<char>(kIntelProcessor);
    header += section;
    // Fills up to the data start block, so that the points written next begin exactly there.
    header.resize(static_cast<std::size_t>(dataStartBlock - 1) * kBlockSize, '\0');
    return header;
}

void cC3DExporter::CollectMarkers(MoCapCore::Take& take, bool exportUnlabeled, bool addVirtualSkeletonMarkers,
                                  TemporaryNodes& temporary) {
    mMarkers.clear();
    MoCapCore::MarkerList markers;
    if (take.GetScene() != nullptr) take.GetScene()->GetMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) {
        if (marker != nullptr && (exportUnlabeled || marker->Kind() != kUnlabeledKind)) mMarkers.push_back(marker);
    }
    if (addVirtualSkeletonMarkers) {
        // The list may already hold nodes, and only those appended by this call are taken.
        // mMarkers merely points at them, so temporary must outlive its use.
        const std::size_t first = temporary.nodes.size();
        CollectSkeletonMarkerNodes(take, true, temporary.nodes);
        for (std::size_t i = first; i < temporary.nodes.size(); ++i) {
            if (auto* marker = dynamic_cast<MoCapCore::RealMarker*>(temporary.nodes[i])) mMarkers.push_back(marker);
        }
    }
}

bool cC3DExporter::Export(const char* path, const ExportOptions& options, MoCapCore::IProgressIndicator* progress) {
    mMessage.clear();
    mMarkers.clear();
    // Also empties mMarkers, which may point at temporary nodes about to be deleted.
    auto fail = [this](const std::string& text) {
        mMessage = text;
        mMarkers.clear();
        return false;
    };
    MoCapCore::Take* take = mTakes.FindTakeByID(options.FirstTakeID());
    if (take == nullptr) return fail("The take to export was not found.");
    if (!take->HasMarkerData()) return fail("The take holds no marker data.");
    ExportSampling sampling;
    std::string refusal;
    if (!ExportSampling::Plan(*take, options, sampling, refusal)) return fail(refusal);
    if (sampling.count > kMaxFrames) {
        return fail("A C3D file holds at most " + std::to_string(kMaxFrames) + " frames; this export has " +
                    std::to_string(sampling.count) + ".");
    }
    ExportFile file(path);
    if (!file.IsOpen()) return fail("The export file cannot be created.");

    try {
        // Declared before temporary, so the nodes are deleted first and the previous take becomes
        // current afterwards.
        CurrentTakeScope current(mTakes, take->ID());
        TemporaryNodes temporary;
        CollectMarkers(*take, options.c3dExportUnlabeledMarkers, options.c3dVirtualFingerTipMarkers, temporary);
        if (mMarkers.empty()) return fail("No markers to export");

        Timecode timecode{};
        bool withTimecode = false;
        if (options.c3dUseTimecode && take->Timeline() != nullptr) {
            const CameraLibrary::Timecode found = take->Timeline()->TimecodeAt(take->FrameRange().first);
            if (found.valid != 0) {
                withTimecode = true;
                // The drop-frame bit is bit 31 of the subframe word, kept apart
                // once the word is decoded.
                const bool drop = found.timecodeFlag != 0 || (static_cast<std::uint32_t>(found.subframe) & 0x80000000u) != 0;
                timecode = Timecode{drop,
                                    static_cast<std::int16_t>(found.subframe & 0xFFFF),
                                    static_cast<std::int16_t>(found.Hours()),
                                    static_cast<std::int16_t>(found.Minutes()),
                                    static_cast<std::int16_t>(found.Seconds()),
                                    static_cast<std::int16_t>(found.Frames())};
            }
        }
        int dataStart = 0;
        const std::string header = WriteHeader(options.frameRate, sampling.count, options.units,
                                               options.c3dRenameUnlabeled, withTimecode ? &timecode : nullptr, dataStart);
        // Undoes WriteHeader's sum: the data starts at labelBlocks + 5 and the parameters take
        // labelBlocks + 2 blocks.
        const int parameterBlocks = dataStart - 3;
        // The block limit is met long before the marker limit: 255 blocks are 130560 bytes, room
        // for at most 4352 labels of 30 bytes.
        if (static_cast<int>(mMarkers.size()) > kMaxFrames || parameterBlocks > kMaxParameterBlocks) {
            return fail("Too many markers for a C3D file: " + std::to_string(mMarkers.size()) + ".");
        }
        file.Write(header.data(), header.size());

        const float factor = UnitFactor(options.units);
        ExportProgress task(progress, "Exporting C3D", sampling.count);
        double t = sampling.start;
        for (int k = 0; k < sampling.count; ++k, t += sampling.step) {
            const double f = sampling.FractionalFrame(*take, t);
            const int nearest = NearestFrame(f);
            for (const MoCapCore::RealMarker* marker : mMarkers) {
                const MoCapCore::Vector3fChannel* channel = marker->PositionChannel();
                // Interpolation would bridge a gap, so the key at the nearest whole frame decides
                // whether the marker is present. At f = 10.6 a key at 11 is required, while the
                // position is still taken at 10.6.
                if (channel != nullptr && channel->HasKeyAt(nearest)) {
                    const MoCapCore::Vector3<float> p = InterpolatedValue(*channel, f);
                    for (int option : {options.xAxis, options.yAxis, options.zAxis}) {
                        const float value = AxisValue(option, p);
                        // In millimetres, an x of 1.25 is written as 1250 for option 0 and as
                        // -1250 for option 1.
                        file.F32(option >= 0 && option <= 5 ? value * factor : value);
                    }
                    file.F32(0.0f);
                } else {
                    file.F32(0.0f);
                    file.F32(0.0f);
                    file.F32(0.0f);
                    // A negative fourth value marks the point as missing. All four floats are
                    // written even so, because readers locate points by their place in the frame.
                    file.F32(-1.0f);
                }
            }
            task.Step();
        }
        // The temporary nodes are deleted at the end of this block, so no pointer to them may
        // remain.
        mMarkers.clear();
    } catch (const std::exception&) {
        // The scopes inside the try have already ended here, so the nodes are gone and the earlier
        // take is current again.
        return fail("Error exporting C3D file.");
    } catch (...) {
        return fail("Error exporting C3D file.");
    }
    if (!file.Commit()) return fail("The export file cannot be written.");
    return true;
}
