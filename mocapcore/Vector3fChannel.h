#pragma once

// The position channel (type 1): keys of 3D positions, interpolated linearly or
// along a cubic Hermite curve.

#include "mocapcore/Channel.h"
#include "mocapcore/Vector3.h"

namespace MoCapCore {

class Vector3fChannel : public Channel<Vector3<float>> {
public:
    Vector3fChannel(INode* node, int type) : Channel(node, type) {}
    Vector3fChannel() = default;

    // Three floats x, y, z.
    Vector3<float> ReadValue(IBinaryReader& reader) const override;
    void WriteValue(IBinaryWriter& writer, const Vector3<float>& value) const override;
    // (1 - t) a + t b per component in single precision; t outside 0..1
    // extrapolates.
    Vector3<float> Interpolate(const Vector3<float>& a, const Vector3<float>& b,
                               double t) const override;
    // Cubic Hermite curve from key i to key j with the tangents of the segments
    // on either side (callers pass j = i + 1).
    Vector3<float> InterpolateKeys(int i, int j, double t) const override;
    Vector3<float> InterpolateNeighbours(const KeyType* before, const KeyType& a,
                                         const KeyType& b, const KeyType* after,
                                         double t) const override;
    int ComponentCount() const override { return 3; }

    // Slope per frame at key k: the backward difference to key k - 1, or for the
    // first key the forward difference to key 1. Zero for a lone key.
    Vector3<float> Tangent(int k) const;

    // Adds delta to component (0 x, 1 y, 2 z) of every key from range.first to
    // range.last (up to the last key) and records their old values. False,
    // changing nothing, for a zero delta or when no key lies at range.first.
    bool OffsetKeysComponent(float delta, int component, const MoCapCore::FrameRange& range);
};

}  // namespace MoCapCore
