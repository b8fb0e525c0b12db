#pragma once

// The "Trefoil Arrangement Tracking" dialog: single-camera tracking of a
// three-marker clip on one camera. It edits copies of the camera's clip
// module settings and clip processing settings in a property grid and hands
// both back to the modules after every change, so the effect is live;
// "Cancel" keeps what was applied. A camera that is gone makes every apply a
// no-op. GUI thread only.

#include "camera/modules/cModuleTrefoil.h"
#include "camera/modules/cModuleTrefoilProcessing.h"

#include <QDialog>

class cAppCore;
class CMarkupStatic;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class QCheckBox;

class CTrefoilTrackSettings : public QDialog {
    Q_OBJECT
public:
    enum : int { kEnable = 1013, kPicture = 1067, kGrid = 1068, kGroup = 1069, kRecenter = 41939 };
    static constexpr int kImageID = 14;

    explicit CTrefoilTrackSettings(cAppCore& core, QWidget* parent = nullptr);
    ~CTrefoilTrackSettings() override;

    void SetCameraID(int id) { mCameraID = id; }
    void OnInitDialog();
    void OnGridItemChanged(CZelPropertyGridItem* item);
    void OnEnableTracking();
    void OnRecenter();
    void accept() override;
    int DoModal();

    CZelPropertyGrid& Grid() const { return *mGrid; }
    CZelPropertyGridItem* FindItem(const QString& caption) const;
    QCheckBox* EnableBox() const { return mEnable; }
    CMarkupStatic* Picture() const { return mPicture; }
    const CameraLibrary::TrefoilSettings& ClipSettings() const { return mClip; }
    const CameraLibrary::TrefoilProcessingSettings& ProcessingSettings() const {
        return mProcessing;
    }

private:
    void BuildGrid();
    void Apply();

    cAppCore& mCore;
    int mCameraID = -1;
    CameraLibrary::TrefoilSettings mClip;
    CameraLibrary::TrefoilProcessingSettings mProcessing;
    CZelPropertyGrid* mGrid = nullptr;
    CMarkupStatic* mPicture = nullptr;
    QCheckBox* mEnable = nullptr;
    CZelPropertyGridItem* mArrangement = nullptr;
};
