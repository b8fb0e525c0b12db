#pragma once

// A rectangle of sensor pixels with inclusive 16-bit edges; the imager window
// that every camera carries (a non-virtual base of the camera classes).

#include <atomic>
#include <cstdint>

namespace CameraLibrary {

class Window {
public:
    // All four edges 0.
    Window() = default;
    Window(const Window& other) : mEdges(other.mEdges.load(std::memory_order_relaxed)) {}
    Window& operator=(const Window& other) {
        mEdges.store(other.mEdges.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    void Set(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom) {
        mEdges.store(std::uint64_t{left} | std::uint64_t{top} << 16 | std::uint64_t{right} << 32 |
                         std::uint64_t{bottom} << 48,
                     std::memory_order_relaxed);
    }

    // right - left + 1 and bottom - top + 1.
    std::int32_t Width() const {
        const std::uint64_t e = Edges();
        return std::int32_t{Edge(e, 2)} - Edge(e, 0) + 1;
    }
    std::int32_t Height() const {
        const std::uint64_t e = Edges();
        return std::int32_t{Edge(e, 3)} - Edge(e, 1) + 1;
    }

    std::uint16_t Left() const { return Edge(Edges(), 0); }
    std::uint16_t Top() const { return Edge(Edges(), 1); }
    std::uint16_t Bottom() const { return Edge(Edges(), 3); }

private:
    std::uint64_t Edges() const { return mEdges.load(std::memory_order_relaxed); }
    static std::uint16_t Edge(std::uint64_t edges, int i) {
        return static_cast<std::uint16_t>(edges >> (16 * i));
    }

    // left, top, right and bottom in one word: the command thread sets a
    // camera's window while the reader and application threads read it, and a
    // size is always of one window, never of two half-set ones.
    std::atomic<std::uint64_t> mEdges{0};
};

}  // namespace CameraLibrary
