/*
 * Checks how a FrameObject turns pixel runs, weighted segments, object records or a given centroid
 * into position, area, bounds and roundness, and how it survives the 10-byte packed form. Segment
 * tests append segments of a Frame to one of its objects and compute once all are in place. The
 * expected numbers are worked out by hand, so a changed formula or rounding shows as a wrong
 * value.
 */
#include "camera/FrameObject.h"

#include "camera/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using CameraLibrary::Frame;
using CameraLibrary::FrameObject;
using CameraLibrary::FrameSegment;

// A segment frame holding one object built from the given runs
// (start column, row, end column), with unit weights.
std::unique_ptr<Frame> SegmentObject(std::initializer_list<std::array<int, 3>> runs) {
    auto frame = std::make_unique<Frame>();
    frame->Reset();
    frame->SetFrameType(0);
    FrameObject* object = frame->Object(0);
    object->Reset();
    int i = 0;
    for (const auto& run : runs) {
        FrameSegment* s = frame->Segment(i++);
        s->Set(run[0], run[1], run[2]);
        // Segment and object both live in the frame, which is why the whole frame is returned.
        object->AppendSegment(s);
    }
    frame->SetSegmentCount(i);
    frame->SetObjectCount(1);
    object->ComputeFromSegments();
    return frame;
}

// Both ends of a run belong to it: columns 10 to 14 are 14 - 10 + 1 = 5 pixels, and X is 60 / 5 =
// 12.
TEST(FrameObject, OneRunGivesItsCentreAndBounds) {
    auto frame = SegmentObject({{10, 3, 14}});
    FrameObject& object = *frame->Object(0);
    EXPECT_EQ(object.Weight(), 5);
    EXPECT_EQ(object.XMoment(), 60u);  // (10 + 14) x 5 / 2
    EXPECT_FLOAT_EQ(object.X(), 12.0f);
    EXPECT_FLOAT_EQ(object.Y(), 3.0f);
    EXPECT_EQ(object.Left(), 10);
    EXPECT_EQ(object.Right(), 14);
    EXPECT_EQ(object.Top(), 3);
    EXPECT_EQ(object.Bottom(), 3);
    EXPECT_EQ(object.Width(), 5);
    EXPECT_EQ(object.Height(), 1);
    EXPECT_FLOAT_EQ(object.Aspect(), 5.0f);
}

TEST(FrameObject, WeightedSegmentsUseTheirSums) {
    auto frame = std::make_unique<Frame>();
    FrameObject* object = frame->Object(0);
    object->Reset();
    FrameSegment* a = frame->Segment(0);
    a->Set(4, 2, 6);
    a->weight = 300;  // intensity sum of the run
    a->xSum = 300;    // sum of weight x (column - start)
    FrameSegment* b = frame->Segment(1);
    b->Set(5, 3, 5);
    b->weight = 100;
    b->xSum = 0;
    object->AppendSegment(a);
    object->AppendSegment(b);
    object->ComputeFromWeightedSegments();
    // x moment 300 + 300 x 4 + 0 + 100 x 5 = 2000, y 300 x 2 + 100 x 3 = 900.
    EXPECT_EQ(object->XMoment(), 2000u);
    EXPECT_EQ(object->YMoment(), 900u);
    EXPECT_EQ(object->Weight(), 400);
    EXPECT_EQ(object->WeightScale(), 256);
    // 2000 / 400 = 5 and 900 / 400 = 2.25; the scale of 256 plays no part in a position.
    EXPECT_FLOAT_EQ(object->X(), 5.0f);
    EXPECT_FLOAT_EQ(object->Y(), 2.25f);
}

TEST(FrameObject, ObjectRecordAndCentroidSetters) {
    FrameObject object;
    object.SetFromObjectRecord(100, 50, 10);
    EXPECT_FLOAT_EQ(object.X(), 5.0f);
    EXPECT_FLOAT_EQ(object.Y(), 5.0f);
    EXPECT_FLOAT_EQ(object.Area(), 5.0f);
    EXPECT_FALSE(object.BoundsValid());
    // Bounds come from the radius: sqrt(5 / pi) = 1.26.
    EXPECT_EQ(object.Left(), 3);
    // 5 - 1.26 = 3.74 and 5 + 1.26 = 6.26 both lose their fraction.
    EXPECT_EQ(object.Right(), 6);

    object.SetCentroid(2.5f, 7.25f, 3.0f, 256);
    // The area is kept as weight over scale: 3 x 256 = 768.
    EXPECT_EQ(object.Weight(), 768);
    EXPECT_FLOAT_EQ(object.X(), 2.5f);
    EXPECT_FLOAT_EQ(object.Y(), 7.25f);
    EXPECT_FLOAT_EQ(object.Area(), 3.0f);

    object.SetMoments(510, 255, 255);
    EXPECT_EQ(object.WeightScale(), 255);
    EXPECT_FLOAT_EQ(object.X(), 2.0f);
}

TEST(FrameObject, ResetStateIsTheDocumentedOne) {
    FrameObject object;
    // Spoils the state first: these calls leave the bounds invalid and the roundness known, so
    // that Reset has something to undo.
    object.SetFromObjectRecord(1, 2, 3);
    object.SetRoundness(0.5f);
    object.Reset();
    EXPECT_TRUE(object.BoundsValid());
    EXPECT_FALSE(object.RoundnessKnown());
    EXPECT_EQ(object.Weight(), 0);
    EXPECT_EQ(object.WeightScale(), 1);
    EXPECT_EQ(object.Left(), 0);
    EXPECT_EQ(object.Right(), 0x7FFF);
    EXPECT_EQ(object.Bottom(), 0x7FFF);
    EXPECT_FALSE(object.HasSegments());
}

TEST(FrameObject, CompressionKeepsPositionsToAFourThousandthOfAPixel) {
    struct Case {
        float x, y, area;
    };
    const Case cases[] = {{12.5f, 3.0f, 6.0f},
                          {0.0f, 0.0f, 1.0f},
                          {639.99f, 479.01f, 120.0f},
                          {100.123f, 200.456f, 30.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        FrameObject object;
        object.SetCentroid(c.x, c.y, c.area, 256);
        object.SetRoundness(0.8f);
        unsigned char bytes[10];
        FrameObject::CompressObject(object, bytes);
        FrameObject back;
        FrameObject::UnpackCompressedObject(bytes, back);
        // The tolerance is two steps of 1/4096 pixel, which allows for rounding both in packing
        // and in unpacking.
        EXPECT_NEAR(back.X(), c.x, 2.0 / 4096);
        EXPECT_NEAR(back.Y(), c.y, 2.0 / 4096);
        EXPECT_NEAR(back.Roundness(), 0.8f, 1.0f / 255);
        EXPECT_NEAR(back.Radius(), object.Radius(), 1.0 / 16);
    }
    FrameObject half;
    half.SetCentroid(12.5f, 1.0f, 6.0f, 256);
    unsigned char bytes[10];
    FrameObject::CompressObject(half, bytes);
    // The first two bytes hold X in sixteenths, low byte first: 12.5 x 16 = 200. Nothing is left
    // over, so byte 2 is 0.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 200);
    EXPECT_EQ(bytes[2], 0);
}

TEST(FrameObject, TinyRadiusIsStoredAsOneSixteenth) {
    FrameObject object;
    // The weight is about 0.001 x 4096 = 4, so the radius is sqrt(4 / 4096 / pi) = 0.018, or 0.28
    // sixteenths. That would round to 0, yet 1 must be stored.
    object.SetCentroid(1, 1, 0.001f, 4096);
    object.SetRoundness(1);
    unsigned char bytes[10];
    FrameObject::CompressObject(object, bytes);
    EXPECT_EQ(bytes[8], 1);
    FrameObject back;
    FrameObject::UnpackCompressedObject(bytes, back);
    EXPECT_FLOAT_EQ(back.Area(), static_cast<float>(back.Weight()) / back.WeightScale());
    // The stored radius of 1/16 alone would mean an area of only 0.012. The slack below 1 leaves
    // room for rounding of the weight.
    EXPECT_GE(back.Area(), 0.99f);  // unpacked areas are at least 1
}

TEST(FrameObject, RoundnessComparesQuadrantExtents) {
    auto pixel = SegmentObject({{7, 4, 7}});
    EXPECT_FLOAT_EQ(pixel->Object(0)->Roundness(), 1.0f);

    // Three pixels in a row: axis quadrants 0.75 each; the turned quadrants
    // get 1.25, 0.25, 0.25 and 1.25.
    auto bar = SegmentObject({{0, 0, 2}});
    float q[8];
    // q is not initialised, so the test has to stop here if the extents are not filled in.
    ASSERT_TRUE(bar->Object(0)->QuadrantExtents(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]));
    // Each group of four sums to the 3 pixels of the bar. The roundness is the smallest extent
    // over the largest: 0.25 / 1.25 = 0.2.
    const float expected[8] = {0.75f, 0.75f, 0.75f, 0.75f, 1.25f, 0.25f, 0.25f, 1.25f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], expected[i], 1e-5) << i;
    EXPECT_NEAR(bar->Object(0)->Roundness(), 0.2f, 1e-5);

    // An object of an object-mode frame has no pixels to look at.
    auto objects = std::make_unique<Frame>();
    objects->Reset();
    objects->SetFrameType(2);
    objects->Object(0)->SetFromObjectRecord(100, 50, 10);
    EXPECT_FALSE(
        objects->Object(0)->QuadrantExtents(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]));
    // With no extents to compare, the object counts as round.
    EXPECT_FLOAT_EQ(objects->Object(0)->Roundness(), 1.0f);
}

}  // namespace
