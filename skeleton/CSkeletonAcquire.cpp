// Acquisition: finding a lost body or hand among a group of unlabelled frame
// markers by height and geometry alone, placing the skeleton on them and
// assigning the markers. Every group here is a non-owning view of the
// caller's markers; a step that would take more markers than its group holds
// fails the search.

#include "skeleton/CSkeleton.h"

#include "skeleton/BoneMath.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace SkeletonSolver {
namespace {

using BoneMath::Add;
using BoneMath::Scaled;
using BoneMath::Sub;

// Places a lost skeleton on unlabelled markers in two stages: the markers are first divided into
// one group per body part by height, distance and expected count, then the bones are posed from
// the root outwards and take the markers near them. The body search calls its two sides A and B
// until two trial poses of the thighs decide which one is left. The hand search tries one
// candidate cluster for the root bone after another until a fit holds. Both take the skeleton's
// own marker counts and spreads as their reference. The working groups borrow storage from a
// per-thread pool and return it when they go out of scope.
constexpr int kBodyTemplates[] = {34, 36, 38, 40, 55, 59, -58, -57, -55, -53, -49, -48, -41, -40, -37, -36, -34};
// A search radius meant to exclude nothing at body scale. A lookup using it can still return null
// on an empty group, so several callers test the result.
constexpr float kUnlimited = 100.0f;

// Slot storage that finished working groups leave to the next ones on their
// thread. An acquisition makes some forty groups; the first one on a thread
// makes storage for 64 at once, each with room for a whole frame, so that later
// ones allocate only when more groups are alive at once than that.
class GroupStorage {
public:
    struct Slots {
        CMarker** data;
        int capacity;
    };
    // Frees just the slots lying in the pool, so a group must have returned its storage before its
    // thread ends.
    ~GroupStorage() {
        for (const Slots& s : spare) std::free(s.data);
    }
    // Makes the thread's first batch, once.
    void Prepare() {
        // Make counts every block it creates, so after the first batch this stays non-zero and the
        // batch is never made again, even when all blocks are lent out.
        if (made != 0) return;
        spare.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i) spare.push_back(Make());
    }
    // Storage for one group: room for a whole frame's markers.
    Slots Take() {
        Prepare();
        if (spare.empty()) return Make();
        const Slots slots = spare.back();
        spare.pop_back();
        return slots;
    }
    void Give(const Slots& slots) {
        // Grows the list by doubling: a pool of 64 returned blocks at capacity 64 reserves 128
        // before taking the 65th. Extra blocks made in Take therefore stay in the pool for reuse.
        if (spare.capacity() == spare.size()) spare.reserve(std::max<std::size_t>(kBatch, 2 * spare.size()));
        spare.push_back(slots);
    }

private:
    static constexpr int kBatch = 64;
    Slots Make() {
        ++made;
        return {static_cast<CMarker**>(Core::ArrayDetail::AllocateSlots(kMaxFrameMarkers, sizeof(CMarker*))),
                kMaxFrameMarkers};
    }
    std::vector<Slots> spare;
    int made = 0;
};
thread_local GroupStorage tGroupStorage;

}  // namespace

void CSkeleton::PrepareAcquisition() { tGroupStorage.Prepare(); }

namespace {

// A non-owning working group.
class Group : public CMarkerSet {
public:
    Group() : CMarkerSet(false) {
        const GroupStorage::Slots slots = tGroupStorage.Take();
        // The base class works directly on the borrowed block through mData and mCapacity, so both
        // have to be set before the first Add.
        mData = slots.data;
        mCapacity = slots.capacity;
    }
    ~Group() override {
        // Returns the current pointer and capacity, not those from the constructor, so the pool's
        // record matches the block the group ends with. The fields are then cleared so that the
        // base destructor, which runs next, no longer sees a block that the pool owns.
        if (mData != nullptr) tGroupStorage.Give({mData, mCapacity});
        mData = nullptr;
        mSize = 0;
        mCapacity = 0;
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // The first n markers, or false when the group holds fewer.
    bool TakeFirst(Group& out, int n) const {
        if (n < 0 || n > mSize) return false;
        for (int i = 0; i < n; ++i) out.Add(mData[i]);
        return true;
    }
    // The last n markers in their order.
    bool TakeLast(Group& out, int n) const {
        if (n < 0 || n > mSize) return false;
        for (int i = mSize - n; i < mSize; ++i) out.Add(mData[i]);
        return true;
    }
    // The n markers nearest to point (nearest first); false when fewer.
    bool TakeNearest(Group& out, const CVector3& point, int n) const {
        // Taking zero markers counts as success, which lets templates without markers on a part
        // pass through the same steps. The size test at the end expects out to hold exactly n, so
        // callers hand in an empty group.
        if (n < 0 || n > mSize) return false;
        if (n == 0) return true;
        NearestMarkers(out, point, n);
        return out.GetSize() == n;
    }
    void RemoveMarkers(const CMarkerSet& which) {
        for (int k = 0; k < which.GetSize(); ++k) Remove(which[k], false);
    }
    CVector3 Mean() const {
        CVector3 c;
        Centroid(c, mSize);
        return c;
    }
    // Finds the highest marker as the one nearest to a point 10000 above the origin. At that
    // distance a marker 1 unit off to the side loses only about 0.00005 in height, so height
    // decides. The radius must exceed 10000 or nothing is found.
    CMarker* Highest(float radius) const { return FindNearest(CVector3(0.0f, 10000.0f, 0.0f), radius); }
};

template <typename T>
bool Holds(const CPointerArray<T*>& set, const T* item) {
    for (int i = 0; i < set.GetSize(); ++i) {
        if (set[i] == item) return true;
    }
    return false;
}

int MarkerCount(const CSkeleton& s, int type) {
    const CBone* bone = s.bones.FindBoneExact(type);
    return bone != nullptr ? bone->trackMarkers.GetSize() : 0;
}

// 1.44 x the larger marker spread of a left/right pair of bones.
float ReferenceSpread(const CSkeleton& s, int left, int right) {
    const CBone* l = s.bones.FindBoneExact(left);
    const CBone* r = s.bones.FindBoneExact(right);
    const float a = l != nullptr ? l->MarkerSpread() : -1.0f;
    const float b = r != nullptr ? r->MarkerSpread() : -1.0f;
    // Callers compare this with squared distances, where 1.44 is 1.2 squared and so allows 20
    // percent more length. If both bones are missing the result is -1.44, which refuses any group
    // whose squared spread is zero or more.
    return 1.44f * std::max(a, b);
}

float OwnSpread(const CSkeleton& s, int type) {
    const CBone* bone = s.bones.FindBoneExact(type);
    return bone != nullptr ? bone->trackMarkers.MaxSquaredDistance() : -1.0f;
}

// Gives each track marker of the bone, in order, the nearest marker of the
// group within 0.1; an assigned marker leaves the group.
void AssignFrom(CBone* bone, Group& group, int skipFirst = 0) {
    if (bone == nullptr) return;
    for (int i = skipFirst; i < bone->trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = bone->trackMarkers[i];
        CMarker* f = group.FindNearest(t->worldPosition, 0.1f);
        // A frame marker is removed only when the bone accepted it, so one marker can't serve two
        // track markers. The matching is greedy: an earlier track marker may take a marker that
        // lies closer to a later one.
        if (f != nullptr && bone->AssignMarker(t, f)) group.Remove(f, false);
    }
}

// Turns the bone and then refreshes its track markers. The refresh has to come before AssignFrom,
// which searches around the track markers' world positions.
void PointAt(CBone* bone, const CVector3& target) {
    if (bone == nullptr) return;
    bone->PointChildAt(target, true);
    bone->UpdateTrackMarkers(true);
}

void ClearAllAssignments(CSkeleton& s) {
    for (int i = 0; i < s.bones.GetSize(); ++i) s.bones[i]->ClearAssignments();
}

// A fingertip marker is computed from its finger, listed in the skeleton's
// markers but in none of its bone's lists: no frame marker belongs to it.
bool IsComputedTip(const CTrackMarker* t) {
    return t->bone == nullptr || (!Holds(t->bone->trackMarkers, t) && !Holds(t->bone->borrowedMarkers, t));
}

// The markers a subject wears: the skeleton's track markers without the
// computed fingertips.
int WornMarkerCount(const CSkeleton& s) {
    int n = 0;
    for (int i = 0; i < s.trackMarkers.GetSize(); ++i) n += IsComputedTip(s.trackMarkers[i]) ? 0 : 1;
    return n;
}

}  // namespace

// Returns true once the skeleton is placed, which doesn't mean that every marker found its track
// marker: AssignFrom passes over those with nothing within its radius. A false return before
// ResetToRestPose leaves the pose and the assignments as they were.
bool CSkeleton::AcquireBody(const CMarkerSet& markers) {
    const int N = WornMarkerCount(*this);
    if (markers.GetSize() < N || std::find(std::begin(kBodyTemplates), std::end(kBodyTemplates), typeCode) ==
                                     std::end(kBodyTemplates)) {
        return false;
    }
    CBone* hipBone = bones.FindBoneExact(1);
    if (hipBone == nullptr || N == 0) return false;
    const float scale = height / kReferenceHeight;
    // Half the height, squared, for comparison with squared distances. A height of 1.80 gives
    // 0.81.
    const float H = (0.5f * height) * (0.5f * height);
    const CVector3 up(0.0f, 1.0f, 0.0f);

    // Preparation.
    Group W;
    W.Append(markers);
    if (W.GetSize() > N) {
        CVector3 centre;
        const CBone* chest = bones.FindBoneExact(3);
        const CBone* head = bones.FindBoneExact(5);
        // EndFrame counts unsolved frames downwards, so -9 or more means the bone was solved
        // within the last nine frames and its position is still a useful centre. Hip, chest and
        // head are tried in that order, and the highest marker stands in when all three have been
        // lost for longer.
        if (hipBone->trackCounter >= -9) {
            centre = hipBone->WorldPosition();
        } else if (chest != nullptr && chest->trackCounter >= -9) {
            centre = chest->WorldPosition();
        } else if (head != nullptr && head->trackCounter >= -9) {
            centre = head->WorldPosition();
        } else {
            centre = W.Highest(200000.0f)->position;
        }
        W.KeepNearestInXZ(N, centre);
    }
    // Only the left bone of each pair is counted. The right one is taken to carry the same number,
    // which is why the limb counts are doubled below.
    const int nHip = MarkerCount(*this, 1), nAb = MarkerCount(*this, 2), nChest = MarkerCount(*this, 3);
    const int nHead = MarkerCount(*this, 5), nShoulder = MarkerCount(*this, 6), nUpperArm = MarkerCount(*this, 7);
    int nForeArm = MarkerCount(*this, 8), nHand = MarkerCount(*this, 9);
    const int nThigh = MarkerCount(*this, 14), nShin = MarkerCount(*this, 15), nFoot = MarkerCount(*this, 16);
    const int nToe = MarkerCount(*this, 17);
    // In these templates some forearm markers are grouped with the hand. The first set moves two
    // per side and keeps the total. The second takes one from the forearm and adds four to the
    // hand, so the upper part grows by three per side, or six in all, and the lower part shrinks
    // by six.
    if (typeCode == 55 || typeCode == -58 || typeCode == -55 || typeCode == -53) {
        nForeArm -= 2;
        nHand += 2;
    } else if (typeCode == 59 || typeCode == -57 || typeCode == -49 || typeCode == -48) {
        nForeArm -= 1;
        nHand += 4;
    }
    int nUpper = nAb + 2 * (nForeArm + nHand + nUpperArm + nShoulder) + nHead + nChest;
    if (nUpper < 0) nUpper = N;
    const int nLower = N - nUpper;
    // The counts must add up to exactly N, because the steps below divide the markers without a
    // remainder.
    if (nLower < 0 || nForeArm < 0 || W.GetSize() != N) return false;
    W.SortByAxis(2);
    Group U, L;
    // U is filled from the top down and L from the bottom up. TakeFirst on U therefore gives the
    // highest markers and TakeLast the lowest of the upper part, while TakeLast on L gives the
    // highest of the lower part. The removals between these steps must keep that order.
    for (int k = 0; k < nUpper; ++k) U.Add(W[N - 1 - k]);
    for (int k = 0; k < nLower; ++k) L.Add(W[k]);
    if (U.IsEmpty() || L.IsEmpty()) return false;
    const float extent = U[0]->position.y - L[0]->position.y;
    // The vertical extent must lie within 20 percent of the height, so 1.44 to 2.16 for a height
    // of 1.80. In this negated form a NaN position is refused as well.
    if (!(extent >= 0.8f * height && extent <= 1.2f * height)) return false;

    // Segmenting.
    Group head;
    if (!U.TakeFirst(head, nHead)) return false;
    const float headBound = 1.44f * OwnSpread(*this, 5);
    // A hand raised above the head puts its markers at the front of U and makes this group too
    // wide. The head is then sought again as the markers nearest to a point at full height above
    // the centre of the feet.
    if (head.MaxSquaredDistance() > headBound) {
        Group feet;
        if (!L.TakeFirst(feet, 2 * (nFoot + nToe))) return false;
        const CVector3 c = feet.Mean();
        Group sorted;
        sorted.Append(U);
        sorted.SortByDistance(CVector3(c.x, height, c.z));
        head.RemoveAllKeepingStorage();
        if (!sorted.TakeFirst(head, nHead) || head.MaxSquaredDistance() > headBound) return false;
    }
    const CVector3 hc = head.Mean();
    U.RemoveMarkers(head);

    Group hip;
    if (!L.TakeLast(hip, nHip) || hip.MaxSquaredDistance() > 1.44f * OwnSpread(*this, 1)) return false;
    const CVector3 pc = hip.Mean();
    const float headToHip = SquaredDistance3(hc, pc);
    // In lengths this is 0.7 to 1.2 times half the height, as 0.7 squared is 0.49 and 1.2 squared
    // is 1.44. For a height of 1.80 the head and hip centres must be 0.63 to 1.08 apart.
    if (!(headToHip >= 0.49f * H && headToHip <= 1.44f * H)) return false;
    L.RemoveMarkers(hip);

    Group hands, handA, handB;
    if (2 * nHand > U.GetSize() || nHand < 1) return false;
    // The hands are taken as the markers farthest from the line between hip and head, so this step
    // needs arms held away from the trunk. Both centres have to be known first.
    U.SelectFarthestFromLine(hands, 2 * nHand, pc, hc);
    if (hands.GetSize() != 2 * nHand) return false;
    handA.Add(hands[0]);
    for (int k = 1; k < hands.GetSize(); ++k) {
        (SquaredDistance3(hands[k]->position, hands[0]->position) < H ? handA : handB).Add(hands[k]);
    }
    const float handBound = ReferenceSpread(*this, 9, 13);
    if (handA.GetSize() != nHand || handB.GetSize() != nHand || handA.MaxSquaredDistance() > handBound ||
        handB.MaxSquaredDistance() > handBound) {
        return false;
    }
    U.RemoveMarkers(hands);
    const CVector3 ha = handA.Mean();
    const CVector3 hb = handB.Mean();
    // Neither hand may be more than half the height below the head centre, which is 0.90 for a
    // height of 1.80.
    if (ha.y < hc.y - 0.5f * height || hb.y < hc.y - 0.5f * height) return false;

    Group foreA, foreB;
    if (nForeArm > 0) {
        // Both sides choose from the same U before anything is removed, so one marker can end up
        // in both groups. Such an overlap leaves a surplus in U, which the chest count catches
        // later.
        if (!U.TakeNearest(foreA, ha, nForeArm) || !U.TakeNearest(foreB, hb, nForeArm)) return false;
        U.RemoveMarkers(foreA);
        U.RemoveMarkers(foreB);
    }
    Group upperA, upperB;
    const float upperBound = ReferenceSpread(*this, 7, 11);
    if (!U.TakeNearest(upperA, ha, nUpperArm) || !U.TakeNearest(upperB, hb, nUpperArm) ||
        upperA.MaxSquaredDistance() > upperBound || upperB.MaxSquaredDistance() > upperBound) {
        return false;
    }
    U.RemoveMarkers(upperA);
    U.RemoveMarkers(upperB);
    Group ab;
    if (nAb > 0) {
        if (!U.TakeLast(ab, nAb)) return false;
        U.RemoveMarkers(ab);
    }
    Group chest;
    // The two lowest markers left are reserved for the chest before the shoulders are chosen by
    // nearness to the hands, so a shoulder can't claim them. Whatever the shoulders leave behind
    // joins the chest afterwards.
    if (!U.TakeLast(chest, 2)) return false;
    U.RemoveMarkers(chest);
    Group shoulderA, shoulderB;
    if (nShoulder > 0) {
        const float shoulderBound = ReferenceSpread(*this, 6, 10);
        if (!U.TakeNearest(shoulderA, ha, nShoulder) || !U.TakeNearest(shoulderB, hb, nShoulder) ||
            shoulderA.MaxSquaredDistance() > shoulderBound || shoulderB.MaxSquaredDistance() > shoulderBound) {
            return false;
        }
        U.RemoveMarkers(shoulderA);
        U.RemoveMarkers(shoulderB);
    }
    chest.Append(U);
    U.RemoveAllKeepingStorage();
    // This closes the account for the upper part. If two groups shared a marker, fewer were
    // removed from U than were counted, and the chest is now larger than nChest.
    if (chest.GetSize() != nChest) return false;

    Group thighs, thighA, thighB;
    if (!L.TakeLast(thighs, 2 * nThigh) || nThigh < 1) return false;
    // The thighs are split by nearness to hand A, brought to hip height so that a raised or
    // lowered arm has less influence. Side A of the legs thus follows side A of the arms.
    if (!thighs.TakeNearest(thighA, CVector3(ha.x, pc.y, ha.z), nThigh)) return false;
    for (int k = 0; k < thighs.GetSize(); ++k) {
        if (!Holds(thighA, thighs[k])) thighB.Add(thighs[k]);
    }
    if (thighB.GetSize() != nThigh) return false;
    for (auto [group, handCentre] : {std::pair{&thighA, ha}, std::pair{&thighB, hb}}) {
        Group& g = *group;
        // The order is used again below: the first marker becomes the point at which the thigh is
        // aimed, and the last is compared with the thigh's first track marker in the trials.
        g.SortByAxis(2);  // lowest first
        if (nThigh != 2) {
            // Of the two lowest, the one nearer the hand's side first; the
            // highest last.
            const float y = 0.5f * (g[0]->position.y + g[1]->position.y);
            const CVector3 probe(handCentre.x, y, handCentre.z);
            if (SquaredDistance3(g[1]->position, probe) < SquaredDistance3(g[0]->position, probe)) {
                std::swap(g[0], g[1]);
            }
        }
    }
    const float thighBound = ReferenceSpread(*this, 14, 18);
    if (thighA.MaxSquaredDistance() > thighBound || thighB.MaxSquaredDistance() > thighBound) return false;
    L.RemoveMarkers(thighs);

    Group shinA, shinB;
    {
        Group knees;
        // The two highest markers left in L are one per shin. They are taken now, so the leg split
        // below counts one marker less per shin.
        if (!L.TakeLast(knees, 2)) return false;
        const CVector3 probe(ha.x, pc.y, ha.z);
        const bool firstNearer =
            SquaredDistance3(knees[0]->position, probe) <= SquaredDistance3(knees[1]->position, probe);
        shinA.Add(firstNearer ? knees[0] : knees[1]);
        shinB.Add(firstNearer ? knees[1] : knees[0]);
        L.RemoveMarkers(knees);
    }

    // Placing the root. From here on nothing fails.
    CVector3 sideA, sideB;
    if (UsesVariantLayout()) {
        Group nearA, rest;
        // With this layout each side is the mean of several hip markers: the two nearest to hand
        // A, and the rest for side B. Otherwise a single marker nearest to each hand marks its
        // side.
        if (!hip.TakeNearest(nearA, ha, std::min(2, hip.GetSize()))) return false;
        for (int k = 0; k < hip.GetSize(); ++k) {
            if (!Holds(nearA, hip[k])) rest.Add(hip[k]);
        }
        if (rest.IsEmpty()) return false;
        sideA = nearA.Mean();
        sideB = rest.Mean();
    } else {
        sideA = hip.FindNearest(ha, kUnlimited)->position;
        sideB = hip.FindNearest(hb, kUnlimited)->position;
    }
    const CVector3 m = Scaled(Add(sideA, sideB), 0.5f);
    // A horizontal direction from side B to side A. Subtracting it moves a point of side A towards
    // the middle of the body and adding it does the same for side B, which the targets for thighs
    // and shins rely on.
    CVector3 lateral(sideA.x - sideB.x, 0.0f, sideA.z - sideB.z);
    NormalizeVector3InPlace(lateral);
    float meanOffsetY = 0.0f;
    for (int i = 0; i < hipBone->trackMarkers.GetSize(); ++i) meanOffsetY += hipBone->trackMarkers[i]->offset.y;
    meanOffsetY /= static_cast<float>(hipBone->trackMarkers.GetSize());
    // The markers sit at some height relative to the hip bone, so their mean offset is taken off.
    // With a midpoint at 1.00 and a mean offset of 0.05 the root is placed at 0.95.
    const float rootY = m.y - meanOffsetY;

    ResetToRestPose();
    ClearAllAssignments(*this);
    const CVector3 plusZ(0.0f, 0.0f, 1.0f);
    CVector3 f1, f2;
    // The hip sides leave two opposite facings open. The first treats A as the right side and the
    // second treats it as the left, and both are tried on the thighs.
    CrossNormalized(f1, Sub(sideA, sideB), up);
    CrossNormalized(f2, Sub(sideB, sideA), up);
    Quaternion q1, q2;
    QuaternionFromVectors(q1, plusZ, f1, nullptr);
    QuaternionFromVectors(q2, plusZ, f2, nullptr);
    const CVector3 tA = Sub(thighA[0]->position, Scaled(lateral, 0.05f * scale));
    const CVector3 tB = Add(thighB[0]->position, Scaled(lateral, 0.05f * scale));

    CBone* lThigh = bones.FindBoneExact(14);
    CBone* rThigh = bones.FindBoneExact(18);
    CBone* lShin = bones.FindBoneExact(15);
    CBone* rShin = bones.FindBoneExact(19);
    if (lThigh == nullptr || rThigh == nullptr || lThigh->trackMarkers.IsEmpty() || rThigh->trackMarkers.IsEmpty()) {
        return false;
    }
    const CVector3 rootPosition(m.x, rootY, m.z);
    // Poses the hip and both thighs for one facing and refreshes only what the error measure
    // reads. The hip stays in that pose, so it is set again once the facing is known.
    auto trial = [&](const Quaternion& q, const CVector3& leftTarget, const CVector3& rightTarget) {
        hipBone->orientation = q;
        hipBone->position = rootPosition;
        for (CBone* b : {hipBone, lThigh, rThigh, lShin, rShin}) {
            if (b != nullptr) b->UpdateWorldMatrix(false);
        }
        lThigh->PointChildAt(leftTarget, false);
        rThigh->PointChildAt(rightTarget, false);
        lThigh->UpdateTrackMarkers(false);
        rThigh->UpdateTrackMarkers(false);
    };
    // Each error adds the squared distances from the first track marker of either thigh to the
    // last marker of the group that facing gives it. Both trials aim at the same two points, with
    // the sides exchanged.
    trial(q1, tB, tA);
    const float e1 = SquaredDistance3(rThigh->trackMarkers[0]->worldPosition, thighA.Last()->position) +
                     SquaredDistance3(lThigh->trackMarkers[0]->worldPosition, thighB.Last()->position);
    trial(q2, tA, tB);
    const float e2 = SquaredDistance3(rThigh->trackMarkers[0]->worldPosition, thighB.Last()->position) +
                     SquaredDistance3(lThigh->trackMarkers[0]->worldPosition, thighA.Last()->position);
    // The pointing done by the trials is undone here, so that the final placement starts from the
    // rest pose.
    lThigh->ResetSubtreePose();
    rThigh->ResetSubtreePose();
    lThigh->UpdateTrackMarkers(true);
    rThigh->UpdateTrackMarkers(true);
    const bool leftIsA = e2 <= e1;
    const CVector3 f = leftIsA ? f2 : f1;
    const Quaternion q = leftIsA ? q2 : q1;
    // A horizontal direction at right angles to the facing: f = (0, 0, 1) gives s = (1, 0, 0). The
    // left arm searches along -s and the right arm along +s.
    const CVector3 s(f.z, 0.0f, -f.x);
    auto left = [&](Group& a, Group& b) -> Group& { return leftIsA ? a : b; };
    auto right = [&](Group& a, Group& b) -> Group& { return leftIsA ? b : a; };

    // Splitting the legs.
    const CVector3 g = L.Mean();
    Group legA, legB;
    // The leg on side A takes the markers nearest to a point shifted towards that side, and the
    // others go to side B. The count is one short per shin because its upper marker has already
    // been taken.
    L.TakeNearest(legA, Add(g, lateral), std::min(L.GetSize(), nToe + nFoot + nShin - 1));
    for (int k = 0; k < L.GetSize(); ++k) {
        if (!Holds(legA, L[k])) legB.Add(L[k]);
    }
    Group footA, footB, toeA, toeB;
    const CVector3 back = Sub(g, f);
    const CVector3 front = Add(g, f);
    CMarker* shinMarker[2] = {nullptr, nullptr};
    int side = 0;
    for (auto [leg, foot, toe, shin] : {std::tuple{&legA, &footA, &toeA, &shinA}, std::tuple{&legB, &footB, &toeB, &shinB}}) {
        if (HasToeMarkers()) {
            // The order of these picks matters. The rearmost marker is the heel, so it must be
            // gone before the same search behind the leg can return the low shin marker. Without
            // toe markers the first rearmost marker is taken for the shin directly. What remains
            // belongs to the foot.
            if (CMarker* heel = leg->FindNearest(back, kUnlimited)) {
                foot->Add(heel);
                leg->Remove(heel, false);
            }
            if (CMarker* tip = leg->FindNearest(front, kUnlimited)) {
                toe->Add(tip);
                leg->Remove(tip, false);
            }
        }
        if (CMarker* lowShin = leg->FindNearest(back, kUnlimited)) {
            shin->Add(lowShin);
            leg->Remove(lowShin, false);
            shinMarker[side] = lowShin;
        }
        foot->Append(*leg);
        ++side;
    }

    // Placing the bones and assigning the markers.
    hipBone->orientation = q;
    hipBone->position = rootPosition;
    hipBone->UpdateWorldMatrix(true);
    hipBone->UpdateTrackMarkers(true);
    AssignFrom(hipBone, hip);
    if (CMarker* top = chest.Highest(20000.0f)) PointAt(bones.FindBoneExact(2), Add(top->position, Scaled(f, 0.1f * scale)));
    AssignFrom(bones.FindBoneExact(2), ab);
    AssignFrom(bones.FindBoneExact(3), chest);
    if (CMarker* top = head.Highest(200000.0f)) PointAt(bones.FindBoneExact(4), top->position);
    AssignFrom(bones.FindBoneExact(5), head);
    AssignFrom(bones.FindBoneExact(6), left(shoulderA, shoulderB));
    AssignFrom(bones.FindBoneExact(10), right(shoulderA, shoulderB));
    for (auto [type, group, sign] : {std::tuple{7, &left(upperA, upperB), -1.0f}, std::tuple{11, &right(upperA, upperB), 1.0f}}) {
        CBone* arm = bones.FindBoneExact(type);
        if (arm == nullptr) continue;
        // Searching from a point one unit outside the arm's joint picks the outermost marker of
        // the upper arm group, which gives the direction of the bone.
        if (CMarker* target = group->FindNearest(Add(arm->WorldPosition(), Scaled(s, sign)), kUnlimited)) {
            PointAt(arm, target->position);
        }
        AssignFrom(arm, *group);
    }
    for (auto [type, fore, hand] : {std::tuple{8, &left(foreA, foreB), &left(handA, handB)},
                                    std::tuple{12, &right(foreA, foreB), &right(handA, handB)}}) {
        CBone* forearm = bones.FindBoneExact(type);
        if (forearm == nullptr) continue;
        PointAt(forearm, hand->Mean());
        // With one marker counted for the forearm but two track markers on the bone, the first
        // track marker is passed over. The single marker is then offered to the second and can't
        // be given to the wrong one.
        const bool skipFirst = nForeArm == 1 && forearm->trackMarkers.GetSize() == 2;
        AssignFrom(forearm, *fore, skipFirst ? 1 : 0);
    }
    AssignFrom(bones.FindBoneExact(9), left(handA, handB));
    AssignFrom(bones.FindBoneExact(13), right(handA, handB));
    PointAt(lThigh, leftIsA ? tA : tB);
    PointAt(rThigh, leftIsA ? tB : tA);
    AssignFrom(lThigh, left(thighA, thighB));
    AssignFrom(rThigh, right(thighA, thighB));
    // The target is moved slightly inwards from the low shin marker. If a leg had no such marker,
    // its shin is aimed at the centre of the leg markers instead.
    const CVector3 sA = shinMarker[0] != nullptr ? Sub(shinMarker[0]->position, Scaled(lateral, 0.04f * scale)) : g;
    const CVector3 sB = shinMarker[1] != nullptr ? Add(shinMarker[1]->position, Scaled(lateral, 0.04f * scale)) : g;
    PointAt(lShin, leftIsA ? sA : sB);
    PointAt(rShin, leftIsA ? sB : sA);
    AssignFrom(lShin, left(shinA, shinB));
    AssignFrom(rShin, right(shinA, shinB));
    Group& targetsA = HasToeMarkers() ? toeA : footA;
    Group& targetsB = HasToeMarkers() ? toeB : footB;
    // The foot is aimed at its toe markers if the template has them and otherwise at the mean of
    // its foot markers. This has to happen before the foot groups are assigned, as that empties
    // them.
    if (!left(targetsA, targetsB).IsEmpty()) PointAt(bones.FindBoneExact(16), left(targetsA, targetsB).Mean());
    if (!right(targetsA, targetsB).IsEmpty()) PointAt(bones.FindBoneExact(20), right(targetsA, targetsB).Mean());
    AssignFrom(bones.FindBoneExact(16), left(footA, footB));
    AssignFrom(bones.FindBoneExact(20), right(footA, footB));
    if (HasToeMarkers()) {
        AssignFrom(bones.FindBoneExact(17), left(toeA, toeB));
        AssignFrom(bones.FindBoneExact(21), right(toeA, toeB));
    }
    return true;
}

// Type code 16 is the left hand and -16 the right. The root bone needs at least three markers,
// because its orientation comes from a plane through them. Once a candidate has been tried, a
// false return leaves the skeleton in that candidate's pose and not in its earlier one.
bool CSkeleton::AcquireHand(const CMarkerSet& markers) {
    const int N = WornMarkerCount(*this);
    CBone* root = bones.FindBoneExact(1);
    if (markers.GetSize() < N || (typeCode != 16 && typeCode != -16) || root == nullptr ||
        root->trackMarkers.GetSize() <= 2) {
        return false;
    }
    const bool left = typeCode == 16;
    const int c = root->trackMarkers.GetSize();
    Group K, F;
    for (int k = 0; k < markers.GetSize(); ++k) {
        // The size class separates the markers: class 2 can belong to the root bone and class 1 to
        // the fingers. Markers of other classes are ignored.
        if (markers[k]->sizeClass == 2) K.Add(markers[k]);
        if (markers[k]->sizeClass == 1) F.Add(markers[k]);
    }
    const float d = root->trackMarkers.MaxSquaredDistance();
    if (K.GetSize() < c || F.GetSize() < 3) return false;
    const CVector3 g = F.Mean();

    Group R, T;
    CVector3 h, n, u, t;
    bool accepted = false;
    while (!accepted) {
        Group C;
        // When exactly c markers remain they are the last candidate, and no isolation is required.
        // Otherwise a cluster is sought under a squared limit of 1.21 times the root's spread, or
        // 10 percent more length.
        if (K.GetSize() == c) {
            C.Append(K);
        } else if (!K.FindIsolatedGroup(C, c, 1.21f * d)) {
            return false;
        }
        // Removing each candidate before it is tested guarantees progress, so the loop ends when
        // too few large markers are left. The finger markers in F stay complete for every attempt.
        K.RemoveMarkers(C);
        ResetToRestPose();
        ClearAllAssignments(*this);
        h = C.Mean();
        R.RemoveAllKeepingStorage();
        T.RemoveAllKeepingStorage();
        F.TakeNearest(R, h, std::min(13, F.GetSize()));
        // R lists the markers nearest first, so its last three are the farthest from the hand and
        // are taken as fingertips. F holds at least three markers, so these three exist.
        R.TakeLast(T, 3);
        t = T.Mean();
        const CVector3 v = Sub(t, h);
        // The squared limit of 0.04 means that the fingertips' centre may be at most 0.2 from the
        // centre of the root markers.
        if (v.x * v.x + v.y * v.y + v.z * v.z <= 0.04f) {
            const CVector3 p0 = C[0]->position, p1 = C[1]->position, p2 = C[2]->position;
            CVector3 nA, nB;
            CrossNormalized(nA, Sub(p1, p0), Sub(p2, p0));
            CrossNormalized(nB, Sub(p2, p0), Sub(p1, p0));
            // A plane has two normals. The one that leads away from the centre of all finger
            // markers is used as the up direction of the hand.
            n = SquaredDistance3(Add(h, nA), g) > SquaredDistance3(Add(h, nB), g) ? nA : nB;
            NormalizeVector3(u, v);
            Quaternion q;
            QuaternionFromUpAndHeadingPairs(q, CVector3(0.0f, 1.0f, 0.0f), CVector3(left ? -1.0f : 1.0f, 0.0f, 0.0f), n, u);
            CVector3 o;
            for (int i = 0; i < c; ++i) o = Add(o, root->trackMarkers[i]->offset);
            o = Scaled(o, 1.0f / static_cast<float>(c));
            RotatePointByQuaternionInPlace(o, q);
            root->orientation = q;
            // Places the root so that the mean of its turned marker offsets falls on the mean of
            // the measured markers.
            root->position = Sub(h, o);
            root->UpdateWorldMatrix(true);
            root->UpdateTrackMarkers(true);
            AssignFrom(root, C);
            accepted = root->assignedCount >= 3 && root->trackMarkers.CheckPairDistances(root->assignedCount);
        }
        if (!accepted && K.GetSize() < c) return false;
    }

    CVector3 s;
    if (left) {
        // The factors are exchanged between the hands because they mirror each other, which keeps
        // s on the thumb side for both.
        CrossNormalized(s, n, u);
    } else {
        CrossNormalized(s, u, n);
    }
    Group tips;
    tips.Append(T);
    const CVector3 toThumb = Add(t, s);
    // The three tips are told apart by nearness to the thumb side: the nearest is the index
    // finger, the next the middle finger and the one left over the ring finger. Each is removed
    // before the next search.
    CMarker* index = tips.FindNearest(toThumb, kUnlimited);
    tips.Remove(index, false);
    CMarker* middle = tips.FindNearest(toThumb, kUnlimited);
    tips.Remove(middle, false);
    CMarker* ring = tips[0];
    Group rest;
    for (int k = 0; k < R.GetSize(); ++k) {
        if (!Holds(T, R[k])) rest.Add(R[k]);
    }
    // The thumb is sought among the markers that aren't fingertips. If R held just three markers
    // this group is empty, the result is null and the thumb keeps its rest pose.
    CMarker* thumb = rest.FindNearest(Add(h, s), kUnlimited);
    const int offset = left ? 0 : kFirstRightFingerType - kFirstFingerType;
    auto finger = [&](int leftType) { return bones.FindBoneExact(leftType + offset); };
    if (thumb != nullptr && finger(23) != nullptr) finger(23)->PointChildAt(thumb->position, true);
    for (auto [type, target] : {std::pair{25, index}, std::pair{28, middle}, std::pair{31, ring}}) {
        if (finger(type) != nullptr) finger(type)->PointChildAt(target->position, true);
    }
    for (int type : {22, 25, 28, 31}) {
        if (finger(type) != nullptr) finger(type)->UpdateTrackMarkers(true);
    }
    // The remaining track markers take the nearest marker left in R, almost regardless of
    // distance, since the fingers are only roughly posed. The fingertip markers are still in R,
    // because only copies of them went into the groups above. Going in list order, an earlier
    // track marker can take one that is closer to a later one.
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        CTrackMarker* tm = trackMarkers[i];
        if (tm->current.assigned || IsComputedTip(tm)) continue;
        CMarker* f = R.FindNearest(tm->worldPosition, kUnlimited);
        if (f == nullptr) continue;
        tm->bone->AssignMarker(tm, f);
        R.Remove(f, false);
    }
    return true;
}

}  // namespace SkeletonSolver
