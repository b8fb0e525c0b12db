/*
 * Owns one heap block through a pointer and a size that change together: no data goes with size 0.
 */
#include "core/cByteBuffer.h"

#include <cstddef>
#include <new>

namespace Core {

cByteBuffer::cByteBuffer(int size) {
    Allocate(size);
}

cByteBuffer::~cByteBuffer() {
    Clear();
}

void cByteBuffer::Clear() {
    delete[] mData;
    mData = nullptr;
    mSize = 0;
}

bool cByteBuffer::Allocate(int size) {
    Clear();
    if (size <= 0) return false;
    // With nothrow, exhausted memory shows as null instead of an exception.
    mData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)];
    if (!mData) return false;
    mSize = size;
    return true;
}

}  // namespace Core
