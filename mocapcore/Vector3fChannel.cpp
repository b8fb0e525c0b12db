/*
 * Reads, writes, interpolates and offsets keys that hold three floats. Interpolate blends two
 * values linearly, while InterpolateKeys and InterpolateNeighbours choose a slope for each end and
 * hand them to the same Hermite helper. OffsetKeysComponent changes stored keys, records their old
 * values when recording is on, then notifies.
 */
#include "mocapcore/Vector3fChannel.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/KeyUndoItems.h"

namespace MoCapCore {

Vector3<float> Vector3fChannel::ReadValue(IBinaryReader& reader) const {
    // Separate statements fix the order x, y, z that WriteValue uses; reads passed as
    // parenthesised constructor arguments could run in any order.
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

namespace {

using PositionKey = Key<Vector3<float>>;

// Slope per frame from key a to key b.
Vector3<float> Slope(const PositionKey& a, const PositionKey& b) {
    // The keys must lie on different frames, since d is the divisor.
    const float d = static_cast<float>(b.frame - a.frame);
    return (b.value - a.value) / d;
}

// The cubic Hermite curve from key a to key b with the slopes m0 at a and m1 at b.
Vector3<float> Hermite(const PositionKey& a, const PositionKey& b, const Vector3<float>& m0,
                       const Vector3<float>& m1, double t) {
    const float d = static_cast<float>(b.frame - a.frame);
    const float tf = static_cast<float>(t);
    const float t2 = static_cast<float>(t * t);
    const float t3 = static_cast<float>(t * t * t);
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + tf;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    // The slopes are per frame while t runs from 0 to 1 over the segment, hence the factor d. From
    // 0 at frame 0 to 10 at frame 10, with slopes 1 and 2, t = 0.5 gives 1.25 + 5 - 2.5 = 3.75.
    return a.value * h00 + m0 * (h10 * d) + b.value * h01 + m1 * (h11 * d);
}

}  // namespace

Vector3<float> Vector3fChannel::Tangent(int k) const {
    const int n = KeyCount();
    if (n < 2 || k < 0 || k >= n) return Vector3<float>();
    // Key 0 has no predecessor and borrows the slope of the first segment, so keys 0 and 1 give
    // the same result.
    const std::size_t from = k == 0 ? 0 : static_cast<std::size_t>(k) - 1;
    return Slope(mKeys[from], mKeys[from + 1]);
}

Vector3<float> Vector3fChannel::InterpolateKeys(int i, int j, double t) const {
    const Vector3<float> m0 = Tangent(i);
    // The end slope comes from the segment after j; when j is the last key, Tangent(j) falls back
    // to the segment that ends there.
    const Vector3<float> m1 = j < KeyCount() - 1 ? Tangent(j + 1) : Tangent(j);
    return Hermite(mKeys[static_cast<std::size_t>(i)], mKeys[static_cast<std::size_t>(j)], m0, m1,
                   t);
}

Vector3<float> Vector3fChannel::InterpolateNeighbours(const PositionKey* before,
                                                      const PositionKey& a, const PositionKey& b,
                                                      const PositionKey* after, double t) const {
    // Same choice of slopes as in InterpolateKeys, but from keys passed in; a null neighbour is
    // replaced by the slope from a to b.
    const Vector3<float> m0 = before != nullptr ? Slope(*before, a) : Slope(a, b);
    const Vector3<float> m1 = after != nullptr ? Slope(b, *after) : Slope(a, b);
    return Hermite(a, b, m0, m1, t);
}

bool Vector3fChannel::OffsetKeysComponent(float delta, int component,
                                          const MoCapCore::FrameRange& range) {
    bool exact = false;
    std::size_t p = LowerBoundKey(range.first, exact);
    if (delta == 0.0f || !exact || component < 0 || component > 2) return false;
    KeyArray before;
    for (std::size_t i = p; i < mKeys.size() && mKeys[i].frame <= range.last; ++i) {
        // The copy is taken before the change, so the undo item receives the old value.
        before.push_back(mKeys[i]);
        mKeys[i].value[component] += delta;
    }
    if (Recording()) Record(new SetKeysUndoItem<Vector3<float>>(this, std::move(before)));
    NotifyValuesChanged();
    return true;
}

}  // namespace MoCapCore
