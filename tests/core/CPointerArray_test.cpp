/*
 * Pins down CPointerArray, a growable array of pointers that may or may not own its objects, and
 * CBorrowedPointerArray, which leaves them alone. Item counts its live instances, so a wrong or
 * missing delete shows up as a wrong sLive; CPointerArrayTest resets the count before each of its
 * tests and expects 0 afterwards. As a rule, owning arrays are filled with new items and borrowing
 * ones with pointers to locals. Two parameterized suites run tables of cases for growth and for
 * AssignRange.
 */
#include "core/CPointerArray.h"

#include "tests/core/ArrayGrowthCases.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An item that counts the live instances of its kind.
struct Item {
    static inline int sLive = 0;
    explicit Item(int v = 0) : value(v) { ++sLive; }
    virtual ~Item() { --sLive; }
    int value;
};

using Array = CPointerArray<Item*>;

class CPointerArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Item::sLive = 0; }
    // Runs after the locals of the test body are destroyed, so the arrays have already released
    // what they own.
    void TearDown() override { EXPECT_EQ(Item::sLive, 0) << "items leaked by the test"; }

    // Fills array (owning) with n new items valued 0 .. n - 1.
    static void Fill(Array& array, int n) {
        for (int i = 0; i < n; ++i) {
            array.Add(new Item(i));
        }
    }

    static std::vector<Item*> Contents(const Array& array) {
        std::vector<Item*> items;
        for (int i = 0; i < array.GetSize(); ++i) {
            items.push_back(array[i]);
        }
        return items;
    }
};

class CPointerArrayGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CPointerArrayGrowth, FollowsTheGrowthRuleAndKeepsSlots) {
    const GrowthCase& c = GetParam();
    Array array(false);
    array.SetSize(c.initialSize, c.initialGrowBy);
    ASSERT_EQ(array.GetCapacity(), c.initialSize);  // the first allocation is exact
    std::vector<Item> items(static_cast<size_t>(c.initialSize));
    for (int i = 0; i < c.initialSize; ++i) {
        array[i] = &items[static_cast<size_t>(i)];
    }

    array.SetSize(c.shrinkTo);
    ASSERT_EQ(array.GetCapacity(), c.initialSize);

    array.SetSize(c.newSize);

    EXPECT_EQ(array.GetSize(), c.newSize);
    EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
    for (int i = 0; i < c.shrinkTo; ++i) {
        ASSERT_EQ(array[i], &items[static_cast<size_t>(i)]);
    }
    // Where shrinkTo is below initialSize, some of these slots held pointers before the shrink.
    // With sizes 100, 20 and 101, slots 20 to 99 must read null again, as must the new slot 100.
    for (int i = c.shrinkTo; i < c.newSize; ++i) {
        ASSERT_EQ(array[i], nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CPointerArrayGrowth, ArrayGrowthCases(), GrowthCaseName);

TEST_F(CPointerArrayTest, EmptyArraySizedToTenAllocatesExactlyTenNullSlots) {
    Array array;
    array.SetSize(10);
    EXPECT_EQ(array.GetSize(), 10);
    EXPECT_EQ(array.GetCapacity(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(array[i], nullptr);
    }
}

TEST_F(CPointerArrayTest, ExplicitGrowByIsKeptByLaterResizes) {
    Array array(true, 0);
    array.SetSize(1, 20);
    array.SetSize(2);  // -1 keeps the step
    EXPECT_EQ(array.GetGrowBy(), 20);
    // The first allocation is exact, 1 slot; the next resize adds the stored step: 1 + 20 = 21.
    EXPECT_EQ(array.GetCapacity(), 21);
}

TEST_F(CPointerArrayTest, ShrinkingDeletesDroppedItemsOnlyWhenOwning) {
    Array owning;
    Fill(owning, 5);
    owning.SetSize(2);
    EXPECT_EQ(Item::sLive, 2);
    EXPECT_EQ(owning.GetSize(), 2);
    // Five single adds end at 5 under the growth rule: the first allocates 1 slot, the second adds
    // the minimum step of 4.
    EXPECT_EQ(owning.GetCapacity(), 5);
    // Growing again inside the capacity shows null slots, not the deleted items.
    owning.SetSize(5);
    EXPECT_EQ(owning[2], nullptr);
    EXPECT_EQ(owning[4], nullptr);
    owning.RemoveAll();

    std::vector<Item> items(5);
    Array borrowing(false);
    for (Item& item : items) {
        borrowing.Add(&item);
    }
    // Dropping three borrowed pointers must leave all five items alive, since the vector owns
    // them.
    borrowing.SetSize(2);
    EXPECT_EQ(Item::sLive, 5);
}

TEST_F(CPointerArrayTest, SizeZeroOrNegativeEmptiesCompletely) {
    // A negative size acts like 0: the items are deleted and the storage is freed as well.
    for (int n : {0, -1}) {
        Array array;
        Fill(array, 4);
        array.SetSize(n);
        EXPECT_EQ(Item::sLive, 0) << n;
        EXPECT_EQ(array.GetSize(), 0);
        EXPECT_EQ(array.GetCapacity(), 0);
        EXPECT_EQ(array.GetData(), nullptr);
    }
}

TEST_F(CPointerArrayTest, DestructorDeletesOwnedItemsOnly) {
    {
        // The inner scope makes the destructor run before the count is checked.
        Array owning;
        Fill(owning, 3);
    }
    EXPECT_EQ(Item::sLive, 0);

    Item kept;
    {
        Array borrowing(false);
        borrowing.Add(&kept);
    }
    EXPECT_EQ(Item::sLive, 1);
}

TEST_F(CPointerArrayTest, SetAtGrowReplacesDeletingOnlyADifferentObject) {
    Array array;
    Item* first = new Item(1);
    // Index 3 in an empty array makes the size 4, with null in the three slots before it.
    array.SetAtGrow(3, first);
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array[0], nullptr);
    EXPECT_EQ(array[2], nullptr);

    // Deleting the old occupant here would leave the slot pointing at freed memory.
    array.SetAtGrow(3, first);  // the same object stays alive
    EXPECT_EQ(Item::sLive, 1);
    EXPECT_EQ(array[3]->value, 1);

    array.SetAtGrow(3, new Item(2));
    EXPECT_EQ(Item::sLive, 1);
    EXPECT_EQ(array[3]->value, 2);

    array.SetAtGrow(-1, first + 0);  // ignored
    EXPECT_EQ(array.GetSize(), 4);
}

TEST_F(CPointerArrayTest, SetAtOnlyReplacesInsideTheArray) {
    Array array;
    Fill(array, 2);
    Item outside(9);
    // Index 2 equals the size, so the call is ignored; had it stored the pointer, the owning array
    // would later delete a local variable.
    array.SetAt(2, &outside);
    EXPECT_EQ(array.GetSize(), 2);
    array.SetAt(1, array[1]);  // same object: kept
    EXPECT_EQ(Item::sLive, 3);
    array.SetAt(1, new Item(5));
    EXPECT_EQ(Item::sLive, 3);
    EXPECT_EQ(array[1]->value, 5);
}

TEST_F(CPointerArrayTest, CompactDropsNullSlotsIntoExactStorage) {
    Item a(1), b(2);
    Array array(false);
    array.Add(&a);
    array.Add(nullptr);
    array.Add(&b);
    array.Add(nullptr);

    // Passing 0 despite two null slots still compacts: the count does not limit what is dropped,
    // and the storage shrinks to the 2 items left.
    array.Compact(0);

    EXPECT_EQ(Contents(array), (std::vector<Item*>{&a, &b}));
    EXPECT_EQ(array.GetCapacity(), 2);
}

TEST_F(CPointerArrayTest, CompactWithAWrongRemovedCountStillKeepsEveryItem) {
    Item a(1), b(2), c(3);
    Array array(false);
    for (Item* item : {&a, static_cast<Item*>(nullptr), &b, static_cast<Item*>(nullptr), &c}) {
        array.Add(item);
    }
    array.Compact(1);  // there are two null slots
    EXPECT_EQ(Contents(array), (std::vector<Item*>{&a, &b, &c}));
    // The capacity follows the 3 items found, not the 5 - 1 = 4 that the passed count suggests.
    EXPECT_EQ(array.GetCapacity(), 3);
}

TEST_F(CPointerArrayTest, CompactOfNothingButNullsFreesTheStorage) {
    Array array;
    array.SetSize(3);
    // No item is left to store, so the storage goes too and the data pointer becomes null.
    array.Compact(3);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
}

TEST_F(CPointerArrayTest, CompactWithoutNullsChangesNothing) {
    Array array;
    Fill(array, 3);
    array.SetSize(3);
    // The adds leave spare room under the growth rule (size 3, capacity 5), so a Compact that
    // trimmed storage without finding nulls would show up here.
    const int capacity = array.GetCapacity();
    const std::vector<Item*> before = Contents(array);
    array.Compact(0);
    EXPECT_EQ(Contents(array), before);
    EXPECT_EQ(array.GetCapacity(), capacity);
}

// The keep-storage forms leave what their plain forms leave, in the same
// storage: the slots regrown afterwards read null, never a pointer from before.
TEST_F(CPointerArrayTest, KeepingStorageEmptiesAndCompactsInPlace) {
    Item a(1), b(2), c(3);
    Array compacted(false);
    for (Item* item : {static_cast<Item*>(nullptr), &a, &b, static_cast<Item*>(nullptr), &c, static_cast<Item*>(nullptr)}) {
        compacted.Add(item);
    }
    Item* const* storage = compacted.GetData();
    const int capacity = compacted.GetCapacity();
    compacted.CompactKeepingStorage();
    EXPECT_EQ(Contents(compacted), (std::vector<Item*>{&a, &b, &c}));
    EXPECT_EQ(compacted.GetData(), storage);
    EXPECT_EQ(compacted.GetCapacity(), capacity);
    // Before the compaction c sat in slot 4. Regrowing to 6 exposes that slot again, so it must
    // have been cleared or c would appear twice.
    compacted.SetSize(6);
    EXPECT_EQ(Contents(compacted), (std::vector<Item*>{&a, &b, &c, nullptr, nullptr, nullptr}));

    Array owning;
    Fill(owning, 5);
    storage = owning.GetData();
    owning.RemoveAllKeepingStorage();
    EXPECT_EQ(Item::sLive, 3);  // a, b and c only: the five owned items are gone
    EXPECT_EQ(owning.GetSize(), 0);
    EXPECT_EQ(owning.GetData(), storage);
    // These slots must read null: the old pointers name deleted items, which the owning array
    // would otherwise delete a second time.
    owning.SetSize(5);
    EXPECT_EQ(Contents(owning), (std::vector<Item*>(5, nullptr)));
    EXPECT_EQ(owning.GetData(), storage);
}

TEST_F(CPointerArrayTest, RemoveAtClipsToTheEndAndIgnoresBadRanges) {
    struct Case {
        int index, count;
        std::vector<int> remaining;
    };
    // With 4 items, index 3 and count 5 remove just the last one, while an index of 4 or -1 or a
    // count of 0 removes nothing.
    const Case cases[] = {{3, 5, {0, 1, 2}},    {4, 1, {0, 1, 2, 3}}, {-1, 1, {0, 1, 2, 3}},
                          {1, 0, {0, 1, 2, 3}}, {1, 2, {0, 3}},       {0, 4, {}}};
    for (const Case& c : cases) {
        Array array;
        Fill(array, 4);
        array.RemoveAt(c.index, c.count);
        std::vector<int> values;
        for (Item* item : Contents(array)) {
            values.push_back(item->value);
        }
        EXPECT_EQ(values, c.remaining) << "RemoveAt(" << c.index << ", " << c.count << ")";
        EXPECT_EQ(Item::sLive, static_cast<int>(c.remaining.size()));
    }
}

TEST_F(CPointerArrayTest, RemoveDeletesOnlyWhenOwningAndAsked) {
    Array array;
    Fill(array, 3);
    Item* middle = array[1];
    Item* last = array[2];

    array.Remove(middle, true);
    EXPECT_EQ(Item::sLive, 2);
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array[1], last);

    // Without the delete flag the item leaves the array but lives on, so the count stays 2 and the
    // test deletes it itself at the end.
    array.Remove(last, false);
    EXPECT_EQ(Item::sLive, 2);
    EXPECT_EQ(array.GetSize(), 1);

    Item stranger;
    array.Remove(&stranger, true);  // not held: nothing happens
    EXPECT_EQ(array.GetSize(), 1);
    delete last;
}

TEST_F(CPointerArrayTest, InsertAtShiftsInsideAndGrowsPastTheEnd) {
    Item a(1), b(2), c(3), d(4);
    Array array(false);
    array.Add(&a);
    array.Add(&b);
    array.InsertAt(1, &c);
    EXPECT_EQ(Contents(array), (std::vector<Item*>{&a, &c, &b}));
    // Position 5 lies beyond the size of 3, so slots 3 and 4 are filled with null and the size
    // becomes 6.
    array.InsertAt(5, &d);
    EXPECT_EQ(Contents(array), (std::vector<Item*>{&a, &c, &b, nullptr, nullptr, &d}));
    array.InsertAt(0, &d);
    EXPECT_EQ(array[0], &d);
    EXPECT_EQ(array[1], &a);
    EXPECT_EQ(array.GetSize(), 7);
}

TEST_F(CPointerArrayTest, AppendSharesPointersAndReturnsTheNewSize) {
    Item a(1), b(2), c(3);
    Array target(false);
    Array source(false);
    target.Add(&a);
    source.Add(&b);
    source.Add(&c);
    EXPECT_EQ(target.Append(source), 3);
    EXPECT_EQ(Contents(target), (std::vector<Item*>{&a, &b, &c}));
    // The source is the growing array itself: only the 3 pointers present at the start may be
    // copied, even if the storage moves meanwhile. Each item is then held twice, which works
    // because the array does not own them.
    EXPECT_EQ(target.Append(target), 6);
    EXPECT_EQ(Contents(target), (std::vector<Item*>{&a, &b, &c, &a, &b, &c}));
    Array empty(false);
    EXPECT_EQ(target.Append(empty), 6);
}

struct RangeCase {
    const char* name;
    bool nullSource;
    int start;
    // -1 means up to the end of the source.
    int count;
    std::vector<int> expected;  // values; {-1} means "contents unchanged"
};

class CPointerArrayAssignRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CPointerArrayAssignRange, CopiesTheClippedRangeAndNeverOwns) {
    const RangeCase& c = GetParam();
    std::vector<Item> items;
    for (int i = 0; i < 5; ++i) {
        items.emplace_back(i);
    }
    Item previous(100);
    Array source(false);
    // Addresses are taken once the vector is complete, because emplace_back may move its elements
    // to new storage.
    for (Item& item : items) {
        source.Add(&item);
    }
    // Starts as owning although it holds a pointer to a local. AssignRange must give up ownership
    // without deleting that item, even in the cases that leave the contents unchanged.
    Array target(true);
    target.Add(&previous);

    target.AssignRange(c.nullSource ? nullptr : &source, c.start, c.count);

    EXPECT_FALSE(target.OwnsItems());
    std::vector<int> values;
    for (int i = 0; i < target.GetSize(); ++i) {
        values.push_back(target[i]->value);
    }
    if (c.expected == std::vector<int>{-1}) {
        EXPECT_EQ(values, std::vector<int>{100});
    } else {
        EXPECT_EQ(values, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CPointerArrayAssignRange,
                         ::testing::Values(RangeCase{"Middle", false, 1, 2, {1, 2}},
                                           RangeCase{"ToTheEnd", false, 2, -1, {2, 3, 4}},
                                           RangeCase{"ClippedAtTheEnd", false, 3, 10, {3, 4}},
                                           RangeCase{"StartPastTheEnd", false, 5, 2, {-1}},
                                           RangeCase{"CountZero", false, 1, 0, {-1}},
                                           RangeCase{"NegativeStart", false, -1, 2, {-1}},
                                           RangeCase{"NullSource", true, 0, -1, {-1}}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             return info.param.name;
                         });

TEST_F(CPointerArrayTest, AssignRangeOfItselfKeepsTheRange) {
    Item a(1), b(2), c(3);
    Array array(false);
    array.Add(&a);
    array.Add(&b);
    array.Add(&c);
    // Source and target are the same array, so emptying the target first would lose the range;
    // slots 1 and 2 have to move down to 0 and 1.
    array.AssignRange(&array, 1, -1);
    EXPECT_EQ(Contents(array), (std::vector<Item*>{&b, &c}));
}

TEST_F(CPointerArrayTest, RemoveItemsInCompactsWithoutDeleting) {
    Array array;
    Fill(array, 4);
    Item* second = array[1];
    Item* fourth = array[3];
    Array unwanted(false);
    unwanted.Add(fourth);
    unwanted.Add(second);

    // The unwanted list holds the two pointers in reverse order, so matching goes by membership,
    // not position. The removed items stay alive and become the test's to delete.
    array.RemoveItemsIn(unwanted);

    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.GetCapacity(), 2);
    EXPECT_EQ(array[0]->value, 0);
    EXPECT_EQ(array[1]->value, 2);
    EXPECT_EQ(Item::sLive, 4);
    delete second;
    delete fourth;
}

// Reserve makes the room a refill needs at once: size and pointers stay, the
// storage does not move while the array fills up to the reserved capacity, and
// a smaller reservation changes nothing.
TEST_F(CPointerArrayTest, ReserveMakesRoomKeepingSizeAndPointers) {
    Array array;
    Fill(array, 3);
    const std::vector<Item*> before = Contents(array);
    array.Reserve(10);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array.GetCapacity(), 10);
    EXPECT_EQ(Contents(array), before);
    Item* const* storage = array.GetData();
    // Seven more items on top of 3 use up exactly the 10 reserved slots; the seventh has value 6
    // and lands in slot 9.
    Fill(array, 7);
    EXPECT_EQ(array.GetData(), storage);
    EXPECT_EQ(array.GetCapacity(), 10);
    array.Reserve(4);
    EXPECT_EQ(array.GetCapacity(), 10);
    EXPECT_EQ(array[9]->value, 6);

    Array empty(false);
    // Reserving also works with no storage yet; the slots must read null once the size covers
    // them.
    empty.Reserve(5);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetCapacity(), 5);
    empty.SetSize(2);
    EXPECT_EQ(empty[0], nullptr);
    EXPECT_EQ(empty[1], nullptr);
}

TEST_F(CPointerArrayTest, AddAndLast) {
    Array array;
    EXPECT_EQ(array.Last(), nullptr);
    EXPECT_EQ(array.Add(new Item(1)), 0);
    EXPECT_EQ(array.Add(new Item(2)), 1);
    EXPECT_EQ(array.Last()->value, 2);
}

// Untyped items have their memory released plainly.
TEST(CPointerArrayOfVoid, OwningArrayReleasesUntypedBlocks) {
    CPointerArray<void*> array;
    array.Add(::operator new(16));
    array.Add(::operator new(32));
    // Shrinking releases the second block and the destructor the first, so both ways of releasing
    // run on void pointers.
    array.SetSize(1);
}  // the leak checker verifies both blocks were released

}  // namespace

namespace {

// Known here by name only: an array that could delete it would not compile
// (deleting an incomplete type is an error in this build).
struct NeverDefined;

TEST(CBorrowedPointerArray, HoldsIncompleteTypesAndNeverDeletes) {
    CBorrowedPointerArray<NeverDefined*> names;
    EXPECT_FALSE(names.OwnsItems());
    // Any non-null address will do, as the pointer is stored and never dereferenced.
    names.Add(reinterpret_cast<NeverDefined*>(&names));
    names.SetAtGrow(3, nullptr);
    EXPECT_EQ(names.GetSize(), 4);
    names.SetSize(1);
    EXPECT_EQ(names.GetSize(), 1);

    // No fixture resets the count for this test, so it does so itself.
    Item::sLive = 0;
    std::vector<Item> items(3);
    {
        CBorrowedPointerArray<Item*> borrowed;
        for (Item& item : items) borrowed.Add(&item);
        // Replacing, removing, shrinking and the destructor at the end of the scope each drop a
        // pointer to a vector element. Even Remove with its delete flag set must leave the item
        // alive.
        borrowed.SetAt(0, nullptr);
        borrowed.RemoveAt(1);
        borrowed.Remove(&items[2], true);
        borrowed.Add(&items[1]);
        borrowed.SetSize(0);
        borrowed.Add(&items[0]);
    }
    EXPECT_EQ(Item::sLive, 3);
}

}  // namespace
