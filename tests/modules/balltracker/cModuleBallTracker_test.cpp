/*
 * Feeds rendered images of bright discs to the ball tracker module, one frame group at a time, and
 * checks the result table, search windows, overlay, finder list and messages to its window.
 * CameraFrame turns a cached rendering into a camera frame, Group passes such frames to the module
 * and returns the number of circles it then reports, and InstallView gives the module a window
 * that counts its calls. The module passes over the first five groups, so tests feed five groups,
 * often empty ones, before the frame they care about. The last test runs the same path on a second
 * thread while the test's thread edits finders, restarts runs and reads results.
 */
#include "modules/balltracker/cModuleBallTracker.h"

#include "app/core/cModuleFactory.h"
#include "camera/Frame.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/BallImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using BallTracker::BallFinder;
using BallTracker::BallFinderSettings;
using TarvexTest::AppTestCamera;

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The window the module gets: counts what it is told.
class CountingView : public cBallTrackerView {
public:
    bool IsVisible() const override { return visible; }
    void RefreshResults() override { ++results; }
    void RefreshCameraList() override { ++cameraLists; }
    void ShowFailure(const std::string& message) override { failures.push_back(message); }
    void* NativeWindow() override { return this; }

    bool visible = true;
    // Calls may arrive on the thread that hands in the frame groups, which in the last test is not
    // the test's own thread.
    std::atomic<int> results{0};
    std::atomic<int> cameraLists{0};
    std::vector<std::string> failures;
};

// Returns a pointer to a view that the module's side owns, so it must not be deleted here or used
// once the module is gone. It stays null if the factory is not called.
CountingView* InstallView(cModuleBallTracker& module) {
    CountingView* view = nullptr;
    cModuleBallTracker::SetWindowFactory([&view](cModuleBallTracker&, void*) {
        auto made = std::make_unique<CountingView>();
        view = made.get();
        return std::unique_ptr<cBallTrackerView>(std::move(made));
    });
    module.CreatePaneWindow(nullptr);
    // The factory is shared by all modules and its lambda refers to a local variable of this
    // function, so it has to be removed before returning. It also leaves later modules without a
    // window unless they install one.
    cModuleBallTracker::SetWindowFactory({});
    return view;
}

// The image of the discs, rendered once per test program for each set.
const std::vector<std::uint8_t>& Rendered(const std::vector<SyntheticScene::BallDisc>& discs, int width, int height) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    // The key spells out the size and the discs in their given order, for example "640x480
    // 322.400000,236.700000,5.000000,200.000000". std::to_string writes six decimals, so discs
    // that differ only beyond those share one image.
    std::string key = std::to_string(width) + "x" + std::to_string(height);
    for (const SyntheticScene::BallDisc& d : discs)
        key += " " + std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.radius) + "," +
               std::to_string(d.brightness);
    static std::mutex lock;
    // Held during rendering too, so two threads asking for the same new image do not both render
    // it.
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(key);
    if (found == cache.end()) {
        SyntheticScene::BallImageOptions options;
        options.width = width;
        options.height = height;
        found = cache.emplace(key, SyntheticScene::RenderBallImage(discs, options)).first;
    }
    // The reference stays good after the lock is released: entries of a std::map do not move when
    // others are added, and nothing is erased here.
    return found->second;
}

// A camera frame holding a rendered image of balls.
struct CameraFrame {
    // The image size is independent of the camera's own, which lets a test pair a camera with an
    // image that is too small for it.
    CameraFrame(AppTestCamera* camera, const std::vector<SyntheticScene::BallDisc>& discs, int type = 1,
                int width = kWidth, int height = kHeight) {
        // A copy, so that the cached rendering shared by later frames cannot be changed through
        // this frame.
        pixels = Rendered(discs, width, height);
        frame.SetCamera(camera);
        frame.SetFrameType(type);
        // The buffer gets exactly the size of the image, with no spare rows behind it, and has to
        // exist before the pixels are set.
        frame.AllocateImage(static_cast<int>(pixels.size()), false);
        frame.SetImageData(pixels.data());
    }
    const unsigned char* Image() { return frame.ImageData(); }

    std::vector<std::uint8_t> pixels;
    CameraLibrary::Frame frame;
};

// The quarter-frame window an uncalibrated 640 x 480 camera gets: 160 x 120
// around (320, 240).
const SyntheticScene::BallDisc kBallInWindow{322.4, 236.7, 5.0, 200.0};

// Returns the circle count of the table as it stands after this group, not a running total. Null
// entries are passed on as null, which lets tests leave gaps in a group, and an empty list makes a
// group without frames. The frames need to live only until the call returns, as the results are
// read straight afterwards.
int Group(cModuleBallTracker& module, std::vector<CameraFrame*> frames) {
    std::vector<CameraLibrary::Frame*> pointers;
    for (CameraFrame* f : frames) pointers.push_back(f ? &f->frame : nullptr);
    module.OnFrameGroup(1, 0, static_cast<int>(pointers.size()), pointers.data());
    int count = 0;
    module.ReadResults([&](const BallTrackerResultTable& table) { count = table.count; });
    return count;
}

TEST(cModuleBallTracker, IsTheBallTrackerModuleWithAPane) {
    cModuleBallTracker module;
    EXPECT_STREQ(module.Name(), "Ball Tracker");
    EXPECT_EQ(module.ModuleType(), 4);
    EXPECT_TRUE(module.HasPane());
    EXPECT_EQ(module.CreatePaneWindow(nullptr), nullptr);  // no window factory installed
    EXPECT_EQ(module.DefaultFinder().CameraSerial(), 999);
    // The default finder is reachable under serial 999 like a camera's finder, so a real camera
    // with that number would collide with it.
    EXPECT_EQ(module.FinderForCamera(999, false), &module.DefaultFinder());

    // Its source is registered under its class name.
    bool registered = false;
    for (int i = 0; i < cModuleFactory::Instance()->SourceCount(); ++i)
        registered |= cModuleFactory::Instance()->Source(i)->ModuleClassName() == "cModuleBallTracker";
    EXPECT_TRUE(registered);
}

TEST(cModuleBallTracker, WithoutARunNothingIsProcessed) {
    cModuleBallTracker module;
    CountingView* view = InstallView(module);
    auto cameraDevice = std::make_unique<AppTestCamera>(5001, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    for (int i = 0; i < 120; ++i) {
        CameraFrame frame(camera, {kBallInWindow});
        // Taken before the module sees the frame. The comparison shows that an idle module draws
        // nothing into the image, since a processed frame gets a report written into its pixels.
        const std::vector<std::uint8_t> before = frame.pixels;
        EXPECT_EQ(Group(module, {&frame}), 0);
        ASSERT_EQ(std::memcmp(frame.Image(), before.data(), before.size()), 0) << "group " << i;
    }
    EXPECT_TRUE(module.Finders().empty());
    EXPECT_EQ(view->results, 120);  // a visible window is refreshed every time
    EXPECT_EQ(module.ProcessingTime(), 0.0);
}

TEST(cModuleBallTracker, RunProcessesFrameGroupsSixToFourteenThenTheOverlayGoes) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(5002, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.StartRun(10);
    std::vector<int> processed;
    // Of 20 groups, 1 to 5 are passed over, 6 to 14 yield the ball and 15 onwards yield nothing,
    // so a run of 10 processes nine groups.
    for (int group = 1; group <= 20; ++group) {
        // A new frame for each group, because processing writes text into the image and a reused
        // one would carry it along.
        CameraFrame frame(camera, {kBallInWindow});
        if (Group(module, {&frame}) == 1) processed.push_back(group);
        // Group 14 is the last one processed, so the overlay has to be looked at here; after the
        // run it is empty.
        if (group == 14) {
            EXPECT_FALSE(module.OverlayFor(5002).empty());
        }
    }
    EXPECT_EQ(processed, (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(module.RunFinished());
    EXPECT_TRUE(module.OverlayFor(5002).empty());

    // A second run starts over.
    module.StartRun(10);
    EXPECT_FALSE(module.RunFinished());
    processed.clear();
    // Goes past group 14 so that the end of the second run is seen as well. Had the group count
    // not started again, the first hit would not fall on group 6.
    for (int group = 1; group <= 16; ++group) {
        CameraFrame frame(camera, {kBallInWindow});
        if (Group(module, {&frame}) == 1) processed.push_back(group);
    }
    EXPECT_EQ(processed.front(), 6);
    EXPECT_EQ(processed.back(), 14);
}

TEST(cModuleBallTracker, RawTrackingKeepsProcessingPastTheRunsEnd) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(5003, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    module.StartRun(10);
    int processed = 0;
    for (int group = 1; group <= 30; ++group) {
        CameraFrame frame(camera, {kBallInWindow});
        processed += Group(module, {&frame});
    }
    // 30 groups less the five passed over. Groups 15 to 30, which a run without raw tracking would
    // leave alone, are included.
    EXPECT_EQ(processed, 25);
    EXPECT_FALSE(module.RunFinished());
    EXPECT_GT(module.ProcessingTime(), 0.0);
}

TEST(cModuleBallTracker, ResultTableHoldsEveryCamerasCirclesInFrameOrder) {
    cModuleBallTracker module;
    CountingView* view = InstallView(module);
    auto firstDevice = std::make_unique<AppTestCamera>(6001, 4, false, kWidth, kHeight);
    AppTestCamera* first = firstDevice.get();
    auto secondDevice = std::make_unique<AppTestCamera>(6002, 4, false, kWidth, kHeight);
    AppTestCamera* second = secondDevice.get();
    module.SetRawTracking(true);
    module.StartRun(10);
    // Uses up the five groups that are passed over, so that the next one is the sixth and gets
    // processed.
    for (int group = 1; group <= 5; ++group) Group(module, {});

    CameraFrame a(first, {kBallInWindow});
    // Both discs lie inside this camera's search window, which spans 240 to 400 across and 180 to
    // 300 down.
    CameraFrame b(second, {{300.2, 250.9, 6.0, 200.0}, {345.6, 221.3, 5.0, 200.0}});
    // One circle from the first frame and two from the last; the null between them is skipped
    // without ending the group.
    ASSERT_EQ(Group(module, {&a, nullptr, &b}), 3);
    std::vector<BallTrackerResult> records;
    double average = -1;
    module.ReadResults([&](const BallTrackerResultTable& table) {
        // Copied out inside the callback, so that the checks below do not depend on the table
        // after the call has ended.
        records.assign(table.records, table.records + table.count);
        average = table.averageProcessingTime_ms;
    });
    EXPECT_EQ(records[0].cameraSerial, 6001.0);
    EXPECT_NEAR(records[0].x, 322.4, 0.15);
    EXPECT_NEAR(records[0].y, 236.7, 0.15);
    EXPECT_NEAR(records[0].radius, 5.0, 0.3);
    EXPECT_LT(records[0].fitError, 0.7);
    // The order of the two circles within one frame is left open; just their place after the first
    // camera's circle is checked.
    EXPECT_EQ(records[1].cameraSerial, 6002.0);
    EXPECT_EQ(records[2].cameraSerial, 6002.0);
    EXPECT_GT(average, 0.0);

    // The cameras' finders in the order they were first seen; the window heard
    // of each.
    const std::vector<BallFinder*> finders = module.Finders();
    ASSERT_EQ(finders.size(), 2u);
    EXPECT_EQ(finders[0]->CameraSerial(), 6001);
    EXPECT_EQ(finders[1]->CameraSerial(), 6002);
    EXPECT_EQ(view->cameraLists, 2);

    // A frame group without circles empties the table.
    CameraFrame empty(first, {});
    // The table is filled afresh for each processed group, so the three earlier circles must not
    // linger.
    EXPECT_EQ(Group(module, {&empty}), 0);
}

TEST(cModuleBallTracker, FramesItCannotUseAreSkipped) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(7001, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    // No run is started here: with raw tracking on, processing begins by itself, but again after
    // five groups.
    for (int group = 1; group <= 5; ++group) Group(module, {});
    CameraFrame objects(camera, {kBallInWindow}, CameraLibrary::kFrameObject);
    CameraFrame orphan(nullptr, {kBallInWindow});
    // An image smaller than the camera's window would be read past its end.
    CameraFrame small(camera, {kBallInWindow}, 1, kWidth, kHeight - 10);
    EXPECT_EQ(Group(module, {&objects, &orphan, &small}), 0);
    // The finder is created before the image size is checked, so even a rejected frame adds its
    // camera to the list. The object frame and the frame without a camera add nothing.
    EXPECT_EQ(module.Finders().size(), 1u);  // made for the undersized frame's camera

    // A disabled finder is skipped too.
    CameraFrame usable(camera, {kBallInWindow});
    // The same camera with a full-size image gives its circle, so the camera is not what kept the
    // earlier frames out.
    ASSERT_EQ(Group(module, {&usable}), 1);
    module.FinderForCamera(7001, false)->EditSettings([](BallFinderSettings& s) { s.enabled = 0; });
    CameraFrame again(camera, {kBallInWindow});
    EXPECT_EQ(Group(module, {&again}), 0);
    EXPECT_TRUE(module.OverlayFor(7001).empty());
}

TEST(cModuleBallTracker, UncalibratedCameraSearchesAQuarterOfTheFrameAroundItsCentre) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(7101, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    for (int group = 1; group <= 5; ++group) Group(module, {});
    CameraFrame frame(camera, {kBallInWindow});
    ASSERT_EQ(Group(module, {&frame}), 1);
    BallFinder* finder = module.FinderForCamera(7101, false);
    const BallFinderSettings s = finder->Settings();
    // A quarter of 640 x 480 is 160 x 120; centred on (320, 240) the window starts at 320 - 80 =
    // 240 and 240 - 60 = 180.
    EXPECT_EQ(s.roiWidth, 160);
    EXPECT_EQ(s.roiHeight, 120);
    EXPECT_EQ(s.roiLeft, 240);
    EXPECT_EQ(s.roiTop, 180);
    finder->ReadResults([](const BallTracker::BallFinderResults& r) {
        EXPECT_EQ(r.windowCentreX, 320.0);
        EXPECT_EQ(r.windowCentreY, 240.0);
    });

    // The report below the window: "Circles Found : 1" from row 180 + 120 + 5.
    const unsigned char* image = frame.Image();
    // Counts pixels of full brightness, which come from the report's text; the ball is drawn with
    // 200 and lies well above these rows.
    int bright = 0;
    for (int y = 305; y < 313; ++y)
        for (int x = 240; x < 340; ++x) bright += image[y * kWidth + x] == 255 ? 1 : 0;
    EXPECT_GT(bright, 20);
    bright = 0;  // the circle's line from row 315
    for (int y = 315; y < 323; ++y)
        for (int x = 240; x < 400; ++x) bright += image[y * kWidth + x] == 255 ? 1 : 0;
    EXPECT_GT(bright, 20);

    // A window at the frame's bottom: the report falls below the image and is
    // cut there (the image is exactly its frame's size).
    finder->EditSettings([](BallFinderSettings& s) { s.roiTop = 470; });
    CameraFrame low(camera, {{322.4, 470.0, 5.0, 200.0}});
    Group(module, {&low});
    // The window is brought back inside the image: 460 + 20 = 480, the image height. The report
    // would start at row 485, past the last row, 479.
    EXPECT_EQ(finder->Settings().roiTop, 460);
    EXPECT_EQ(finder->Settings().roiHeight, 20);
}

TEST(cModuleBallTracker, OneRememberedImageSizePlacesTheWindowAgainForEveryOtherSize) {
    cModuleBallTracker module;
    auto bigDevice = std::make_unique<AppTestCamera>(7201, 4, false, kWidth, kHeight);
    AppTestCamera* big = bigDevice.get();
    auto smallDevice = std::make_unique<AppTestCamera>(7202, 4, false, 320, 240);
    AppTestCamera* small = smallDevice.get();
    module.SetRawTracking(true);
    for (int group = 1; group <= 5; ++group) Group(module, {});
    for (int round = 0; round < 3; ++round) {
        CameraFrame a(big, {kBallInWindow});
        CameraFrame b(small, {{161.0, 119.0, 5.0, 200.0}}, 1, 320, 240);
        // The count also proves the new placement from the second round on: with the left edge
        // still at 0 the windows would end at 160 and 80, short of the balls at 322.4 and 161.
        EXPECT_EQ(Group(module, {&a, &b}), 2);
        // Moved away by hand: both come back on the next frame because the
        // module's one remembered size changes with every camera.
        for (int serial : {7201, 7202})
            module.FinderForCamera(serial, false)->EditSettings([](BallFinderSettings& s) { s.roiLeft = 0; });
    }
    // The edit made at the end of the last round still stands, as no frame has arrived since. The
    // windows move when the next group comes.
    EXPECT_EQ(module.FinderForCamera(7202, false)->Settings().roiLeft, 0);
    CameraFrame a(big, {kBallInWindow});
    CameraFrame b(small, {{161.0, 119.0, 5.0, 200.0}}, 1, 320, 240);
    EXPECT_EQ(Group(module, {&a, &b}), 2);
    EXPECT_EQ(module.FinderForCamera(7201, false)->Settings().roiLeft, 240);
    // A 320 pixel wide image gets a window of 80, which starts at 160 - 40 = 120.
    EXPECT_EQ(module.FinderForCamera(7202, false)->Settings().roiLeft, 120);
}

TEST(cModuleBallTracker, RevisionElevenRunsWithConsensusThresholdSixTenths) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(7301, 11, true, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    for (int group = 1; group <= 5; ++group) Group(module, {});
    CameraFrame first(camera, {kBallInWindow});
    // The finder does not exist until this camera's first processed frame, so this group has to
    // come before the setting can be changed.
    Group(module, {&first});
    BallFinder* finder = module.FinderForCamera(7301, false);
    finder->EditSettings([](BallFinderSettings& s) { s.ransacConsensusThreshold = 0.9; });
    CameraFrame second(camera, {kBallInWindow});
    Group(module, {&second});
    // The value set by hand is replaced while the next frame is handled. The comparison is exact,
    // so it needs the single-precision value, about 0.60000002, and not the double 0.6.
    EXPECT_EQ(finder->Settings().ransacConsensusThreshold, static_cast<double>(0.6f));
}

TEST(cModuleBallTracker, FirstFailureOfARunReachesTheWindowOnce) {
    cModuleBallTracker module;
    CountingView* view = InstallView(module);
    // Every new finder inherits the failing detector (even adaptive block).
    module.DefaultFinder().EditSettings([](BallFinderSettings& s) {
        // Has to be set before the camera's first processed frame, because a finder takes over the
        // default settings when it is made.
        s.detectorMode = 2;
        s.param1 = 4;
    });
    auto cameraDevice = std::make_unique<AppTestCamera>(7401, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    module.StartRun(10);
    for (int group = 1; group <= 9; ++group) {
        CameraFrame frame(camera, {kBallInWindow});
        Group(module, {&frame});
    }
    EXPECT_EQ(view->failures, std::vector<std::string>{BallFinder::kFailureMessage});
    // Groups 6 to 9 are processed and fail, which makes four failures but a single message.
    EXPECT_EQ(module.FinderForCamera(7401, false)->FailureCount(), 4);
    module.StartRun(10);
    // Six groups are just enough: five are passed over and the sixth fails, and the new run lets
    // that failure through to the window.
    for (int group = 1; group <= 6; ++group) {
        CameraFrame frame(camera, {kBallInWindow});
        Group(module, {&frame});
    }
    EXPECT_EQ(view->failures.size(), 2u);
}

TEST(cModuleBallTracker, OverlayShowsWindowCentreCandidatesAndTheCircle) {
    cModuleBallTracker module;
    auto cameraDevice = std::make_unique<AppTestCamera>(7501, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    module.SetRawTracking(true);
    for (int group = 1; group <= 5; ++group) Group(module, {});
    // The second disc lies inside the window too, but with radius 12 it is too large to count as a
    // ball, so one circle is expected from two discs.
    CameraFrame frame(camera, {kBallInWindow, {270.0, 200.0, 12.0, 200.0}});
    ASSERT_EQ(Group(module, {&frame}), 1);
    const std::vector<BallOverlayPrimitive> overlay = module.OverlayFor(7501);
    EXPECT_TRUE(module.OverlayFor(999999).empty());

    auto count = [&](auto predicate) { return std::count_if(overlay.begin(), overlay.end(), predicate); };
    // The blue window-centre cross.
    EXPECT_EQ(count([](const BallOverlayPrimitive& p) {
                  // The cross consists of two lines that share the midpoint (320, 240), whatever
                  // their length. Comparing alpha with == works because 0.5 is exact in floating
                  // point.
                  return p.kind == p.kLine && p.blue == 1 && p.red == 0 && p.alpha == 0.5f &&
                         (p.x0 + p.x1) / 2 == 320 && (p.y0 + p.y1) / 2 == 240;
              }),
              2);
    // The large disc's red mark and its label.
    EXPECT_EQ(count([](const BallOverlayPrimitive& p) { return p.kind == p.kText && p.text == "Large"; }), 1);
    EXPECT_EQ(count([](const BallOverlayPrimitive& p) { return p.kind == p.kText && p.text == "Contour 0"; }), 1);
    // The yellow circle: 36 chords on the fitted circle plus the cross.
    const auto yellow = count([](const BallOverlayPrimitive& p) {
        return p.kind == p.kLine && p.red == 1 && p.green == 1 && p.blue == 0;
    });
    // 36 chords of 10 degrees each and the two lines of the cross.
    EXPECT_EQ(yellow, 38);
    for (const BallOverlayPrimitive& p : overlay) {
        if (p.kind == p.kPoint && p.green == 1 && p.red == 0) {  // inliers near the circle, shifted by the window
            // Overlay points sit half a pixel beyond the image coordinates, so 0.5 is taken off
            // before the distance to the ball's centre is measured.
            EXPECT_NEAR(std::hypot(p.x0 - 0.5 - 322.4, p.y0 - 0.5 - 236.7), 5.0, 0.8);
        }
    }
}

// The frame thread processes while the user-interface thread edits the
// finders, starts runs and reads results and overlays (ThreadSanitizer
// checks the sharing in CI).
TEST(cModuleBallTracker, FrameThreadAndUserInterfaceShareFindersAndResults) {
    cModuleBallTracker module;
    CountingView* view = InstallView(module);
    auto cameraDevice = std::make_unique<AppTestCamera>(7601, 4, false, kWidth, kHeight);
    AppTestCamera* camera = cameraDevice.get();
    // Without this nothing would be processed until the first restart below, which may not come at
    // all.
    module.SetRawTracking(true);
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread frames([&] {
        for (int group = 0; group < 40; ++group) {
            CameraFrame frame(camera, {kBallInWindow});
            found += Group(module, {&frame});
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        for (BallFinder* finder : module.Finders())
            finder->EditSettings([&](BallFinderSettings& s) { s.maxCircleRadius = 15 + reads % 2; });
        module.DefaultFinder().EditSettings([&](BallFinderSettings& s) { s.drawContours = reads % 2; });
        (void)module.OverlayFor(7601);
        // One camera and one ball, so a count above 1 would mean a table read while half written
        // or not emptied.
        module.ReadResults([](const BallTrackerResultTable& table) { ASSERT_LE(table.count, 1); });
        // The frame thread may finish before either read count is reached, so the checks must hold
        // with no restart, one or two.
        if (reads == 200 || reads == 400) module.StartRun(10);  // five groups skipped each time
        ++reads;
    }
    frames.join();
    // Five groups are passed over at the start and at most five for each restart, so at least 40 -
    // 15 = 25 remain; the limit leaves a margin. Joining first makes the counts final.
    EXPECT_GT(found, 15);
    EXPECT_GT(view->results, 15);
}

}  // namespace
