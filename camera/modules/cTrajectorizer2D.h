#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Frame-to-frame linking of 2D objects. Each object of the current frame is
// matched to the object of the previous frame whose predicted position
// (position + velocity + acceleration) lies nearest, and takes over its
// trajectory id; objects that lose their match are coasted forward for up to
// two frames, so a blinking marker keeps its id through a dark frame. Each
// object carries an 8-bit on/off pattern of the last eight frames.
//
// Use once per frame: NextFrame, AddObject per object, LinkFrames, then read
// Object(i). Not thread-safe: one owner drives it. No allocation after
// construction (ten fixed buffers of 512 records).

namespace Predictive {

class cTrajectorizer2D {
public:
    static constexpr int kBufferCount = 10;
    static constexpr int kMaxObjects = 512;
    static constexpr float kMinArea = 6.0f;
    static constexpr float kMaxArea = 2000.0f;

    // One object of a frame.
    struct Record {
        float x = 0, y = 0;  // pixels
        float area = 0;      // pixels
        int16_t width = 0, height = 0;
        float vx = 0, vy = 0;    // displacement from the linked object
        float ax = 0, ay = 0;    // change of that displacement per frame
        float svx = 0, svy = 0;  // smoothed velocity
        int id = -1;             // trajectory id, -1 until linked or started
        // Current record: linked or started in this pass. Previous record:
        // claimed by a current record.
        uint8_t linked = 0;
        int missed = 0;             // frames in a row only predicted
        float bestDistance = 1e20f;  // previous record: squared distance of its best match
        int bestMatch = -1;          // previous record: index of that current record
        int tag = -1;                // the caller's tag; -1 for a predicted object
        int pattern = 0;             // bit (frame number & 7) set when seen in that frame
    };

    cTrajectorizer2D();
    virtual ~cTrajectorizer2D() = default;
    cTrajectorizer2D(const cTrajectorizer2D&) = delete;
    cTrajectorizer2D& operator=(const cTrajectorizer2D&) = delete;

    // A hook for subclasses; the base keeps its buffers and counters.
    virtual void Reset() {}

    // Remembers the frame number; the current buffer becomes the previous one
    // and the next buffer of the ring becomes current, emptied.
    void NextFrame(int frameNumber);
    // Appends an object that passes the area and shape tests (a 1 x 1 box is
    // first sized from the area); nothing once the buffer holds 512.
    void AddObject(float x, float y, float area, int width, int height, int tag);
    // Links the current buffer to the previous one and coasts unmatched
    // previous objects into the current buffer.
    void LinkFrames();
    // Sets the first id given to new trajectories.
    void SetMaxObjects(int firstId) { mFirstId = firstId; }

    int ObjectCount() const { return mCounts[mCurrent]; }
    // Record i of the current buffer, null outside 0 .. count - 1.
    const Record* Object(int i) const;

private:
    std::array<std::array<Record, kMaxObjects>, kBufferCount> mBuffers;
    std::array<int, kBufferCount> mCounts{};
    int mCurrent = 1;
    int mPrevious = 0;
    int mFrameNumber = 0;
    int mIdCounter = 1000;
    int mFirstId = 0;
};

// The trajectorizer the active-marker labeller draws with; adds nothing.
class cTrajectorizer2DDraw : public cTrajectorizer2D {};

// The shape tests both 2D trackers apply before adding an object: area within
// [minArea, maxArea], a 1 x 1 box sized from the area, aspect and fill ratio
// within [0.25, 4]. Returns false when the object is not to be added;
// otherwise width and height are the box to store.
bool PassesShapeTests(float area, float minArea, float maxArea, int& width, int& height);

// Appends an object that passes the shape tests to a frame's record buffer;
// full buffers and failing shapes leave it unchanged.
template <typename Record, std::size_t N>
void AppendObjectRecord(std::array<Record, N>& buffer, int& count, float x, float y, float area,
                        int width, int height, int tag) {
    if (count >= static_cast<int>(N)) return;
    if (!PassesShapeTests(area, cTrajectorizer2D::kMinArea, cTrajectorizer2D::kMaxArea, width,
                          height))
        return;
    Record& r = buffer[count++];
    r = Record{};
    r.x = x;
    r.y = y;
    r.area = area;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.tag = tag;
}

}  // namespace Predictive
