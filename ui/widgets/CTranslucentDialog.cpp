#include "ui/widgets/CTranslucentDialog.h"

#include "ui/widgets/ZelResources.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

CTranslucentDialog::CTranslucentDialog(const QString& imageName, const QString& imageType, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      mImage(ZelResources::LoadResourceImage(imageName, imageType)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

CTranslucentDialog::~CTranslucentDialog() = default;

bool CTranslucentDialog::Create() {
    const QSize size = mImage.isNull() ? QSize(0, 0) : mImage.size();
    QPoint position = pos();
    if (mCentreInWorkArea) {
        // The window has no frame, so the image's size is the window's size.
        QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect();
        position = QPoint(work.left() + (work.width() - size.width()) / 2,
                          work.top() + (work.height() - size.height()) / 2);
    }
    mCompanion.reset(CreateCompanion());
    // Without an image the window keeps its size and shows nothing.
    if (mImage.isNull()) move(position);
    else setGeometry(QRect(position, size));
    InitDialog();
    show();
    return true;
}

void CTranslucentDialog::InitDialog() {
    RegisterChildren();
    Render();
}

void CTranslucentDialog::Render() {
    if (!mImage.isNull() && size() != mImage.size()) resize(mImage.size());
    update();
}

QImage CTranslucentDialog::RenderedImage() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const_cast<CTranslucentDialog*>(this)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void CTranslucentDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode: every pixel of the window takes the image's own alpha,
    // transparent where the image is; no smoothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (!mImage.isNull()) painter.drawImage(QPoint(0, 0), mImage);
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* event) {
    if (mDragEnabled && event->button() == Qt::LeftButton) {
        QWindow* window = windowHandle();
        // The window manager moves the window as if its caption had been
        // grabbed; where the platform cannot, the window follows the mouse
        // itself.
        if (!window || !window->startSystemMove()) {
            mOwnDrag = true;
            mDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QWidget::mousePressEvent(event);
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* event) {
    if (mOwnDrag && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - mDragOffset);
    QWidget::mouseMoveEvent(event);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) mOwnDrag = false;
    QWidget::mouseReleaseEvent(event);
}

void CTranslucentDialog::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (mCompanion) mCompanion->move(pos());
}

void CTranslucentDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mCompanion) mCompanion->resize(size());
}
