/*
 * Checks where the logo and the status badges are drawn, how large they are, and what loading
 * answers. The fixture writes single-colour images over copied resources before it creates the
 * engine, so that a pixel's colour tells which image covers it. Tests then set the app's logo flag
 * or status state, draw a frame and probe points just inside and outside the expected rectangle.
 * The last test leaves the resources as they are and checks the real images' sizes and an icon
 * drawn on request.
 */
#include "render/CRLogo.h"

#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Solid images stand in for the program's logo and badges so that their
// place and size show exactly.
class CRLogoTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        const QString folder = CopyResources();
        // The files are named by their number alone, so the PNG format has to be given: Qt could
        // not tell it from a suffix. A failed ASSERT leaves only this lambda, but it still marks
        // SetUp as failed, and the test body is skipped.
        auto solid = [&](int id, int width, int height, QColor colour) {
            QImage image(width, height, QImage::Format_ARGB32);
            image.fill(colour);
            ASSERT_TRUE(image.save(folder + QStringLiteral("/%1").arg(id), "PNG"));
        };
        solid(240, 336, 81, QColor(255, 0, 255));
        // Listed in the order in which LoadTextures gets them below, so state 1 is green, 2 is red
        // and 3 is blue. The blue badge is also smaller, which shows that each is drawn at its own
        // size.
        solid(243, 64, 32, QColor(0, 255, 0));
        solid(241, 64, 32, QColor(255, 0, 0));
        solid(242, 48, 24, QColor(0, 0, 255));
        app.renderables.push_back([this] {
            auto* l = new CRLogo;
            EXPECT_TRUE(l->Create(240));
            return logo = l;
        });
        app.renderables.push_back([this] {
            auto* s = new CRStatus;
            EXPECT_TRUE(s->LoadTextures(243, 241, 242));
            return status = s;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 220, false);
    }

    QImage Frame(const QString& name) {
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view->ReadFrame();
        SaveFrame(frame, name);
        return frame;
    }

    CRLogo* logo = nullptr;
    CRStatus* status = nullptr;
    CDXView* view = nullptr;
    const Rgba kBackground{0, 0, 0, 255};
};

TEST_F(CRLogoTest, LogoCoversHalfItsSizeThirtyPixelsInsideTheLowerRightCornerWhenShown) {
    // The size is known from loading, even before the logo has ever been shown.
    EXPECT_EQ(336, logo->Width);
    EXPECT_EQ(81, logo->Height);
    QImage frame = Frame("logo-hidden");
    EXPECT_TRUE(ColourNear(frame, 300, 170, kBackground));

    // The left edge is 400 - 30 - 336 / 2 = 202.
    app.showLogo = true;
    frame = Frame("logo");
    // 168 x 40.5 pixels from (202, 150): right edge 370, bottom 190.5.
    const Rgba magenta{255, 0, 255, 255};
    // The four corners just inside, and the middle. Row 190 is only half covered by the logo, so
    // the probes stop at 189.
    for (auto [x, y] : {std::pair{202, 150}, std::pair{369, 150}, std::pair{202, 189}, std::pair{369, 189},
                        std::pair{290, 170}})
        EXPECT_TRUE(ColourNear(frame, x, y, magenta)) << x << "," << y;
    // One point beyond each side: left, right, top and bottom.
    for (auto [x, y] : {std::pair{200, 170}, std::pair{371, 170}, std::pair{290, 148}, std::pair{290, 192}})
        EXPECT_TRUE(ColourNear(frame, x, y, kBackground)) << x << "," << y;
}

TEST_F(CRLogoTest, StatusStateSelectsItsBadgeAtFifteenPixelsAndSurvivesADeviceReset) {
    struct Case {
        int state;
        Rgba colour;
        int width, height;
    };
    const Case cases[] = {{1, {0, 255, 0, 255}, 64, 32}, {2, {255, 0, 0, 255}, 64, 32}, {3, {0, 0, 255, 255}, 48, 24}};
    for (const Case& c : cases) {
        app.statusState = c.state;
        const QImage frame = Frame(QStringLiteral("status-%1").arg(c.state));
        // Its edges lie on pixel centres, so each may fall on either side.
        EXPECT_TRUE(ColourNear(frame, 16, 16, c.colour)) << c.state;
        // The far corner less two pixels: (77, 45) for the 64 by 32 badges and (61, 37) for the
        // smaller one. The next two checks are just past the right and bottom edges, at x = 80 and
        // y = 48 for the larger size.
        EXPECT_TRUE(ColourNear(frame, 15 + c.width - 2, 15 + c.height - 2, c.colour)) << c.state;
        EXPECT_TRUE(ColourNear(frame, 15 + c.width + 1, 20, kBackground)) << c.state;
        EXPECT_TRUE(ColourNear(frame, 20, 15 + c.height + 1, kBackground)) << c.state;
        EXPECT_TRUE(ColourNear(frame, 13, 20, kBackground)) << c.state;
        EXPECT_TRUE(ColourNear(frame, 20, 13, kBackground)) << c.state;
    }
    // Numbers below and above the three badges draw nothing and must not reach past the icons.
    for (int state : {0, 4, -1}) {
        app.statusState = state;
        const QImage frame = Frame(QStringLiteral("status-none"));
        EXPECT_TRUE(ColourNear(frame, 20, 20, kBackground)) << state;
    }
    // A reset drops the badges and loads them again.
    app.statusState = 2;
    engine->SimulateDeviceLoss();
    // The test does not call LoadTextures again, so the badge it finds afterwards was restored by
    // the renderable itself.
    for (int frame = 0; frame < 6; ++frame) engine->Render();
    const QImage frame = Frame(QStringLiteral("status-after-reset"));
    EXPECT_TRUE(ColourNear(frame, 20, 20, {255, 0, 0, 255}));
}

TEST_F(CRLogoTest, StatusLoadFailsWhenARequestedImageIsMissingAndSkipsZeroIds) {
    QImage image(17, 21, QImage::Format_ARGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("269")), "PNG"));
    CRStatus status;
    // Only one id is given, so the second icon stays without a texture and this still counts as
    // success.
    EXPECT_TRUE(status.LoadTextures(269));
    EXPECT_EQ(17, status.Icons[0].width);
    EXPECT_EQ(21, status.Icons[0].height);
    EXPECT_EQ(nullptr, status.Icons[1].texture);
    // One missing image fails the whole call, although 269 by itself loads.
    EXPECT_FALSE(status.LoadTextures(269, 270));
    // With no image asked for, the answer is false as well: success needs at least one.
    EXPECT_FALSE(status.LoadTextures(0));
}

// The program's own images, as compiled into the renderer.
class ProgramImagesTest : public testing::Test, public RenderFixture {};

TEST_F(ProgramImagesTest, TheLogoBadgesAndPadlockHaveTheirSizesAndThePadlockDrawsWhereAsked) {
    CRStatus* padlock = nullptr;
    app.renderables.push_back([&] {
        auto* s = new CRStatus;
        EXPECT_TRUE(s->LoadTextures(269));
        return padlock = s;
    });
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    ASSERT_NE(nullptr, padlock);
    EXPECT_EQ(17, padlock->Icons[0].width);
    EXPECT_EQ(21, padlock->Icons[0].height);
    // Loaded directly, without joining the renderables, so these two must come after CreateEngine.
    CRStatus badges;
    ASSERT_TRUE(badges.LoadTextures(243, 241, 242));
    for (const CRStatus::Icon& icon : badges.Icons) {
        EXPECT_EQ(64, icon.width) << icon.id;
        EXPECT_EQ(32, icon.height) << icon.id;
    }
    CRLogo logo;
    ASSERT_TRUE(logo.Create(240));
    EXPECT_EQ(336, logo.Width);
    EXPECT_EQ(81, logo.Height);

    // The skeleton preview draws its icon where it wants: here four times its
    // size at (40, 30).
    CDXView* view = AddView(0, 0, 160, 140, false);
    // The icon of 17 by 21 becomes 68 by 84 and covers x from 40 to 108 and y from 30 to 114.
    // DrawIcon counts from 1, so 1 means Icons[0].
    padlock->Scale = 4.0f;
    app.overlayHook = [&](CDXEngine*, CDXView*) { padlock->DrawIcon(1, 40, 30); };
    engine->OnFrameMove(0);
    engine->Render();
    EXPECT_TRUE(NoGLErrors());
    const QImage frame = view->ReadFrame();
    SaveFrame(frame, QStringLiteral("padlock"));
    // White body below the shackle, the view's background outside the icon.
    EXPECT_TRUE(ColourNear(frame, 40 + 4 * 3, 30 + 4 * 12, {255, 255, 255, 255}, 30));
    EXPECT_TRUE(ColourNear(frame, 40 + 4 * 8, 30 + 4 * 5, {0, 0, 0, 255}, 30)) << "inside the shackle";
    EXPECT_TRUE(ColourNear(frame, 30, 20, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(ColourNear(frame, 40 + 4 * 17 + 2, 30 + 4 * 15, {0, 0, 0, 255}, 0));
    int white = 0;
    for (int y = 30; y < 30 + 84; ++y)
        for (int x = 40; x < 40 + 68; ++x) white += ColourNear(frame, x, y, {255, 255, 255, 255}, 30);
    // More than a third of the 5712 pixels, so over 1904, which a mere outline would not reach.
    EXPECT_GT(white, 68 * 84 / 3);
    // The hook refers to the local padlock variable, while app belongs to the fixture and outlives
    // it, so the hook must not stay set after the test returns.
    app.overlayHook = nullptr;
}

}  // namespace
