// Skeleton records (serializer) and skeleton blocks (".skl" set file).

#include "skeleton/SkeletonSetFile.h"

#include "SkeletonFixtures.h"
#include "core/cSerializer.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/SkeletonTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using Bytes = std::vector<unsigned char>;

// An unnamed temporary file, closed at the end of the scope.
struct TempFile {
    // Opened for both writing and reading, so a test can write a block and read it back through
    // the same handle. The system removes the file when it is closed.
    std::FILE* f = std::tmpfile();
    ~TempFile() {
        // std::tmpfile returns null when it cannot create a file, and fclose must not be called on
        // null.
        if (f != nullptr) std::fclose(f);
    }
    // Takes the size from the end position, reads everything and rewinds. Callers rely on that
    // last rewind: the round-trip tests pass the same handle to a reader straight afterwards and
    // expect it to start at byte 0.
    Bytes Contents() const {
        std::fflush(f);
        std::fseek(f, 0, SEEK_END);
        Bytes out(static_cast<std::size_t>(std::ftell(f)));
        std::rewind(f);
        if (!out.empty()) { EXPECT_EQ(out.size(), std::fread(out.data(), 1, out.size(), f)); }
        std::rewind(f);
        return out;
    }
    // Returned by pointer because the destructor closes the handle, so a copied TempFile would
    // close it twice. C requires a reposition between writing and reading one stream; the rewind
    // provides it and puts the reader at the first byte.
    static std::unique_ptr<TempFile> With(const Bytes& bytes) {
        auto file = std::make_unique<TempFile>();
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file->f);
        std::rewind(file->f);
        return file;
    }
};

// Reads the whole buffer whatever the current position was, and leaves the position at the start.
// The caller's earlier position is lost.
Bytes SerializerBytes(Core::cSerializer& s) {
    s.Rewind();
    Bytes out(static_cast<std::size_t>(s.Size()));
    if (!out.empty()) s.ReadBytes(out.data(), static_cast<int>(out.size()));
    s.Rewind();
    return out;
}

// Without the rewind the position would stay behind the written bytes, and a following Load would
// not start at the first one.
void Fill(Core::cSerializer& s, const Bytes& bytes) {
    if (!bytes.empty()) s.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    s.Rewind();
}

// The order matters: AddMarkers looks bones up by type and skips types it does not find, so the
// bones have to exist first. The name, comment and display fields are set because
// ExpectSameSkeleton compares them after the round trip.
std::unique_ptr<CSkeleton> MakeSkeleton(int typeCode, int id, float height) {
    auto s = std::make_unique<CSkeleton>(id);
    s->CreateBones(typeCode, height);
    s->ApplyTypeBoneFactors(typeCode);
    SkeletonSolver::testing::AddMarkers(*s);
    s->SetName(("Subject " + std::to_string(id)).c_str());
    s->SetComment("calibration pose");
    s->showBones = true;
    s->markerColor[2] = 0.25f;
    s->rimLightEnd = 0.75f;
    s->showLabel = false;
    return s;
}

// Compares stored values exactly, as a float written and read as four bytes must not change. A
// failed ASSERT leaves only this helper, so the calling test still runs its remaining checks.
void ExpectSameSkeleton(const CSkeleton& a, const CSkeleton& b) {
    EXPECT_EQ(a.typeCode, b.typeCode);
    EXPECT_EQ(a.id, b.id);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.comment, b.comment);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.showBones, b.showBones);
    EXPECT_EQ(a.showLabel, b.showLabel);
    EXPECT_EQ(a.markerColor[2], b.markerColor[2]);
    EXPECT_EQ(a.rimLightEnd, b.rimLightEnd);
    // The two counts must match before the loops below, which index both skeletons with the counts
    // of the first one.
    ASSERT_EQ(a.bones.GetSize(), b.bones.GetSize());
    ASSERT_EQ(a.trackMarkers.GetSize(), b.trackMarkers.GetSize());
    for (int i = 0; i < a.bones.GetSize(); ++i) {
        const CBone& x = *a.bones[i];
        const CBone& y = *b.bones[i];
        // Adds the bone type to each failure message from this pass of the loop.
        SCOPED_TRACE(x.typeId);
        EXPECT_EQ(x.typeId, y.typeId);
        EXPECT_EQ(x.BoneKind(), y.BoneKind());
        // Parent pointers belong to different skeletons and cannot be equal, so the parents' types
        // are compared. Zero can stand for no parent because a bone of type 0 is refused on
        // loading.
        EXPECT_EQ(x.parent == nullptr ? 0 : x.parent->typeId, y.parent == nullptr ? 0 : y.parent->typeId);
        SkeletonSolver::testing::ExpectNear(x.restOffset, y.restOffset, 0.0f);
        EXPECT_EQ(x.swingLimit, y.swingLimit);
        EXPECT_EQ(x.canSolvePosition, y.canSolvePosition);
        EXPECT_EQ(x.solveWithParent, y.solveWithParent);
        // The ratios are stored only for bones with markers. A bone without markers comes back
        // with the defaults, so a difference there is no error.
        if (!x.trackMarkers.IsEmpty()) { EXPECT_EQ(x.trackMarkers.learnMinRatio, y.trackMarkers.learnMinRatio); }
        ASSERT_EQ(x.trackMarkers.GetSize(), y.trackMarkers.GetSize());
        for (int m = 0; m < x.trackMarkers.GetSize(); ++m) {
            EXPECT_EQ(x.trackMarkers[m]->id, y.trackMarkers[m]->id);
            SkeletonSolver::testing::ExpectNear(x.trackMarkers[m]->offset, y.trackMarkers[m]->offset, 0.0f);
            // A small tolerance is allowed here because the records hold a marker's id and offset
            // but not its world position, which has to be worked out again after loading.
            SkeletonSolver::testing::ExpectNear(x.trackMarkers[m]->worldPosition, y.trackMarkers[m]->worldPosition, 1e-6f);
        }
        ASSERT_EQ(x.borrowedMarkers.GetSize(), y.borrowedMarkers.GetSize());
        for (int m = 0; m < x.borrowedMarkers.GetSize(); ++m) {
            // A borrowed marker is stored by the id of the marker it refers to, so loading has to
            // find that marker again. The link is checked first because the next line follows it.
            ASSERT_NE(nullptr, y.borrowedMarkers[m]->link);
            EXPECT_EQ(x.borrowedMarkers[m]->link->id, y.borrowedMarkers[m]->link->id);
        }
    }
    EXPECT_EQ(b.bones.GetSize(), b.solvedPose.TransformCount());
}

class RecordRoundTrip : public ::testing::TestWithParam<int> {};

// Comparing the skeletons shows that the compared fields survive. Comparing the bytes of a second
// save also catches stored fields that ExpectSameSkeleton does not look at.
TEST_P(RecordRoundTrip, WriteReadWriteGivesTheSameBytesAndSkeleton) {
    const auto source = MakeSkeleton(GetParam(), 7, 1.62f);
    Core::cSerializer first;
    source->Save(first);
    CSkeleton loaded;
    loaded.Load(first);
    ExpectSameSkeleton(*source, loaded);
    Core::cSerializer second;
    loaded.Save(second);
    EXPECT_EQ(SerializerBytes(first), SerializerBytes(second));
}

TEST_P(RecordRoundTrip, BlockWriteReadWriteGivesTheSameBytesAndSkeleton) {
    const auto source = MakeSkeleton(GetParam(), 3, 1.9f);
    TempFile first;
    ASSERT_TRUE(source->WriteFileBlock(first.f));
    const Bytes bytes = first.Contents();
    CSkeleton loaded;
    // A block does not carry its own version, so the caller has to name it. 104 is the version
    // that WriteSkeletonSetFile puts in its header for blocks it writes.
    ASSERT_TRUE(loaded.ReadFileBlock(first.f, 104));
    ExpectSameSkeleton(*source, loaded);
    TempFile second;
    ASSERT_TRUE(loaded.WriteFileBlock(second.f));
    EXPECT_EQ(bytes, second.Contents());
}

// Test names may not contain a minus sign, so -16 becomes Minus16 and stays distinct from 16.
INSTANTIATE_TEST_SUITE_P(Templates, RecordRoundTrip, ::testing::Values(36, 59, 16, -16, -49),
                         [](const auto& info) {
                             return (info.param < 0 ? "Minus" : "") + std::to_string(std::abs(info.param));
                         });

// Raises the forearm's swing limit by 0.5 before saving, and expects the loaded bone to have the
// value from before the change. An edited limit therefore does not survive a save and load.
TEST(SkeletonRecords, StoredRotationLimitsGiveWayToTheBoneTypeDefaults) {
    auto source = MakeSkeleton(36, 1, 1.8f);
    CBone* forearm = source->bones.FindBoneExact(7);
    const float defaultSwing = forearm->swingLimit;
    forearm->swingLimit = defaultSwing + 0.5f;
    Core::cSerializer s;
    source->Save(s);
    CSkeleton loaded;
    loaded.Load(s);
    EXPECT_EQ(defaultSwing, loaded.bones.FindBoneExact(7)->swingLimit);
}

// Checks the record size as well as the loaded values. The sum is 35 bytes up to the bone count,
// 21 * 44 = 924 for the bones and 97 for display settings and footer, 1056 in all. Two ratios for
// each bone would add 21 * 8 = 168 bytes.
TEST(SkeletonRecords, BoneWithoutMarkersStoresNoRatiosAndReadsTheDefaults) {
    CSkeleton source(2);
    source.CreateBones(36, 1.8f);
    source.bones.FindBoneExact(4)->trackMarkers.learnMinRatio = 0.3f;  // no markers: not stored
    Core::cSerializer s;
    source.Save(s);
    // Header, "Skeleton2" and an empty comment with their zeros, height, id,
    // bone count; 21 entries of kind, type, offset, limits, parent, T = 0 and
    // M = 0; display settings; footer.
    EXPECT_EQ(12u + 10 + 1 + 12 + 21 * (4 + 4 + 12 + 12 + 4 + 4 + 4) + 93 + 4, SerializerBytes(s).size());
    CSkeleton loaded;
    loaded.Load(s);
    EXPECT_EQ(0.5f, loaded.bones.FindBoneExact(4)->trackMarkers.learnMinRatio);
    EXPECT_EQ(1.5f, loaded.bones.FindBoneExact(4)->trackMarkers.learnMaxRatio);
}

// ---- Hand-made older records and blocks ----

// Little-endian field writer for hand-made fixtures.
struct ByteWriter {
    Bytes bytes;
    // Shifts an unsigned copy, so negative values work and the result does not depend on the byte
    // order of the machine. For example, 104 gives 68 00 00 00 in hexadecimal.
    void Int(std::int32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
    }
    // Copies the bit pattern rather than converting the number, so 1.0f becomes 0x3F800000 and is
    // stored as 00 00 80 3F.
    void Float(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        Int(static_cast<std::int32_t>(u));
    }
    void Byte(int v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void Text(const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    void Floats(std::initializer_list<float> values) {
        for (float v : values) Float(v);
    }
};

// A record carries its own magic number, version and footer, and ends its texts with a zero byte.
// A block has none of these: its texts follow a length, and its version comes from the set file's
// header.
enum class Form { kRecord, kBlock };

// A two-bone skeleton (type code 36): the hip with three markers and LThumb1
// (a finger type) as a child with one own and one borrowed marker. Stored
// skeleton id 9; marker ids carry skeleton part 5 to show it is replaced.
Bytes HandMadeSkeleton(Form form, int version, bool fingerKind = true) {
    // The version tests below decide which fields exist. Blocks gain bone kinds after version 100
    // and the skeleton id after 101, while records are written with both in every version.
    // Borrowed markers come after 102 and display settings after 103 in both forms.
    ByteWriter w;
    if (form == Form::kRecord) {
        // Stored low byte first as 00 53 4B 4C, which is why the error test changes byte 1, the
        // 'S'.
        w.Int(0x4C4B5300);
        w.Int(version);
    }
    w.Int(36);
    if (form == Form::kRecord) {
        w.Text(std::string("Old") + '\0');
        w.Text(std::string("made by hand") + '\0');
    } else {
        w.Int(3);
        w.Text("Old");
        w.Int(12);
        w.Text("made by hand");
    }
    w.Float(1.7f);
    if (form == Form::kRecord || version > 101) w.Int(9);
    w.Int(2);
    const bool kinds = form == Form::kRecord || version > 100;
    // Hip.
    if (kinds) w.Int(1);
    w.Int(1);
    // Three floats of rest offset, then three limits. The next integer is the parent's type, 0 for
    // the root.
    w.Floats({0.0f, 1.0f, 0.0f, 9.0f, 9.0f, 9.0f});
    w.Int(0);
    w.Int(3);
    // The two learning ratios follow a marker count only when it is not zero.
    w.Floats({0.6f, 1.4f});
    for (int m = 1; m <= 3; ++m) {
        // The upper 16 bits hold the skeleton id and the lower 16 the marker number, so the first
        // id is 5 * 65536 + 1 = 327681. Loading as skeleton 9 turns marker 2 into 9 * 65536 + 2 =
        // 589826.
        w.Int((5 << 16) | m);
        w.Floats({0.1f * m, 0.05f, -0.02f * m});
    }
    if (version > 102) w.Int(0);
    // LThumb1 under the hip.
    if (kinds) w.Int(fingerKind ? 2 : 1);
    w.Int(22);
    w.Floats({0.1f, 0.2f, 0.0f, 9.0f, 9.0f, 9.0f});
    w.Int(1);
    // Only a bone of kind 2 has these six extra floats. Writing them after kind 1 would shift
    // every later field. The fifth, 0.9, is the coupling that the version test checks.
    if (kinds && fingerKind) w.Floats({-10.0f, 80.0f, -5.0f, 5.0f, 0.9f, 0.3f});
    w.Int(1);
    w.Floats({0.8f, 1.2f});
    w.Int((5 << 16) | 4);
    w.Floats({0.01f, 0.02f, 0.03f});
    if (version > 102) {
        w.Int(1);
        // Unlike the own markers, this id carries no skeleton part, yet it must still resolve to
        // the hip's second marker.
        w.Int(2);  // borrows the hip's marker 2
        w.Floats({0.0f, 0.0f, 0.0f});
    }
    if (version > 103) {
        // The display settings take 93 bytes: five single bytes and 22 floats. This is the 93 in
        // the size sum of the test for bones without markers.
        w.Byte(1);
        w.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 2.0f, 7.0f, 0.3f, 0.4f, 1.0f, 1.0f, 1.0f});
        w.Byte(2);  // the record reads only 1 as true; the block any non-zero byte
        w.Floats({1.0f, 1.0f, 0.0f, 1.0f});
        w.Byte(0);
        w.Floats({1.0f, 1.0f, 1.0f, 0.5f});
        w.Byte(1);
        w.Byte(1);
    }
    if (form == Form::kRecord) w.Int(0x53444E45);
    return w.bytes;
}

// One stored form and version, with what the loaded skeleton should show. The id is 0 where the
// version stores none, and the last two flags tell whether borrowed markers and display settings
// are present.
struct OldVersionCase {
    const char* name;
    Form form;
    int version;
    bool fingerIsFinger;
    int id;
    bool borrowed;
    bool displayRead;
};

class OldVersions : public ::testing::TestWithParam<OldVersionCase> {};

TEST_P(OldVersions, LoadWithTheDefaultsOfWhatTheVersionLacks) {
    const OldVersionCase& c = GetParam();
    CSkeleton skeleton;
    const Bytes bytes = HandMadeSkeleton(c.form, c.version);
    if (c.form == Form::kRecord) {
        Core::cSerializer s;
        Fill(s, bytes);
        skeleton.Load(s);
    } else {
        const auto file = TempFile::With(bytes);
        ASSERT_TRUE(skeleton.ReadFileBlock(file->f, c.version));
        // The reader must stop exactly at the end of the block. Blocks follow each other in a set
        // file without a stored length, so one byte too many or too few would spoil the next one.
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(std::ftell(file->f)));
    }
    EXPECT_EQ(36, skeleton.typeCode);
    EXPECT_STREQ("Old", skeleton.name);
    EXPECT_STREQ("made by hand", skeleton.comment);
    EXPECT_FLOAT_EQ(1.7f, skeleton.height);
    EXPECT_EQ(c.id, skeleton.id);
    ASSERT_EQ(2, skeleton.bones.GetSize());
    const CBone* hip = skeleton.bones[0];
    const CBone* thumb = skeleton.bones[1];
    EXPECT_EQ(hip, thumb->parent);
    // A version without bone kinds gives a plain bone even for type 22, which is a finger type.
    EXPECT_EQ(c.fingerIsFinger, thumb->IsFinger());
    ASSERT_EQ(3, hip->trackMarkers.GetSize());
    EXPECT_EQ((c.id << 16) | 2, hip->trackMarkers[1]->id);
    EXPECT_EQ(0.6f, hip->trackMarkers.learnMinRatio);
    EXPECT_TRUE(hip->canSolvePosition);
    EXPECT_EQ(c.borrowed ? 1 : 0, thumb->borrowedMarkers.GetSize());
    if (c.borrowed) { EXPECT_EQ(hip->trackMarkers[1], thumb->borrowedMarkers[0]->link); }
    if (c.fingerIsFinger) { EXPECT_EQ(0.9f, static_cast<const CFinger*>(thumb)->coupling); }
    // A fresh skeleton supplies the expected defaults, so the test keeps working if those defaults
    // change.
    const CSkeleton defaults;
    if (c.displayRead) {
        EXPECT_EQ(7.0f, skeleton.rimLightIntensity);
        // The stored byte is 2, so the record form gives false and the block form true.
        EXPECT_EQ(c.form == Form::kBlock, skeleton.showBones);  // stored byte 2
        EXPECT_FALSE(skeleton.showMarkers);
    } else {
        EXPECT_EQ(defaults.rimLightIntensity, skeleton.rimLightIntensity);
        EXPECT_EQ(defaults.showMarkers, skeleton.showMarkers);
        EXPECT_EQ(defaults.segmentColor[0], skeleton.segmentColor[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OldVersions,
    ::testing::Values(OldVersionCase{"Block100", Form::kBlock, 100, false, 0, false, false},
                      OldVersionCase{"Block101", Form::kBlock, 101, true, 0, false, false},
                      OldVersionCase{"Block102", Form::kBlock, 102, true, 9, false, false},
                      OldVersionCase{"Block103", Form::kBlock, 103, true, 9, true, false},
                      OldVersionCase{"Block104", Form::kBlock, 104, true, 9, true, true},
                      OldVersionCase{"Record102", Form::kRecord, 102, true, 9, false, false},
                      OldVersionCase{"Record103", Form::kRecord, 103, true, 9, true, false},
                      OldVersionCase{"Record104", Form::kRecord, 104, true, 9, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged records ----

std::string LoadError(const Bytes& bytes) {
    // Returns the message of the load error, or an empty text when loading succeeds. Another type
    // of exception is not caught here and fails the calling test.
    Core::cSerializer s;
    Fill(s, bytes);
    CSkeleton skeleton;
    try {
        skeleton.Load(s);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Overwrites four bytes in place, so the length and all later offsets stay as they were. The
// position must leave room for four bytes.
void PutInt(Bytes& b, std::size_t at, std::int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k));
}
void PutFloat(Bytes& b, std::size_t at, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutInt(b, at, static_cast<std::int32_t>(u));
}

// Offsets in the hand-made record of version 104.
constexpr std::size_t kRecordHeight = 12 + 4 + 13;
// The height starts at 29, after 12 bytes of header, "Old" and the comment with their zeros.
// Height and id take 8 more, which puts the bone count at 37.
constexpr std::size_t kRecordBoneCount = kRecordHeight + 8;
// Skips the bone count and the first bone's kind: 37 + 8 = 45.
constexpr std::size_t kRecordFirstType = kRecordBoneCount + 8;
// Skips the type, six floats and the parent: 45 + 32 = 77.
constexpr std::size_t kRecordFirstMarkerCount = kRecordFirstType + 4 + 24 + 4;
// Skips the marker count, two ratios, three markers of 16 bytes, the borrowed count and the second
// bone's kind: 77 + 68 = 145.
constexpr std::size_t kRecordSecondType = kRecordFirstMarkerCount + 4 + 8 + 3 * 16 + 4 + 4;

TEST(SkeletonRecords, ErrorTexts) {
    const Bytes good = HandMadeSkeleton(Form::kRecord, 104);
    // The undamaged record has to load first. Otherwise the errors below could come from the
    // fixture and not from the change made to it.
    ASSERT_EQ("", LoadError(good));
    Bytes magic = good;
    magic[1] = 'S' + 1;
    EXPECT_EQ("invalid skeleton", LoadError(magic));
    // Two bytes are too few for the magic number, and a short input gives the same text as a wrong
    // one.
    EXPECT_EQ("invalid skeleton", LoadError({0x00, 0x53}));
    Bytes footer = good;
    footer.back() = 'X';
    EXPECT_EQ("invalid skeleton footer", LoadError(footer));
}

// Each damage function changes a fresh copy of the good record, so the cases do not affect each
// other.
struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
};

class DamagedRecord : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecord, IsRefusedAsInvalid) {
    Bytes bytes = HandMadeSkeleton(Form::kRecord, 104);
    GetParam().damage(bytes);
    EXPECT_EQ("invalid skeleton", LoadError(bytes));
}

// A count of 1 << 28 markers at 16 bytes each is exactly 2^32 bytes, a product that becomes 0 in
// 32 bits. Removing 30 bytes takes the footer and 26 bytes of display settings, so the data runs
// out before the footer is reached and the general error text is expected.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecord,
    ::testing::Values(
        DamageCase{"TooManyBones", [](Bytes& b) { PutInt(b, kRecordBoneCount, 52); }},
        DamageCase{"NegativeBoneCount", [](Bytes& b) { PutInt(b, kRecordBoneCount, -1); }},
        DamageCase{"BoneTypeZero", [](Bytes& b) { PutInt(b, kRecordFirstType, 0); }},
        DamageCase{"BoneTypeAboveRange", [](Bytes& b) { PutInt(b, kRecordFirstType, 52); }},
        DamageCase{"BoneTypeTwice", [](Bytes& b) { PutInt(b, kRecordSecondType, 1); }},
        DamageCase{"MarkerCountBeyondTheBytes", [](Bytes& b) { PutInt(b, kRecordFirstMarkerCount, 1 << 28); }},
        DamageCase{"NegativeMarkerCount", [](Bytes& b) { PutInt(b, kRecordFirstMarkerCount, -3); }},
        DamageCase{"HeightNotANumber",
                   [](Bytes& b) { PutFloat(b, kRecordHeight, std::numeric_limits<float>::quiet_NaN()); }},
        DamageCase{"HeightZero", [](Bytes& b) { PutFloat(b, kRecordHeight, 0.0f); }},
        DamageCase{"HeightInfinite",
                   [](Bytes& b) { PutFloat(b, kRecordHeight, std::numeric_limits<float>::infinity()); }},
        DamageCase{"Truncated", [](Bytes& b) { b.erase(b.end() - 30, b.end()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkeletonRecords, ParentTypesNamingNoBoneLeaveTheBoneWithoutParent) {
    // A bad parent type is tolerated, while a bad type of the bone itself is refused. 40 lies
    // below the refused 52 but names no bone in this record.
    for (int parentType : {-7, 40, 1 << 30}) {
        Bytes b = HandMadeSkeleton(Form::kRecord, 104);
        // The parent follows the type and six floats, at 145 + 28 = 173.
        PutInt(b, kRecordSecondType + 4 + 24, parentType);
        Core::cSerializer s;
        Fill(s, b);
        CSkeleton skeleton;
        skeleton.Load(s);
        ASSERT_EQ(2, skeleton.bones.GetSize());
        EXPECT_EQ(nullptr, skeleton.bones[1]->parent) << parentType;
    }
}

// If the layout of HandMadeSkeleton changed without these offsets, a damage case could hit another
// field and still be refused, hiding the mistake. This test would then fail.
TEST(SkeletonRecords, OffsetsOfTheDamageTableNameTheFieldsTheySay) {
    const Bytes b = HandMadeSkeleton(Form::kRecord, 104);
    auto intAt = [&](std::size_t at) {
        return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    EXPECT_EQ(2, intAt(kRecordBoneCount));
    EXPECT_EQ(1, intAt(kRecordFirstType));
    EXPECT_EQ(3, intAt(kRecordFirstMarkerCount));
    EXPECT_EQ(22, intAt(kRecordSecondType));
}

// ---- The set file ----

struct SkeletonList {
    CSkeletonSet set;
    // After release only the set holds the pointers. The ids are one more than the places, so the
    // tests can tell from an id which place a skeleton came from.
    SkeletonList() {
        set.Add(MakeSkeleton(36, 1, 1.8f).release());
        set.Add(MakeSkeleton(59, 2, 1.7f).release());
        set.Add(MakeSkeleton(16, 3, 1.75f).release());
    }
};

TEST(SkeletonSetFile, AllSkeletonsWriteReadWriteToTheSameBytes) {
    SkeletonList list;
    TempFile first;
    // An index count of -1 with no index list selects all skeletons, for writing and for reading.
    ASSERT_TRUE(WriteSkeletonSetFile(first.f, list.set, -1, nullptr));
    const Bytes bytes = first.Contents();
    ASSERT_GE(bytes.size(), 12u);
    // The header is the four letters, then version 104 and the count 3 as little-endian integers.
    // memcmp is needed because the text contains zero bytes.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "ASKL\x68\0\0\0\x03\0\0\0", 12));

    CSkeletonSet read;
    EXPECT_EQ(3, ReadSkeletonSetFile(first.f, read, -1, nullptr));
    ASSERT_EQ(3, read.GetSize());
    for (int i = 0; i < 3; ++i) ExpectSameSkeleton(*list.set[i], *read[i]);
    TempFile second;
    ASSERT_TRUE(WriteSkeletonSetFile(second.f, read, -1, nullptr));
    EXPECT_EQ(bytes, second.Contents());
}

TEST(SkeletonSetFile, ChosenIndicesAreWrittenInTheirOrderAndIndicesNamingNoSkeletonAreLeftOut) {
    SkeletonList list;
    // Places 2 and 0 hold the ids 3 and 1, so these are expected in that order. 7 and -1 name no
    // place in a set of three.
    const int chosen[] = {2, 7, 0, -1};
    TempFile file;
    ASSERT_TRUE(WriteSkeletonSetFile(file.f, list.set, 4, chosen));
    std::rewind(file.f);
    CSkeletonSet read;
    EXPECT_EQ(2, ReadSkeletonSetFile(file.f, read, -1, nullptr));
    ASSERT_EQ(2, read.GetSize());
    EXPECT_EQ(3, read[0]->id);
    EXPECT_EQ(1, read[1]->id);
}

TEST(SkeletonSetFile, ReadsTheSkeletonsWhoseIndexEntryEqualsTheirPlace) {
    SkeletonList list;
    TempFile file;
    ASSERT_TRUE(WriteSkeletonSetFile(file.f, list.set, -1, nullptr));
    std::rewind(file.f);
    // Entry i decides about the skeleton at place i, which is read only if the entry equals i.
    // Here -1 is not 0 and 5 is not 1, but 2 is 2, so only the third skeleton is read. The writer,
    // in contrast, takes its array as a list of places in any order.
    const int wanted[] = {-1, 5, 2};
    CSkeletonSet read;
    // A skeleton already in the set has to stay, with the one from the file added behind it. The
    // return value counts only the added one.
    read.Add(new CSkeleton(40));
    EXPECT_EQ(1, ReadSkeletonSetFile(file.f, read, 3, wanted));
    ASSERT_EQ(2, read.GetSize());
    EXPECT_EQ(3, read[1]->id);
    EXPECT_EQ(16, read[1]->typeCode);
}

TEST(SkeletonSetFile, RefusedHeadersReadNothing) {
    // The cases are version 105, lower-case letters, version 99 and a count of -1.
    for (const char* header : {"ASKL\x69\0\0\0\x01\0\0\0", "askl\x68\0\0\0\x01\0\0\0", "ASKL\x63\0\0\0\x01\0\0\0",
                               "ASKL\x68\0\0\0\xff\xff\xff\xff"}) {
        // The length is given explicitly because the header contains zero bytes, at which a C
        // string would end.
        const auto file = TempFile::With(Bytes(header, header + 12));
        CSkeletonSet read;
        EXPECT_EQ(-1, ReadSkeletonSetFile(file->f, read, -1, nullptr)) << header;
        EXPECT_EQ(0, read.GetSize());
    }
}

// Joins the blocks directly behind the 12-byte header, without lengths or separators. The one
// version applies to all of them, so each block must have been built for it.
Bytes SetFileOf(int version, const std::vector<Bytes>& blocks) {
    ByteWriter w;
    w.Text("ASKL");
    w.Int(version);
    w.Int(static_cast<int>(blocks.size()));
    for (const Bytes& b : blocks) w.bytes.insert(w.bytes.end(), b.begin(), b.end());
    return w.bytes;
}

TEST(SkeletonSetFile, Version100ReadsPlainBonesIdZeroAndMarkerIdsWithoutSkeletonPart) {
    const auto file = TempFile::With(SetFileOf(100, {HandMadeSkeleton(Form::kBlock, 100)}));
    CSkeletonSet read;
    ASSERT_EQ(1, ReadSkeletonSetFile(file->f, read, -1, nullptr));
    const CSkeleton& s = *read[0];
    EXPECT_EQ(0, s.id);
    // This includes the type 22 bone, since version 100 stores no kind that could make it a
    // finger.
    for (int i = 0; i < s.bones.GetSize(); ++i) EXPECT_EQ(1, s.bones[i]->BoneKind());
    for (int m = 0; m < s.trackMarkers.GetSize(); ++m) EXPECT_EQ(0, s.trackMarkers[m]->id >> 16);
}

TEST(SkeletonSetFile, ADamagedBlockAddsNoSkeletonOfTheFile) {
    Bytes second = HandMadeSkeleton(Form::kBlock, 104);
    // The skipped 35 bytes are the type code, name length, "Old", comment length, the 12
    // characters of the comment, height and id.
    PutInt(second, 4 + 4 + 3 + 4 + 12 + 4 + 4, 60);  // bone count
    const auto file = TempFile::With(SetFileOf(104, {HandMadeSkeleton(Form::kBlock, 104), second}));
    CSkeletonSet read;
    // The first block is intact, yet the set must stay empty, so one bad block discards those read
    // before it.
    EXPECT_EQ(-1, ReadSkeletonSetFile(file->f, read, -1, nullptr));
    EXPECT_EQ(0, read.GetSize());

    // Three bytes cannot hold even the type code, so the second block ends in its first field.
    const auto truncated = TempFile::With(SetFileOf(104, {HandMadeSkeleton(Form::kBlock, 104), {1, 2, 3}}));
    EXPECT_EQ(-1, ReadSkeletonSetFile(truncated->f, read, -1, nullptr));
    EXPECT_EQ(0, read.GetSize());
}

// Names: 49 characters round-trip; a longer stored name is cut to 49 and its
// surplus skipped, so the next block still reads; a negative length is refused.
TEST(SkeletonSetFile, NameLengths) {
    CSkeletonSet one;
    one.Add(MakeSkeleton(36, 1, 1.8f).release());
    const std::string name49(49, 'n');
    one[0]->SetName(name49.c_str());
    TempFile file;
    ASSERT_TRUE(WriteSkeletonSetFile(file.f, one, -1, nullptr));
    std::rewind(file.f);
    CSkeletonSet read;
    ASSERT_EQ(1, ReadSkeletonSetFile(file.f, read, -1, nullptr));
    EXPECT_EQ(name49, read[0]->name);

    Bytes longName;
    {
        ByteWriter w;
        w.Int(36);
        w.Int(70);
        w.Text(std::string(70, 'L'));
        const Bytes rest = HandMadeSkeleton(Form::kBlock, 104);
        // Drops the type code, name length and "Old" from the normal block and keeps the rest
        // behind the long name. Of the 70 characters 49 are kept, and the other 21 must be skipped
        // or they would be read as the comment's length and text.
        w.bytes.insert(w.bytes.end(), rest.begin() + 4 + 4 + 3, rest.end());
        longName = w.bytes;
    }
    const auto twoBlocks = TempFile::With(SetFileOf(104, {longName, HandMadeSkeleton(Form::kBlock, 104)}));
    CSkeletonSet cut;
    ASSERT_EQ(2, ReadSkeletonSetFile(twoBlocks->f, cut, -1, nullptr));
    EXPECT_EQ(std::string(49, 'L'), cut[0]->name);
    EXPECT_STREQ("Old", cut[1]->name);

    Bytes negative = HandMadeSkeleton(Form::kBlock, 104);
    // The name length stands at offset 4, straight after the type code.
    PutInt(negative, 4, -5);
    const auto bad = TempFile::With(SetFileOf(104, {negative}));
    CSkeletonSet none;
    EXPECT_EQ(-1, ReadSkeletonSetFile(bad->f, none, -1, nullptr));
}

}  // namespace
