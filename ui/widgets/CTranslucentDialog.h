#pragma once

// A window whose whole appearance is one image with an alpha channel: a
// frameless, translucent top-level window that paints the image with its
// per-pixel alpha, so the desktop shows through transparent pixels and blends
// with semi-transparent ones (where a compositor runs). A left press anywhere
// drags the window. GUI thread only.

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

// What a translucent window's parts call when its image must be drawn again.
class IRenderListener {
public:
    virtual ~IRenderListener() = default;
    virtual void Render() = 0;
};

class CTranslucentDialog : public QWidget, public IRenderListener {
    Q_OBJECT
public:
    // The image resource `imageName` of `imageType` (see ZelResources) is
    // loaded now; a missing one leaves a null image and a window without
    // visible content.
    CTranslucentDialog(const QString& imageName, const QString& imageType, QWidget* parent = nullptr);
    ~CTranslucentDialog() override;

    // Creates the window: centred in the work area of the screen when
    // CentreInWorkArea holds, the companion asked for, the children
    // registered, the image rendered, the window sized to the image and shown.
    // Returns true.
    bool Create();

    // Draws the image again (and repaints the window).
    void Render() override;

    const QImage& Image() const { return mImage; }
    // The window as it is drawn, one pixel per image pixel, with its alpha.
    QImage RenderedImage() const;

    bool DragEnabled() const { return mDragEnabled; }
    void SetDragEnabled(bool enabled) { mDragEnabled = enabled; }
    bool CentreInWorkArea() const { return mCentreInWorkArea; }
    void SetCentreInWorkArea(bool centre) { mCentreInWorkArea = centre; }
    QWidget* Companion() const { return mCompanion.get(); }

protected:
    // A new ordinary window that moves and sizes with this one, or null.
    virtual QWidget* CreateCompanion() = 0;
    // Called once during creation, before the first rendering.
    virtual void RegisterChildren() = 0;
    // Initialisation after the window's position is set; the base sets the
    // blend, registers the children and renders.
    virtual void InitDialog();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage mImage;
    bool mDragEnabled = true;
    bool mCentreInWorkArea = true;
    std::unique_ptr<QWidget> mCompanion;
    // The drag the window runs itself where the platform offers no system
    // move: the press point relative to the window's top-left corner.
    bool mOwnDrag = false;
    QPoint mDragOffset;
};
