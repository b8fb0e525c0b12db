#pragma once

// The project file of an emulator scene: what a user would have saved after
// calibrating the emulated cameras and making the scene's assets. The
// cameras carry their exact calibration (the scene knows every camera's pose
// and lens) and their group reconstructs; the rigid body is made from its
// markers at time 0 and each walking subject's skeleton from its markers
// standing in the calibration pose, as the program makes them from markers a
// user selects. The program opens it as any project (scripts/run.sh names it
// on the program's command line).
//
// It is written by the program's own core: one made for the purpose, with
// stand-in devices of the emulated cameras' serials, revision and image size
// (no buses, no network). Call it before the process has a camera manager of
// its own (the emulator's main does, before its cameras start).
//
// Test infrastructure only; never part of the program.

#include "tools/device_emulator/DemoScene.h"

#include <string>

class cAppCore;

namespace TarvexEmulator {

// Makes the scene's assets in core as a user makes them from the markers
// they select: the rigid body from its markers at time 0 (its axes shown),
// each walking subject's skeleton from its markers in the calibration pose.
// Throws std::runtime_error when the core refuses one.
void AddEmulatorSceneAssets(const EmulatorScene& scene, cAppCore& core);

// Writes the scene's project to path (replacing a file there only when the
// whole write succeeds). False with *error set when it cannot.
bool WriteEmulatorProject(const EmulatorScene& scene, const std::string& path, std::string* error);

// What RefreshEmulatorProject did with the file.
enum class ProjectRefresh { kWritten, kKept, kFailed };

// Writes the scene's project to path unless a project there is not the one
// the emulator wrote last: one the user saved over (or one the emulator never
// wrote) is kept. The emulator remembers what it wrote by a fingerprint of
// the file's bytes in path + ".emulator". kFailed with *error set when the
// project cannot be written.
ProjectRefresh RefreshEmulatorProject(const EmulatorScene& scene, const std::string& path, std::string* error);

}  // namespace TarvexEmulator
