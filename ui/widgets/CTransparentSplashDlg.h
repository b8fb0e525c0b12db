#pragma once

// The start-up splash: a translucent window showing the start-up image
// (756 x 582, resource "202" of type "PNG"), centred on its owner (the work
// area when it has none). GUI thread only.

#include "ui/widgets/CTranslucentDialog.h"

class CTransparentSplashDlg : public CTranslucentDialog {
    Q_OBJECT
public:
    explicit CTransparentSplashDlg(const QString& imageName = QStringLiteral("202"),
                                   const QString& imageType = QStringLiteral("PNG"), QWidget* parent = nullptr);
    ~CTransparentSplashDlg() override;

    // Puts the splash in the stay-on-top band without moving, sizing or
    // activating it.
    void StayOnTop();

protected:
    QWidget* CreateCompanion() override { return nullptr; }
    void RegisterChildren() override {}
    void InitDialog() override;
};
