#pragma once

// A fixed-capacity list of 3D points kept as three float arrays (x, y, z),
// as the single-camera modules hold their solved and displayed points.

#include <array>
#include <cstdint>

namespace CameraLibrary {

template <int Capacity>
class PointArray {
public:
    void Clear() { mCount = 0; }
    // Appends a point; ignored once Capacity points are held.
    void Add(float x, float y, float z) {
        if (mCount >= Capacity) return;
        mX[mCount] = x;
        mY[mCount] = y;
        mZ[mCount] = z;
        ++mCount;
    }
    int32_t Count() const { return mCount; }
    // Zeros outside 0 .. Count() - 1.
    void Get(int i, float& x, float& y, float& z) const {
        if (i < 0 || i >= mCount) {
            x = y = z = 0.0f;
            return;
        }
        x = mX[i];
        y = mY[i];
        z = mZ[i];
    }

private:
    int32_t mCount = 0;
    std::array<float, Capacity> mX{};
    std::array<float, Capacity> mY{};
    std::array<float, Capacity> mZ{};
};

}  // namespace CameraLibrary
