/*
 * Reads, writes and blends rotation keys held as single-precision quaternions. ReadValue and
 * WriteValue use the same x, y, z, w order, so values are read back in the order they were
 * written. Both key interpolation methods end in Interpolate.
 */
#include "mocapcore/QuaternionChannel.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"

namespace MoCapCore {

Eigen::Quaternion<float> QuaternionChannel::ReadValue(IBinaryReader& reader) const {
    const float x = reader.ReadFloat();
    const float y = reader.ReadFloat();
    const float z = reader.ReadFloat();
    const float w = reader.ReadFloat();
    // Eigen's constructor takes w first, unlike the stream, so the order here must differ.
    return Eigen::Quaternion<float>(w, x, y, z);
}

void QuaternionChannel::WriteValue(IBinaryWriter& writer,
                                   const Eigen::Quaternion<float>& value) const {
    writer.WriteFloat(value.x());
    writer.WriteFloat(value.y());
    writer.WriteFloat(value.z());
    writer.WriteFloat(value.w());
}

Eigen::Quaternion<float> QuaternionChannel::Interpolate(const Eigen::Quaternion<float>& a,
                                                        const Eigen::Quaternion<float>& b,
                                                        double t) const {
    // Spherical interpolation along the shorter arc: t = 0.5 between 0 and 90 degrees about one
    // axis gives 45 degrees.
    return a.slerp(static_cast<float>(t), b);
}

// Both indices must lie inside mKeys.
Eigen::Quaternion<float> QuaternionChannel::InterpolateKeys(int i, int j, double t) const {
    return Interpolate(mKeys[static_cast<std::size_t>(i)].value,
                       mKeys[static_cast<std::size_t>(j)].value, t);
}

Eigen::Quaternion<float> QuaternionChannel::InterpolateNeighbours(const KeyType*, const KeyType& a,
                                                                  const KeyType& b, const KeyType*,
                                                                  double t) const {
    return Interpolate(a.value, b.value, t);
}

}  // namespace MoCapCore
