/*
 * Checks the frame information page over one core: first the markup built with and without a
 * selected rigid body, then the timed refresh that puts such markup into the page's widget. The
 * two halves share state, so their order matters: the refresh part starts with the body still
 * selected but untracked, and runs on a clock the test moves by hand.
 */
#include "ui/dialogs/cFrameTelemetryDialog.h"

#include "core/DisplaySettings.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/widgets/CMarkupStatic.h"

#include <gtest/gtest.h>

namespace {

using DialogTest::AddSceneRigidBody;
using DialogTest::CoreWithTakes;

TEST(FrameTelemetryDialog, FrameInformationAndTheSelectedRigidBody) {
    CoreWithTakes fixture;
    fixture.core->ApplicationSettings().RightHandedSystem = 1;
    cFrameTelemetryDialog page(*fixture.core);
    page.SetDisplayRateSource([] { return 59.94; });
    const QString plain = page.BuildFrameMarkup();
    EXPECT_TRUE(
        plain.contains(QStringLiteral("<TextBlock  Text='Frame Information' TextAlignment='Center' "
                                      "Foreground='#C0C0C0' FontSize='20' "
                                      "Margin='0,2,0,10'/>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("Margin='5,12,5,2'>2D Markers</TextBlock>")));
    // The source gives 59.94 and the page shows one decimal, so 59.9 is expected.
    EXPECT_TRUE(plain.contains(QStringLiteral("Margin='2,2,5,2'>59.9</TextBlock>")));
    EXPECT_FALSE(plain.contains(QStringLiteral("Position")));  // nothing selected

    std::vector<Eigen::Vector3d> points;
    AddSceneRigidBody(*fixture.core, 5, "Head", true, &points);
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(0.0, 0.1, 0.5));
    const QString tracked = page.BuildFrameMarkup();
    EXPECT_TRUE(tracked.contains(
        QStringLiteral("Text='Head' TextAlignment='Center' Foreground='#224488'")));
    EXPECT_TRUE(tracked.contains(QStringLiteral("(4 of 4 markers)")));
    // With RightHandedSystem at 1, the z value 0.5 is expected as -500.000: times 1000 and with
    // its sign turned.
    EXPECT_TRUE(tracked.contains(
        QStringLiteral("Foreground='#047c05' FontSize='20' Margin='2,2,5,2'>-500.000<")))
        << tracked.toStdString();
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(), {0, 1, 2, 3});
    EXPECT_TRUE(page.BuildFrameMarkup().contains(QStringLiteral(">Untracked</TextBlock>")));

    // The tick: not while hidden; then at most every 0.05 s.
    double now = 3.0;
    // The lambda holds now by reference, so each later change of now is the time the page reads.
    page.SetClock([&now] { return now; });
    page.UpdateFrameInformation();
    EXPECT_TRUE(page.Markup().Markup().isEmpty());
    page.resize(300, 560);
    page.show();
    page.UpdateFrameInformation();
    const QString shown = page.Markup().Markup();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(page.Markup().ShowsPlainText());
    fixture.core->SetSelectedTrackable(-1);
    // At 3.03 only 0.03 s have passed since the refresh at 3.0, so the old text stays although the
    // selection is gone; at 3.06 the limit is passed.
    now += 0.03;
    page.UpdateFrameInformation();
    EXPECT_EQ(page.Markup().Markup(), shown);
    now += 0.03;
    page.UpdateFrameInformation();
    EXPECT_FALSE(page.Markup().Markup().contains(QStringLiteral("Head")));
    fixture.core->SetSelectedTrackable(0);
    now += 0.1;
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(0.0, 0.1, 0.5));
    page.UpdateFrameInformation();
    DialogTest::SaveScreenshot(page, QStringLiteral("frame-telemetry"));
}

}  // namespace
