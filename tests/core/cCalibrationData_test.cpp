/*
 * Checks reading and writing of calibration data against byte streams assembled by hand. Tables of
 * field kinds drive ExpectedCamera, ExpectedGroup and ExpectedRecords, while FillCamera and
 * FillGroup set the same seeded values through the record fields, so a misplaced field shows as a
 * byte difference. Versions 9 to 16 are read as plain streams, and versions 3 to 8 go through
 * Encipher, Zipped and OldFile. Other tests feed damaged or cut streams and follow a group's
 * snapshot and modified flag. The cipher settings are process-wide, so a test that changes them
 * must restore them.
 */
#include "core/cCalibrationData.h"

#include "core/CalibrationCipher.h"
#include "core/ZippedFile.h"
#include "tests/core/ExpectDataError.h"
#include "tests/core/StoredBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Core::cDataError;
using Core::cProperty;
using Core::cSerializer;
using stored_bytes::Builder;
using stored_bytes::Bytes;
using stored_bytes::ContentOf;
using stored_bytes::Fill;

// ---------------------------------------------------------------------------
// The record layouts, written down independently of the code under test: the
// kind of every field in stored order and the version that introduced it.
// Field k of a record filled with seed s holds IntValue / DoubleValue /
// BoolValue (s, k).

std::int32_t IntValue(int seed, int k) {
    // Seed and field number both stay readable in the value: field 36 of seed 16 holds 16036.
    return seed * 1000 + k;
}
// Eighths are exact in binary, so the tests can compare doubles for equality and byte by byte.
// Field 40 of seed 1 holds 1 + 40 / 8 = 6.
double DoubleValue(int seed, int k) {
    return seed + k / 8.0;
}
// Neighbouring fields get opposite values, so two swapped flags next to each other are noticed.
// Raising the seed by one flips the value, which FillGroup relies on.
bool BoolValue(int seed, int k) {
    return (seed + k) % 2 == 0;
}

struct Kind {
    char type;  // i int, d double, b bool, K calibration block
    // The first version whose stream holds the field. Fields marked 3 are in every version read
    // here, since 3 is the oldest one the tests accept.
    int since;
};

// Camera fields 1 to 40 (before the mask rectangles) and 44 to 51.
std::vector<Kind> CameraHead() {
    // 14 + 4 + 1 + 1 + 1 + 19 = 40 kinds. The calibration block counts as a single field, number
    // 21, and the last nine doubles are the orientation.
    std::vector<Kind> kinds;
    for (int i = 0; i < 14; ++i) kinds.push_back({'i', 3});
    for (int i = 0; i < 4; ++i) kinds.push_back({'b', 3});
    kinds.push_back({'d', 3});
    kinds.push_back({'i', 3});
    kinds.push_back({'K', 3});
    for (int i = 0; i < 19; ++i) kinds.push_back({'d', 3});
    return kinds;
}
// Numbers 41 to 43 are missing from the tables: the rectangle count, the rectangles and the mask
// have no fixed size, so ExpectedCamera writes them itself.
const std::vector<Kind> kCameraTail = {{'b', 5},  {'b', 6},  {'d', 7},  {'d', 7},
                                       {'b', 10}, {'b', 11}, {'i', 12}, {'i', 13}};

// Group fields 1 to 20, 21 to 34, 35 and 36.
const std::vector<Kind> kGroupHead = {{'b', 3}, {'d', 3}, {'d', 3}, {'i', 3}, {'d', 3},
                                      {'d', 3}, {'i', 3}, {'i', 3}, {'i', 3}, {'d', 4},
                                      {'d', 4}, {'b', 3}, {'i', 3}, {'b', 3}, {'d', 3},
                                      {'d', 3}, {'d', 3}, {'d', 3}, {'d', 3}, {'d', 3}};
// These fields arrived late but sit before two fields that date from version 3. The tables follow
// the stored order, not the order of introduction.
const std::vector<Kind> kGroupEngine = {{'i', 14}, {'i', 14}, {'b', 14}, {'i', 14}, {'i', 14},
                                        {'i', 14}, {'d', 14}, {'i', 14}, {'i', 14}, {'i', 14},
                                        {'b', 14}, {'i', 14}, {'i', 15}, {'i', 15}};
const std::vector<Kind> kGroupTail = {{'i', 3}, {'i', 3}};

// 20 + 14 + 2 from the three tables above. It sets how many cases the snapshot test runs, so a new
// group field must raise it.
constexpr int kGroupFieldCount = 36;

// Steps of a quarter are exact in binary, like the eighths of DoubleValue.
double BlockValue(int seed, int i) {
    return seed - i * 0.25;
}
const Bytes kMaskPixels = {0, 0, 0, 255};  // a 2 x 2 mask
// Format 1 runs of kMaskPixels.
Bytes MaskRuns() {
    // Each run is a value byte followed by an int length: three pixels of 0, then one of 255,
    // which covers the four pixels of the mask.
    return Builder().Byte(0).Int(3).Byte(255).Int(1).bytes();
}
Bytes EncodedMask(int seed) {
    return {std::uint8_t(seed), 1, 2, 3};
}
// Gives 1 to 3 rectangles, so records of different length follow one another: seed 1 has two, seed
// 2 three and seed 3 one.
int RectangleCount(int seed) {
    return 1 + seed % 3;
}
Core::cMaskRectangle Rectangle(int seed, int j) {
    return {seed, j, seed + j, -j};
}

// Appends field k. Fields introduced after streamVersion are not in the
// stream; fields introduced after valueVersion are in it but unset.
void Field(Builder& b, const Kind& kind, int seed, int k, int streamVersion, int valueVersion) {
    // The two versions differ when an old stream is read and written again. A field introduced in
    // version 13, read from a version 9 stream and written as version 15, has streamVersion 15 and
    // valueVersion 9, so it appears as an unset marker. With streamVersion 9 it takes up no bytes
    // at all.
    if (kind.since > streamVersion) return;
    if (kind.since > valueVersion) {
        b.Unset();
        return;
    }
    switch (kind.type) {
        case 'i':
            b.SetInt(IntValue(seed, k));
            break;
        case 'd':
            b.SetDouble(DoubleValue(seed, k));
            break;
        case 'b':
            b.SetBool(BoolValue(seed, k));
            break;
        case 'K':
            // After the set flag come one byte of 1, seven zero bytes and 21 doubles. FillCamera
            // sets 22 values, of which the stream holds the first 21.
            b.Bool(true).Byte(1);
            for (int i = 0; i < 7; ++i) b.Byte(0);
            for (int i = 0; i < 21; ++i) b.Double(BlockValue(seed, i));
            break;
    }
}

// How the camera's mask came to it: an encoded mask, or pixels from a raw
// (oldest) form.
enum class MaskSource { kEncoded, kPixels };

Bytes ExpectedCamera(int seed, int streamVersion, int valueVersion, MaskSource mask) {
    Builder b;
    b.Int(13124);
    int k = 0;
    // The number goes up for each entry of the table, even when Field writes nothing, so a field
    // has the same value in every version.
    for (const Kind& kind : CameraHead()) Field(b, kind, seed, ++k, streamVersion, valueVersion);
    b.SetInt(RectangleCount(seed));
    for (int j = 0; j < RectangleCount(seed); ++j) {
        const auto r = Rectangle(seed, j);
        b.Bool(true).Int(r.left).Int(r.top).Int(r.right).Int(r.bottom);
    }
    // Before version 9 the mask is stored as bare pixels without a leading form byte, and the mask
    // argument has no effect.
    if (streamVersion < 9) {
        b.Bool(true).Int(2).Int(2).Int(8).Int(8).Raw(kMaskPixels);
    } else if (mask == MaskSource::kPixels) {
        // Form byte 1 announces runs, and a closing int follows them.
        b.Byte(1).Bool(true).Int(2).Int(2).Int(8).Int(8).Raw(MaskRuns()).Int(48879);
    } else {
        // Form byte 2 announces an encoded mask. The first four ints are those FillCamera passes
        // to Set, and the fifth is the number of encoded bytes that follow.
        b.Byte(2).Bool(true).Int(seed).Int(2).Int(4).Int(4).Int(4).Raw(EncodedMask(seed));
    }
    k = 43;
    for (const Kind& kind : kCameraTail) Field(b, kind, seed, ++k, streamVersion, valueVersion);
    return b.bytes();
}

Bytes ExpectedGroup(int seed, int streamVersion, int valueVersion) {
    Builder b;
    b.Int(4386);
    int k = 0;
    for (const Kind& kind : kGroupHead) Field(b, kind, seed, ++k, streamVersion, valueVersion);
    // This flag stands where version 14 and later have the engine fields. It takes no field
    // number, so the numbering after it is the same in both layouts.
    if (streamVersion < 14) b.SetBool(true);  // the single flag read and ignored
    for (const Kind& kind : kGroupEngine) Field(b, kind, seed, ++k, streamVersion, valueVersion);
    for (const Kind& kind : kGroupTail) Field(b, kind, seed, ++k, streamVersion, valueVersion);
    return b.bytes();
}

// The stream from the camera count on.
Bytes ExpectedRecords(int cameras, int groups, int streamVersion, int valueVersion,
                      MaskSource mask) {
    Builder b;
    // The camera count comes first, yet the group records are stored ahead of the camera records.
    b.SetInt(cameras).SetInt(groups);
    for (int g = 0; g < groups; ++g) b.Raw(ExpectedGroup(g + 1, streamVersion, valueVersion));
    for (int c = 0; c < cameras; ++c) {
        b.Raw(ExpectedCamera(c + 1, streamVersion, valueVersion, mask));
    }
    b.Int(39406);
    return b.bytes();
}

Bytes PlainStream(int version, const Bytes& records) {
    return Builder().Int(35071).Int(version).Raw(records).bytes();
}

// ---------------------------------------------------------------------------
// Filling records through their fields, in the same order as above.

void FillCamera(cCameraRecord& r, int seed, MaskSource mask) {
    // Each helper raises k before using it, and the comma operator works from left to right. The
    // order of the calls below is therefore the field numbering, and moving one changes the
    // expected bytes.
    int k = 0;
    auto I = [&](cProperty<int>& p) { p.Set(IntValue(seed, ++k)); };
    auto D = [&](cProperty<double>& p) { p.Set(DoubleValue(seed, ++k)); };
    auto B = [&](cProperty<bool>& p) { p.Set(BoolValue(seed, ++k)); };
    I(r.serialNumber), I(r.hardwareRevision), I(r.hardwareType), I(r.cameraGroupIndex);
    I(r.imageWidth), I(r.imageHeight), I(r.exposure), I(r.threshold);
    I(r.illuminationIntensity), I(r.videoType), I(r.frameRate), I(r.frameDecimation);
    I(r.grayscaleDecimation), I(r.mjpegQuality);
    B(r.irFilter), B(r.automaticGainControl), B(r.automaticExposureControl);
    B(r.highPowerIllumination);
    D(r.viewRotationDegrees);
    I(r.calibrationForm);
    Core::cCameraCalibrationBlock block;
    for (int i = 0; i < 22; ++i) block.values[i] = BlockValue(seed, i);
    // The block is set without a helper, so its number is counted by hand; otherwise all the
    // doubles after it would be off by one.
    r.cameraModel.Set(block), ++k;
    D(r.principalPointX), D(r.principalPointY), D(r.focalLengthX), D(r.focalLengthY);
    D(r.radialK1), D(r.radialK2), D(r.radialK3);
    D(r.positionX), D(r.positionY), D(r.positionZ);
    for (auto& o : r.orientation) D(o);
    r.maskRectangleCount.Set(RectangleCount(seed));
    for (int j = 0; j < RectangleCount(seed); ++j) r.maskRectangles[j].Set(Rectangle(seed, j));
    if (mask == MaskSource::kPixels) {
        // Pixels enter the record the way an old stream delivers them, through ReadRaw, so the
        // record holds decoded pixels and no encoded mask.
        cSerializer raw(16);
        Fill(raw, Builder().Bool(true).Int(2).Int(2).Int(8).Int(8).Raw(kMaskPixels).bytes());
        r.maskImage.ReadRaw(raw);
    } else {
        cSerializer encoded(16);
        Fill(encoded, EncodedMask(seed));
        r.maskImage.Set(seed, 2, 4, 4, encoded);
    }
    // Skips the numbers of the rectangle count, the rectangles and the mask, as ExpectedCamera
    // does.
    k = 43;
    B(r.continuousIllumination), B(r.quietMode), D(r.tangentialP1), D(r.tangentialP2);
    B(r.contributesToReconstruction), B(r.enabled), I(r.imagerGain), I(r.cameraId);
}

// Fills every field; field `changed` (1 ... 36) gets a different value.
void FillGroup(cCameraGroupRecord& r, int seed, int changed = 0) {
    int k = 0;
    // The changed field takes its value from the next seed: an int moves by 1000, a double by 1
    // and a bool flips. The default of 0 matches no field, since numbering starts at 1.
    auto value = [&](int field) { return field == changed ? seed + 1 : seed; };
    auto I = [&](cProperty<int>& p) {
        // Raised in its own statement because k is used twice in the next one, where the order of
        // evaluating the arguments is not fixed.
        ++k;
        p.Set(IntValue(value(k), k));
    };
    auto D = [&](cProperty<double>& p) {
        ++k;
        p.Set(DoubleValue(value(k), k));
    };
    auto B = [&](cProperty<bool>& p) {
        ++k;
        p.Set(BoolValue(value(k), k));
    };
    B(r.reconstructionEnabled), D(r.residualMetres), D(r.minimumAngleDegrees), I(r.minimumRays);
    D(r.minimumRayLengthMetres), D(r.maximumRayLengthMetres), I(r.pixelGutter);
    I(r.maximumObjectsPerCamera), I(r.maximumCalculationTimeMs), D(r.rayDisplayRadiusMetres);
    D(r.secondDistanceMetres), B(r.refinePositions), I(r.refineParameter);
    B(r.boundReconstruction), D(r.boundsMinimumXMetres), D(r.boundsMaximumXMetres);
    D(r.boundsMinimumYMetres), D(r.boundsMaximumYMetres), D(r.boundsMinimumZMetres);
    D(r.boundsMaximumZMetres), I(r.pointCloudEngine), I(r.threadCount), B(r.realtimeSpeedBoost);
    I(r.objectFilterType), I(r.minimumThresholdedPixels), I(r.maximumThresholdedPixels);
    D(r.minimumCircularity), I(r.grayscaleFloor), I(r.aspectTolerance), I(r.objectMarginPixels);
    B(r.diameterCalculation), I(r.smallMarkerOptimisation), I(r.synchroniser);
    I(r.deliveryMode), I(r.shutterOffsetUs), I(r.precisionCapBytes);
}

void Fill(cCalibrationData& data, int cameras, int groups, MaskSource mask) {
    data.cameraCount.Set(cameras);
    data.groupCount.Set(groups);
    // Seeds start at 1, so the record at index 0 has seed 1. ExpectedRecords counts the same way.
    for (int g = 0; g < groups; ++g) FillGroup(data.Group(g), g + 1);
    for (int c = 0; c < cameras; ++c) FillCamera(data.Camera(c), c + 1, mask);
}

// Takes the data by non-const reference because Write also clears the modified flags of the groups
// it writes.
Bytes Written(cCalibrationData& data) {
    cSerializer s(16);
    data.Write(s);
    return ContentOf(s);
}

// ---------------------------------------------------------------------------
// The current form.

TEST(cCalibrationData, ANewObjectWritesTwentyTwoBytesAndReadsBack) {
    cCalibrationData data;
    const Bytes written = Written(data);
    // Two plain ints, two counts with a flag byte each and the end tag: 4 + 4 + 5 + 5 + 4 = 22.
    // The counts of a new object are already set to 0; left unset they would take one byte each.
    EXPECT_EQ(written, Builder().Int(35071).Int(15).SetInt(0).SetInt(0).Int(39406).bytes());
    EXPECT_EQ(written.size(), 22u);

    cSerializer s(16);
    Fill(s, written);
    cCalibrationData read;
    EXPECT_TRUE(read.Read(s));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(read.cameraCount.Get(), 0);
    EXPECT_EQ(read.groupCount.Get(), 0);
    EXPECT_EQ(read.ErrorCode(), 0);
}

TEST(cCalibrationData, WritesEveryFieldInItsPlace) {
    cCalibrationData data;
    Fill(data, 2, 1, MaskSource::kEncoded);
    // Fills the second camera again with a pixel mask in place of the encoded one, so that a
    // single stream covers both mask forms and the replacement as well.
    FillCamera(data.Camera(1), 2, MaskSource::kPixels);
    Builder expected;
    expected.Int(35071).Int(15).SetInt(2).SetInt(1);
    expected.Raw(ExpectedGroup(1, 15, 15));
    expected.Raw(ExpectedCamera(1, 15, 15, MaskSource::kEncoded));
    expected.Raw(ExpectedCamera(2, 15, 15, MaskSource::kPixels));
    expected.Int(39406);
    EXPECT_EQ(Written(data), expected.bytes());
}

TEST(cCalibrationData, AFullSystemSurvivesWriteAndRead) {
    cCalibrationData data;
    Fill(data, cCalibrationData::kMaxCameras, cCalibrationData::kMaxGroups, MaskSource::kEncoded);
    // Cameras at odd indices get a pixel mask, those at even indices keep the encoded one.
    for (int c = 1; c < cCalibrationData::kMaxCameras; c += 2) {
        FillCamera(data.Camera(c), c + 1, MaskSource::kPixels);
    }
    const Bytes written = Written(data);

    cSerializer s(16);
    Fill(s, written);
    cCalibrationData read;
    ASSERT_TRUE(read.Read(s));
    EXPECT_TRUE(s.AtEnd());
    // Comparing the bytes written from the copy covers all the stored fields at once, including
    // whether each one is set.
    EXPECT_EQ(Written(read), written);

    // A few fields looked at directly.
    EXPECT_EQ(read.Camera(255).cameraId.Get(), IntValue(256, 51));
    EXPECT_EQ(read.Camera(0).orientation[8].Get(), DoubleValue(1, 40));
    // Camera 7 has seed 8 and so 1 + 8 % 3 = 3 rectangles; the bottom of the second one is -1.
    EXPECT_EQ(read.Camera(7).maskRectangles[1].Bottom(), -1);
    EXPECT_EQ(read.Camera(3).cameraModel.Get()->values[20], BlockValue(4, 20));
    EXPECT_TRUE(read.Camera(0).maskImage.HasEncoded());
    // This mask was written as runs, so the last pixel shows that reading expands them again.
    EXPECT_EQ(read.Camera(1).maskImage.Pixels()[3], 255);
    EXPECT_EQ(read.Group(15).precisionCapBytes.Get(), IntValue(16, 36));
    EXPECT_EQ(read.Group(15).minimumCircularity.Get(), DoubleValue(16, 27));
}

TEST(cCalibrationData, UnsetFieldsStayUnset) {
    cCalibrationData data;
    data.cameraCount.Set(1);
    data.groupCount.Set(1);
    // The rectangle count is the one camera field that has to be set before a Write, which
    // otherwise throws.
    data.Camera(0).maskRectangleCount.Set(0);
    data.Camera(0).serialNumber.Set(42);
    data.Group(0).threadCount.Set(3);
    const Bytes written = Written(data);

    cSerializer s(16);
    Fill(s, written);
    cCalibrationData read;
    ASSERT_TRUE(read.Read(s));
    EXPECT_EQ(read.Camera(0).serialNumber.Get(), 42);
    EXPECT_FALSE(read.Camera(0).exposure.IsSet());
    EXPECT_FALSE(read.Camera(0).cameraModel.IsSet());
    EXPECT_FALSE(read.Camera(0).maskImage.IsSet());
    EXPECT_EQ(read.Group(0).threadCount.Get(), 3);
    EXPECT_FALSE(read.Group(0).residualMetres.IsSet());
    EXPECT_EQ(Written(read), written);
}

// ---------------------------------------------------------------------------
// Older plain versions: each reads its own layout, and what it lacks stays
// unset.

class PlainVersions : public testing::TestWithParam<int> {};

TEST_P(PlainVersions, ReadTheirLayoutAndLeaveLaterFieldsUnset) {
    const int version = GetParam();
    cSerializer s(16);
    Fill(s, PlainStream(version, ExpectedRecords(3, 2, version, version, MaskSource::kEncoded)));
    cCalibrationData data;
    ASSERT_TRUE(data.Read(s)) << data.ErrorCode();
    EXPECT_TRUE(s.AtEnd());

    // Written in the current layout, with the fields of later versions unset.
    const int values = std::min(version, 15);
    // Writing uses the version 15 layout whatever version was read. The fields that the old stream
    // lacked come out as unset markers.
    EXPECT_EQ(Written(data),
              PlainStream(15, ExpectedRecords(3, 2, 15, values, MaskSource::kEncoded)));

    EXPECT_EQ(data.Camera(2).cameraId.IsSet(), version >= 13);
    EXPECT_EQ(data.Camera(2).imagerGain.IsSet(), version >= 12);
    EXPECT_EQ(data.Camera(2).enabled.IsSet(), version >= 11);
    EXPECT_EQ(data.Camera(2).contributesToReconstruction.IsSet(), version >= 10);
    EXPECT_EQ(data.Group(1).pointCloudEngine.IsSet(), version >= 14);
    EXPECT_EQ(data.Group(1).smallMarkerOptimisation.IsSet(), version >= 14);
    EXPECT_EQ(data.Group(1).deliveryMode.IsSet(), version >= 15);
    // This is the last field of a group, stored after the version-dependent ones. It is set only
    // if the reader kept its place across them.
    EXPECT_TRUE(data.Group(1).precisionCapBytes.IsSet());
}

// The end of the range is left out, so versions 9 to 16 run.
INSTANTIATE_TEST_SUITE_P(Versions, PlainVersions, testing::Range(9, 17),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Version" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Versions 3 to 8: the stream inside a zip archive, enciphered.

// The inverse of DecipherProfile under the given settings.
void Encipher(Bytes& content, const Core::cCalibrationCipherSettings& settings) {
    std::uint8_t key[32], outer[16], inner[16];
    // The key and both whitening strings are not used as they stand in the settings; the two
    // halves of every byte are swapped first.
    Core::SwapNibblesCopy(key, settings.keyConstant.data(), 32);
    Core::SwapNibblesCopy(outer, settings.outerWhiteningConstant.data(), 16);
    Core::SwapNibblesCopy(inner, settings.innerWhiteningConstant.data(), 16);
    Core::cBlowfish cipher(settings);
    cipher.SetKey(key, 32);
    const int length = int(content.size());
    // The order matters: inner scrambling, then the block cipher, then outer scrambling.
    // Deciphering has to undo the outer layer first.
    Core::ScrambleBytes(content.data(), length, inner, 16, settings);
    // Works in place on blocks of 8 bytes. The length must be a multiple of 8, or the last block
    // would run past the end of the content.
    for (int offset = 0; offset < length; offset += 8) cipher.EncryptBlock(&content[offset]);
    Core::ScrambleBytes(content.data(), length, outer, 16, settings);
}

Bytes Zipped(const std::string& name, const Bytes& content) {
    cSerializer empty(16), archive(16), data(16);
    Fill(data, content);
    EXPECT_TRUE(CameraLibrary::WriteZippedFile(name.c_str(), empty, archive, data));
    return ContentOf(archive);
}

// An old calibration file around an archive.
Bytes OldFile(int version, const Bytes& archive,
              std::optional<std::int32_t> declaredSize = std::nullopt) {
    Builder b;
    b.Int(35071).Int(version);
    // Of the old versions, only 8 stores the archive size in front of the archive. declaredSize
    // lets a test store a size that does not match.
    if (version == 8) b.Int(declaredSize.value_or(std::int32_t(archive.size())));
    return b.Raw(archive).bytes();
}

// An old calibration file holding records, enciphered with the settings.
Bytes OldFile(int version, const Core::cCalibrationCipherSettings& settings) {
    Bytes content = ExpectedRecords(2, 1, version, version, MaskSource::kPixels);
    // Rounds up to a multiple of 8 for the cipher: 13 bytes would become (13 + 7) / 8 * 8 = 16.
    // The zeros lie behind the end tag.
    content.resize((content.size() + 7) / 8 * 8, 0);  // whole blocks
    Encipher(content, settings);
    return OldFile(version, Zipped("caldata.dat", content));
}

class ZippedVersions : public testing::TestWithParam<int> {};

TEST_P(ZippedVersions, ReadTheEncipheredStream) {
    const int version = GetParam();
    cSerializer s(16);
    Fill(s, OldFile(version, Core::CalibrationCipherSettings()));
    cCalibrationData data;
    ASSERT_TRUE(data.Read(s)) << data.ErrorCode();
    // Refers to the outer stream, so the archive must be used up; the padding inside the
    // deciphered content does not count.
    EXPECT_TRUE(s.AtEnd());
    // These versions hold the mask as bare pixels, and it is written back in the run form, hence
    // kPixels on the expected side.
    EXPECT_EQ(Written(data),
              PlainStream(15, ExpectedRecords(2, 1, 15, version, MaskSource::kPixels)));
    EXPECT_EQ(data.Group(0).rayDisplayRadiusMetres.IsSet(), version >= 4);
    EXPECT_EQ(data.Camera(1).continuousIllumination.IsSet(), version >= 5);
    EXPECT_EQ(data.Camera(1).quietMode.IsSet(), version >= 6);
    EXPECT_EQ(data.Camera(1).tangentialP2.IsSet(), version >= 7);
}

INSTANTIATE_TEST_SUITE_P(Versions, ZippedVersions, testing::Range(3, 9),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Version" + std::to_string(info.param);
                         });

TEST(cCalibrationData, OldFilesNeedTheCipherSettingsTheyWereWrittenWith) {
    Core::cCalibrationCipherSettings other;
    // A single flipped bit is enough to make the file unreadable under the settings in force.
    other.innerWhiteningConstant[3] ^= 0x40;
    const Bytes file = OldFile(7, other);
    cSerializer s(16);
    Fill(s, file);
    cCalibrationData data;
    // The wrong settings yield noise. Depending on what the noise looks like, Read returns false
    // with code 8 or throws, and both outcomes end with read being false.
    bool read = true;
    try {
        read = data.Read(s);
        EXPECT_EQ(data.ErrorCode(), 8);
    } catch (const cDataError&) {
        read = false;
    }
    EXPECT_FALSE(read);

    // Once the process uses the same settings, the file reads.
    const Core::cCalibrationCipherSettings defaults;
    Core::SetCalibrationCipherSettings(other);
    cSerializer again(16);
    Fill(again, file);
    cCalibrationData data2;
    EXPECT_TRUE(data2.Read(again));
    // Later tests in this process depend on the default settings. The check above is an EXPECT,
    // which carries on after a failure, so this line still runs.
    Core::SetCalibrationCipherSettings(defaults);
}

TEST(cCalibrationData, DecipherProfileRefusesWhatIsNoProfile) {
    std::uint8_t buffer[16] = {};
    ExpectDataError([&] { cCalibrationData::DecipherProfile(buffer, 12); },
                    "Non 8-byte aligned profile");
    ExpectDataError([] { cCalibrationData::DecipherProfile(nullptr, 8); }, "Empty profile");
    // -8 is a multiple of 8, so it is the length check that refuses it and not the alignment
    // check.
    ExpectDataError([&] { cCalibrationData::DecipherProfile(buffer, -8); }, "Empty profile");
}

// ---------------------------------------------------------------------------
// Bad streams.

struct BadStreamCase {
    std::string name;
    // A function instead of the bytes themselves, so a stream is built when its case runs and not
    // when the cases are listed.
    std::function<Bytes()> stream;
    int errorCode;          // Read returns false with this code, or
    std::string exception;  // throws cDataError with this text when not empty
};

class BadStreams : public testing::TestWithParam<BadStreamCase> {};

TEST_P(BadStreams, GiveTheirErrorCodeOrException) {
    const BadStreamCase& c = GetParam();
    cSerializer s(16);
    Fill(s, c.stream());
    cCalibrationData data;
    // An exception text takes precedence, and the error code of such a case is not looked at.
    if (!c.exception.empty()) {
        ExpectDataError([&] { data.Read(s); }, c.exception);
        return;
    }
    EXPECT_FALSE(data.Read(s));
    EXPECT_EQ(data.ErrorCode(), c.errorCode);
}

Bytes Records(int cameras, int groups) {
    return ExpectedRecords(cameras, groups, 15, 15, MaskSource::kEncoded);
}

// A camera record whose mask rectangle count is count.
Bytes CameraWithRectangles(int count) {
    Builder b;
    b.Int(13124);
    // Forty unset markers stand for fields 1 to 40 and bring the reader to the rectangle count.
    // Nothing follows the count, since reading must stop there.
    for (int k = 0; k < 40; ++k) b.Unset();
    b.SetInt(count);
    return b.bytes();
}

// Zips the content exactly as given, so a case that needs valid ciphertext has to call Encipher
// beforehand.
Bytes ZippedContent(int version, const Bytes& content) {
    return OldFile(version, Zipped("caldata.dat", content));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStreams,
    testing::Values(
        BadStreamCase{"BadMagic", [] { return Builder().Int(35072).Int(15).bytes(); }, 4, ""},
        BadStreamCase{"Empty", [] { return Bytes(); }, 4, ""},
        BadStreamCase{"Version2", [] { return PlainStream(2, Records(0, 0)); }, 2, ""},
        BadStreamCase{"NegativeVersion", [] { return PlainStream(-1, Records(0, 0)); }, 2, ""},
        BadStreamCase{"CameraCount257",
                      [] { return PlainStream(15, Builder().SetInt(257).SetInt(0).bytes()); }, 8,
                      ""},
        BadStreamCase{"NegativeCameraCount",
                      [] { return PlainStream(15, Builder().SetInt(-1).SetInt(0).bytes()); }, 8,
                      ""},
        BadStreamCase{"GroupCount17",
                      [] { return PlainStream(15, Builder().SetInt(0).SetInt(17).bytes()); }, 8,
                      ""},
        BadStreamCase{"CameraCountUnset",
                      [] { return PlainStream(15, Builder().Unset().SetInt(0).bytes()); }, 0,
                      "Accessing uninitialized property"},
        BadStreamCase{"GroupTagWrong",
                      [] {
                          Bytes records = Records(1, 2);
                          // The two counts take five bytes each, so the byte at index 10 is the
                          // first one of the group tag.
                          records[10] ^= 1;  // the first group's tag
                          return PlainStream(15, records);
                      },
                      8, ""},
        BadStreamCase{"CameraTagWrong",
                      [] {
                          // One more than the expected camera tag, 13124.
                          Bytes records = Builder().SetInt(1).SetInt(0).Int(13125).bytes();
                          return PlainStream(15, records);
                      },
                      8, ""},
        BadStreamCase{"MissingEndTag",
                      [] {
                          Bytes records = Records(1, 1);
                          records.back() ^= 1;
                          return PlainStream(15, records);
                      },
                      8, ""},
        BadStreamCase{"FiftyOneRectangles",
                      [] {
                          return PlainStream(
                              15,
                              Builder().SetInt(1).SetInt(0).Raw(CameraWithRectangles(51)).bytes());
                      },
                      0, "Block count out of range"},
        BadStreamCase{"NegativeRectangleCount",
                      [] {
                          return PlainStream(
                              15,
                              Builder().SetInt(1).SetInt(0).Raw(CameraWithRectangles(-1)).bytes());
                      },
                      0, "Block count out of range"},
        BadStreamCase{"RetiredFileSize",
                      [] {
                          Bytes file = PlainStream(15, Records(0, 0));
                          // The stream was complete and valid before it was lengthened, so the
                          // refusal comes from the size of 8584 bytes and not from the content.
                          file.resize(8584, 0);
                          return file;
                      },
                      0, "This calibration file is not longer supported. Please recalibrate"},
        BadStreamCase{"OldWithoutCalData",
                      [] { return OldFile(5, Zipped("other.dat", Bytes(8, 1))); }, 7, ""},
        BadStreamCase{"OldWithEmptyCalData", [] { return ZippedContent(6, {}); }, 7, ""},
        BadStreamCase{"OldWithoutArchive",
                      [] { return OldFile(4, stored_bytes::Bytes(100, 0x33)); }, 7, ""},
        BadStreamCase{"OldWithNegativeCount",
                      [] { return OldFile(8, Zipped("caldata.dat", Bytes(8, 1)), -5); }, 7, ""},
        BadStreamCase{"OldUnaligned", [] { return ZippedContent(3, Bytes(12, 0)); }, 0,
                      "Non 8-byte aligned profile"},
        BadStreamCase{"OldWithNoCameras",
                      [] {
                          Bytes content = Builder().SetInt(0).SetInt(1).Int(39406).bytes();
                          // The content is 5 + 5 + 4 = 14 bytes long, and the cipher needs whole
                          // blocks.
                          content.resize(16, 0);
                          Encipher(content, Core::CalibrationCipherSettings());
                          return ZippedContent(7, content);
                      },
                      8, ""}),
    [](const testing::TestParamInfo<BadStreamCase>& info) { return info.param.name; });

TEST(cCalibrationData, AVersion8CountBeyondTheFileReadsWhatIsThere) {
    cSerializer s(16);
    // The file claims an archive of 2^30 bytes but holds a small one. Reading has to stop at the
    // end of the stream.
    Fill(s, OldFile(8, Zipped("caldata.dat", Bytes(8, 1)), 1 << 30));
    cCalibrationData data;
    // Eight bytes deciphered to noise: damaged or an unset count, never a crash.
    try {
        EXPECT_FALSE(data.Read(s));
        // Code 8 and not 7: the archive was opened and its entry found, and the failure came only
        // with the deciphered content.
        EXPECT_EQ(data.ErrorCode(), 8);
    } catch (const cDataError& error) {
        EXPECT_STREQ(error.what(), "Accessing uninitialized property");
    }
}

TEST(cCalibrationData, EveryTruncationFailsCleanly) {
    cCalibrationData full;
    Fill(full, 2, 2, MaskSource::kPixels);
    const Bytes written = Written(full);
    // Down to the end tag's last two bytes, which are zeros that a cut-short
    // read would supply anyway.
    cCalibrationData data;
    // One object takes all the cut streams in turn, so a failed read must leave it fit for the
    // next one.
    for (std::size_t keep = 0; keep < written.size(); ++keep) {
        cSerializer s(16);
        s.WriteBytes(written.data(), int(keep));
        try {
            EXPECT_FALSE(data.Read(s)) << keep;
        } catch (const cDataError&) {
            // an unset count or rectangle count read as zeros
        }
    }
}

TEST(cCalibrationData, WriteRefusesCountsOutOfRange) {
    cCalibrationData data;
    data.cameraCount.Set(1);
    data.Camera(0).maskRectangleCount.Set(51);
    cSerializer s(16);
    // A marker byte. The refused writes below must leave the stream with just this byte, so the
    // counts have to be checked before anything is written.
    s.WriteByte(7);
    ExpectDataError([&] { data.Write(s); }, "Block count out of range");
    data.Camera(0).maskRectangleCount.Set(-1);
    ExpectDataError([&] { data.Write(s); }, "Block count out of range");
    cCameraRecord fresh;
    ExpectDataError([&] { fresh.Write(s); }, "Accessing uninitialized property");
    // Makes the camera valid again, so the next refusal can only come from the camera count.
    data.Camera(0).maskRectangleCount.Set(0);
    data.cameraCount.Set(257);
    ExpectDataError([&] { data.Write(s); }, "Block count out of range");
    // The camera count is back in range, which leaves the group count as the only bad one.
    data.cameraCount.Set(0);
    data.groupCount.Set(-1);
    ExpectDataError([&] { data.Write(s); }, "Block count out of range");
    EXPECT_EQ(ContentOf(s), Bytes{7});  // nothing was appended
}

TEST(cCalibrationData, RecordsReadBeforeAFailureStay) {
    Bytes records = Records(2, 1);
    // The end tag is read last, so all records are already stored when the damage is noticed. The
    // first byte of the tag stays good, and only its last byte changes.
    records.back() ^= 1;  // damage the end tag
    cSerializer s(16);
    Fill(s, PlainStream(15, records));
    cCalibrationData data;
    EXPECT_FALSE(data.Read(s));
    EXPECT_EQ(data.ErrorCode(), 8);
    // Field 1 of seed 2 is 2001. The failed read does not roll back what it has stored.
    EXPECT_EQ(data.Camera(1).serialNumber.Get(), IntValue(2, 1));
    EXPECT_EQ(data.Group(0).precisionCapBytes.Get(), IntValue(1, 36));

    // A later good read clears the error code, a Write too.
    cSerializer good(16);
    Fill(good, PlainStream(15, Records(0, 0)));
    EXPECT_TRUE(data.Read(good));
    EXPECT_EQ(data.ErrorCode(), 0);
}

// ---------------------------------------------------------------------------
// Group snapshots and the modified flag.

class GroupSnapshot : public testing::TestWithParam<int> {};

TEST_P(GroupSnapshot, NoticesAChangeInAnyField) {
    cCameraGroupRecord group;
    FillGroup(group, 5);
    group.TakeSnapshot();
    EXPECT_TRUE(group.HasSnapshot());
    // Sets all 36 fields again with the same values, except the one chosen by the parameter.
    FillGroup(group, 5, GetParam());
    group.CompareWithSnapshot();
    EXPECT_TRUE(group.IsModified());
    // A comparison uses up its snapshot, so a further one needs a new TakeSnapshot.
    EXPECT_FALSE(group.HasSnapshot());
}

// Runs from 1 to 36, one case per field number used by FillGroup.
INSTANTIATE_TEST_SUITE_P(Fields, GroupSnapshot, testing::Range(1, kGroupFieldCount + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Field" + std::to_string(info.param);
                         });

TEST(cCameraGroupRecord, ComparesValuesNotSetFlags) {
    cCameraGroupRecord group;
    FillGroup(group, 5);
    group.TakeSnapshot();
    FillGroup(group, 5);
    group.CompareWithSnapshot();
    EXPECT_FALSE(group.IsModified());

    // Unset with the same value in memory: no change.
    group.TakeSnapshot();
    cSerializer unset(16);
    // A zero byte is the marker of an unset property. Reading it clears the set flag but leaves
    // the old number in memory, and that number is what the comparison looks at.
    unset.WriteByte(0);
    group.minimumRays.Read(unset);
    ASSERT_FALSE(group.minimumRays.IsSet());
    group.CompareWithSnapshot();
    EXPECT_FALSE(group.IsModified());

    // Not a number never equals itself.
    group.residualMetres.Set(std::numeric_limits<double>::quiet_NaN());
    group.TakeSnapshot();
    group.CompareWithSnapshot();
    EXPECT_TRUE(group.IsModified());

    // Comparing without a snapshot changes nothing; Write and Read clear the
    // flag.
    group.CompareWithSnapshot();
    EXPECT_TRUE(group.IsModified());
    cSerializer s(16);
    group.Write(s);
    EXPECT_FALSE(group.IsModified());
    // Makes the group modified once more, so that the clearing by Read can be told apart from the
    // clearing by Write.
    group.TakeSnapshot();
    group.threadCount.Set(99);
    group.CompareWithSnapshot();
    ASSERT_TRUE(group.IsModified());
    EXPECT_TRUE(group.Read(15, s));
    EXPECT_FALSE(group.IsModified());
}

TEST(cCameraGroupRecord, CopyFromCopiesValuesAndFlags) {
    cCameraGroupRecord source, copy;
    FillGroup(source, 3);
    cSerializer unset(16);
    unset.WriteByte(0);
    source.threadCount.Read(unset);
    // Fills the target with other values first, so a field that CopyFrom missed would keep its
    // seed 9 value and show in the bytes.
    FillGroup(copy, 9);
    copy.CopyFrom(source);
    cSerializer a(16), b(16);
    source.Write(a);
    copy.Write(b);
    EXPECT_EQ(ContentOf(a), ContentOf(b));
    EXPECT_FALSE(copy.threadCount.IsSet());
}

TEST(cCalibrationData, AnyGroupModifiedLooksAtTheCountedGroupsOnly) {
    cCalibrationData data;
    data.groupCount.Set(2);
    EXPECT_FALSE(data.AnyGroupModified());
    // Index 2 is the third group, just past the count of two. Its own flag gets set, but it must
    // not affect the answer.
    data.Group(2).TakeSnapshot();
    data.Group(2).threadCount.Set(1);
    data.Group(2).CompareWithSnapshot();
    EXPECT_FALSE(data.AnyGroupModified());
    data.Group(1).TakeSnapshot();
    data.Group(1).threadCount.Set(1);
    data.Group(1).CompareWithSnapshot();
    EXPECT_TRUE(data.AnyGroupModified());

    // Writing the data writes the groups, which clears their flags.
    data.Group(0).maximumRayLengthMetres.Set(20);
    cSerializer s(16);
    // With a count of two, groups 0 and 1 are written. That clears the flag of group 1, the one
    // that made the answer true.
    data.Write(s);
    EXPECT_FALSE(data.AnyGroupModified());
}

}  // namespace
