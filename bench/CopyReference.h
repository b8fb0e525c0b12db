#pragma once

// Reference copies that run at a copy's usual speed. glibc's memcpy (rep movsb
// on AMD Zen processors) runs about twenty times slower when destination and
// source lie at the same offset within a 4 KiB page, as two large buffers of
// the same size from malloc do (each mapped on its own and starting at the
// same byte of its first page): a reference copied like that measures the
// processor's aliasing penalty, not a copy. These place the destination half a
// page away from the source.

#include <cstddef>
#include <cstdint>

namespace TarvexBench {

// Bytes to allocate beyond n for the destination of a reference copy.
constexpr std::size_t kCopySlack = 4096;

// Where in a destination buffer of n + kCopySlack bytes to copy source's n bytes:
// 2 KiB from source's offset within a page.
inline std::uint8_t* CopyDestination(std::uint8_t* buffer, const void* source) {
    const auto from = reinterpret_cast<std::uintptr_t>(source) % 4096;
    const auto to = reinterpret_cast<std::uintptr_t>(buffer) % 4096;
    return buffer + (from + 2048 + 4096 - to) % 4096;
}

}  // namespace TarvexBench
