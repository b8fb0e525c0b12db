/*
 * Checks that a window's edges are inclusive, so that its width is right - left + 1 and its height
 * bottom - top + 1.
 */
#include "core/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(Window, SizeFromInclusiveEdges) {
    CameraLibrary::Window window;
    EXPECT_EQ(1, window.Width());  // all edges 0: one pixel
    EXPECT_EQ(1, window.Height());

    window.Set(0, 0, 639, 479);
    EXPECT_EQ(640, window.Width());
    EXPECT_EQ(480, window.Height());

    // 1287 - 8 + 1 = 1280 and 1027 - 4 + 1 = 1024.
    window.Set(8, 4, 1287, 1027);
    EXPECT_EQ(8, window.Left());
    EXPECT_EQ(4, window.Top());
    EXPECT_EQ(1027, window.Bottom());
    EXPECT_EQ(1280, window.Width());
    EXPECT_EQ(1024, window.Height());

    window.Set(0, 0, 65535, 65535);  // the width doesn't wrap at 16 bits
    EXPECT_EQ(65536, window.Width());
    EXPECT_EQ(65536, window.Height());
}

}  // namespace
