/*
 * Shows an off-screen bitmap in a widget and keeps it at the widget's size. Resizing and painting
 * both go through EnsureImage, which allocates only when the size differs; painting then wraps the
 * bitmap's pixels in a QImage without copying them. FileExists stands apart and needs no widget.
 */
#include "ui/mainframe/cGraphic.h"

#include "camera/Bitmap.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

cGraphic::cGraphic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cGraphic"));
    resize(200, 200);
}

cGraphic::~cGraphic() = default;

void cGraphic::EnsureImage(int width, int height) {
    mDepth = mDepthOverride != 0 ? mDepthOverride : depth();
    if (width <= 0 || height <= 0) return;
    if (mImage && mImage->Width() == width && mImage->Height() == height) return;
    if (mDepth != 16 && mDepth != 32) return;
    if (!mImage) {
        mImage = std::make_unique<CameraLibrary::Bitmap>(width, height, 0, mDepth);
    } else {
        mImage->Reset(width, height, 0, mDepth, nullptr, false);
    }
    mImage->Clear(0);
    ++mAllocations;
}

void cGraphic::paintEvent(QPaintEvent*) {
    EnsureImage(width(), height());
    if (!mImage) return;
    // The format follows the bitmap's own depth, because mDepth is read anew on each call, even
    // when the image is kept.
    const QImage::Format format = mImage->BitsPerPixel() == 16 ? QImage::Format_RGB16 : QImage::Format_RGB32;
    const QImage picture(mImage->Data(), mImage->Width(), mImage->Height(), mImage->Stride(), format);
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

void cGraphic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    EnsureImage(event->size().width(), event->size().height());
}

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A pattern such as take*.csv is matched inside its folder only; wildcards in the folder part
    // are not expanded.
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        const QDir folder = info.dir();
        return folder.exists() &&
               !folder.entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    }
    return info.exists();
}
