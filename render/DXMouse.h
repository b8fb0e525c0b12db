#pragma once

// Mouse messages and key flags as the views and the camera navigation take
// them (the values the application's tools also use).

enum : unsigned {
    kMouseMove = 0x200,
    kLButtonDown = 0x201,
    kLButtonUp = 0x202,
    kRButtonDown = 0x204,
    kRButtonUp = 0x205,
    kMButtonDown = 0x207,
    kMButtonUp = 0x208,
    kMouseWheel = 0x20A,
};

enum : unsigned {
    kKeyLButton = 0x0001,
    kKeyRButton = 0x0002,
    kKeyShift = 0x0004,
    kKeyControl = 0x0008,
    kKeyMButton = 0x0010,
};

// A position packed as the messages carry it: x in the low 16 bits, y in the
// high 16 bits, both signed.
inline unsigned PackPoint(int x, int y) {
    return (static_cast<unsigned>(x) & 0xFFFFu) | ((static_cast<unsigned>(y) & 0xFFFFu) << 16);
}
inline int PointX(unsigned packed) { return static_cast<short>(packed & 0xFFFFu); }
inline int PointY(unsigned packed) { return static_cast<short>((packed >> 16) & 0xFFFFu); }
