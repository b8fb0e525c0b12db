#pragma once

// ExportOptions: what the export dialogs hand to the export writers. A plain
// record: the dialogs fill it, every writer reads the fields it needs.

#include "mocapcore/UID.h"

#include <cstdint>

struct ExportOptions {
    static constexpr int kMaxTakes = 100;
    static constexpr int kMaxSkeletons = 100;

    // Axis codes of xAxis, yAxis and zAxis: which signed stored axis becomes
    // the file's axis.
    static constexpr std::int32_t kPositiveX = 0;
    static constexpr std::int32_t kNegativeX = 1;
    static constexpr std::int32_t kPositiveY = 2;
    static constexpr std::int32_t kNegativeY = 3;
    static constexpr std::int32_t kPositiveZ = 4;
    static constexpr std::int32_t kNegativeZ = 5;

    // Units codes.
    static constexpr std::int32_t kMetres = 0;
    static constexpr std::int32_t kCentimetres = 1;
    static constexpr std::int32_t kMillimetres = 2;

    // The takes to export; the single-take writers use the first.
    std::int32_t takeCount = 1;
    MoCapCore::UID takeIDs[kMaxTakes] = {};
    // Frame range. The FBX export reads a last frame below 1 as the take's
    // last frame; the CSV, C3D and BVH exports take the range as given.
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = -1;
    // Output samples per second; must be positive for an export to run.
    float frameRate = -1.0f;
    // Skeletons to export, by their integer skeleton id.
    std::int32_t skeletonCount = 0;
    std::int32_t skeletonIDs[kMaxSkeletons] = {};
    // Look the skeleton ids up among the selected skeletons only.
    bool selectedSkeletonsOnly = false;
    // Size factor applied to positions.
    float scale = 1.0f;
    std::int32_t units = kMetres;
    std::int32_t xAxis = kPositiveX;
    std::int32_t yAxis = kPositiveY;
    std::int32_t zAxis = kPositiveZ;

    bool c3dExportUnlabeledMarkers = true;
    bool c3dRenameUnlabeled = false;  // "Rename Unlabeled As _000X"
    bool c3dUseTimecode = true;
    bool c3dVirtualFingerTipMarkers = false;

    bool bvhNoToes = false;
    bool bvhNoFingers = false;
    bool bvhSingleJointTorso = false;
    bool bvhHandsDownward = false;
    bool bvhMotionBuilderNames = true;

    bool fbxExportSkeleton = false;
    bool fbxExportTracks = true;
    bool fbxExportUnlabeledMarkers = true;
    bool fbxIncludeMarkerNulls = false;
    bool fbxIncludeSkeletonNulls = false;
    bool fbxUseTimecode = false;
    bool fbxVirtualFingerTipMarkers = true;

    // The first take's ID (zero when the count is not positive).
    MoCapCore::UID FirstTakeID() const { return takeCount > 0 ? takeIDs[0] : MoCapCore::UID(); }
};
