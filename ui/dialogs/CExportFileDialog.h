#pragma once

// The save dialog of the tracking-data export: a take to CSV, C3D, FBX or
// BVH. Its option panel holds the common options (frames per second, scale,
// frame range) and one group per format (C3D, FBX, BVH), of which only the
// chosen type's is shown. Confirming fills an ExportOptions record that the
// caller hands to the writer of the chosen type (WriteTrackingExport). The
// type last shown is remembered for the run and the next dialog opens on it.
//
// Typical use (the main window's tracking-data export):
//   CExportFileDialog dialog(core, takeID, takeFilePath);
//   if (dialog.DoModal() == 1) {
//       path = dialog.PathName() + extension if missing; ask before overwriting;
//       WriteTrackingExport(core, dialog.FilterIndex(), path, dialog.Options(), &reason);
//   }
//
// GUI thread only; reads the core's takes and skeletons without locks.

#include "export/ExportOptions.h"
#include "mocapcore/UID.h"
#include "ui/dialogs/CExportDialogBase.h"

#include <string>

class cAppCore;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

class CExportFileDialog : public CExportDialogBase {
    Q_OBJECT
public:
    // The filter of the four formats; the filter index is the format.
    static constexpr const char* kFilter =
        "CSV Format (*.csv)|*.csv|C3D Format (*.c3d)|*.c3d|FBX Format (*.fbx)|*.fbx|BVH Format "
        "(*.bvh)|*.bvh|";
    enum Format : int { kCsv = 1, kC3d = 2, kFbx = 3, kBvh = 4 };
    // Bounds of the number fields.
    static constexpr int kMaxFramesPerSecond = 250;
    static constexpr int kMaxScalePercent = 10000;

    // The option fields, as the controls show them.
    struct Fields {
        int framesPerSecond = 120;
        int scalePercent = 100;
        int firstFrame = 0;
        int lastFrame = 100;
        int units = 0;
        int xAxis = 0;
        int yAxis = 2;
        int zAxis = 4;
        bool motionBuilderCompatible = true;
        bool c3dExportUnlabeled = true;
        bool c3dRenameUnlabeled = false;
        bool c3dUseTimecode = true;
        bool c3dVirtualFingerTips = false;
        bool bvhSingleJointTorso = false;
        bool bvhHandsDownward = false;
        bool bvhNoToes = false;
        bool bvhNoFingers = false;
        bool bvhMotionBuilderNames = true;
        bool fbxExportSkeleton = false;
        bool fbxExportTracks = true;
        bool fbxExportUnlabeled = true;
        bool fbxIncludeMarkerNulls = false;
        bool fbxIncludeSkeletonNulls = false;
        bool fbxUseTimecode = false;
        bool fbxVirtualFingerTips = true;
    };

    // fileName: the suggested name (a take's file path), replaced by a unique
    // name with the remembered format's extension. Units and axes come from
    // the core's application settings. asker: where refusals are shown.
    CExportFileDialog(cAppCore& core, const MoCapCore::UID& takeID, const QString& fileName,
                      const QString& filter = QString::fromLatin1(kFilter),
                      QWidget* parent = nullptr, IAsker* asker = nullptr);
    ~CExportFileDialog() override;

    // The extension of format (".csv", ".c3d", ".fbx", ".bvh"), or empty.
    static const char* FormatExtension(int format);
    // The type the next dialog opens on (starts at FBX).
    static int LastExportFormat();
    static void SetLastExportFormat(int format);

    // Fills the record from the fields and the lists. False, with a message,
    // when the lists name more takes or skeletons than the record holds.
    bool OnFileNameOK() override;

    const ExportOptions& Options() const { return mOptions; }
    const Fields& Values() const { return mFields; }
    const MoCapCore::UID& TakeID() const { return mTakeID; }

protected:
    void OnFileTypeChange(int format) override;

private:
    QWidget* BuildPanel();
    QCheckBox* AddCheck(QWidget* parent, const char* name, const QString& text, bool* field);
    void ApplyFormatLayout(int format);
    void FillSkeletonLists();
    void FillTakeList();
    void OnMotionBuilderClick();
    void OnTakeSelection();
    void ShowFields();
    void SetFrameRange(int first, int last, int maximum);
    bool SkeletonsHaveToes(bool* fingers) const;

    cAppCore& mCore;
    MoCapCore::UID mTakeID;
    Fields mFields;
    ExportOptions mOptions;
    bool mInitialised = false;

    QSpinBox* mFramesPerSecond = nullptr;
    QSpinBox* mScale = nullptr;
    QSpinBox* mFirstFrame = nullptr;
    QSpinBox* mLastFrame = nullptr;
    QGroupBox* mC3dGroup = nullptr;
    QGroupBox* mFbxGroup = nullptr;
    QGroupBox* mBvhGroup = nullptr;
    QCheckBox* mMotionBuilder = nullptr;
    QComboBox* mUnits = nullptr;
    QComboBox* mAxes[3] = {};
    QLabel* mAxisLabels[3] = {};
    QCheckBox* mC3dFingerTips = nullptr;
    QCheckBox* mExportSkeleton = nullptr;
    QComboBox* mFbxSkeletons = nullptr;
    QCheckBox* mExportTracks = nullptr;
    QComboBox* mFbxTakes = nullptr;
    QComboBox* mBvhSkeletons = nullptr;
    QCheckBox* mNoToes = nullptr;
    QCheckBox* mNoFingers = nullptr;
    std::vector<std::pair<QCheckBox*, bool*>> mChecks;
};

// Writes the export of format (CExportFileDialog::Format) with the options to
// path through the export writers. False, with a text for the user in *reason
// when given, when the writer failed or the format is unknown.
bool WriteTrackingExport(cAppCore& core, int format, const std::string& path,
                         const ExportOptions& options, std::string* reason = nullptr);
