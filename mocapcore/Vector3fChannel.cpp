#include "mocapcore/Vector3fChannel.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/KeyUndoItems.h"

namespace MoCapCore {

Vector3<float> Vector3fChannel::ReadValue(IBinaryReader& reader) const {
    Vector3<float> v;
    v.x = reader.ReadFloat();
    v.y = reader.ReadFloat();
    v.z = reader.ReadFloat();
    return v;
}

void Vector3fChannel::WriteValue(IBinaryWriter& writer, const Vector3<float>& value) const {
    writer.WriteFloat(value.x);
    writer.WriteFloat(value.y);
    writer.WriteFloat(value.z);
}

Vector3<float> Vector3fChannel::Interpolate(const Vector3<float>& a, const Vector3<float>& b,
                                            double t) const {
    const float tf = static_cast<float>(t);
    const float s = 1.0f - tf;
    return Vector3<float>(s * a.x + tf * b.x, s * a.y + tf * b.y, s * a.z + tf * b.z);
}

Vector3<float> Vector3fChannel::Tangent(int k) const {
    const int n = KeyCount();
    if (n < 2 || k < 0 || k >= n) return Vector3<float>();
    const int from = k == 0 ? 0 : k - 1;
    const Key<Vector3<float>>& a = mKeys[static_cast<std::size_t>(from)];
    const Key<Vector3<float>>& b = mKeys[static_cast<std::size_t>(from) + 1];
    const float d = static_cast<float>(b.frame - a.frame);
    return (b.value - a.value) / d;
}

Vector3<float> Vector3fChannel::InterpolateKeys(int i, int j, double t) const {
    const Vector3<float>& p0 = mKeys[static_cast<std::size_t>(i)].value;
    const Vector3<float>& p1 = mKeys[static_cast<std::size_t>(j)].value;
    const float d = static_cast<float>(KeyFrame(j) - KeyFrame(i));
    const Vector3<float> m0 = Tangent(i);
    const Vector3<float> m1 = j < KeyCount() - 1 ? Tangent(j + 1) : Tangent(j);
    const float tf = static_cast<float>(t);
    const float t2 = static_cast<float>(t * t);
    const float t3 = static_cast<float>(t * t * t);
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + tf;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    return p0 * h00 + m0 * (h10 * d) + p1 * h01 + m1 * (h11 * d);
}

bool Vector3fChannel::OffsetKeysComponent(float delta, int component,
                                          const MoCapCore::FrameRange& range) {
    bool exact = false;
    std::size_t p = LowerBoundKey(range.first, exact);
    if (delta == 0.0f || !exact || component < 0 || component > 2) return false;
    KeyArray before;
    for (std::size_t i = p; i < mKeys.size() && mKeys[i].frame <= range.last; ++i) {
        before.push_back(mKeys[i]);
        mKeys[i].value[component] += delta;
    }
    if (Recording()) Record(new SetKeysUndoItem<Vector3<float>>(this, std::move(before)));
    NotifyValuesChanged();
    return true;
}

}  // namespace MoCapCore
