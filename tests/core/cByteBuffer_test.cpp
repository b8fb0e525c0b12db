/*
 * Checks that a byte buffer owns one block at a time: Allocate replaces it, Clear drops it, and a
 * size of zero or less leaves no block.
 */
#include "core/cByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteBuffer, AllocateReplacesAndClearFrees) {
    Core::cByteBuffer empty;
    EXPECT_EQ(nullptr, empty.Data());
    EXPECT_EQ(0, empty.Size());

    Core::cByteBuffer buffer(100);
    ASSERT_NE(nullptr, buffer.Data());
    EXPECT_EQ(100, buffer.Size());
    std::memset(buffer.Data(), 0xA5, 100);  // the sanitizer checks the whole block is ours

    EXPECT_TRUE(buffer.Allocate(5000));  // the old block is freed (the leak checker watches)
    EXPECT_EQ(5000, buffer.Size());
    std::memset(buffer.Data(), 0x5A, 5000);

    buffer.Clear();
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0, buffer.Size());

    EXPECT_TRUE(buffer.Allocate(1));
    // The refused call still gives up the one-byte block allocated just before, so the buffer ends
    // up empty instead of keeping its old content.
    EXPECT_FALSE(buffer.Allocate(0));
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0, buffer.Size());
    EXPECT_FALSE(buffer.Allocate(-3));

    Core::cByteBuffer negative(-1);
    EXPECT_EQ(nullptr, negative.Data());
    EXPECT_EQ(0, negative.Size());
}

}  // namespace
