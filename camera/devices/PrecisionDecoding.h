#pragma once

#include <vector>

// The precision frames of the USB cameras: runs of grey values above a
// threshold, written into the frame image and cut into segments, and the
// weighted centroids of small objects from the pixels around them.

namespace CameraLibrary {

class Frame;

struct PrecisionRun {
    int x, y, bytes;
};

// Reads runs from packet[begin] up to (not including) packet[end]: a 3-byte
// header (column 10 bits, row 9 bits), then grey values up to a zero byte or
// the end. The first width - x - 3 values of a run are stored in image (width
// x height, row-major) and cut into segments of values above threshold,
// appended to the frame's segments from segmentCount on. A run header outside
// the image zeroes the packet bytes after it and ends the decoding. Nothing
// outside [begin, end) is read. Each run is appended to runs (when given, at
// most maxRuns). Returns the new segment count; overflow is set when the
// frame's segment limit was reached.
int DecodePrecisionRuns(Frame* frame, unsigned char* packet, int begin, int end, int threshold,
                        unsigned char* image, int width, int height,
                        std::vector<PrecisionRun>* runs, int maxRuns, bool& overflow);

// The run headers of the newer cameras: 4 bytes, column and row as 16-bit
// little-endian values. A run outside the image is skipped (its values are
// consumed, nothing is stored), and decoding stops once runs holds maxRuns.
int DecodeWidePrecisionRuns(Frame* frame, const unsigned char* packet, int begin, int end,
                            int threshold, unsigned char* image, int width, int height,
                            std::vector<PrecisionRun>& runs, int maxRuns, bool& overflow);

// Sets the moments of the frame's objects from the weighted pixels of their
// bounding box widened by 2 pixels left and above and 3 right and below
// (clamped to columns 2 .. width - 3 and rows 2 .. height - 3): a pixel of
// value v weighs weights[v] when v is 0 or above threshold, and when it is at
// most threshold only if a pixel of its 5 x 5 neighbourhood reaches the
// threshold. With considerAll, objects of area maxArea or more are skipped
// until refineCount objects were refined; otherwise only the first
// refineCount objects are looked at, and those below maxArea refined.
// Objects without weight keep their centroid.
void RefinePrecisionCentroids(Frame* frame, const unsigned char* image, int threshold, int width,
                              int height, const int* weights, int refineCount, float maxArea,
                              bool considerAll);

}  // namespace CameraLibrary
