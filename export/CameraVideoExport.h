#pragma once

// The camera video export of the application core: the MJPEG frames recorded
// in a take's timeline go, as they are, into one AVI file per camera.
//
// It stands for the core's member of the same name; it lives in the export
// library because the core sits below it and takes the core as its first
// argument.

#include "mocapcore/UID.h"

#include <string>

class cAppCore;
namespace MoCapCore {
class IProgressIndicator;
}

// Writes the MJPEG frames of the take with ID takeID into path (the first
// camera), path with "(1)" before its extension (the second) and so on, one
// file per camera whose records in the first frame of a timeline track are
// MJPEG, in track and record order. Keeps the first frame of the take's range
// and every frameDivisor-th after it, up to but not including the last; the
// files' frame rate is the take's divided by frameDivisor (120 when the take
// does not know its frame period). A camera whose file cannot be created is
// skipped and the file numbers count the files written.
//
// Runs on the calling thread. Makes the take current inside one batch of the
// take manager's notifications and makes the previous current take current
// again on every way out. Given a progress indicator, reports one step per
// exported take frame per camera.
//
// Returns false, with a reason in *error when given, for an unknown take ID, a
// take without camera video, a frameDivisor below 1, a camera file that could
// not be completed (a write error or a file past 4 GiB: that file is not
// created) or an exception; files already completed stay.
bool ExportCameraVideo(cAppCore& core, const std::string& path, const MoCapCore::UID& takeID,
                       int frameDivisor, MoCapCore::IProgressIndicator* progress = nullptr,
                       std::string* error = nullptr);
