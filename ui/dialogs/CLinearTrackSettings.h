#pragma once

// The two small module dialogs of a camera's "Tracking" menu: the linear-wand
// module's settings ("Linear Wand Tracking": on/off and the two wand
// distances) and the marker projection module's ("Marker Projection
// Tracking": on/off and the marker diameter). Each edits a working copy of
// its module's settings; only "Apply" hands it to the module. A camera that
// is gone leaves the fields empty and "Apply" changes nothing; text that is
// not a number reads as 0. GUI thread only.

#include "camera/modules/cModuleLinearWand.h"
#include "camera/modules/cModuleProjection.h"

#include <QDialog>

class cAppCore;
class CMarkupStatic;
class QCheckBox;
class QLineEdit;

class CLinearTrackSettings : public QDialog {
    Q_OBJECT
public:
    enum : int {
        kEnable = 1013,
        kFirstDistance = 1061,
        kSecondDistance = 1062,
        kPicture = 1063,
        kGroup = 1064
    };
    static constexpr int kImageID = 130;

    explicit CLinearTrackSettings(cAppCore& core, QWidget* parent = nullptr);
    ~CLinearTrackSettings() override;

    void SetCameraID(int id) { mCameraID = id; }
    // The page from the camera's module (the caller sets the camera first).
    void OnInitDialog();
    void accept() override;
    // Shows the dialog modally: 1 applied, 2 cancelled.
    int DoModal();

    QCheckBox* EnableBox() const { return mEnable; }
    QLineEdit* Distance(int index) const { return mDistances[index]; }
    CMarkupStatic* Picture() const { return mPicture; }

private:
    cAppCore& mCore;
    int mCameraID = -1;
    CameraLibrary::LinearWandSettings mSettings;
    CMarkupStatic* mPicture = nullptr;
    QCheckBox* mEnable = nullptr;
    QLineEdit* mDistances[2] = {};
};

class CProjectionTrackSettings : public QDialog {
    Q_OBJECT
public:
    enum : int { kEnable = 1013, kDiameter = 1065, kGroup = 1066 };

    explicit CProjectionTrackSettings(cAppCore& core, QWidget* parent = nullptr);
    ~CProjectionTrackSettings() override;

    void SetCameraID(int id) { mCameraID = id; }
    void OnInitDialog();
    void accept() override;
    int DoModal();

    QCheckBox* EnableBox() const { return mEnable; }
    QLineEdit* Diameter() const { return mDiameter; }

private:
    cAppCore& mCore;
    int mCameraID = -1;
    CameraLibrary::ProjectionSettings mSettings;
    QCheckBox* mEnable = nullptr;
    QLineEdit* mDiameter = nullptr;
};
