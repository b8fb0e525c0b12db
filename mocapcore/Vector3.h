/*
 * A plain value type with componentwise arithmetic, generic in its scalar and zero by default.
 */
#pragma once

// A 3D value of the data model (positions of markers and joints).

namespace MoCapCore {

template <class S>
struct Vector3 {
    S x = S(0);
    S y = S(0);
    S z = S(0);

    constexpr Vector3() = default;
    constexpr Vector3(S x_, S y_, S z_) : x(x_), y(y_), z(z_) {}

    // Index 0 is x, 1 is y and every other value, even a negative one, gives z, so callers check
    // the range themselves. Returning a reference lets a component be changed in place.
    constexpr S& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr S operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator*(S s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(S s) const { return {x / s, y / s, z / s}; }

    constexpr bool operator==(const Vector3& o) const = default;
};

using Vector3f = Vector3<float>;

}  // namespace MoCapCore
