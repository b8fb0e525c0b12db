/*
 * Stores and loads calibration data as a magic number, a version, two counts, the group records,
 * the camera records and an end tag. Tuples of member pointers describe the record layouts, and
 * the same tuples drive writing, reading, copying and comparing, so their order is the stored
 * format. Read takes records of version 9 and later directly, while versions 3 to 8 are unzipped
 * and deciphered first; both ways end in ReadRecords. Misfit content mostly gives false with an
 * error code, but counts or lengths that would break a loop or the cipher can throw cDataError.
 */
#include "core/cCalibrationData.h"

#include "core/CalibrationCipher.h"
#include "core/ZippedFile.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <vector>

using Core::cDataError;
using Core::cProperty;
using Core::cSerializer;

namespace {

constexpr const char* kRetiredFileText =
    "This calibration file is not longer supported. Please recalibrate";
constexpr const char* kEmptyProfileText = "Empty profile";
constexpr const char* kUnalignedProfileText = "Non 8-byte aligned profile";

// The first version whose camera records hold the mask image in formats 1 and 2
// (the raw form before it).
constexpr int kFirstMaskFormatVersion = 9;
// The first version whose group records hold the fields of versions 14 and 15
// in place of the single ignored flag.
constexpr int kFirstGroupEngineVersion = 14;

// One stored field: a property member and the version that introduced it.
template <typename Record, typename Property>
struct Field {
    Property Record::*member;
    int since;
};

// Properties stored one after the other.
template <typename Record, typename Property, std::size_t N>
struct ArrayField {
    Property (Record::*member)[N];
    int since;
};

// Deduces both types from the member pointer, so a table entry names just the member. The default
// of 3 is the oldest version Read accepts, which makes such a field present in every readable
// stream.
template <typename Record, typename Property>
constexpr auto F(Property Record::*member, int since = 3) {
    return Field<Record, Property>{member, since};
}

template <typename Record, typename Property, std::size_t N>
constexpr auto A(Property (Record::*member)[N], int since = 3) {
    return ArrayField<Record, Property, N>{member, since};
}

// Record is deduced separately from R, so a const record fits too and fn then receives a const
// property. The overload below does the same for each element of an array field.
template <typename Record, typename R, typename P, typename Fn>
void Visit(Record& record, const Field<R, P>& field, Fn& fn) {
    fn(record.*(field.member), field.since);
}

template <typename Record, typename R, typename P, std::size_t N, typename Fn>
void Visit(Record& record, const ArrayField<R, P, N>& field, Fn& fn) {
    for (auto& property : record.*(field.member)) fn(property, field.since);
}

// Calls fn(property, since) for every property of a field list, in order.
template <typename Record, typename Fields, typename Fn>
void ForEachProperty(Record& record, const Fields& fields, Fn&& fn) {
    // A fold over the comma operator runs left to right, which keeps the properties in their
    // stored order.
    std::apply([&](const auto&... field) { (Visit(record, field, fn), ...); }, fields);
}

// Calls fn(a's property, b's property) for every property of a field list.
template <typename Record, typename Fields, typename Fn>
void ForEachPropertyPair(Record& a, const Record& b, const Fields& fields, Fn&& fn) {
    // Suits tables of single fields, as an array member would reach fn whole; the group tables
    // hold no arrays.
    auto visit = [&](const auto& field) { fn(a.*(field.member), b.*(field.member)); };
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

// --- layout of the camera record ---

using CR = cCameraRecord;

// Fields 1 to 40, before the mask rectangles.
const auto kCameraFieldsHead = std::make_tuple(
    F(&CR::serialNumber), F(&CR::hardwareRevision), F(&CR::hardwareType), F(&CR::cameraGroupIndex),
    F(&CR::imageWidth), F(&CR::imageHeight), F(&CR::exposure), F(&CR::threshold),
    F(&CR::illuminationIntensity), F(&CR::videoType), F(&CR::frameRate), F(&CR::frameDecimation),
    F(&CR::grayscaleDecimation), F(&CR::mjpegQuality), F(&CR::irFilter),
    F(&CR::automaticGainControl), F(&CR::automaticExposureControl), F(&CR::highPowerIllumination),
    F(&CR::viewRotationDegrees), F(&CR::calibrationForm), F(&CR::cameraModel),
    F(&CR::principalPointX), F(&CR::principalPointY), F(&CR::focalLengthX), F(&CR::focalLengthY),
    F(&CR::radialK1), F(&CR::radialK2), F(&CR::radialK3), F(&CR::positionX), F(&CR::positionY),
    F(&CR::positionZ), A(&CR::orientation));

// Fields 44 to 51, after the mask image.
const auto kCameraFieldsTail = std::make_tuple(
    F(&CR::continuousIllumination, 5), F(&CR::quietMode, 6), F(&CR::tangentialP1, 7),
    F(&CR::tangentialP2, 7), F(&CR::contributesToReconstruction, 10), F(&CR::enabled, 11),
    F(&CR::imagerGain, 12), F(&CR::cameraId, 13));

// --- layout of the group record ---

using GR = cCameraGroupRecord;

// Fields 1 to 20.
const auto kGroupFieldsHead = std::make_tuple(
    F(&GR::reconstructionEnabled), F(&GR::residualMetres), F(&GR::minimumAngleDegrees),
    F(&GR::minimumRays), F(&GR::minimumRayLengthMetres), F(&GR::maximumRayLengthMetres),
    F(&GR::pixelGutter), F(&GR::maximumObjectsPerCamera), F(&GR::maximumCalculationTimeMs),
    F(&GR::rayDisplayRadiusMetres, 4), F(&GR::secondDistanceMetres, 4), F(&GR::refinePositions),
    F(&GR::refineParameter), F(&GR::boundReconstruction), F(&GR::boundsMinimumXMetres),
    F(&GR::boundsMaximumXMetres), F(&GR::boundsMinimumYMetres), F(&GR::boundsMaximumYMetres),
    F(&GR::boundsMinimumZMetres), F(&GR::boundsMaximumZMetres));

// Fields 21 to 34, in place of the ignored flag of versions 3 to 13.
const auto kGroupFieldsEngine = std::make_tuple(
    F(&GR::pointCloudEngine, 14), F(&GR::threadCount, 14), F(&GR::realtimeSpeedBoost, 14),
    F(&GR::objectFilterType, 14), F(&GR::minimumThresholdedPixels, 14),
    F(&GR::maximumThresholdedPixels, 14), F(&GR::minimumCircularity, 14),
    F(&GR::grayscaleFloor, 14), F(&GR::aspectTolerance, 14), F(&GR::objectMarginPixels, 14),
    F(&GR::diameterCalculation, 14), F(&GR::smallMarkerOptimisation, 14), F(&GR::synchroniser, 15),
    F(&GR::deliveryMode, 15));

// Fields 35 and 36.
const auto kGroupFieldsTail = std::make_tuple(F(&GR::shutterOffsetUs), F(&GR::precisionCapBytes));

// Head, engine and tail in stored order, for writing, copying and comparing. Reading walks the
// three parts separately because older streams have an extra flag between head and engine.
const auto kGroupFields = std::tuple_cat(kGroupFieldsHead, kGroupFieldsEngine, kGroupFieldsTail);

// Ignores the introducing version, so every listed field is written whatever its age. The lambda
// keeps a reference, so the serializer must outlive it.
auto WriterTo(cSerializer& serializer) {
    return [&serializer](const auto& property, int) { property.Write(serializer); };
}

auto ReaderFrom(int version, cSerializer& serializer) {
    return [version, &serializer](auto& property, int since) {
        // A field newer than the stream is not read and keeps the value it had. A version 10
        // camera record, for example, supplies contributesToReconstruction (10) but leaves enabled
        // (11) alone.
        if (version >= since) property.Read(serializer);
    };
}

template <typename T>
bool ValuesDiffer(const cProperty<T>& a, const cProperty<T>& b) {
    if constexpr (std::is_same_v<T, double>) {
        const double x = a.StoredValue(), y = b.StoredValue();
        // A NaN on either side counts as a difference, even when both are NaN, so a group holding
        // one compares as changed.
        return x != y || std::isnan(x) || std::isnan(y);
    } else {
        return a.StoredValue() != b.StoredValue();
    }
}

// Both Write and Read index maskRectangles up to this count, so it has to pass here before either
// loop starts. A bad count throws instead of being clamped, because the fields that follow could
// no longer be located.
int CheckedRectangleCount(const cCameraRecord& record) {
    const int count = record.maskRectangleCount.Get();
    if (count < 0 || count > cCameraRecord::kMaxMaskRectangles) {
        throw cDataError(Core::kBlockCountOutOfRangeText);
    }
    return count;
}

}  // namespace

// --- camera record ---

cCameraRecord::cCameraRecord() = default;

cCameraRecord::~cCameraRecord() = default;

void cCameraRecord::Write(cSerializer& serializer) const {
    // Checked before the tag goes out, so a bad count throws with nothing of this record written.
    const int rectangles = CheckedRectangleCount(*this);
    serializer.WriteInt(kTag);
    ForEachProperty(*this, kCameraFieldsHead, WriterTo(serializer));
    maskRectangleCount.Write(serializer);
    for (int i = 0; i < rectangles; ++i) maskRectangles[i].Write(serializer);
    maskImage.Write(serializer);
    ForEachProperty(*this, kCameraFieldsTail, WriterTo(serializer));
}

// Follows the order of Write, leaving out what the version lacks. On a wrong tag it returns false
// with the fields untouched; a bad rectangle count throws after the head fields have been
// replaced.
bool cCameraRecord::Read(int version, cSerializer& serializer) {
    if (serializer.ReadInt() != kTag) return false;
    ForEachProperty(*this, kCameraFieldsHead, ReaderFrom(version, serializer));
    maskRectangleCount.Read(serializer);
    const int rectangles = CheckedRectangleCount(*this);
    for (int i = 0; i < rectangles; ++i) maskRectangles[i].Read(serializer);
    if (version >= kFirstMaskFormatVersion) {
        maskImage.Read(serializer);
    } else {
        maskImage.ReadRaw(serializer);
    }
    ForEachProperty(*this, kCameraFieldsTail, ReaderFrom(version, serializer));
    return true;
}

// --- group record ---

cCameraGroupRecord::cCameraGroupRecord() = default;

cCameraGroupRecord::~cCameraGroupRecord() = default;

// Copies the stored properties alone: the modified flag and any snapshot stay this record's own.
void cCameraGroupRecord::CopyFrom(const cCameraGroupRecord& other) {
    if (&other == this) return;
    ForEachPropertyPair(*this, other, kGroupFields,
                        [](auto& mine, const auto& theirs) { mine = theirs; });
}

// Begins a comparison that CompareWithSnapshot ends. The copy is completed before it replaces an
// earlier snapshot.
void cCameraGroupRecord::TakeSnapshot() {
    auto snapshot = std::make_unique<cCameraGroupRecord>();
    snapshot->CopyFrom(*this);
    mSnapshot = std::move(snapshot);
}

// Sets the modified flag on any difference but never clears it, so earlier changes stay noted. The
// snapshot is released afterwards, and a further call does nothing until TakeSnapshot runs again.
void cCameraGroupRecord::CompareWithSnapshot() {
    if (!mSnapshot) return;
    bool differs = false;
    ForEachPropertyPair(*this, *mSnapshot, kGroupFields,
                        [&differs](const auto& mine, const auto& theirs) {
                            differs = differs || ValuesDiffer(mine, theirs);
                        });
    if (differs) mModified = true;
    mSnapshot.reset();
}

// Not const, unlike the camera's Write, since writing the group also clears its modified flag.
void cCameraGroupRecord::Write(cSerializer& serializer) {
    serializer.WriteInt(kTag);
    ForEachProperty(*this, kGroupFields, WriterTo(serializer));
    mModified = false;
}

bool cCameraGroupRecord::Read(int version, cSerializer& serializer) {
    if (serializer.ReadInt() != kTag) return false;
    ForEachProperty(*this, kGroupFieldsHead, ReaderFrom(version, serializer));
    if (version < kFirstGroupEngineVersion) {
        // Read only to move the cursor past the flag; without this the later fields would be taken
        // from the wrong place.
        cProperty<bool> ignored;
        ignored.Read(serializer);
    }
    // Reads nothing below version 14. Version 14 supplies the first twelve fields, and 15 adds
    // synchroniser and deliveryMode.
    ForEachProperty(*this, kGroupFieldsEngine, ReaderFrom(version, serializer));
    ForEachProperty(*this, kGroupFieldsTail, ReaderFrom(version, serializer));
    mModified = false;
    return true;
}

// --- calibration data ---

cCalibrationData::cCalibrationData()
    : mCameras(std::make_unique<cCameraRecord[]>(kMaxCameras)),
      mGroups(std::make_unique<cCameraGroupRecord[]>(kMaxGroups)) {
    // The arrays have their full size from the start; the counts alone tell how many entries are
    // in use.
    cameraCount.Set(0);
    groupCount.Set(0);
}

cCalibrationData::~cCalibrationData() = default;

void cCalibrationData::Write(cSerializer& serializer) {
    const int cameras = cameraCount.Get();
    const int groups = groupCount.Get();
    if (cameras < 0 || cameras > kMaxCameras || groups < 0 || groups > kMaxGroups) {
        throw cDataError(Core::kBlockCountOutOfRangeText);
    }
    // Built aside, so that a record refusing to be written leaves the
    // serializer as it was.
    cSerializer stream(16);
    stream.WriteInt(kMagic);
    stream.WriteInt(kVersion);
    cameraCount.Write(stream);
    groupCount.Write(stream);
    // Groups come before cameras although the camera count is stored first; ReadRecords depends on
    // this order.
    for (int i = 0; i < groups; ++i) mGroups[i].Write(stream);
    for (int i = 0; i < cameras; ++i) mCameras[i].Write(stream);
    stream.WriteInt(kEndTag);
    serializer.WriteSerializer(stream);
    mErrorCode = kErrorNone;
}

// Lets a caller note the reason and return false in one statement.
bool cCalibrationData::Fail(int code) {
    mErrorCode = code;
    return false;
}

bool cCalibrationData::Read(cSerializer& serializer) {
    // Decided by size alone, before the magic number is read, so a file of that size is refused
    // whatever it holds.
    if (serializer.Size() == kRetiredFileSize) throw cDataError(kRetiredFileText);
    if (serializer.ReadInt() != kMagic) return Fail(kErrorNotCalibrationData);
    const int version = serializer.ReadInt();
    if (version <= 2) return Fail(kErrorVersionTooOld);
    if (version >= kFirstMaskFormatVersion) return ReadRecords(version, serializer, 0);

    // Versions 3 to 8: a zip archive holding the enciphered stream.
    const int packedSize = version == 8 ? serializer.ReadInt() : serializer.Remaining();
    cSerializer packed(16);
    // Version 8 states its packed size, while older versions run to the end. The clamp limits a
    // stated size to what is present: 500 with 300 bytes left gives 300, and a negative size gives
    // none.
    std::vector<std::uint8_t> bytes(std::size_t(std::clamp(packedSize, 0, serializer.Remaining())));
    if (!bytes.empty()) {
        // ReadBytes runs first, as an argument, and fills the vector; its result is the number of
        // bytes passed on.
        packed.WriteBytes(bytes.data(), serializer.ReadBytes(bytes.data(), int(bytes.size())));
    }
    cSerializer content(16);
    if (!CameraLibrary::ReadZippedFile(kZippedEntryName, packed, content) || content.Size() == 0) {
        return Fail(kErrorMissingContent);
    }
    bytes.assign(std::size_t(content.Size()), 0);
    content.ReadBytes(bytes.data(), int(bytes.size()));
    // Works in place, and content that is not a multiple of 8 bytes long throws here instead of
    // returning false.
    DecipherProfile(bytes.data(), int(bytes.size()));
    cSerializer plain(16);
    plain.WriteBytes(bytes.data(), int(bytes.size()));
    // With a minimum of 1, an older stream that counts no camera or no group is reported as
    // damaged; the direct path above accepts 0.
    return ReadRecords(version, plain, 1);
}

// Fills the members in place, so after a false result the counts and some records may already be
// replaced and should not be used. Each count is checked before its loop indexes an array.
bool cCalibrationData::ReadRecords(int version, cSerializer& serializer, int minimumCount) {
    cameraCount.Read(serializer);
    const int cameras = cameraCount.Get();
    if (cameras < minimumCount || cameras > kMaxCameras) return Fail(kErrorDamaged);
    groupCount.Read(serializer);
    const int groups = groupCount.Get();
    if (groups < minimumCount || groups > kMaxGroups) return Fail(kErrorDamaged);

    // A record without its tag means the stream is misaligned: stop there.
    for (int i = 0; i < groups; ++i) {
        if (!mGroups[i].Read(version, serializer)) return Fail(kErrorDamaged);
    }
    for (int i = 0; i < cameras; ++i) {
        if (!mCameras[i].Read(version, serializer)) return Fail(kErrorDamaged);
    }
    // A stream cut inside the end tag would read its missing high bytes as
    // the zeros they happen to be.
    if (serializer.Remaining() < 4 || serializer.ReadInt() != kEndTag) return Fail(kErrorDamaged);
    mErrorCode = kErrorNone;
    return true;
}

bool cCalibrationData::AnyGroupModified() const {
    // Clamps where Write would throw, so the question can be answered for any stored count: -3
    // looks at no group, and one too large stops at kMaxGroups.
    const int groups = std::clamp(groupCount.StoredValue(), 0, kMaxGroups);
    for (int i = 0; i < groups; ++i) {
        if (mGroups[i].IsModified()) return true;
    }
    return false;
}

void cCalibrationData::DecipherProfile(std::uint8_t* data, int length) {
    if (data == nullptr || length < 0) throw cDataError(kEmptyProfileText);
    // The loop below steps through whole blocks of 8, so a partial last block would make it run
    // past the end.
    if (length % 8 != 0) throw cDataError(kUnalignedProfileText);

    const Core::cCalibrationCipherSettings& settings = Core::CalibrationCipherSettings();
    std::uint8_t key[Core::cCalibrationCipherSettings::kKeySize];
    std::uint8_t outer[Core::cCalibrationCipherSettings::kWhiteningSize];
    std::uint8_t inner[Core::cCalibrationCipherSettings::kWhiteningSize];
    Core::SwapNibblesCopy(key, settings.keyConstant.data(), int(sizeof key));
    Core::SwapNibblesCopy(outer, settings.outerWhiteningConstant.data(), int(sizeof outer));
    Core::SwapNibblesCopy(inner, settings.innerWhiteningConstant.data(), int(sizeof inner));

    Core::cBlowfish cipher(settings);
    cipher.SetKey(key, int(sizeof key));
    // The layers come off from the outside in: the outer whitening over the whole buffer, then the
    // block cipher, then the inner whitening. Each step needs the output of the one before, so the
    // order is fixed.
    Core::ScrambleBytes(data, length, outer, int(sizeof outer), settings);
    for (int offset = 0; offset < length; offset += 8) cipher.DecryptBlock(data + offset);
    Core::ScrambleBytes(data, length, inner, int(sizeof inner), settings);
}
