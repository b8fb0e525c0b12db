#pragma once

// The "Gap Fill" page of the editing tools: finds the previous or next gap in
// the markers' data and fills gaps of the selected markers (in the
// highlighted frame ranges or over the whole take), or of every marker, by
// the chosen interpolation. Each button queues one "FindGap" or "FillGaps"
// operation of the core's operation manager, which runs it at once on the
// calling thread. GUI thread only.

#include "ui/dialogs/CToolPage.h"

#include <functional>

class cAppCore;
class QComboBox;
class QSpinBox;

class CFillGapDlg : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kFillSelected = 1140,
        kFillAll = 1141,
        kFindNext = 1142,
        kFindPrevious = 1143,
        kFillEverything = 1144,
        kMaxGapEdit = 1137,
        kInterpolation = 1139,
        kSettingsGroup = 1231,
        kSeparator = 1232,
    };

    CFillGapDlg(cAppCore& core, QWidget* parent = nullptr);
    ~CFillGapDlg() override;

    void OnFillSelected();
    void OnFillAll();
    void OnFillEverything();
    void OnFindNext();
    void OnFindPrevious();

    // The fields, as the controls show them (default 10 and 2, "Cubic").
    int MaxGapLength() const { return mMaxGapLength; }
    int InterpolationKind() const { return mInterpolationKind; }

private:
    void Fill(bool highlightedRangesOnly);
    void FindGap(bool backward);

    cAppCore& mCore;
    int mMaxGapLength = 10;
    int mInterpolationKind = 2;
    QSpinBox* mMaxGap = nullptr;
    QComboBox* mKinds = nullptr;
};

// Runs step with every marker of the current take's scene selected, then
// restores the selection that was there before ("Fill Everything", "Smooth
// All Tracks"). Relies on the operation manager running queued operations at
// once. Nothing without a current take.
void RunWithEveryMarkerSelected(cAppCore& core, const std::function<void()>& step);
