#pragma once

// SkeletonSolver::CMarker: the frame-marker record. Every reconstructed 3D
// marker of a frame travels as one such record from the application core into
// the skeleton solver, through its working sets and back out to the
// residual-marker listener. Records are plain values copied between frame
// buffers; a record owns nothing.

#include "skeleton/Geometry.h"

#include <cstdint>

namespace SkeletonSolver {

// The most markers a frame brings to the skeleton solver.
inline constexpr int kMaxFrameMarkers = 500;

class CMarker {
public:
    static constexpr float kDefaultSize = 0.024f;

    // Every field 0, size 0.024.
    CMarker() = default;
    // Sets id, number, label and position; cluster, matchedLabel and sizeClass 0,
    // size 0.024.
    CMarker(int id_, std::uint32_t number_, int label_, const CVector3& position_)
        : id(id_), number(number_), label(label_), position(position_) {}
    virtual ~CMarker() = default;

    CMarker(const CMarker&) = default;
    CMarker& operator=(const CMarker&) = default;

    // Identifier within the frame: the frame loaders number records 1, 2, 3...
    // in arrival order.
    int id = 0;
    // Source id: the low 32 bits of the second word of the take marker node's
    // identifier (for live markers the low 16 bits of their number); 0 when the
    // record has no source (predictions, temporary markers).
    std::uint32_t number = 0;
    // (asset id << 16) | 1-based marker number; 0 = unlabelled. A prediction of
    // a skeleton marker carries that track marker's id.
    int label = 0;
    // Written by the KD-tree build; 0 = not clustered.
    int cluster = 0;
    // Written by the KD-tree batch match: the label of the paired prediction.
    int matchedLabel = 0;
    // Metres.
    CVector3 position;
    // Diameter in metres.
    float size = kDefaultSize;
    // 0 = not classified, 1 = normal, 2 = large (CMarkerSet::MarkSizeClasses).
    int sizeClass = 0;
};

}  // namespace SkeletonSolver
