/*
 * Checks how marker records get and keep their IDs from one frame to the next. A grid generator
 * makes frames whose markers drift slowly in x, and each test feeds such frames in time order to
 * one cModuleIdentify, because an ID depends on the frame linked before. Three tests call
 * LinkFrame directly; the last goes through ProcessFrameMarkers, where a setting of the core
 * decides whether linking happens. Records start with ID -5, which tells an untouched record from
 * one that was given an ID of 1000 or more.
 */
#include "modules/markers/cModuleIdentify.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// n markers 0.2 m apart on a grid, moved by step metres in x per frame.
cFrameMarkerList Grid(int n, int frame, float step) {
    cFrameMarkerList markers;
    // Marker i sits in column i % 30 and row i / 30, so marker 31 is at x 0.2, y 0.2; with step
    // 0.01, frame 5 moves each marker by 0.05 in x.
    for (int i = 0; i < n; ++i)
        markers.emplace_back(0.2f * static_cast<float>(i % 30) + step * static_cast<float>(frame),
                             0.2f * static_cast<float>(i / 30), 1.0f, -5, 0.012f);
    return markers;
}

TEST(cModuleIdentify, IdsFollowTheirMarkersWhateverOrderTheRecordsArriveIn) {
    cModuleIdentify module;
    std::map<int, int> idOfMarker;  // by marker index in the grid
    for (int frame = 0; frame < 20; ++frame) {
        cFrameMarkerList markers = Grid(3, frame, 0.01f);
        // Rotate the order each frame: the id must go back to the record the
        // point came from.
        std::vector<int> order{0, 1, 2};
        // Frame 1 gives the order 1, 2, 0, frame 2 gives 2, 0, 1, and frame 3 is back at 0, 1, 2.
        std::rotate(order.begin(), order.begin() + frame % 3, order.end());
        cFrameMarkerList shuffled;
        for (int i : order) shuffled.push_back(markers[static_cast<std::size_t>(i)]);
        module.LinkFrame(shuffled, false);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const int marker = order[k];
            const int id = shuffled[k].ID;
            EXPECT_GE(id, 1000) << "frame " << frame;
            if (frame == 0)
                idOfMarker[marker] = id;
            else
                EXPECT_EQ(id, idOfMarker[marker]) << "frame " << frame << " marker " << marker;
        }
    }
    // Without this check a module that gave all three markers the same ID would pass the loop
    // above.
    std::set<int> distinct;
    for (const auto& [marker, id] : idOfMarker) distinct.insert(id);
    EXPECT_EQ(distinct.size(), 3u);
}

TEST(cModuleIdentify, OnlyTheFirst512RecordsOfACrowdedFrameGetAnId) {
    cModuleIdentify module;
    cFrameMarkerList markers = Grid(600, 0, 0.0f);
    module.LinkFrame(markers, false);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (i < 512)
            EXPECT_GE(markers[i].ID, 1000) << i;
        else
            EXPECT_EQ(markers[i].ID, -5) << i;
    }
}

TEST(cModuleIdentify, AnEmptyFrameBreaksEveryTrajectory) {
    cModuleIdentify module;
    cFrameMarkerList first = Grid(2, 0, 0.01f);
    module.LinkFrame(first, false);
    cFrameMarkerList empty;
    module.LinkFrame(empty, false);
    // A step of 0.01 m keeps the IDs in the first test, so new IDs here come from the empty frame
    // between.
    cFrameMarkerList next = Grid(2, 1, 0.01f);
    module.LinkFrame(next, false);
    for (std::size_t i = 0; i < next.size(); ++i) {
        EXPECT_GE(next[i].ID, 1000);
        EXPECT_NE(next[i].ID, first[0].ID);
        EXPECT_NE(next[i].ID, first[1].ID);
    }
}

// The core's "Active Marker Labeling" decides: on, the records (and the
// linker) stay untouched; off, the next frame links against the last frame
// seen before it was switched on.
TEST(cModuleIdentify, ActiveMarkerLabelingLeavesTheLabelsAsTheyCame) {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{cAppCore::Instance()};
    cModuleIdentify module;
    cFrameMarkerList first = Grid(2, 0, 0.01f);
    module.ProcessFrameMarkers(first);
    const double linkTime = module.ProcessingTime();

    core->ApplicationSettings().ActiveMarkerLabeling = 1;
    cFrameMarkerList labelled = Grid(2, 1, 0.01f);
    labelled[0].ID = 7;
    labelled[1].ID = 8;
    module.ProcessFrameMarkers(labelled);
    EXPECT_EQ(labelled[0].ID, 7);
    EXPECT_EQ(labelled[1].ID, 8);
    // An unchanged time shows that the skipped frame was not measured either.
    EXPECT_EQ(module.ProcessingTime(), linkTime);

    core->ApplicationSettings().ActiveMarkerLabeling = 0;
    cFrameMarkerList after = Grid(2, 2, 0.01f);
    module.ProcessFrameMarkers(after);
    EXPECT_EQ(after[0].ID, first[0].ID);
    EXPECT_EQ(after[1].ID, first[1].ID);
    core->ApplicationSettings().ActiveMarkerLabeling = 0;
}

}  // namespace
