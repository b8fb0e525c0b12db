#pragma once

// The rotation channel (type 2): keys of rotations, interpolated by spherical
// linear interpolation. Coefficients are kept and stored as x, y, z, w.

#include "mocapcore/Channel.h"

#include <Eigen/Geometry>

namespace MoCapCore {

class QuaternionChannel : public Channel<Eigen::Quaternion<float>> {
public:
    QuaternionChannel(INode* node, int type) : Channel(node, type) {}
    QuaternionChannel() = default;

    // Four floats x, y, z, w.
    Eigen::Quaternion<float> ReadValue(IBinaryReader& reader) const override;
    void WriteValue(IBinaryWriter& writer, const Eigen::Quaternion<float>& value) const override;
    // Slerp along the shorter arc (single precision, not normalised); nearly
    // equal rotations are blended linearly.
    Eigen::Quaternion<float> Interpolate(const Eigen::Quaternion<float>& a,
                                         const Eigen::Quaternion<float>& b,
                                         double t) const override;
    // Interpolate between the values of keys i and j.
    Eigen::Quaternion<float> InterpolateKeys(int i, int j, double t) const override;
    Eigen::Quaternion<float> InterpolateNeighbours(const KeyType* before, const KeyType& a,
                                                   const KeyType& b, const KeyType* after,
                                                   double t) const override;
    int ComponentCount() const override { return 4; }
};

}  // namespace MoCapCore
