#pragma once

// The save dialog of the skeleton export: a skeleton file (type 1) or an FBX
// actor (type 2) of the selected skeletons. For the FBX actor it offers
// "Virtual Finger Tip Markers"; confirming fills an ExportOptions record with
// the selected skeletons for the FBX writer. The type last shown is
// remembered for the run. GUI thread only.

#include "export/ExportOptions.h"
#include "ui/dialogs/CExportDialogBase.h"

class cAppCore;
class QCheckBox;

class CExportSkeletonDialog : public CExportDialogBase {
    Q_OBJECT
public:
    static constexpr const char* kFilter =
        "Kalvior Skeletons (*.skl)|*.skl|FBX Actor (*.fbx)|*.fbx|";
    enum Type : int { kSkeletonFile = 1, kFbxActor = 2 };

    CExportSkeletonDialog(cAppCore& core, const QString& fileName,
                          const QString& filter = QString::fromLatin1(kFilter),
                          QWidget* parent = nullptr, IAsker* asker = nullptr);
    ~CExportSkeletonDialog() override;

    // The type the next dialog opens on (starts at the skeleton file).
    static int LastSkeletonExportType();
    static void SetLastSkeletonExportType(int type);

    bool OnFileNameOK() override;
    const ExportOptions& Options() const { return mOptions; }
    bool VirtualFingerTips() const { return mVirtualFingerTips; }

protected:
    void OnFileTypeChange(int type) override;

private:
    cAppCore& mCore;
    bool mVirtualFingerTips = true;
    ExportOptions mOptions;
    QCheckBox* mFingerTips = nullptr;
};
