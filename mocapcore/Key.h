#pragma once

// One sample of a key channel: a value at an integer frame.

#include <cstdint>

namespace MoCapCore {

template <class T>
struct Key {
    T value;
    std::int32_t frame = 0;

    Key() : value() {}
    Key(const T& v, std::int32_t f) : value(v), frame(f) {}
};

}  // namespace MoCapCore
