/*
 * Checks how optional values are stored in a byte stream and read back. A property writes a flag
 * byte and, if set, its value; reading an unset flag clears the state but leaves the old value in
 * memory, and Get throws while the property is unset. The mask image has more forms: format 1
 * holds pixels as runs, format 2 holds an already encoded byte block, and a raw form without a
 * format byte holds plain pixels. Expected bytes are put together by hand or with Builder, and
 * damaged masks must be refused or read as far as their data goes.
 */
#include "core/cProperty.h"

#include "tests/core/ExpectDataError.h"
#include "tests/core/StoredBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using Core::cCameraCalibrationBlock;
using Core::cMaskImageProperty;
using Core::cMaskRectangle;
using Core::cProperty;
using Core::cSerializer;
using stored_bytes::Builder;
using stored_bytes::Bytes;
using stored_bytes::ContentOf;
using stored_bytes::Fill;

template <typename P>
Bytes Stored(const P& property) {
    // The stream is new, so the result is the property's stored form and nothing else. The
    // template serves cProperty and cMaskImageProperty alike, since it needs no more than a Write
    // that works on a const object.
    cSerializer s(16);
    property.Write(s);
    return ContentOf(s);
}

// --- scalar and rectangle properties ---

struct StoredFormCase {
    std::string name;
    // A function and not a property, because the kinds are different types and this lets one table
    // hold them.
    std::function<Bytes()> write;
    Bytes expected;
};

class PropertyStoredForm : public testing::TestWithParam<StoredFormCase> {};

TEST_P(PropertyStoredForm, IsTheFlagThenTheValueOnlyWhenSet) {
    EXPECT_EQ(GetParam().write(), GetParam().expected);
}

// In the five unset rows the stored form is the single byte 0, with no room kept for the value.
// Set values follow a byte 1, with the lowest byte of a number first.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, PropertyStoredForm,
    testing::Values(
        StoredFormCase{"UnsetInt", [] { return Stored(cProperty<int>()); }, {0}},
        StoredFormCase{"UnsetDouble", [] { return Stored(cProperty<double>()); }, {0}},
        StoredFormCase{"UnsetBool", [] { return Stored(cProperty<bool>()); }, {0}},
        StoredFormCase{"UnsetRectangle", [] { return Stored(cProperty<cMaskRectangle>()); }, {0}},
        StoredFormCase{
            "UnsetBlock", [] { return Stored(cProperty<cCameraCalibrationBlock>()); }, {0}},
        StoredFormCase{"Int7",
                       [] {
                           cProperty<int> p;
                           p.Set(7);
                           return Stored(p);
                       },
                       {1, 7, 0, 0, 0}},
        StoredFormCase{"IntNegative",
                       [] {
                           // -2 is 0xFFFFFFFE in two's complement, stored lowest byte first.
                           cProperty<int> p;
                           p.Set(-2);
                           return Stored(p);
                       },
                       {1, 0xFE, 0xFF, 0xFF, 0xFF}},
        StoredFormCase{"Double",
                       [] {
                           // 1.5 is 0x3FF8000000000000 as an IEEE 754 double, so six zero bytes
                           // come before 0xF8 and 0x3F.
                           cProperty<double> p;
                           p.Set(1.5);
                           return Stored(p);
                       },
                       {1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        StoredFormCase{"BoolTrue",
                       [] {
                           cProperty<bool> p;
                           p.Set(true);
                           return Stored(p);
                       },
                       {1, 1}},
        StoredFormCase{"BoolFalse",
                       [] {
                           // A stored false takes two bytes, 1 and 0, which keeps it apart from an
                           // unset bool, the single byte 0.
                           cProperty<bool> p;
                           p.Set(false);
                           return Stored(p);
                       },
                       {1, 0}},
        StoredFormCase{"Rectangle",
                       [] {
                           // Left, top, right and bottom, four bytes apiece: 17 bytes with the
                           // flag.
                           cProperty<cMaskRectangle> p;
                           p.Set({1, 2, 300, -1});
                           return Stored(p);
                       },
                       Builder().Bool(true).Int(1).Int(2).Int(300).Int(-1).bytes()}),
    [](const testing::TestParamInfo<StoredFormCase>& info) { return info.param.name; });

TEST(cProperty, RoundTripsAndUnsetReadKeepsTheOldValue) {
    cProperty<int> i;
    cProperty<double> d;
    cProperty<bool> b;
    cProperty<cMaskRectangle> r;
    i.Set(-123456);
    d.Set(-0.25);
    b.Set(true);
    r.Set({-5, 6, 7, 8});
    cSerializer s(16);
    // The stream carries no type marks, so the reads below must follow the same order. 5 + 9 + 2 +
    // 17 = 33 bytes go in, and AtEnd shows that as many came out.
    i.Write(s), d.Write(s), b.Write(s), r.Write(s);

    cProperty<int> i2;
    cProperty<double> d2;
    cProperty<bool> b2;
    cProperty<cMaskRectangle> r2;
    i2.Read(s), d2.Read(s), b2.Read(s), r2.Read(s);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(i2.Get(), -123456);
    EXPECT_EQ(d2.Get(), -0.25);
    EXPECT_TRUE(b2.Get());
    // For a rectangle, Get returns the left edge.
    EXPECT_EQ(r2.Get(), -5);
    EXPECT_EQ(r2.Top(), 6);
    EXPECT_EQ(r2.Right(), 7);
    EXPECT_EQ(r2.Bottom(), 8);

    // An unset stored property leaves the value in memory but absent.
    cSerializer unset(16);
    // With a 0 flag no value follows, so Read clears the state and doesn't touch the number in
    // memory. StoredValue shows it without the check that makes Get throw.
    unset.WriteByte(0);
    i2.Read(unset);
    EXPECT_FALSE(i2.IsSet());
    EXPECT_EQ(i2.StoredValue(), -123456);
    ExpectDataError([&] { i2.Get(); }, "Accessing uninitialized property");
}

// The rectangle's edges are tried one by one, because Get, Top, Right and Bottom are separate
// getters and must all refuse an unset value.
TEST(cProperty, GetOfAnUnsetPropertyThrows) {
    const std::string text = "Accessing uninitialized property";
    ExpectDataError([] { cProperty<int>().Get(); }, text);
    ExpectDataError([] { cProperty<double>().Get(); }, text);
    ExpectDataError([] { cProperty<bool>().Get(); }, text);
    ExpectDataError([] { cProperty<cMaskRectangle>().Get(); }, text);
    ExpectDataError([] { cProperty<cMaskRectangle>().Top(); }, text);
    ExpectDataError([] { cProperty<cMaskRectangle>().Right(); }, text);
    ExpectDataError([] { cProperty<cMaskRectangle>().Bottom(); }, text);
    ExpectDataError([] { cProperty<cCameraCalibrationBlock>().Get(); }, text);
}

TEST(cProperty, ABoolReadsTrueOnlyFromTheByteOne) {
    cSerializer s(16);
    // The first byte is the flag, the second the value. The bool ends up set but false, so a
    // reader that took any non-zero byte as true would fail.
    Fill(s, {1, 2});
    cProperty<bool> b;
    b.Read(s);
    ASSERT_TRUE(b.IsSet());
    EXPECT_FALSE(b.Get());
}

TEST(cProperty, CalibrationBlockKeepsItsInMemoryLayout) {
    cCameraCalibrationBlock block;
    for (int i = 0; i < cCameraCalibrationBlock::kDoubleCount; ++i) block.values[i] = i + 0.5;
    cProperty<cCameraCalibrationBlock> p;
    p.Set(block);

    Builder expected;
    // Flag, a byte of 1, seven padding bytes that bring the doubles to a multiple of 8 within the
    // block, then 21 doubles: 1 + 1 + 7 + 168 = 177. The double at index 21 isn't stored.
    expected.Bool(true).Byte(1);
    for (int i = 0; i < 7; ++i) expected.Byte(0);
    for (int i = 0; i < 21; ++i) expected.Double(i + 0.5);
    ASSERT_EQ(expected.size(), 177u);
    EXPECT_EQ(Stored(p), expected.bytes());

    // The padding bytes are ignored when read; double 21 keeps its old value.
    Bytes stored = expected.bytes();
    // Index 0 is the flag and 1 the block's first byte, so 2 to 8 are the padding.
    for (int i = 2; i < 9; ++i) stored[i] = 0xAA;
    cSerializer s(16);
    Fill(s, stored);
    cCameraCalibrationBlock old;
    // The stream has no value for this slot, so -99 must survive the Read. That is why the old
    // block is Set into the target first.
    old.values[21] = -99;
    cProperty<cCameraCalibrationBlock> target;
    target.Set(old);
    target.Read(s);
    EXPECT_TRUE(s.AtEnd());
    for (int i = 0; i < 21; ++i) EXPECT_EQ(target.Get()->values[i], i + 0.5) << i;
    EXPECT_EQ(target.Get()->values[21], -99);
}

// --- mask image ---

// A mask holding pixels, made the way the system gets one: by reading the raw
// form.
cMaskImageProperty MaskWithPixels(int width, int height, const Bytes& pixels, int blockWidth = 8,
                                  int blockHeight = 4) {
    cSerializer s(16);
    // The raw form has no format byte and no end tag. pixels must hold width times height bytes:
    // fewer would leave zeros at the end of the mask, more would leave bytes in the stream and
    // fail the check below.
    Fill(s, Builder()
                .Bool(true)
                .Int(width)
                .Int(height)
                .Int(blockWidth)
                .Int(blockHeight)
                .Raw(pixels)
                .bytes());
    cMaskImageProperty mask;
    mask.ReadRaw(s);
    EXPECT_TRUE(s.AtEnd());
    return mask;
}

// Reads read from stored, which the read must use up.
void ReadWhole(const Bytes& stored, cMaskImageProperty& read) {
    cSerializer s(16);
    Fill(s, stored);
    read.Read(s);
    EXPECT_TRUE(s.AtEnd());
}

Bytes PixelsOf(const cMaskImageProperty& mask) {
    const std::uint8_t* p = mask.Pixels();
    // Pixels is null for a set mask that holds an encoded block or no content, which gives an
    // empty result here. On an unset mask it throws, so callers pass masks that are set.
    if (p == nullptr) return {};
    return Bytes(p, p + mask.PixelCount());
}

// The four integers that follow the flag in the raw form and in formats 1 and 2 alike.
Bytes Sizes(int width, int height, int blockWidth = 8, int blockHeight = 4) {
    return Builder().Int(width).Int(height).Int(blockWidth).Int(blockHeight).bytes();
}

struct RunLengthCase {
    std::string name;
    int width;
    int height;
    Bytes pixels;
    Bytes runs;  // the stored pixels between the sizes and the end tag
};

class MaskRunLength : public testing::TestWithParam<RunLengthCase> {};

TEST_P(MaskRunLength, WritesFormatOneAndReadsItBack) {
    const RunLengthCase& c = GetParam();
    const cMaskImageProperty mask = MaskWithPixels(c.width, c.height, c.pixels);
    const Bytes expected =
        Builder().Byte(1).Bool(true).Raw(Sizes(c.width, c.height)).Raw(c.runs).Int(48879).bytes();
    EXPECT_EQ(Stored(mask), expected);

    cMaskImageProperty read;
    // Reads the bytes built by hand and not what Write produced, so an error shared by reader and
    // writer can't cancel itself out.
    ReadWhole(expected, read);
    ASSERT_TRUE(read.IsSet());
    EXPECT_EQ(PixelsOf(read), c.pixels);
    EXPECT_FALSE(read.HasEncoded());
}

// Bytes 0 and 255 are followed by a 32-bit run length, even for a run of one; other values stand
// alone, once per pixel. {0, 0, 0, 255} becomes 0, 3, 255, 1, which takes 10 bytes. Runs ignore
// row ends: in the 3 x 2 case four 255s reach into the second row. A mask of width 0 has no runs,
// and the end tag follows the sizes directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskRunLength,
    testing::Values(RunLengthCase{"ZerosThenFull",
                                  2,
                                  2,
                                  {0, 0, 0, 255},
                                  Builder().Byte(0).Int(3).Byte(255).Int(1).bytes()},
                    RunLengthCase{"LoneZeroBetweenValues",
                                  3,
                                  1,
                                  {5, 0, 5},
                                  Builder().Byte(5).Byte(0).Int(1).Byte(5).bytes()},
                    RunLengthCase{"ValuesAreNeverRuns",
                                  4,
                                  1,
                                  {7, 7, 7, 254},
                                  Builder().Byte(7).Byte(7).Byte(7).Byte(254).bytes()},
                    RunLengthCase{"RunsAcrossRows",
                                  3,
                                  2,
                                  {255, 255, 255, 255, 0, 0},
                                  Builder().Byte(255).Int(4).Byte(0).Int(2).bytes()},
                    RunLengthCase{"Empty", 0, 5, {}, {}}),
    [](const testing::TestParamInfo<RunLengthCase>& info) { return info.param.name; });

TEST(cMaskImageProperty, RandomMasksRoundTripThroughFormatOne) {
    // A fixed seed makes the 50 masks the same in each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // 0 and 255 appear twice, so four entries in seven are values with run lengths; 1 and 254 lie
    // right beside them.
    const std::uint8_t palette[] = {0, 255, 0, 255, 1, 128, 254};
    for (int round = 0; round < 50; ++round) {
        const int width = int(random() % 40), height = int(random() % 30);
        Bytes pixels(std::size_t(width * height));
        for (auto& p : pixels) p = palette[random() % sizeof palette];
        const cMaskImageProperty mask = MaskWithPixels(width, height, pixels);
        cSerializer s(16);
        mask.Write(s);
        cMaskImageProperty read;
        read.Read(s);
        EXPECT_TRUE(s.AtEnd());
        EXPECT_EQ(read.Width(), width);
        EXPECT_EQ(read.Height(), height);
        EXPECT_EQ(PixelsOf(read), pixels) << "round " << round;
    }
}

TEST(cMaskImageProperty, EncodedMaskWritesFormatTwo) {
    cSerializer encoded(16);
    const Bytes code = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    Fill(encoded, code);
    cMaskImageProperty mask = MaskWithPixels(2, 1, {0, 255});
    // Setting an encoded mask throws away the pixels held so far: Pixels turns null, and Write
    // goes over to format 2.
    mask.Set(640, 480, 1, 1, encoded);
    EXPECT_EQ(mask.Pixels(), nullptr);
    EXPECT_TRUE(mask.HasEncoded());

    // Format 2 gives the byte count, here 10, before the code and has no end tag.
    const Bytes expected =
        Builder().Byte(2).Bool(true).Raw(Sizes(640, 480, 1, 1)).Int(10).Raw(code).bytes();
    EXPECT_EQ(Stored(mask), expected);

    cMaskImageProperty read;
    ReadWhole(expected, read);
    EXPECT_TRUE(read.IsSet());
    EXPECT_TRUE(read.HasEncoded());
    EXPECT_EQ(read.Width(), 640);
    EXPECT_EQ(read.BlockHeight(), 1);
    cSerializer out(16);
    // CopyEncodedTo appends, so this byte must stay in front.
    out.WriteByte(0x55);
    read.CopyEncodedTo(out);
    Bytes withPrefix = {0x55};
    withPrefix.insert(withPrefix.end(), code.begin(), code.end());
    EXPECT_EQ(ContentOf(out), withPrefix);
}

TEST(cMaskImageProperty, UnsetMasksStoreTheirFormatAndFlagOnly) {
    // An unset mask is written as format 1, but the reader also accepts format 2 with a 0 flag and
    // stops after those two bytes.
    EXPECT_EQ(Stored(cMaskImageProperty()), (Bytes{1, 0}));
    cMaskImageProperty read;
    ReadWhole({2, 0}, read);
    EXPECT_FALSE(read.IsSet());
    ExpectDataError([&] { read.Pixels(); }, "Accessing uninitialized property");
    ExpectDataError([&] { read.PixelCount(); }, "Accessing uninitialized property");
}

TEST(cMaskImageProperty, ASetMaskWithoutContentSurvivesWriteAndRead) {
    // Neither pixels nor an encoded mask: written as an empty format 2, which
    // reads back as the same state instead of a pixel count with no pixels.
    cMaskImageProperty mask;
    mask.Set(4, 4, 2, 2, cSerializer(16));
    const Bytes expected = Builder().Byte(2).Bool(true).Raw(Sizes(4, 4, 2, 2)).Int(0).bytes();
    EXPECT_EQ(Stored(mask), expected);

    cSerializer s(16);
    Fill(s, expected);
    s.WriteInt(31337);  // what follows the mask stays in place
    cMaskImageProperty read;
    read.Read(s);
    EXPECT_TRUE(read.IsSet());
    EXPECT_EQ(read.Pixels(), nullptr);
    EXPECT_FALSE(read.HasEncoded());
    EXPECT_EQ(s.ReadInt(), 31337);
}

TEST(cMaskImageProperty, ReadingReplacesWhatTheMaskHeld) {
    cSerializer encoded(16);
    Fill(encoded, {1, 2, 3});
    cMaskImageProperty mask;
    mask.Set(3, 1, 1, 1, encoded);

    // A format 1 mask read into it must not keep the old encoded mask, which
    // would be written in place of the pixels just read.
    cSerializer s(16);
    MaskWithPixels(3, 1, {0, 9, 255}).Write(s);
    mask.Read(s);
    EXPECT_FALSE(mask.HasEncoded());
    EXPECT_EQ(PixelsOf(mask), (Bytes{0, 9, 255}));

    // And a format 2 mask read twice holds its bytes once.
    cSerializer twice(16);
    const Bytes stored =
        Builder().Byte(2).Bool(true).Raw(Sizes(1, 1)).Int(2).Byte(7).Byte(8).bytes();
    // Two copies in one stream, so the second Read starts where the first stopped. Had it
    // appended, the result would be 7, 8, 7, 8.
    Fill(twice, stored);
    Fill(twice, stored);
    mask.Read(twice);
    mask.Read(twice);
    cSerializer out(16);
    mask.CopyEncodedTo(out);
    EXPECT_EQ(ContentOf(out), (Bytes{7, 8}));
}

TEST(cMaskImageProperty, AssignmentCopiesDeeplyAndUnsetCopiesOnlyTheFlag) {
    cMaskImageProperty source = MaskWithPixels(2, 2, {0, 1, 2, 255}, 3, 5);
    cMaskImageProperty target;
    target = source;
    ASSERT_TRUE(target.IsSet());
    // Different addresses mean the copy has pixels of its own, so a change to one mask can't show
    // in the other.
    EXPECT_NE(target.Pixels(), source.Pixels());
    EXPECT_EQ(PixelsOf(target), PixelsOf(source));
    EXPECT_EQ(target.BlockWidth(), 3);
    EXPECT_EQ(target.BlockHeight(), 5);

    cSerializer encoded(16);
    Fill(encoded, {4, 4});
    cMaskImageProperty withCode;
    withCode.Set(1, 2, 3, 4, encoded);
    cMaskImageProperty codeCopy(withCode);
    cSerializer out(16);
    codeCopy.CopyEncodedTo(out);
    EXPECT_EQ(ContentOf(out), (Bytes{4, 4}));

    // Width can still be read while the mask is unset, unlike Pixels, and keeps the 2 from the
    // earlier assignment.
    target = cMaskImageProperty();
    EXPECT_FALSE(target.IsSet());
    EXPECT_EQ(target.Width(), 2);
    const cMaskImageProperty& same = target;
    target = same;  // self-assignment changes nothing
    EXPECT_EQ(target.Width(), 2);
}

TEST(cMaskImageProperty, ReadsTheRawForm) {
    const cMaskImageProperty mask = MaskWithPixels(3, 2, {1, 2, 3, 4, 5, 6}, 16, 16);
    EXPECT_EQ(mask.Width(), 3);
    EXPECT_EQ(mask.Height(), 2);
    EXPECT_EQ(mask.BlockWidth(), 16);
    EXPECT_EQ(PixelsOf(mask), (Bytes{1, 2, 3, 4, 5, 6}));
}

// --- damaged masks ---

struct DamagedMaskCase {
    std::string name;
    Bytes stored;
    bool raw;      // read with ReadRaw instead of Read
    bool throws;   // refused with "Block count out of range"
    Bytes pixels;  // otherwise: the pixels read
};

class DamagedMask : public testing::TestWithParam<DamagedMaskCase> {};

TEST_P(DamagedMask, IsRefusedOrReadOnlyAsFarAsTheDataGoes) {
    const DamagedMaskCase& c = GetParam();
    cSerializer s(16);
    Fill(s, c.stored);
    cMaskImageProperty mask;
    auto read = [&] { c.raw ? mask.ReadRaw(s) : mask.Read(s); };
    if (c.throws) {
        ExpectDataError(read, "Block count out of range");
        // A refused mask must stay unset, even though the flag in the stream is 1 and comes before
        // the sizes.
        EXPECT_FALSE(mask.IsSet());
        return;
    }
    read();
    ASSERT_TRUE(mask.IsSet());
    EXPECT_EQ(PixelsOf(mask), c.pixels);
}

// -1 x -1 gives a product of 1, so a check of the product alone would accept it. 2049 x 2048 is
// 4196352 blocks and too many. 65536 x 65536 is 2 to the power 32, which wraps to 0 in 32 bits, so
// the size check can't rely on a 32-bit product. The run of 1000000 in a 2 x 2 mask is cut to 4
// pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMask,
    testing::Values(
        DamagedMaskCase{"NegativeWidth",
                        Builder().Byte(1).Bool(true).Raw(Sizes(-1, -1)).bytes(),
                        false,
                        true,
                        {}},
        DamagedMaskCase{
            "NegativeHeightRaw", Builder().Bool(true).Raw(Sizes(4, -2)).bytes(), true, true, {}},
        DamagedMaskCase{"TooManyBlocks",
                        Builder().Byte(1).Bool(true).Raw(Sizes(2049, 2048)).Byte(0).Int(1).bytes(),
                        false,
                        true,
                        {}},
        DamagedMaskCase{
            "HugeRaw", Builder().Bool(true).Raw(Sizes(65536, 65536)).bytes(), true, true, {}},
        // A run longer than the image stops at its end.
        DamagedMaskCase{
            "RunPastTheEnd",
            Builder().Byte(1).Bool(true).Raw(Sizes(2, 2)).Byte(255).Int(1000000).Int(48879).bytes(),
            false,
            false,
            {255, 255, 255, 255}},
        // Runs of zero or negative length add nothing.
        DamagedMaskCase{"EmptyRuns",
                        Builder()
                            .Byte(1)
                            .Bool(true)
                            .Raw(Sizes(2, 1))
                            .Byte(0)
                            .Int(0)
                            .Byte(0)
                            .Int(-5)
                            .Byte(3)
                            .Byte(4)
                            .Int(48879)
                            .bytes(),
                        false,
                        false,
                        {3, 4}},
        // The stream ends before the pixels are filled: the rest stays 0, and
        // the reader stops instead of waiting for more runs.
        DamagedMaskCase{"RunsStopEarly",
                        Builder().Byte(1).Bool(true).Raw(Sizes(3, 1)).Byte(9).bytes(),
                        false,
                        false,
                        {9, 0, 0}},
        DamagedMaskCase{"RawCutShort",
                        Builder().Bool(true).Raw(Sizes(2, 2)).Byte(1).bytes(),
                        true,
                        false,
                        {1, 0, 0, 0}}),
    [](const testing::TestParamInfo<DamagedMaskCase>& info) { return info.param.name; });

TEST(cMaskImageProperty, AnEncodedCountBeyondTheStreamReadsWhatIsThere) {
    cSerializer s(16);
    // The count is the largest 32-bit integer, with 2 bytes behind it. Read is bound by what the
    // stream still holds, so the mask ends up with those 2 bytes.
    Fill(s, Builder()
                .Byte(2)
                .Bool(true)
                .Raw(Sizes(1, 1))
                .Int(std::numeric_limits<std::int32_t>::max())
                .Byte(1)
                .Byte(2)
                .bytes());
    cMaskImageProperty mask;
    mask.Read(s);
    EXPECT_TRUE(s.AtEnd());
    cSerializer out(16);
    mask.CopyEncodedTo(out);
    EXPECT_EQ(ContentOf(out), (Bytes{1, 2}));
}

}  // namespace
