#pragma once

// The ASCII FBX 6.0 export of the application core: recorded takes (an optical
// model with one marker per exported marker and the markers' sampled
// trajectories), the core's skeletons as actors (a marker set and an actor
// constraint each), and optionally a null model per marker and per skeleton
// bone with animation curves.
//
// It stands for the core's member of the same name; it lives in the export
// library because the core sits below it and takes the core as its first
// argument.

#include <string>

class cAppCore;
struct ExportOptions;
namespace MoCapCore {
class IProgressIndicator;
}

// Writes the document to path. Reads the options' take list, frame range,
// frame rate, skeleton list (looked up among the core's skeletons, the
// selected ones only when the options say so) and the FBX switches. Makes each
// take current while it reads it, inside one batch of the take manager's
// notifications, and makes the previous current take current again on every
// way out. Puts the listed skeletons into their rest pose.
//
// Returns true when the whole file was written. False, with the reason in
// *error when given and an existing file at path left as it was, when there
// is nothing to export (no actor and no exported marker), when a take to
// export does not know its frame period, when the frame rate is not positive
// or so low that a frame's ticks pass 32 bits (below about 21.51 frames per
// second; the actor export, which writes no ticks, takes any rate), or when
// the file cannot be created or written. Given a progress indicator, reports a
// step per exported sample.
//
// Runs on the calling thread (the user interface's); temporary skeleton
// solvers solve inline on it.
bool ExportFbxAscii(cAppCore& core, const std::string& path, const ExportOptions& options,
                    MoCapCore::IProgressIndicator* progress = nullptr, std::string* error = nullptr);
