// The accuracy tool with the wand calibration's settings: the core's wand
// calibration module comes from its cModuleSource, linked in with the
// calibration library.

#include "modules/accuracy/cModuleAccuracyWand.h"

#include "app/core/cAppCore.h"
#include "calibration/cCalibrationModule.h"
#include "camera/CameraManager.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"
#include "tools/synthetic_scene/WandRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A namespace-scope object, so it is constructed before gtest runs the first test and stays until
// the program ends.
const TarvexTest::AppTestEnvironment kEnvironment;

// The pane as the module sees it: shown or not.
class FakePane : public cModulePaneView {
public:
    // There is no real window behind this pane. Its own address serves as a non-null handle and
    // must not be used as a window.
    void* NativeWindow() override { return this; }
    bool IsVisible() const override { return visible; }
    void Refresh() override { ++refreshes; }
    bool visible = true;
    int refreshes = 0;
};

// Drives the module by hand: the tests advance now, feed frames through OnFrame and call UpdateUI
// where the application would, so no real time passes. Every step that depends on elapsed time is
// therefore exact and repeatable.
class AccuracyWand : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture takes ownership of the instance, and TearDown deletes it. calibration points
        // into this core and is valid only as long as it lives.
        core.reset(cAppCore::Instance());
        calibration = dynamic_cast<cModuleVexoCalibration*>(core->ModuleByID(7));
        ASSERT_NE(calibration, nullptr);
        // Lengths are in metres and the error scale is in millimetres. 0.5 and 0.175 must agree
        // with the rig's own arguments below, or the generated markers would not fit the wand that
        // the module builds.
        calibration->Holder().settings.wandLength = 0.5;
        calibration->Holder().settings.centerOffset = 0.175;
        calibration->Holder().settings.wandErrorScale = 8.0;
        // The module owns the pane that the factory returns; the fixture keeps only a raw pointer
        // to switch its visibility. The lambda captures this, so it has to be taken out again in
        // TearDown, before the fixture goes away.
        cModuleAccuracyWand::PaneFactory::Set([this](cModuleAccuracyWand&, void*) {
            auto made = std::make_unique<FakePane>();
            pane = made.get();
            return std::unique_ptr<cModulePaneView>(std::move(made));
        });
        module = std::make_unique<cModuleAccuracyWand>([this] { return now; });
        ASSERT_NE(module->CreatePaneWindow(nullptr), nullptr);
        // The tests call UpdateUI after each change of the pane's visibility as well, before they
        // feed the frames that depend on it.
        module->UpdateUI();
    }
    void TearDown() override {
        // The module goes before the core, whose calibration settings it works from. After this
        // line pane dangles too.
        module.reset();
        cModuleAccuracyWand::PaneFactory::Set({});
        core.reset();
    }

    // One frame of the scene's wand (its frame number n), 10 ms later.
    void WandFrame(int n, double length = 0.5) {
        // Rebuilds the three markers along the rig's wand direction, measured from marker[2]. Only
        // the far marker follows length: with 0.503 it moves out by 3 mm, while the middle one
        // stays 0.175 m from the end and marker[2] stays where the rig put it.
        const SyntheticScene::WandPose pose = rig.PoseAt(n);
        const Eigen::Vector3d end = pose.marker[2];
        const Eigen::Vector3d along = (pose.marker[0] - end).normalized();
        cFrameMarkerList markers;
        const Eigen::Vector3d points[3] = {end + along * length, end + along * 0.175, end};
        for (int i = 0; i < 3; ++i)
            markers.emplace_back(static_cast<float>(points[i].x()), static_cast<float>(points[i].y()),
                                 static_cast<float>(points[i].z()), i + 1, 0.014f);
        now += 0.01;
        module->OnFrame(now, n, markers);
    }
    void EmptyFrame() {
        cFrameMarkerList none;
        now += 0.01;
        module->OnFrame(now, 0, none);
    }
    // Past the first second: the wand is built from the settings.
    void Start() {
        // Uses up frame 0, so the tests continue from frame 1. A failing assertion here leaves
        // only this helper, not the test that called it.
        now += 1.5;
        WandFrame(0);
        ASSERT_EQ(module->NominalLength(), 0.5f);
    }

    // Declared before core, so it exists before SetUp creates the core and is destroyed after it.
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    cModuleVexoCalibration* calibration = nullptr;
    SyntheticScene::WandRig rig{5, 0.5, 0.175, 100.0, {0, 1, 0}, {0.8, 0.5, 0.8}};
    double now = 100.0;
    FakePane* pane = nullptr;
    std::unique_ptr<cModuleAccuracyWand> module;
};

TEST_F(AccuracyWand, NothingIsSolvedWhileThePaneIsHidden) {
    pane->visible = false;
    module->UpdateUI();
    // Gets past the first second, so that the hidden pane is what keeps the counts at zero and not
    // a wand that is still to be built.
    now += 1.5;
    for (int n = 0; n < 50; ++n) WandFrame(n);
    EXPECT_EQ(module->SolvedFrames(), 0);
    EXPECT_EQ(module->SampleCount(), 0);

    pane->visible = true;
    module->UpdateUI();
    for (int n = 50; n < 60; ++n) WandFrame(n);
    EXPECT_GT(module->SampleCount(), 0);
    // Hiding it again empties the samples at the next frame.
    pane->visible = false;
    module->UpdateUI();
    WandFrame(60);
    EXPECT_EQ(module->SampleCount(), 0);
}

TEST_F(AccuracyWand, KeepsTheLatest250WandPositionsWithinTheLimitInBlue) {
    Start();
    // With frame 0 from Start this makes 300 frames, 50 more than the module keeps.
    for (int n = 1; n < 300; ++n) WandFrame(n);
    const auto samples = module->Samples();
    ASSERT_EQ(samples.size(), 250u);
    int blue = 0;
    for (const auto& s : samples) blue += s.withinLimit ? 1 : 0;
    EXPECT_EQ(blue, 250);
    // The ring holds frames 50..299: the newest at the position before the next.
    const SyntheticScene::WandPose last = rig.PoseAt(299), oldest = rig.PoseAt(50);
    // Looks for the pose's marker[2] at either end of a sample, as the order of a and b is not
    // assumed. The 0.1 mm tolerance leaves room for the float coordinates.
    auto holds = [&](const SyntheticScene::WandPose& pose) {
        for (const auto& s : samples)
            for (const TrackableFrameMarker* m : {&s.a, &s.b})
                if ((Eigen::Vector3d(m->x, m->y, m->z) - pose.marker[2]).norm() < 1e-4) return true;
        return false;
    };
    EXPECT_TRUE(holds(last));
    EXPECT_TRUE(holds(oldest));
    EXPECT_FALSE(holds(rig.PoseAt(49)));
}

TEST_F(AccuracyWand, SamplesSurviveA4SecondLossButNotA6SecondOne) {
    Start();
    for (int n = 1; n < 20; ++n) WandFrame(n);
    const int kept = module->SampleCount();
    ASSERT_GT(kept, 0);
    // EmptyFrame adds another 10 ms, so the wand has been gone for 4.00 s at the first check and
    // for 6.01 s at the second.
    now += 3.99;
    EmptyFrame();
    EXPECT_EQ(module->SampleCount(), kept);
    now += 2.0;
    EmptyFrame();
    EXPECT_EQ(module->SampleCount(), 0);
}

TEST_F(AccuracyWand, TheLimitSeparatesBlueFromRed) {
    Start();
    // The rigid-body solve accepts a wand a few millimetres off; the limit
    // ("Wand Error (mm)") decides the colour.
    struct Case {
        double length;
        double limit_mm;
        bool blue;
    };
    // The errors are 0, 3, 3 and 1.5 mm. The same 3 mm passes a limit of 8 and fails a limit of 2,
    // which shows that the limit decides and not the length alone.
    for (const Case c : {Case{0.5, 8, true}, Case{0.503, 8, true}, Case{0.503, 2, false}, Case{0.5015, 2, true}}) {
        calibration->Holder().settings.wandErrorScale = c.limit_mm;
        // The jump does two jobs: it outlasts the time for which samples survive a loss, and it
        // gives the module time to take up the new limit, which it does not compare on every
        // frame.
        now += 6.0;
        EmptyFrame();  // samples gone
        for (int n = 10; n < 30; ++n) WandFrame(n, c.length);
        const auto samples = module->Samples();
        // Without this check the loop below would pass on an empty list.
        EXPECT_GT(samples.size(), 0u) << c.length;
        for (const auto& s : samples) EXPECT_EQ(s.withinLimit, c.blue) << c.length;
    }
}

TEST_F(AccuracyWand, TheLabelsShowTheSmoothedLengthOrTheSearch) {
    module->UpdateUI();
    auto display = module->CurrentDisplay();
    EXPECT_FALSE(display.tracked);
    EXPECT_EQ(display.lengthHtml,
              "<html><body><hr><br><p align=center><span style=font-size:12pt;>Searching for 1000mm<br>3-Marker "
              "Wand</p><br><hr></body></html>");
    Start();
    module->UpdateUI();
    // Each UpdateUI moves the smoothed value 5 % of the way to the measured length, starting from
    // zero: 0.05 * 0.5 = 0.025, then 0.95 * 0.025 + 0.025 = 0.04875.
    EXPECT_NEAR(module->SmoothedLength(), 0.025f, 1e-5);
    WandFrame(1);
    module->UpdateUI();
    EXPECT_NEAR(module->SmoothedLength(), 0.04875f, 1e-5);
    display = module->CurrentDisplay();
    EXPECT_TRUE(display.tracked);
    EXPECT_EQ(display.lengthHtml, "<html><body><p align=center><span style=font-size:36pt;>48.7 mm</p></body></html>");
    // The error is taken from the smoothed length, not the measured one: (0.5 - 0.04875) / 0.5 =
    // 90.25 %.
    EXPECT_EQ(display.errorHtml, "<html><body><p align=center><span style=font-size:36pt;>90.25 %</p></body></html>");
    EXPECT_GT(pane->refreshes, 0);

    // One frame without the wand is enough to bring the search text back, now with the length from
    // the settings instead of the 1000 mm shown before the first build.
    EmptyFrame();
    module->UpdateUI();
    display = module->CurrentDisplay();
    EXPECT_FALSE(display.tracked);
    EXPECT_NE(display.lengthHtml.find("Searching for 500mm"), std::string::npos);
}

TEST_F(AccuracyWand, ANewWandLengthRebuildsTheWandWithinASecond) {
    Start();
    calibration->Holder().settings.wandLength = 0.25;
    calibration->Holder().settings.wandErrorScale = 2.0;
    // Comes only 10 ms after the wand was built. The next frame is 1.01 s later and finds the
    // changed settings.
    WandFrame(1);
    EXPECT_EQ(module->NominalLength(), 0.5f);  // not yet compared
    now += 1.0;
    WandFrame(2, 0.25);
    EXPECT_EQ(module->NominalLength(), 0.25f);
    EXPECT_FLOAT_EQ(module->ErrorLimit(), 0.002f);
    // Empties the samples first, so that the count of 1 can come only from the frame that follows.
    now += 6.0;
    EmptyFrame();
    WandFrame(3, 0.25);
    EXPECT_EQ(module->SampleCount(), 1);  // the short wand is tracked
}

// The OpenGL hook, with metres scaled to pixels: blue translucent lines
// within the limit, red ones beyond it.
class AccuracyWandGL : public GLContextFixture {};

TEST_F(AccuracyWandGL, DrawsEachSampleAsALineInItsColour) {
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core{cAppCore::Instance()};
    auto* calibration = dynamic_cast<cModuleVexoCalibration*>(core->ModuleByID(7));
    ASSERT_NE(calibration, nullptr);
    calibration->Holder().settings.wandLength = 0.5;
    calibration->Holder().settings.centerOffset = 0.175;
    calibration->Holder().settings.wandErrorScale = 2.0;
    FakePane* pane = nullptr;
    cModuleAccuracyWand::PaneFactory::Set([&pane](cModuleAccuracyWand&, void*) {
        auto made = std::make_unique<FakePane>();
        pane = made.get();
        return std::unique_ptr<cModulePaneView>(std::move(made));
    });
    double now = 10.0;
    cModuleAccuracyWand module([&now] { return now; });
    module.CreatePaneWindow(nullptr);
    module.UpdateUI();
    // A wand lying along x at y = 0.1 (blue), then one 3 mm too long at y = 0.5
    // (red: the limit is 2 mm).
    auto frame = [&](float y, float length) {
        // The markers lie at x = 0.1, 0.275 and 0.6 for a length of 0.5, so the middle one is
        // 0.175 m from the first.
        cFrameMarkerList markers{{0.1f, y, 0, 1, 0.014f}, {0.275f, y, 0, 2, 0.014f}, {0.1f + length, y, 0, 3, 0.014f}};
        for (int n = 0; n < 10; ++n) {
            // Ten frames take 2 s. The blue samples are thus still young enough to be kept while
            // the second wand adds its red ones.
            now += 0.2;
            module.OnFrame(now, n, markers);
        }
    };
    now += 1.5;
    frame(0.1f, 0.5f);
    const int blueSamples = module.SampleCount();
    frame(0.5f, 0.503f);
    ASSERT_GT(blueSamples, 0);
    ASSERT_GT(module.SampleCount(), blueSamples);
    // The 3D pass blends by source alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // At 400 pixels to the metre the lines lie 40 and 200 pixels above the bottom and run from x =
    // 40 to about 240, so column 200 crosses both.
    glScalef(400.0f, 400.0f, 1.0f);
    module.DrawGL3D();
    const QImage picture = Picture();
    Save(picture, "modules_accuracy_wand_gl.png");
    // The brightest pixel of the rows about a line (it may fall between two).
    auto brightest = [&](int fromBottom) {
        QRgb best = 0;
        for (int row = kHeight - 2 - fromBottom; row <= kHeight - fromBottom; ++row) {
            const QRgb p = picture.pixel(200, row);
            if (qRed(p) + qGreen(p) + qBlue(p) > qRed(best) + qGreen(best) + qBlue(best)) best = p;
        }
        return best;
    };
    const QRgb blue = brightest(40);
    const QRgb red = brightest(200);
    EXPECT_EQ(qRed(blue), 0);
    EXPECT_GT(qBlue(blue), 150);  // ten translucent lines over one another
    EXPECT_EQ(qRed(red), 255);
    EXPECT_EQ(qBlue(red), 0);
    // 120 pixels up is y = 0.3, halfway between the lines, where nothing may be drawn.
    EXPECT_EQ(picture.pixel(200, kHeight - 1 - 120), qRgb(0, 0, 0));
    // DrawGL3D has to leave blending switched off. The blend function was set by this test, which
    // puts the OpenGL default back.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glBlendFunc(GL_ONE, GL_ZERO);
    // The factory outlives this test, and its lambda holds a reference to the local pane.
    cModuleAccuracyWand::PaneFactory::Set({});
}

}  // namespace
