#pragma once

// The skeleton commands of the 3D view's menu that reach the solvers:
// 42048 starts distance learning on every selected skeleton (the ranges
// kept), 42047 stops it, and 42049 "Create Ombrel Skeletons" makes a
// joint-chain copy of every selected skeleton. GUI thread.

#include <string>

class CMainFrame;

namespace SkeletonSolverCommands {

// The copy's name: source + "KX", the source cut so that the whole fits the
// skeleton's name field (49 characters).
std::string JointChainName(const std::string& source);
// Installs the three commands on frame's command router.
void Install(CMainFrame& frame);

}  // namespace SkeletonSolverCommands
