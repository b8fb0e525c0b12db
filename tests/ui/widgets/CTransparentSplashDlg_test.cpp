/*
 * Creates the splash window and checks its placement on the screen or on an owner, its
 * transparency, and that raising it above other windows leaves it in place. Centring uses a height
 * of 568 while the window ends up 582 high, so it sits 7 pixels lower than true centring would put
 * it.
 */
#include "ui/widgets/CTransparentSplashDlg.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(TransparentSplashDlg, ShowsTheStartUpImageCentredAsA756By568Window) {
    CTransparentSplashDlg splash;
    ASSERT_TRUE(splash.Create());
    ASSERT_EQ(splash.Image().size(), QSize(756, 582));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred for the template's 756 x 568, then given the image's height at
    // that top-left corner.
    EXPECT_EQ(splash.geometry(), QRect(work.left() + (work.width() - 756) / 2,
                                       work.top() + (work.height() - 568) / 2, 756, 582));
    EXPECT_TRUE(splash.isVisible());
    const QImage image = splash.RenderedImage();
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(378, 291)), 255);
    WidgetProbe::SaveScreenshot(image, QStringLiteral("TransparentSplashDlg"));
}

TEST(TransparentSplashDlg, IsCentredOnItsOwner) {
    QWidget owner;
    owner.setGeometry(10, 20, 1000, 900);
    CTransparentSplashDlg splash(QStringLiteral("202"), QStringLiteral("PNG"), &owner);
    splash.Create();
    // With no frame around the owner the result is 10 + (1000 - 756) / 2 = 132 and 20 + (900 -
    // 568) / 2 = 186. Having an owner must not turn the splash into a child widget, hence the
    // isWindow check.
    const QRect frame = owner.frameGeometry();
    EXPECT_EQ(splash.pos(), QPoint(frame.left() + (frame.width() - 756) / 2, frame.top() + (frame.height() - 568) / 2));
    EXPECT_TRUE(splash.isWindow());
}

TEST(TransparentSplashDlg, StaysOnTopWithoutMovingOrHiding) {
    CTransparentSplashDlg splash;
    splash.Create();
    const QRect before = splash.geometry();
    // Changing window flags in Qt hides a visible widget, so the window has to be shown again in
    // the same place. The last check makes sure that showing it does not take the activation from
    // another window.
    splash.StayOnTop();
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.geometry(), before);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.testAttribute(Qt::WA_ShowWithoutActivating));
}

}  // namespace
