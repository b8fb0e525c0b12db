#pragma once

// ExportProgress: an export's task on a progress indicator, opened with the
// number of samples and closed however the export ends. Without an indicator
// it does nothing.

#include "mocapcore/ProgressIndicator.h"

#include <algorithm>
#include <cstdint>

class ExportProgress {
public:
    ExportProgress(MoCapCore::IProgressIndicator* progress, const char* name, int steps) : mProgress(progress) {
        if (mProgress) mProgress->Begin(name, static_cast<std::uint32_t>(std::max(steps, 0)));
    }
    ~ExportProgress() {
        if (mProgress) mProgress->End();
    }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    void Step() {
        if (mProgress) mProgress->Step();
    }

private:
    MoCapCore::IProgressIndicator* mProgress;
};
