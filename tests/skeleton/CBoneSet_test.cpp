/*
 * Tests the lookup of bones by type id and the step that hands an array of marker records to a
 * skeleton creator. FindBone may answer with a substitute, here the root for id 9, while
 * FindBoneExact returns null for that id. The creator test uses a recording subclass that keeps
 * what the wrapper passes on and returns a chosen answer.
 */
#include "skeleton/CBoneSet.h"

#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SkeletonSolver;

namespace {

TEST(CBoneSet, FindBoneForReadersAndWriters) {
    CSkeleton hand(1);
    hand.CreateBones(16, 1.8f);
    const CBoneSet& bones = hand.bones;
    CBone* root = bones[0];
    // Entry 0 would lead to the root if it were used, so the null expected for id 0 cannot come
    // from an empty entry.
    ASSERT_EQ(0, bones.Map()[0]);  // entry 0 holds a valid index
    struct Case {
        int id;
        CBone* reader;
        CBone* writer;
    } cases[] = {
        {0, nullptr, nullptr},  {1, root, root},        {9, root, nullptr},
        {40, nullptr, nullptr}, {-1, nullptr, nullptr}, {22, bones[1], bones[1]},
        {36, bones[15], bones[15]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.reader, bones.FindBone(c.id));
        EXPECT_EQ(c.writer, bones.FindBoneExact(c.id));
    }
    CBoneSet empty;
    EXPECT_EQ(nullptr, empty.FindBone(1));
}

// A creator that records what it was handed.
class RecordingCreator : public CSkeletonCreator {
public:
    int CreateSkeleton(CSkeleton* skeleton, int typeCode, CMarkerSet& markers) override {
        seenSkeleton = skeleton;
        seenCode = typeCode;
        ownsMarkers = markers.OwnsItems();
        for (int i = 0; i < markers.GetSize(); ++i) seen.push_back(markers[i]);
        return answer;
    }
    CSkeleton* seenSkeleton = nullptr;
    int seenCode = 0;
    // Starts as true so that the later check for false proves that the wrapper passed a set which
    // does not own its records.
    bool ownsMarkers = true;
    std::vector<CMarker*> seen;
    int answer = -1;
};

TEST(CSkeletonCreator, CreateSkeletonFromMarkersWrapsTheRecords) {
    CSkeletonCreator plain;
    CSkeleton skeleton(1);
    EXPECT_EQ(-1, plain.CreateSkeletonFromMarkers(&skeleton, 36, 0, nullptr));  // too few markers

    CMarker records[3];
    for (int i = 0; i < 3; ++i) records[i].id = i + 1;
    RecordingCreator creator;
    EXPECT_EQ(-1, creator.CreateSkeletonFromMarkers(&skeleton, -48, 3, records));
    EXPECT_EQ(&skeleton, creator.seenSkeleton);
    EXPECT_EQ(-48, creator.seenCode);
    EXPECT_FALSE(creator.ownsMarkers);
    ASSERT_EQ(3u, creator.seen.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(&records[i], creator.seen[i]);
    EXPECT_EQ(3, records[2].id);  // the records are untouched (ASan: not freed)

    creator.seen.clear();
    creator.answer = 0;
    EXPECT_EQ(0, creator.CreateSkeletonFromMarkers(&skeleton, 36, 0, records));
    EXPECT_TRUE(creator.seen.empty());
    // A negative count behaves like zero: the creator is still called, with an empty set, and its
    // answer is returned.
    EXPECT_EQ(0, creator.CreateSkeletonFromMarkers(&skeleton, 36, -4, records));
    EXPECT_TRUE(creator.seen.empty());
}

}  // namespace
