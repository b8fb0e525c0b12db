#pragma once

// The image pane's content (docking pane 4000): a child window that shows an
// off-screen image of its own size, kept at the screen's colour depth (16 or
// 32 bits per pixel; at any other depth it has no image and paints nothing).
// Nothing draws into the image yet: it shows cleared (black).
//
// Also the small main-window helpers of the same kind: FileExists, the test
// behind the overwrite question.
//
// GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

namespace CameraLibrary {
class Bitmap;
}

class cGraphic : public QWidget {
    Q_OBJECT
public:
    explicit cGraphic(QWidget* parent = nullptr);
    ~cGraphic() override;

    // Makes the image w x h at the colour depth: kept when it already has that
    // size, made or re-dimensioned otherwise; none at a depth other than 16
    // or 32.
    void EnsureImage(int width, int height);
    CameraLibrary::Bitmap* Image() const { return mImage.get(); }
    int ColourDepth() const { return mDepth; }
    // The depth the image is made at (the screen's, unless a test sets one).
    void SetColourDepthForTesting(int depth) { mDepthOverride = depth; }
    // How often the image was made or re-dimensioned.
    int ImageAllocations() const { return mAllocations; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CameraLibrary::Bitmap> mImage;
    int mDepth = 0;
    int mDepthOverride = 0;
    int mAllocations = 0;
};

// True when path names a file or folder, or, for a pattern with '*' or '?'
// in its last part, when anything in its folder matches; false on any failure.
bool FileExists(const QString& path);
