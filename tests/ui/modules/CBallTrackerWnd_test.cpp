/*
 * Drives the ball tracker's pane the way a user does and checks both what it shows and what it
 * writes into the finders' settings. A fixture joins a module to its window, picks cameras and
 * edits grid rows by emitting the signals a user's action would cause, while a feeder sends
 * rendered discs through the module as camera frames. Changes travel from the module to the window
 * by a queued refresh, so tests process events before they read the lists. Edits go the other way
 * at once and are read back directly from the finders.
 */
#include "ui/modules/CBallTrackerWnd.h"

#include "camera/Frame.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/BallImage.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

using BallTracker::BallFinder;
using BallTracker::BallFinderSettings;

const TarvexTest::AppTestEnvironment kEnvironment;

// The order matters: registering supplies the factory, creating the pane uses it to build the
// window, and the factory is then cleared so that modules made later do not get a window through
// it. The window pointer is borrowed from the module and is not deleted here.
struct Fixture {
    Fixture() {
        CBallTrackerWnd::Register();
        module = std::make_unique<cModuleBallTracker>();
        module->CreatePaneWindow(nullptr);
        cModuleBallTracker::SetWindowFactory({});
        window = static_cast<CBallTrackerWnd*>(module->Window()->NativeWindow());
        window->resize(400, 700);
        window->show();
    }
    // Searches the whole property tree with its own stack instead of recursion and returns null
    // when no caption matches. If two rows shared a caption, the first one reached would be
    // returned, which need not be the upper one, as later children are visited first. The cast is
    // needed because the tree hands out const items while the edits change them.
    CZelPropertyGridItem* Item(const char* caption) const {
        std::vector<const CZelPropertyGridItem*> open = {&window->Grid()->Root()};
        while (!open.empty()) {
            const CZelPropertyGridItem* item = open.back();
            open.pop_back();
            if (item->Caption() == caption) return const_cast<CZelPropertyGridItem*>(item);
            for (int i = 0; i < item->ChildCount(); ++i) open.push_back(item->Child(i));
        }
        return nullptr;
    }
    void Select(const QString& text) {
        const int index = window->CameraList()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        window->CameraList()->setCurrentIndex(index);
        // Setting the index from code does not send activated, which Qt keeps for a user's choice,
        // so it is sent by hand. A failed assertion above leaves this helper but not the test that
        // called it.
        emit window->CameraList()->activated(index);
    }
    // Edits a grid row as the user does: the value, then the grid's signal.
    void Edit(const char* caption, double number) {
        CZelPropertyGridItem* item = Item(caption);
        ASSERT_NE(item, nullptr) << caption;
        // Check rows hold a state and the others a number, so for a check row any value but 0
        // means ticked.
        if (item->GetKind() == CZelPropertyGridItem::Kind::Check) {
            item->SetChecked(number != 0);
        } else {
            item->SetNumber(number);
        }
        emit window->Grid()->ValueChanged(item);
    }
    QStringList CameraTexts() const {
        QStringList texts;
        for (int i = 0; i < window->CameraList()->count(); ++i) texts << window->CameraList()->itemText(i);
        return texts;
    }

    std::unique_ptr<cModuleBallTracker> module;
    CBallTrackerWnd* window = nullptr;
};

TEST(CBallTrackerWnd, CameraListHoldsEveryFinderAndAllAndKeepsItsPosition) {
    Fixture f;
    EXPECT_EQ(f.CameraTexts(), QStringList{"ALL"});
    EXPECT_EQ(f.window->SelectedFinder(), &f.module->DefaultFinder());
    EXPECT_NE(f.Item("Max Circle Radius"), nullptr);
    EXPECT_NEAR(f.Item("Max Circle Radius")->Number(), 15.0, 1e-9);

    // Added in descending order on purpose of the check below: the list must come out sorted by
    // serial, after "ALL".
    f.module->FinderForCamera(1002, true);
    f.module->FinderForCamera(1001, true);
    QCoreApplication::processEvents();  // the module's refresh is queued
    EXPECT_EQ(f.CameraTexts(), (QStringList{"ALL", "Camera 1001", "Camera 1002"}));
    f.Select("Camera 1001");
    EXPECT_EQ(f.window->SelectedFinder()->CameraSerial(), 1001);

    // A camera seen for the first time joins; the selection stays on its place.
    f.module->FinderForCamera(1000, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.CameraTexts(), (QStringList{"ALL", "Camera 1000", "Camera 1001", "Camera 1002"}));
    EXPECT_EQ(f.window->CameraList()->currentIndex(), 1);
    // The list keeps the position, not the camera. Index 1 was Camera 1001, and once 1000 is
    // sorted in before it the same index means Camera 1000, so the selected finder changes without
    // a click.
    EXPECT_EQ(f.window->SelectedFinder()->CameraSerial(), 1000);
}

TEST(CBallTrackerWnd, EditsUnderAllReachEveryFinderButTheDisplaySwitches) {
    Fixture f;
    BallFinder* a = f.module->FinderForCamera(2001, true);
    BallFinder* b = f.module->FinderForCamera(2002, true);
    QCoreApplication::processEvents();
    f.Select("ALL");
    f.Edit("Max Circle Radius", 20);
    f.Edit("Use RANSAC", 1);
    f.Edit("Draw Contours", 1);
    f.Edit("Log Outputs", 1);
    // Under "ALL" the two detection settings must arrive in the default finder and in both
    // cameras' finders.
    for (BallFinder* finder : {&f.module->DefaultFinder(), a, b}) {
        EXPECT_EQ(finder->Settings().maxCircleRadius, 20.0);
        EXPECT_EQ(finder->Settings().useRansac, 1);
    }
    EXPECT_EQ(f.module->DefaultFinder().Settings().drawContours, 1);
    EXPECT_EQ(f.module->DefaultFinder().Settings().logOutputs, 1);
    // The two display switches stop at the default finder, so the cameras' own values remain 0.
    for (BallFinder* finder : {a, b}) {
        EXPECT_EQ(finder->Settings().drawContours, 0);
        EXPECT_EQ(finder->Settings().logOutputs, 0);
    }

    // A camera's own edit stays with it.
    f.Select("Camera 2002");
    f.Edit("ROILeft", 55);
    f.Edit("Circle RMS Threshold", 0.4);
    EXPECT_EQ(b->Settings().roiLeft, 55);
    EXPECT_EQ(b->Settings().circleRmsThreshold, 0.4);
    // 130 is the value the other finders started with; it shows that the edit of one camera did
    // not spread.
    EXPECT_EQ(a->Settings().roiLeft, 130);
    EXPECT_EQ(f.module->DefaultFinder().Settings().roiLeft, 130);
}

// The search window's rows are sliders: a typed value stays within 0 to the
// image's width or height.
TEST(CBallTrackerWnd, SearchWindowRowsKeepTheirSlidersRange) {
    Fixture f;
    struct Case {
        const char* caption;
        double typed;
        int kept;
        // A pointer to the settings member, so that one loop can check a different field for each
        // row.
        int BallFinderSettings::*field;
    } cases[] = {{"ROILeft", 900, 640, &BallFinderSettings::roiLeft},
                 {"ROITop", 700, 480, &BallFinderSettings::roiTop},
                 {"ROIWidth", -20, 0, &BallFinderSettings::roiWidth},
                 {"ROIHeight", 479, 479, &BallFinderSettings::roiHeight},
                 {"ROILeft", 12.4, 12, &BallFinderSettings::roiLeft}};
    for (const Case& c : cases) {
        f.Edit(c.caption, c.typed);
        EXPECT_EQ(f.module->DefaultFinder().Settings().*c.field, c.kept) << c.caption << " " << c.typed;
        // The row is checked besides the setting, so the grid must show the corrected value and
        // not the typed one: 900 becomes 640, -20 becomes 0 and 12.4 becomes 12.
        EXPECT_EQ(f.Item(c.caption)->Number(), c.kept) << c.caption;
    }
    // Other numbers are taken as typed.
    f.Edit("Ransac Iterations", 5000);
    EXPECT_EQ(f.module->DefaultFinder().Settings().ransacIterations, 5000);
}

TEST(CBallTrackerWnd, RawTrackingCheckStartsARunOnEveryClick) {
    Fixture f;
    f.window->RawTrackingBox()->click();
    EXPECT_TRUE(f.window->RawTrackingBox()->isChecked());
    EXPECT_TRUE(f.module->RawTracking());
    // A group without frames still advances the run, which lets the test count without a camera.
    f.module->OnFrameGroup(1, 0, 0, nullptr);
    EXPECT_EQ(f.module->FrameCounter(), 1);
    f.window->RawTrackingBox()->click();
    EXPECT_FALSE(f.window->RawTrackingBox()->isChecked());
    EXPECT_FALSE(f.module->RawTracking());
    EXPECT_EQ(f.module->FrameCounter(), 0);  // a second run started
    // Five groups more than a run needs: the counter must stop at 15 and not go on to 20.
    for (int i = 0; i < 20; ++i) f.module->OnFrameGroup(1, 0, 0, nullptr);
    EXPECT_TRUE(f.module->RunFinished());
    EXPECT_EQ(f.module->FrameCounter(), 15);
}

// Feeds frame groups of one camera through the module; each frame shows the
// discs given.
class FrameFeeder {
public:
    explicit FrameFeeder(cModuleBallTracker& module) : mModule(module) {
        // Kept as a member because each frame is given a plain pointer to the camera, which must
        // outlive the groups fed.
        mCamera = std::make_unique<TarvexTest::AppTestCamera>(3001, 4, false, 640, 480);
    }
    // Frame, pixels and pointer array are locals, so they are valid during the OnFrameGroup call
    // and gone afterwards. The image buffer is allocated to the size of the rendered pixels before
    // they are put in.
    void Group(const std::vector<SyntheticScene::BallDisc>& discs) {
        SyntheticScene::BallImageOptions options;
        std::vector<std::uint8_t> pixels = SyntheticScene::RenderBallImage(discs, options);
        CameraLibrary::Frame frame;
        frame.SetCamera(mCamera.get());
        frame.SetFrameType(CameraLibrary::kFrameGrayscale);
        frame.AllocateImage(static_cast<int>(pixels.size()), false);
        frame.SetImageData(pixels.data());
        CameraLibrary::Frame* frames[] = {&frame};
        mModule.OnFrameGroup(1, 0, 1, frames);
    }

private:
    cModuleBallTracker& mModule;
    std::unique_ptr<TarvexTest::AppTestCamera> mCamera;
};

TEST(CBallTrackerWnd, ResultsListShowsCirclesAndNoneOnlyAfterAHundredEmptyRefreshes) {
    Fixture f;
    FrameFeeder feeder(*f.module);
    f.window->RawTrackingBox()->click();
    for (int i = 0; i < 5; ++i) feeder.Group({});
    feeder.Group({{322.4, 236.7, 5.0, 200.0}});
    QCoreApplication::processEvents();
    ASSERT_EQ(f.window->ResultList()->topLevelItemCount(), 1);
    EXPECT_EQ(f.window->ResultList()->topLevelItem(0)->text(0), "3001");
    // Compared up to the decimal point, as the fitted centre need not hit the drawn 322.4 exactly.
    EXPECT_TRUE(f.window->ResultList()->topLevelItem(0)->text(1).startsWith("X:322."));
    EXPECT_TRUE(f.window->ResultsLabel()->text().startsWith(" Tracker Results (Process Time: "));

    // Frame groups without circles: the last list stays for 100 refreshes,
    // the 101st says so.
    for (int i = 0; i < 100; ++i) {
        feeder.Group({});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.window->ResultList()->topLevelItem(0)->text(0), "3001");
    feeder.Group({});
    QCoreApplication::processEvents();
    ASSERT_EQ(f.window->ResultList()->topLevelItemCount(), 1);
    EXPECT_EQ(f.window->ResultList()->topLevelItem(0)->text(0), "None.");
}

TEST(CBallTrackerWnd, ControlsStandWhereThePaneWidthPutsThem) {
    Fixture f;
    // The positions are read straight after the resize, so the controls must be moved by the
    // resize itself. At a width of 300 the lists start at 6 and are 293 wide, which leaves one
    // pixel free at the right.
    f.window->resize(300, 700);
    EXPECT_EQ(f.window->ResultList()->geometry(), QRect(6, 470, 293, 200));
    EXPECT_EQ(f.window->ResultList()->columnWidth(1), 238);
    EXPECT_EQ(f.window->Grid()->geometry(), QRect(6, 80, 293, 350));
    EXPECT_EQ(f.window->CameraList()->geometry(), QRect(6, 55, 293, 20));

    // A screenshot with a camera's circle listed.
    FrameFeeder feeder(*f.module);
    f.window->RawTrackingBox()->click();
    for (int i = 0; i < 5; ++i) feeder.Group({});
    feeder.Group({{322.4, 236.7, 5.0, 200.0}, {300.0, 220.0, 12.0, 200.0}});
    QCoreApplication::processEvents();
    // Made wider again so that the picture shows the pane at another size; the positions above are
    // not checked for it.
    f.window->resize(400, 680);
    const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
    QDir().mkpath(folder);
    EXPECT_TRUE(f.window->grab().save(folder + "/ball-tracker-window.png"));
}

}  // namespace
