/*
 * Runs the object filter over a table of cases, each with its own limits and one object. An object
 * is either built from segments, which give it its area and shape, or set directly as a centroid
 * with an area and no segments. Roundness is set by hand in both.
 */
#include "camera/modules/cModuleObjectFilter.h"

#include "camera/FrameObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CameraLibrary;

struct FilterCase {
    std::string name;
    ObjectFilterLimits limits;
    int width, height;  // a block of segments (area width x height); 0 x 0: none
    float area;         // without segments
    float roundness;
    bool passes;
};

class ObjectFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(ObjectFilter, Passes) {
    const FilterCase& c = GetParam();
    FrameObject object;
    // The object is given pointers to these segments, so they are declared beside it; a case may
    // have at most 16 rows.
    FrameSegment segments[16] = {};
    if (c.width > 0) {
        // A block of width x height pixels, one run per row.
        for (int row = 0; row < c.height; ++row) {
            // The end column is inclusive: a width of 10 runs from 10 to 19.
            segments[row].Set(10, 10 + row, 10 + c.width - 1);
            object.AppendSegment(&segments[row]);
        }
        object.ComputeFromSegments();
    } else {
        object.SetCentroid(20, 20, c.area, 1);
    }
    object.SetRoundness(c.roundness);
    cModuleObjectFilter filter;
    filter.SetLimits(c.limits);
    EXPECT_EQ(filter.Passes(object), c.passes);
}

// Mode 1 tests area and aspect: 10 x 2 gives 0.2, below 0.25, and fails, while 8 x 2 gives exactly
// 0.25 and passes. Mode 2 tests roundness against 0.9 instead.
const ObjectFilterLimits kAspect{1, 5, 500, 0.25f, 0.9f};
const ObjectFilterLimits kRound{2, 5, 500, 0.25f, 0.9f};

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectFilter,
    testing::Values(FilterCase{"ModeOffPassesAll", {0, 50, 60, 0.9f, 0.9f}, 10, 2, 1, 0, true},
                    FilterCase{"AreaBelowMinimum", kAspect, 0, 0, 4, 1, false},
                    FilterCase{"AreaAboveMaximum", kAspect, 0, 0, 501, 1, false},
                    FilterCase{"AreaAtLimits", kAspect, 0, 0, 5, 1, true},
                    FilterCase{"TenByTwoFailsAspect", kAspect, 10, 2, 20, 1, false},
                    FilterCase{"FourByOnePassesAspect", kAspect, 8, 2, 20, 1, true},
                    FilterCase{"NoSegmentsNoAspectTest", kAspect, 0, 0, 20, 0, true},
                    FilterCase{"RoundModeSkipsAspect", kRound, 10, 2, 20, 0.95f, true},
                    FilterCase{"RoundModeFailsRoundness", kRound, 0, 0, 20, 0.5f, false}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

}  // namespace
