/*
 * Turns the run-coded grey values of a packet into image pixels and segments, then sharpens the
 * centroids of small objects from those pixels. Both decoders read their own header format and
 * share StoreRun for the values; they append after the segments the frame already has and return
 * the new count, which the caller must store in the frame. Refinement comes last, once objects
 * have been built from the segments, and reads the same image.
 */
#include "camera/devices/PrecisionDecoding.h"

#include "camera/Frame.h"
#include "camera/FrameObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace CameraLibrary {

namespace {

// Stores one run's pixel values at (x, y) onwards, at most storable of them,
// and cuts the pixels above threshold into segments, counted on from count;
// overflow is set when a segment finds no room. Returns the position after
// the run's terminating zero (or end).
int StoreRun(Frame* frame, const unsigned char* packet, int p, int end, int x, int y,
             int storable, int threshold, unsigned char* image, int width, int& count,
             bool& overflow) {
    int stored = 0;
    int segmentStart = -1;
    auto close = [&](int last) {
        // With the table full the segment is lost, but the rest of the run still goes into the
        // image. The decoders stop after that run.
        if (count == Frame::kMaxSegments) {
            overflow = true;
        } else {
            frame->Segment(count++)->Set(segmentStart, y, last);
        }
        segmentStart = -1;
    };
    // Values past the storable limit are still consumed, so the position ends up at the next run
    // header.
    while (p < end && packet[p] != 0) {
        if (stored < storable) {
            const int column = x + stored;
            const int v = packet[p];
            image[y * width + column] = static_cast<unsigned char>(v);
            // Only values strictly above the threshold belong to a segment. With threshold 50, the
            // values 40, 60, 70, 30, 0 at column 100 give one segment, 101 to 102.
            if (v > threshold && segmentStart < 0) {
                segmentStart = column;
            } else if (v <= threshold && segmentStart >= 0) {
                close(column - 1);
            }
            ++stored;
        }
        ++p;
    }
    // A segment still open at the end of the run, or at the storable limit, ends at the last
    // stored column.
    if (segmentStart >= 0 && !overflow) close(x + stored - 1);
    if (p < end) ++p;  // the terminating zero
    return p;
}

}  // namespace

int DecodePrecisionRuns(Frame* frame, unsigned char* packet, int begin, int end, int threshold,
                        unsigned char* image, int width, int height,
                        std::vector<PrecisionRun>* runs, int maxRuns, bool& overflow) {
    int count = frame->SegmentCount();
    int p = begin;
    overflow = false;
    while (p + 3 <= end && !overflow) {
        // The third header byte supplies the high bits: its low two extend the column and the next
        // one adds 256 to the row. Bytes 2C 0A 05 (hex) mean column 300, row 266.
        const int x = packet[p] | (packet[p + 2] & 3) << 8;
        const int y = packet[p + 1] | (packet[p + 2] & 4) << 6;
        p += 3;
        if (y >= height || x >= width) {
            // This changes the caller's packet, so whoever uses the buffer after decoding sees
            // zeros from here on.
            std::memset(packet + p, 0, static_cast<size_t>(end - p));
            break;
        }
        // The last column written is width - 4; a run starting in the last three columns is
        // consumed without storing anything.
        const int storable = std::max(width - x - 3, 0);
        const int runStart = p;
        p = StoreRun(frame, packet, p, end, x, y, storable, threshold, image, width, count, overflow);
        // The count includes the terminating zero, so a header followed directly by a zero gives
        // 1. A full list only stops the recording here, not the decoding.
        const int consumed = p - runStart;
        if (runs && consumed > 0 && static_cast<int>(runs->size()) < maxRuns)
            runs->push_back({x, y, consumed});
    }
    return count;
}

int DecodeWidePrecisionRuns(Frame* frame, const unsigned char* packet, int begin, int end,
                            int threshold, unsigned char* image, int width, int height,
                            std::vector<PrecisionRun>& runs, int maxRuns, bool& overflow) {
    int count = frame->SegmentCount();
    int p = begin;
    overflow = false;
    while (p + 4 <= end && !overflow && static_cast<int>(runs.size()) < maxRuns) {
        const int x = packet[p] | packet[p + 1] << 8;
        const int y = packet[p + 2] | packet[p + 3] << 8;
        p += 4;
        const bool inside = x < width && y < height;
        // A storable count of 0 makes StoreRun skip the values without touching the image, which
        // keeps the following headers aligned.
        const int storable = inside ? std::max(width - x - 3, 0) : 0;
        const int runStart = p;
        p = StoreRun(frame, packet, p, end, x, y, storable, threshold, image, width, count, overflow);
        if (inside && p > runStart) runs.push_back({x, y, p - runStart});
    }
    return count;
}

void RefinePrecisionCentroids(Frame* frame, const unsigned char* image, int threshold, int width,
                              int height, const int* weights, int refineCount, float maxArea,
                              bool considerAll) {
    // The 5 x 5 neighbourhood needs two pixels on every side, so a smaller image has no usable
    // position.
    if (!image || width < 5 || height < 5) return;
    auto pixel = [&](int x, int y) { return image[y * width + x]; };
    auto nearThreshold = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (pixel(x + dx, y + dy) >= threshold) return true;
        return false;
    };
    int refined = 0;
    const int objects = considerAll ? frame->ObjectCount() : std::min(frame->ObjectCount(), refineCount);
    for (int i = 0; i < objects && refined < refineCount; ++i) {
        FrameObject* object = frame->Object(i);
        if (object->Area() >= maxArea) continue;
        // Counted before the weights are known, so an object that turns out weightless still uses
        // one of the refineCount places.
        ++refined;
        // These limits keep the neighbourhood test inside the image. Unlike in many such loops,
        // right and bottom are inclusive below.
        const int left = std::max(object->Left() - 2, 2);
        const int right = std::min(object->Right() + 3, width - 3);
        const int top = std::max(object->Top() - 2, 2);
        const int bottom = std::min(object->Bottom() + 3, height - 3);
        uint64_t xSum = 0, ySum = 0;
        int64_t wSum = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const int v = pixel(x, y);
                // Faint pixels far from any bright one are left out so that background does not
                // pull the centroid. Zero pixels skip the costly neighbourhood test and take
                // weights[0].
                if (v > 0 && v <= threshold && !nearThreshold(x, y)) continue;
                const int w = weights[v];
                // Weights 1 at column 100 and 3 at column 102 sum to 406 over 4, a centre of
                // 101.5.
                xSum += static_cast<uint64_t>(x) * w;
                ySum += static_cast<uint64_t>(y) * w;
                wSum += w;
            }
        }
        // An object without any weight keeps the centroid its segments gave.
        if (wSum > 0)
            object->SetMoments(static_cast<uint32_t>(xSum), static_cast<uint32_t>(ySum),
                               static_cast<int32_t>(wSum));
    }
}

}  // namespace CameraLibrary
