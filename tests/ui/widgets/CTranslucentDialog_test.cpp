/*
 * Creates translucent dialogs from an image and checks their placement, the alpha of their
 * rendered pixels, dragging, and what happens when the image cannot be found. FakeTranslucent
 * supplies the two hooks of the base class and counts the registrations, while Send delivers mouse
 * events directly. Create has to be called before geometry, companion or rendered image mean
 * anything.
 */
#include "ui/widgets/CTranslucentDialog.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Stands in for a real dialog: it can offer a plain companion widget or none, and records the
// calls to RegisterChildren. Both hooks rely on being called after construction, since a virtual
// call from the base constructor would not reach these overrides.
class FakeTranslucent : public CTranslucentDialog {
public:
    explicit FakeTranslucent(bool withCompanion, const QString& image = QStringLiteral("202"))
        : CTranslucentDialog(image, QStringLiteral("PNG")), mWithCompanion(withCompanion) {}
    QWidget* CreateCompanion() override { return mWithCompanion ? new QWidget : nullptr; }
    void RegisterChildren() override { sizeWhenRegistered = size(); ++registrations; }
    int registrations = 0;
    QSize sizeWhenRegistered;

private:
    bool mWithCompanion;
};

// The global point is worked out from where the widget is at that moment. If the widget has moved
// since the last event, the same local point gives a different global one.
void Send(QWidget& widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint global = widget.mapToGlobal(local);
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(TranslucentDialog, IsCentredInTheWorkAreaAtTheImagesSize) {
    FakeTranslucent dialog(false);
    ASSERT_TRUE(dialog.Create());
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The image's own size, 756 x 582, decides both the size and the centring. In a work area of
    // 1920 x 1080 at the origin the corner would be at 582, 249.
    EXPECT_EQ(dialog.geometry(), QRect(work.left() + (work.width() - 756) / 2,
                                       work.top() + (work.height() - 582) / 2, 756, 582));
    EXPECT_EQ(dialog.registrations, 1);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

TEST(TranslucentDialog, KeepsTheImagesAlphaPerPixel) {
    FakeTranslucent dialog(false);
    dialog.Create();
    const QImage image = dialog.RenderedImage();
    ASSERT_EQ(image.size(), QSize(756, 582));
    // Corners outside the rounded panel are fully transparent, the panel is
    // opaque, its shadow below is partly transparent: the window's pixels are
    // the image's, not blended with any background.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(755, 581)), 0);
    EXPECT_EQ(qAlpha(image.pixel(378, 291)), 255);
    const int shadow = qAlpha(image.pixel(378, 566));
    EXPECT_GT(shadow, 0);
    EXPECT_LT(shadow, 255);
    // An exact match at a half-transparent pixel is the strict check, because blending with a
    // background would change the colour or the alpha there.
    EXPECT_EQ(image.pixel(378, 566), dialog.Image().pixel(378, 566));
}

TEST(TranslucentDialog, APressAnywhereDragsTheWindow) {
    FakeTranslucent dialog(true);
    dialog.Create();
    const QPoint start = dialog.pos();
    Send(dialog, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    Send(dialog, QEvent::MouseMove, QPoint(130, 80), Qt::NoButton, Qt::LeftButton);
    // The window has already moved by (30, -20), so this local point lies that much further on
    // globally than the move did. The expected position holds only if the release does not shift
    // the window again.
    Send(dialog, QEvent::MouseButtonRelease, QPoint(130, 80), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, -20));
    // The companion moves and sizes with the window.
    ASSERT_NE(dialog.Companion(), nullptr);
    EXPECT_EQ(dialog.Companion()->pos(), dialog.pos());
    EXPECT_EQ(dialog.Companion()->size(), dialog.size());
    // With dragging off a press moves nothing.
    dialog.SetDragEnabled(false);
    const QPoint before = dialog.pos();
    Send(dialog, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    Send(dialog, QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), before);
}

TEST(TranslucentDialog, AMissingImageGivesAWindowWithNoVisibleContent) {
    FakeTranslucent dialog(false, QStringLiteral("NOSUCHIMAGE"));
    // A missing image does not make Create fail: the window exists and can be rendered, but its
    // pixels stay transparent.
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.Image().isNull());
    const QImage image = dialog.RenderedImage();
    ASSERT_FALSE(image.isNull());
    // Samples every seventh pixel in both directions, which is enough to notice content without
    // reading the whole image.
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << ", " << y;
    }
}

}  // namespace
