#pragma once

// The save dialog of the scene video export, with the choice of the frame
// rate: every frame, every second or every fourth. The divisor chosen is
// remembered for the run and is what the video export uses. GUI thread only.

#include "ui/dialogs/CExportDialogBase.h"

class QRadioButton;

class CExportVideoDialog : public CExportDialogBase {
    Q_OBJECT
public:
    static constexpr const char* kFilter = "AVI Files (*.avi)|*.avi|";
    enum : int { kFullRate = 1264, kHalfRate = 1265, kQuarterRate = 1266 };

    explicit CExportVideoDialog(const QString& fileName,
                                const QString& filter = QString::fromLatin1(kFilter),
                                QWidget* parent = nullptr);
    ~CExportVideoDialog() override;

    // 1, 2 or 4 (starts at 1).
    static int FrameRateDivisor();
    static void SetFrameRateDivisor(int divisor);

    bool OnFileNameOK() override;
    QRadioButton* RateButton(int id) const;

protected:
    void OnFileTypeChange(int) override {}

private:
    QRadioButton* mRates[3] = {};
};
