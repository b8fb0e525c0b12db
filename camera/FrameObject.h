#pragma once

#include "camera/FrameSegment.h"
#include "camera/NumericConversions.h"

#include <cstdint>

namespace CameraLibrary {

class Frame;

// One 2D object (a marker image) of a frame: its moments, bounding box and
// roundness, and the chain of segments it was built from. The 72-byte layout
// is also a stored format (recorded frame data of kind 1).
class FrameObject {
public:
    FrameObject() { Reset(); }

    // No segments, no merge link, not merged, bounds valid, roundness unknown,
    // moments and weight 0, weight scale 1, bounds (0, 0x7FFF, 0, 0x7FFF).
    // The frame pointer stays. Inline, as SetCentroid and SetRoundness: the
    // object decoders call the three for every object of every frame.
    void Reset() {
        mFirst = mLast = nullptr;
        mMergedInto = nullptr;
        mMerged = 0;
        mBoundsValid = 1;
        mRoundnessKnown = 0;
        mRoundness = 0;
        mYMoment = mXMoment = 0;
        mWeight = 0;
        mWeightScale = 1;
        mLeft = 0;
        mRight = 0x7FFF;
        mTop = 0;
        mBottom = 0x7FFF;
        mLabel = 0;
    }
    // First, last and merged-into pointers cleared.
    void ClearSegments();

    // Moments from the segment chain: unit-weight runs, intensity-weighted runs
    // (x-sum and weight of each segment) and half-resolution runs.
    void ComputeFromSegments();
    void ComputeFromWeightedSegments();
    void ComputeFromHalfSegments();

    void SetCentroid(float x, float y, float area, int scale) {
        mBoundsValid = 0;
        mWeightScale = static_cast<int16_t>(scale);
        mWeight = TruncToInt(static_cast<double>(scale) * area);
        mXMoment = static_cast<uint32_t>(TruncTo<int64_t>(static_cast<double>(mWeight) * x));
        mYMoment = static_cast<uint32_t>(TruncTo<int64_t>(static_cast<double>(mWeight) * y));
    }
    void SetMoments(uint32_t xMoment, uint32_t yMoment, int32_t weight);
    void SetFromObjectRecord(uint32_t x, uint32_t y, uint32_t w);

    // Inline: the frame path reads them for every object of every frame.
    float Area() const { return static_cast<float>(mWeight) / static_cast<float>(mWeightScale); }
    float X() const { return static_cast<float>(mXMoment) / static_cast<float>(mWeight); }
    float Y() const { return static_cast<float>(mYMoment) / static_cast<float>(mWeight); }
    float Radius() const;

    void ComputeBounds();
    int Left();
    int Right();
    int Top();
    int Bottom();
    int Width();
    int Height();
    float Aspect();

    void SetRoundness(float v) {
        mRoundness = v;
        mRoundnessKnown = 1;
    }
    // The stored roundness, or the ratio of the smallest to the largest
    // quadrant extent, computed once and kept.
    float Roundness();
    // The object's weight split into four quadrants around its centre, and into
    // four quadrants of axes turned by 45 degrees, in pixels. False (all eight
    // 1) for frame types without segments or image.
    bool QuadrantExtents(float& upperLeft, float& upperRight, float& lowerLeft, float& lowerRight,
                         float& turnedUpperLeft, float& turnedUpperRight, float& turnedLowerLeft,
                         float& turnedLowerRight);

    // The 10-byte compressed form of recorded frame data, and back.
    static void CompressObject(FrameObject& object, unsigned char out[10]);
    static void UnpackCompressedObject(const unsigned char bytes[10], FrameObject& object);

    // Segment chain.
    void AppendSegment(FrameSegment* segment);
    FrameSegment* FirstSegment() const { return mFirst; }
    FrameSegment* LastSegment() const { return mLast; }
    bool HasSegments() const { return mFirst != nullptr; }

    Frame* OwnerFrame() const { return mFrame; }
    void SetFrame(Frame* frame) { mFrame = frame; }

    bool IsMerged() const { return mMerged != 0; }
    // Marks this object merged into root (null: merged away, no root).
    void MarkMergedInto(FrameObject* root) {
        mMerged = 1;
        mMergedInto = root;
    }
    void ClearMerged() {
        mMerged = 0;
        mMergedInto = nullptr;
    }
    // Links other's segment chain behind this object's chain.
    void AppendChain(FrameObject* other);
    FrameObject* MergedInto() const { return mMergedInto; }

    // A 32-bit label the labelling modules write (0 after Reset).
    void SetLabel(int label) { mLabel = label; }
    int Label() const { return mLabel; }

    uint32_t XMoment() const { return mXMoment; }
    uint32_t YMoment() const { return mYMoment; }
    int32_t Weight() const { return mWeight; }
    int WeightScale() const { return mWeightScale; }
    bool BoundsValid() const { return mBoundsValid != 0; }
    bool RoundnessKnown() const { return mRoundnessKnown != 0; }

private:
    friend class Camera;
    friend class Frame;

    // Adds w at (dx, dy) to four quadrant sums (upper-left, upper-right,
    // lower-left, lower-right).
    static void AddToQuadrants(float w, float dx, float dy, float sums[4]);
    void StartBounds(const FrameSegment& s);
    void WidenBounds(const FrameSegment& s);

    Frame* mFrame = nullptr;
    FrameSegment* mFirst = nullptr;
    FrameSegment* mLast = nullptr;
    FrameObject* mMergedInto = nullptr;
    uint8_t mMerged = 0;
    uint8_t mBoundsValid = 1;
    uint8_t mRoundnessKnown = 0;
    uint8_t mPadding0 = 0;
    float mRoundness = 0;
    uint32_t mYMoment = 0;
    uint32_t mXMoment = 0;
    int32_t mWeight = 0;
    int16_t mWeightScale = 1;
    int16_t mLeft = 0;
    int16_t mRight = 0x7FFF;
    int16_t mTop = 0;
    int16_t mBottom = 0x7FFF;
    int16_t mPadding1 = 0;
    int32_t mLabel = 0;
    int32_t mPadding2 = 0;
};

static_assert(sizeof(FrameObject) == 72, "the stored object image is 72 bytes");

}  // namespace CameraLibrary
