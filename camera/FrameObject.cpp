/*
 * Turns segment chains or ready-made moments into an object's centre, area, box and roundness, and
 * packs an object into ten bytes and back. The centre is each moment divided by the weight, and
 * the area is the weight divided by its scale, so whatever fills an object must set these to
 * match. Segments are linked, not copied, and linking leaves the moments alone, so a Compute
 * method has to run after the chain is complete. Box and roundness are worked out on first request
 * when they are not yet known.
 */
#include "camera/FrameObject.h"

#include "camera/Frame.h"
#include "camera/NumericConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace CameraLibrary {

// Only the object's own links go: the segments keep their next and object pointers, and the merged
// mark stays as it was.
void FrameObject::ClearSegments() {
    mFirst = mLast = nullptr;
    mMergedInto = nullptr;
}

void FrameObject::AppendSegment(FrameSegment* segment) {
    segment->object = this;
    segment->next = nullptr;
    if (mLast) mLast->next = segment;
    mLast = segment;
    if (!mFirst) mFirst = segment;
}

// Joins the chains without walking them. The joined segments still name other as their object, and
// the moments are not added up. Other must be a different object whose chain is not linked here
// yet, or the chain would loop.
void FrameObject::AppendChain(FrameObject* other) {
    if (!other->mFirst) return;
    if (mLast) {
        mLast->next = other->mFirst;
    } else {
        mFirst = other->mFirst;
    }
    mLast = other->mLast;
}

// The right edge starts at the first column, not the last; the caller's loop visits this segment
// again and widens it.
void FrameObject::StartBounds(const FrameSegment& s) {
    mLeft = s.start;
    mRight = s.start;
    mTop = s.row;
    mBottom = s.row;
}

void FrameObject::WidenBounds(const FrameSegment& s) {
    mLeft = std::min<int16_t>(mLeft, s.start);
    mRight = std::max<int16_t>(mRight, static_cast<int16_t>(s.EndX()));
    mTop = std::min<int16_t>(mTop, s.row);
    mBottom = std::max<int16_t>(mBottom, s.row);
}

void FrameObject::ComputeFromSegments() {
    mXMoment = mYMoment = 0;
    mWeight = 0;
    mWeightScale = 1;
    if (mFirst) StartBounds(*mFirst);
    for (FrameSegment* s = mFirst; s; s = s->next) {
        const uint32_t length = static_cast<uint32_t>(s->length);
        mYMoment += length * static_cast<uint32_t>(s->row);
        // First plus last column times length is twice the sum of the columns, halved once after
        // the loop. A run from 10 with length 4 adds 23 * 4 = 92, which becomes 46 = 10 + 11 + 12
        // + 13, so X is 46 / 4 = 11.5.
        mXMoment += static_cast<uint32_t>(s->start + s->EndX()) * length;
        mWeight += s->length;
        WidenBounds(*s);
    }
    mXMoment >>= 1;
    mBoundsValid = 1;
}

void FrameObject::ComputeFromWeightedSegments() {
    mXMoment = mYMoment = 0;
    mWeight = 0;
    if (mFirst) StartBounds(*mFirst);
    for (FrameSegment* s = mFirst; s; s = s->next) {
        mYMoment += s->weight * static_cast<uint32_t>(s->row);
        // Here xSum counts from the run's own start, so the start column is added back with the
        // full weight.
        mXMoment += s->xSum + s->weight * static_cast<uint32_t>(s->start);
        mWeight += static_cast<int32_t>(s->weight);
        WidenBounds(*s);
    }
    mWeightScale = 256;
    mBoundsValid = 1;
}

void FrameObject::ComputeFromHalfSegments() {
    mXMoment = mYMoment = 0;
    mWeight = 0;
    if (mFirst) StartBounds(*mFirst);
    for (FrameSegment* s = mFirst; s; s = s->next) {
        mYMoment += s->weight * static_cast<uint32_t>(s->row);
        mXMoment += s->xSum;
        mWeight += static_cast<int32_t>(s->weight);
        WidenBounds(*s);
    }
    // X comes out as xSum / (4 * weight), Y as the plain row and the area as half the weight. One
    // segment with row 5, weight 8 and xSum 320 gives moments 160 and 80 and weight 16, hence X
    // 10, Y 5 and area 4.
    mXMoment >>= 1;
    mYMoment *= 2;
    mWeight = static_cast<int32_t>(static_cast<uint32_t>(mWeight) * 2);
    mWeightScale = 4;
    mBoundsValid = 1;
}

// The box and its valid flag are left alone, so a caller that needs new bounds must see to them
// itself.
void FrameObject::SetMoments(uint32_t xMoment, uint32_t yMoment, int32_t weight) {
    mXMoment = xMoment;
    mYMoment = yMoment;
    mWeight = weight;
    mWeightScale = 255;
}

// Same scaling as the half-resolution runs, except that x arrives already halved: X is x / (2 *
// w), Y is y / w and the area w / 2.
void FrameObject::SetFromObjectRecord(uint32_t x, uint32_t y, uint32_t w) {
    mXMoment = x;
    mYMoment = 2 * y;
    mWeight = static_cast<int32_t>(2 * w);
    mWeightScale = 4;
    mBoundsValid = 0;
    mFirst = mLast = nullptr;
}

float FrameObject::Radius() const {
    return std::sqrt(Area() / std::numbers::pi_v<float>);
}

// Without segments the box is that of a disc with the object's area around its centre.
void FrameObject::ComputeBounds() {
    const float r = Radius(), x = X(), y = Y();
    mLeft = TruncToShort(x - r);
    mRight = TruncToShort(x + r);
    mTop = TruncToShort(y - r);
    mBottom = TruncToShort(y + r);
    mBoundsValid = 1;
}

int FrameObject::Left() {
    if (!mBoundsValid) ComputeBounds();
    return mLeft;
}
int FrameObject::Right() {
    if (!mBoundsValid) ComputeBounds();
    return mRight;
}
int FrameObject::Top() {
    if (!mBoundsValid) ComputeBounds();
    return mTop;
}
int FrameObject::Bottom() {
    if (!mBoundsValid) ComputeBounds();
    return mBottom;
}
int FrameObject::Width() {
    // Both edges belong to the box: left 10 and right 13 make 4 columns.
    return Right() - Left() + 1;
}
int FrameObject::Height() {
    return Bottom() - Top() + 1;
}

float FrameObject::Aspect() {
    const int height = Height();
    // Without segments the box is at best a disc estimate and says nothing about shape, so the
    // answer is 1.
    if (!mFirst || height == 0) return 1.0f;
    return static_cast<float>(Width()) / static_cast<float>(height);
}

float FrameObject::Roundness() {
    // New moments do not clear this flag; a kept value lasts until Reset or SetRoundness.
    if (mRoundnessKnown) return mRoundness;
    float q[8];
    QuadrantExtents(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    const float smallest = *std::min_element(q, q + 8);
    const float largest = *std::max_element(q, q + 8);
    // An object without any weight has no shape to measure.
    mRoundness = largest > 0 ? smallest / largest : 0.0f;
    mRoundnessKnown = 1;
    return mRoundness;
}

// Treats the pixel as a unit square centred at (dx, dy) and shares w by the area on each side of
// the axes. With dy = 0.25, three quarters go to the lower half and one quarter to the upper; the
// four shares add up to w.
void FrameObject::AddToQuadrants(float w, float dx, float dy, float sums[4]) {
    float upper, lower;
    if (dy <= -0.5f) {
        upper = w, lower = 0;
    } else if (dy >= 0.5f) {
        upper = 0, lower = w;
    } else {
        lower = (dy + 0.5f) * w;
        upper = (0.5f - dy) * w;
    }
    auto split = [dx](float half, float& left, float& right) {
        if (dx <= -0.5f) {
            left += half;
        } else if (dx >= 0.5f) {
            right += half;
        } else {
            right += (dx + 0.5f) * half;
            left += (0.5f - dx) * half;
        }
    };
    split(upper, sums[0], sums[1]);
    split(lower, sums[2], sums[3]);
}

bool FrameObject::QuadrantExtents(float& upperLeft, float& upperRight, float& lowerLeft,
                                  float& lowerRight, float& turnedUpperLeft,
                                  float& turnedUpperRight, float& turnedLowerLeft,
                                  float& turnedLowerRight) {
    float axis[4] = {0, 0, 0, 0};
    float turned[4] = {0, 0, 0, 0};
    const float cx = X(), cy = Y();
    auto add = [&](float w, float x, float y) {
        const float dx = x - cx, dy = y - cy;
        AddToQuadrants(w, dx, dy, axis);
        // 0.707 approximates the cosine of 45 degrees. The turned axes reveal diagonal shapes that
        // look even along the plain ones.
        AddToQuadrants(w, (dx - dy) * 0.707f, (dx + dy) * 0.707f, turned);
    };
    auto store = [&](const float a[4], const float t[4]) {
        upperLeft = a[0], upperRight = a[1], lowerLeft = a[2], lowerRight = a[3];
        turnedUpperLeft = t[0], turnedUpperRight = t[1];
        turnedLowerLeft = t[2], turnedLowerRight = t[3];
    };
    const int type = mFrame ? mFrame->FrameType() : kFrameUnknown;
    if (type == kFrameSegment) {
        // The guard ends the walk even if the chain is longer than a frame's segment limit or
        // loops.
        int guard = 0;
        for (FrameSegment* s = mFirst; s && guard < Frame::kMaxSegments; s = s->next, ++guard)
            for (int x = s->start; x <= s->EndX(); ++x) add(255.0f, x, s->row);
    } else if (type == kFramePrecision) {
        // Large objects skip the pixel scan. Width and height stand in for the extents, so a 40 by
        // 50 box gives roundness 0.8.
        if (Area() >= 1024) {
            const float w = Width(), h = Height();
            const float a[4] = {w, w, w, w}, t[4] = {h, h, h, h};
            store(a, t);
            return true;
        }
        const unsigned char* image = mFrame->DecompressImage();
        const int width = mFrame->ImageWidth(), height = mFrame->ImageHeight();
        // The image must hold width * height bytes before it is indexed; the product is taken in
        // 64 bits so it cannot overflow. If the test fails, the sums stay 0 and so does the
        // roundness.
        if (image && width > 0 && height > 0 &&
            static_cast<int64_t>(width) * height <= mFrame->ImageDataSize()) {
            // Looks two pixels beyond the box to catch dim edges, but stays two pixels inside the
            // image border.
            const int y0 = std::max(Top() - 2, 2), y1 = std::min(Bottom() + 2, height - 3);
            const int x0 = std::max(Left() - 2, 2), x1 = std::min(Right() + 2, width - 3);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const unsigned char g = image[y * width + x];
                    if (g != 0) add(g, x, y);
                }
            }
        }
    } else {
        const float ones[4] = {1, 1, 1, 1};
        store(ones, ones);
        return false;
    }
    // A full pixel was added as 255, so this turns the sums into pixels.
    for (int i = 0; i < 4; ++i) {
        axis[i] /= 255.0f;
        turned[i] /= 255.0f;
    }
    store(axis, turned);
    return true;
}

void FrameObject::CompressObject(FrameObject& object, unsigned char out[10]) {
    const double x = object.X(), y = object.Y();
    const double roundness = object.Roundness();
    // Positions are stored in sixteenths of a pixel in 16 bits, which covers 0 up to 4096; the
    // extra byte holds the next eight fraction bits. X 100.3 gives 1604 and 204, read back as
    // 100.25 + 204 / 4096, about 100.2998.
    const uint16_t x16 = TruncLow16(x * 16), y16 = TruncLow16(y * 16);
    out[0] = x16 & 0xFF;
    out[1] = x16 >> 8;
    out[2] = TruncLow8(x * 4096);
    out[3] = 0;
    out[4] = y16 & 0xFF;
    out[5] = y16 >> 8;
    out[6] = TruncLow8(y * 4096);
    out[7] = static_cast<unsigned char>(std::clamp(TruncToInt(roundness * 255), 0, 255));
    // Sixteenths of a pixel: radii above 15.9375 are cut to that, and the lower limit keeps the
    // radius from becoming 0.
    out[8] = static_cast<unsigned char>(std::clamp(TruncToInt(object.Radius() * 16.0), 1, 255));
    out[9] = 0;
}

void FrameObject::UnpackCompressedObject(const unsigned char bytes[10], FrameObject& object) {
    object.Reset();
    const double radius = bytes[8] / 16.0;
    const double area = std::max(std::numbers::pi * radius * radius, 1.0);
    const double x = (bytes[0] | (bytes[1] << 8)) / 16.0 + bytes[2] / 4096.0;
    const double y = (bytes[4] | (bytes[5] << 8)) / 16.0 + bytes[6] / 4096.0;
    // The scale is chosen so that the weight lands near 8192 for small and large areas alike,
    // which keeps the fraction of the centre when the moments are truncated. Radius 2 has area
    // 12.57, scale 651 and weight 8180. The area limit of 1 keeps the scale within 16 bits.
    object.mWeightScale = static_cast<int16_t>(TruncToInt(8192.0 / area));
    object.mWeight = TruncToInt(object.mWeightScale * area);
    object.mXMoment = static_cast<uint32_t>(TruncTo<int64_t>(object.mWeight * x));
    object.mYMoment = static_cast<uint32_t>(TruncTo<int64_t>(object.mWeight * y));
    object.mRoundness = bytes[7] / 255.0f;
    object.mRoundnessKnown = 1;
    object.mBoundsValid = 0;
}

}  // namespace CameraLibrary
