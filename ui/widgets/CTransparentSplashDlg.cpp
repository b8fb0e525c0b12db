#include "ui/widgets/CTransparentSplashDlg.h"

#include <QGuiApplication>
#include <QScreen>

CTransparentSplashDlg::CTransparentSplashDlg(const QString& imageName, const QString& imageType, QWidget* parent)
    : CTranslucentDialog(imageName, imageType, parent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CTransparentSplashDlg::~CTransparentSplashDlg() = default;

void CTransparentSplashDlg::InitDialog() {
    // The splash is first laid out at 756 x 568 and centred on its owner; the
    // rendering then gives it the image's size at that top-left corner.
    const QSize templateSize(756, 568);
    QRect around;
    if (parentWidget()) {
        around = parentWidget()->window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        around = screen->availableGeometry();
    }
    setGeometry(QRect(QPoint(around.left() + (around.width() - templateSize.width()) / 2,
                             around.top() + (around.height() - templateSize.height()) / 2),
                      templateSize));
    CTranslucentDialog::InitDialog();
    raise();
}

void CTransparentSplashDlg::StayOnTop() {
    const QRect geometry = this->geometry();
    const bool visible = isVisible();
    // Changing the window flags hides the window; it comes back where it was.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setGeometry(geometry);
    if (visible) show();
}
