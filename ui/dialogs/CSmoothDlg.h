#pragma once

// The "Smooth" page of the editing tools: low-pass filters the selected
// markers' data (in the highlighted frame ranges or over the whole take), or
// every marker's, with the cutoff frequency of the page. Each button queues
// one "Filter" operation at the current take's frame rate; the cutoff handed
// over stays below half of that rate (at or above it the filter is unstable).
// GUI thread only.

#include "ui/dialogs/CToolPage.h"

class cAppCore;
class QSpinBox;

class CSmoothDlg : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kSmoothSelection = 1153,
        kSmoothTrack = 1154,
        kSmoothAllTracks = 1155,
        kCutoffEdit = 1144,
        kCutoffGroup = 1234,
    };
    // The largest cutoff handed to the filter, as a share of the frame rate.
    static constexpr double kMaxCutoffShare = 0.45;

    CSmoothDlg(cAppCore& core, QWidget* parent = nullptr);
    ~CSmoothDlg() override;

    void OnSmoothSelection();
    void OnSmoothTrack();
    void OnSmoothAllTracks();

    // The cutoff field (default 6 Hz).
    int Cutoff() const { return mCutoff; }
    // The frame rate the filter runs at: the current take's, else the time
    // manager's; and the cutoff it is given for that rate.
    double FilterSampleRate() const;
    static double FilterCutoff(double cutoff, double sampleRate);

private:
    void Smooth(bool highlightedRangesOnly);

    cAppCore& mCore;
    int mCutoff = 6;
    QSpinBox* mCutoffEdit = nullptr;
};
