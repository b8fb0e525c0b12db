/*
 * Builds the zigzag index and three scaled copies of the standard luminance table at compile time
 * and hands out pointers to them. The data is constant with static storage, so the pointers stay
 * valid for the whole run and need no lock.
 */
#include "camera/JPEGQuantTables.h"

#include <array>

namespace CameraLibrary {

namespace {

using Table = std::array<unsigned char, 64>;

// The luminance quantisation table of the JPEG standard, natural order.
constexpr unsigned char kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Rounds to the nearest integer and clamps to 1..255, since an 8-bit quantiser may not be zero. At
// 35 percent, 16 gives (560 + 50) / 100 = 6 and 10 gives 400 / 100 = 4.
constexpr Table ScaledLuminance(int percent) {
    Table t{};
    for (int i = 0; i < 64; ++i) {
        int v = (kStandardLuminance[i] * percent + 50) / 100;
        t[i] = static_cast<unsigned char>(v < 1 ? 1 : (v > 255 ? 255 : v));
    }
    return t;
}

// Walks the zigzag path over the 8 x 8 block and records each coefficient's
// position on it.
constexpr Table Zigzag() {
    Table t{};
    int row = 0, col = 0;
    for (int k = 0; k < 64; ++k) {
        t[row * 8 + col] = static_cast<unsigned char>(k);
        if ((row + col) % 2 == 0) {  // moving up and right
            if (col == 7) {
                ++row;
            } else if (row == 0) {
                ++col;
            } else {
                --row;
                ++col;
            }
        } else {  // moving down and left
            // The corner (7, 0) meets both edge tests. The row test must come first, or the path
            // would step to row 8 and leave the block.
            if (row == 7) {
                ++col;
            } else if (col == 0) {
                ++row;
            } else {
                ++row;
                --col;
            }
        }
    }
    return t;
}

constexpr Table kZigzag = Zigzag();
constexpr Table kHigh = ScaledLuminance(35);
constexpr Table kMedium = ScaledLuminance(65);
constexpr Table kLow = ScaledLuminance(75);

}  // namespace

const unsigned char* JPEGZigzagIndex() {
    return kZigzag.data();
}
const unsigned char* JPEGQuantTableHigh() {
    return kHigh.data();
}
const unsigned char* JPEGQuantTableMedium() {
    return kMedium.data();
}
const unsigned char* JPEGQuantTableLow() {
    return kLow.data();
}

}  // namespace CameraLibrary
