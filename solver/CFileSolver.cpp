/*
 * Builds every record completely in memory with ByteWriter, then hands it to WriteAll as one write
 * and one flush, so a null argument is turned away before a byte reaches the file. SetOutputFile
 * has to succeed first. SetSkeleton then writes the header, rig and rest pose, and Solve appends
 * one record per call. Only the open file is checked, so the caller keeps the order of rig before
 * requests. Blocks start with a tag and lists with a count, which lets a reader walk the stream
 * without an index.
 */
#include "solver/CFileSolver.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace Ombrel {

namespace {

// Appends values to a byte string in the file's little-endian layout.
class ByteWriter {
public:
    void U8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void Bool(bool value) { U8(value ? 1 : 0); }
    void U32(std::uint32_t value) { Little(value); }
    // The cast keeps the two's complement bits, so -1 is stored as FF FF FF FF.
    void I32(std::int32_t value) { Little(static_cast<std::uint32_t>(value)); }
    void I64(std::int64_t value) { Little(static_cast<std::uint64_t>(value)); }
    void Float(float value) { Little(std::bit_cast<std::uint32_t>(value)); }
    void Double(double value) { Little(std::bit_cast<std::uint64_t>(value)); }
    void Zeros(std::size_t count) { bytes.append(count, '\0'); }
    // The prefix alone marks the end, with no terminator; an empty string takes eight zero bytes.
    void String(const std::string& text) {
        I64(static_cast<std::int64_t>(text.size()));
        bytes.append(text);
    }
    void Matrix(const Matrix4& m) {
        for (double value : m) Double(value);
    }

    std::string bytes;

private:
    // Takes the low byte first by shifting, so the result does not depend on the host's byte
    // order: the 32-bit value 0xA0A1 becomes A1 A0 00 00. T has to be unsigned, which is why the
    // signed and floating writers convert their bits first.
    template <typename T>
    void Little(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    }
};

// The fields carry no tags or counts, so a reader finds them by position alone. The zero byte and
// the four zero bytes hold their places in that layout; dropping either would shift every field
// after it.
void WriteJointParameters(ByteWriter& out, const TransformParameters& p) {
    out.Bool(p.lengthDOF);
    out.U8(0);
    for (bool dof : p.rotationDOF) out.Bool(dof);
    for (bool dof : p.translationDOF) out.Bool(dof);
    out.Bool(p.rotationShare);
    out.Float(p.rotationStiffness);
    out.Float(p.lengthStiffness);
    for (float stiffness : p.translationStiffness) out.Float(stiffness);
    out.Zeros(4);
    out.Float(p.orientationStiffness);
    out.Float(p.rotationShareRatio);
    for (double axis : p.lengthAxis) out.Double(axis);
}

}  // namespace

CFileSolver::CFileSolver() : options(1, 0.0) {}

CFileSolver::~CFileSolver() {
    if (file != nullptr) std::fclose(file);
}

// The old file is closed before the path is looked at, so a null path also ends a recording.
// Clearing the pointer keeps the destructor from closing the same file twice when the open fails.
int CFileSolver::SetOutputFile(const char* path) {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (path == nullptr) return kAllocationFailed;
    file = std::fopen(path, "wb");
    return file != nullptr ? 0 : kAllocationFailed;
}

int CFileSolver::SetOptions(const std::vector<double>& values) {
    if (values.size() != 3) return kInvalidParameterCount;
    options = values;
    return 0;
}

// Needs an open file, which both callers test first. The flush after each record passes it to the
// system, so finished records do not wait in the stream's buffer.
bool CFileSolver::WriteAll(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
    return std::fflush(file) == 0;
}

int CFileSolver::SetSkeleton(const RigDescription* rig) {
    if (file == nullptr) return kAllocationFailed;
    if (rig == nullptr) return kUnexpectedException;
    ByteWriter out;
    out.U32(kProblemFileMagic);
    out.I32(rig->userValue);
    out.I32(0);  // iterations: no engine here
    out.U8(0);   // optimisation method: none
    out.String(kProblemFileVersion);
    out.I32(0);  // reserved
    out.I32(0);  // gradient samples

    out.U32(kRigBlockTag);
    out.I64(static_cast<std::int64_t>(rig->transforms.size()));
    for (const Transform& transform : rig->transforms) {
        out.String(transform.name);
        out.String(transform.parentName);
        out.Matrix(transform.postMatrix);
        out.Matrix(transform.preMatrix);
        // The count byte tells the reader how many doubles follow: a quaternion takes 1 + 4 * 8 =
        // 33 bytes, Euler angles 1 + 3 * 8 = 25.
        const int count = transform.rotation.isQuaternion ? 4 : 3;
        out.U8(static_cast<std::uint8_t>(count));
        for (int i = 0; i < count; ++i) out.Double(transform.rotation.values[i]);
        out.I32(transform.rotationOrder);
        for (double value : transform.translation) out.Double(value);
        out.I32(transform.type);
    }

    out.U32(kRestPoseBlockTag);
    out.I64(static_cast<std::int64_t>(rig->restPose.size()));
    for (const TransformState& state : rig->restPose) {
        out.String(state.name);
        const int count = state.rotation.isQuaternion ? 4 : 3;
        out.U8(static_cast<std::uint8_t>(count));
        for (int i = 0; i < count; ++i) out.Double(state.rotation.values[i]);
        for (double value : state.translation) out.Double(value);
    }
    return WriteAll(out.bytes) ? 0 : kAllocationFailed;
}

int CFileSolver::Solve(const SolveRequest* request) {
    if (file == nullptr) return kAllocationFailed;
    if (request == nullptr) return kUnexpectedException;
    ByteWriter out;
    out.U32(kSolveRecordTag);
    out.I64(request->tag);

    out.U32(kTargetBlockTag);
    out.I64(static_cast<std::int64_t>(request->targets.size()));
    for (const TransformState& target : request->targets) {
        out.String(target.name);
        // Targets mark the rotation kind with a flag, 1 for Euler, where the rig and rest pose
        // blocks store the number of values. A reader has to treat the two forms differently.
        const bool isEuler = !target.rotation.isQuaternion;
        out.Bool(isEuler);
        for (int i = 0; i < (isEuler ? 3 : 4); ++i) out.Double(target.rotation.values[i]);
        for (double value : target.translation) out.Double(value);
    }

    out.U32(kParameterBlockTag);
    out.I64(static_cast<std::int64_t>(request->parameters.size()));
    for (const TransformParameters& p : request->parameters) {
        // The kind byte precedes the name because it selects the layout after it: 0 for the joint
        // fields, 1 for two float weights.
        out.U8(p.isJoint ? 0 : 1);
        out.String(p.name);
        if (p.isJoint) {
            WriteJointParameters(out, p);
        } else {
            out.Float(p.rotationWeight);
            out.Float(p.translationWeight);
        }
    }
    return WriteAll(out.bytes) ? 0 : kAllocationFailed;
}

}  // namespace Ombrel
