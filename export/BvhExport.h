#pragma once

// The BVH export of one skeleton over a recorded take (the core's ExportBvh):
// a HIERARCHY of the skeleton's joints with their offsets and channels, and a
// MOTION section with one line of channel values per sample. The motion comes
// from the take's recorded joints or, when it holds none, from solving a copy
// of the skeleton against the take's markers. Lengths in centimetres times the
// options' scale, angles in degrees, x mirrored; text with CR LF line ends.
//
// Lives above the application core: the core neither includes nor links it.
//
// Threads: the calling thread (the user interface's).

#include <string>

class ExportFile;
class cAppCore;
struct CVector3;
struct ExportOptions;
namespace MoCapCore {
class IProgressIndicator;
}
namespace SkeletonSolver {
class CBone;
}

// Writes the options' first skeleton over the options' first take to path.
// True when the file was written. False, with the reason, when no take has the
// ID, the options name no skeleton or the core holds none with that id (under
// the selected-only switch), the frame rate is not positive, the file cannot
// be created or written, or an exception ended the export; an existing file at
// path is then left as it was. The core's skeleton, its solver and the take
// are not changed; the current take is the same afterwards and the take
// manager's batch is closed.
bool ExportBvh(cAppCore& core, const char* path, const ExportOptions& options,
               MoCapCore::IProgressIndicator* progress = nullptr, std::string* reason = nullptr);

// The joint name of a bone type under either name set ("Bone%d" for types
// without a name).
std::string BvhBoneName(int type, bool motionBuilderNames);
// The End Site offset of a chain-ending bone, in metres before scaling; a
// type without an entry continues the bone's own rest offset.
CVector3 BvhEndSiteOffset(const SkeletonSolver::CBone& bone);
// The HIERARCHY block of bone and, recursively, its children's. height is the
// skeleton's (End Sites are sized by height / 1.8).
void BvhWriteJoint(ExportFile& file, const SkeletonSolver::CBone& bone, const ExportOptions& options, int depth,
                   float height);
// The channel values of bone and, recursively, its children's, without the
// line end.
void BvhWriteMotionFrame(ExportFile& file, const SkeletonSolver::CBone& bone, const ExportOptions& options);
