#pragma once

// An owned heap byte block {data, size}. Used by one thread at a time.

#include <cstdint>

namespace Core {

class cByteBuffer {
public:
    // Empty: no data, size 0.
    cByteBuffer() = default;
    // Allocates size bytes (contents undefined); empty when size is 0 or less or
    // the memory can't be had.
    explicit cByteBuffer(int size);
    // Frees the block.
    ~cByteBuffer();

    cByteBuffer(const cByteBuffer&) = delete;
    cByteBuffer& operator=(const cByteBuffer&) = delete;

    // Frees the block: no data, size 0.
    void Clear();
    // Frees the old block and allocates size bytes (contents undefined). False,
    // leaving the buffer empty, when size is 0 or less or the memory can't be had.
    bool Allocate(int size);

    std::uint8_t* Data() { return mData; }
    const std::uint8_t* Data() const { return mData; }
    int Size() const { return mSize; }

private:
    std::uint8_t* mData = nullptr;
    std::int32_t mSize = 0;
};

}  // namespace Core
