#pragma once

// The "Swap Fix" page of the editing tools: finds the previous or next frame
// where two markers swap, shows the names of the two selected markers, and
// exchanges their data from the current frame on (or inside the highlighted
// frame ranges). It observes the time manager (bounds and highlighted ranges
// name the frames the swap changes), the take manager (the current take) and
// the current take's scene (the marker selection).
//
// GUI thread only; notifications that arrive on another thread are handed to
// the GUI thread.

#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "ui/dialogs/CToolPage.h"

class cAppCore;
class QLineEdit;
class QPushButton;

class CFixSwapDlg
    : public CToolPage,
      public MoCapCore::ISceneObserver,
      public MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>,
      public MoCapCore::ITimeManagerObserver,
      public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>,
      public MoCapCore::ITakeManagerObserver,
      public MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver> {
    Q_OBJECT
public:
    enum : int {
        kApplySwap = 1154,
        kFindNext = 1155,
        kFindPrevious = 1156,
        kMarker1 = 1162,
        kMarker2 = 1163,
        kMarkersGroup = 1235,
    };
    // Frames on either side of the current frame that the selection range
    // covers after a search or a swap.
    static constexpr int kSwapWindow = 20;

    CFixSwapDlg(cAppCore& core, QWidget* parent = nullptr);
    ~CFixSwapDlg() override;

    void OnFindNext();
    void OnFindPrevious();
    void OnApplySwap();
    // The name boxes and the apply button from the scene's selection.
    void UpdateMarkerNames();
    // The apply button's caption from the highlighted ranges.
    void UpdateApplyCaption();

    // Notifications.
    void OnSelectionChanged(MoCapCore::Scene* scene) override;
    void OnFrameBoundsChanged(MoCapCore::TimeManager* timeManager) override;
    void OnSelectedRangesChanged(MoCapCore::TimeManager* timeManager) override;
    void OnCurrentTakeChanged(MoCapCore::TakeManager* takeManager) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FindSwap(bool backward);
    void CentreSelectionRange();
    void ObserveCurrentScene();
    void UpdateApplyCaptionWhenVisible();
    void CurrentTakeChanged();
    // Runs work on the GUI thread: now when called there, else queued.
    void OnGuiThread(void (CFixSwapDlg::*work)());

    cAppCore& mCore;
    QPushButton* mApply = nullptr;
    QLineEdit* mNames[2] = {};
};
