/*
 * Checks a settings store that keeps named integers, doubles and byte blocks as records in one
 * file under the user's data folder. A record is a zero-terminated name, a 32-bit length and,
 * within that length, a 32-bit tag and the value. The fixture points XDG_DATA_HOME at a folder of
 * its own before it builds the store, so tests can compare the file byte for byte with records put
 * together by Builder. A Get sees what the file holds at that moment, so tests may also plant
 * damaged files or use a second store object.
 */
#include "core/cPersistentSettings.h"

#include "tests/core/StoredBytes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

using Core::cPersistentSettings;
using Core::cSerializer;
using stored_bytes::Builder;
using stored_bytes::Bytes;
using stored_bytes::ContentOf;
using stored_bytes::Fill;
namespace fs = std::filesystem;

class PersistentSettingsTest : public testing::Test {
protected:
    // An empty path would leave XDG_DATA_HOME without a usable folder, so the set-up stops before
    // a store exists that could write somewhere else.
    void SetUp() override {
        ASSERT_FALSE(mData.empty());
        mStore = std::make_unique<cPersistentSettings>();
    }

    fs::path Folder() const { return fs::path(mData) / "Kalvior"; }
    fs::path File() const { return Folder() / "TarvexDefaults.dat"; }

    // A missing file gives the same empty result as an empty one, so a test that cares about the
    // difference asks fs::exists as well.
    Bytes FileBytes() const {
        std::ifstream in(File(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    void WriteFile(const Bytes& bytes) const {
        fs::create_directories(Folder());
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The length counts the tag and the value, 4 + 4 = 8, but neither the name nor the length
    // field itself. The builder comes back by reference, so more fields can be chained on.
    static Builder& IntRecord(Builder& b, const std::string& name, std::int32_t value) {
        return b.String(name).Int(8).Int(1001).Int(value);
    }

    // Order matters here: members are built from top to bottom, mData needs the folder's path and
    // the variable needs mData. They go away in reverse, the store first.
    TarvexTest::TempFolder mFolder{"settings"};
    const std::string mData = mFolder.Path();
    TarvexTest::ScopedEnvironmentVariable mXdgData{"XDG_DATA_HOME", mData};
    std::unique_ptr<cPersistentSettings> mStore;
};

TEST_F(PersistentSettingsTest, PathsFollowTheUserDataFolder) {
    EXPECT_EQ(mStore->FolderPath(), Folder().string());
    EXPECT_EQ(mStore->FilePath(), File().string());
    EXPECT_FALSE(fs::exists(Folder()));  // building the store touches nothing

    // A relative XDG_DATA_HOME is ignored in favour of the home folder.
    TarvexTest::ScopedEnvironmentVariable home("HOME", mData);
    TarvexTest::ScopedEnvironmentVariable relative("XDG_DATA_HOME", "relative/path");
    cPersistentSettings fromHome;
    EXPECT_EQ(fromHome.FilePath(), mData + "/.local/share/Kalvior/TarvexDefaults.dat");
}

TEST_F(PersistentSettingsTest, FirstSetCreatesTheFolderAndWritesTheRecord) {
    std::int32_t value = -1;
    EXPECT_FALSE(mStore->GetInt("GroundPlaneVertOffset", value));
    EXPECT_EQ(value, -1);

    ASSERT_TRUE(mStore->SetInt("GroundPlaneVertOffset", 5));
    struct stat info {};
    ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: the folder is open to its
    // owner and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    Builder expected;
    IntRecord(expected, "GroundPlaneVertOffset", 5);
    // 21 letters and a zero, then length, tag and value of 4 bytes each: 22 + 12 = 34.
    ASSERT_EQ(expected.size(), 34u);
    EXPECT_EQ(FileBytes(), expected.bytes());
    EXPECT_TRUE(mStore->GetInt("GroundPlaneVertOffset", value));
    EXPECT_EQ(value, 5);
}

TEST_F(PersistentSettingsTest, EachKindHasItsOwnRecordFormAndTag) {
    cSerializer blob(16);
    Fill(blob, {9, 8, 7});
    ASSERT_TRUE(mStore->SetDouble("KalvWandLength", 500.25));
    ASSERT_TRUE(mStore->SetData("displaysettings", blob));
    ASSERT_TRUE(mStore->SetInt("CalibrationConcurrency", 4));
    // Records stand in the order of the Sets. The lengths are 4 + 8 = 12 for the double, 4 + 4 + 3
    // = 11 for the block, whose byte count is stored as well, and 4 + 4 = 8 for the integer.
    EXPECT_EQ(FileBytes(), Builder()
                               .String("KalvWandLength")
                               .Int(12)
                               .Int(1000)
                               .Double(500.25)
                               .String("displaysettings")
                               .Int(11)
                               .Int(1002)
                               .Int(3)
                               .Byte(9)
                               .Byte(8)
                               .Byte(7)
                               .String("CalibrationConcurrency")
                               .Int(8)
                               .Int(1001)
                               .Int(4)
                               .bytes());

    // A Get of another kind finds the record but not its value.
    std::int32_t i = 0;
    double d = 0;
    cSerializer out(16);
    EXPECT_FALSE(mStore->GetInt("KalvWandLength", i));
    EXPECT_FALSE(mStore->GetData("KalvWandLength", out));
    EXPECT_TRUE(mStore->GetDouble("KalvWandLength", d));
    EXPECT_EQ(d, 500.25);
    // A failed Get leaves d at the 500.25 from the call before.
    EXPECT_FALSE(mStore->GetDouble("CalibrationConcurrency", d));
    EXPECT_EQ(d, 500.25);
    EXPECT_TRUE(mStore->GetInt("calibrationconcurrency", i));
    EXPECT_EQ(i, 4);
}

TEST_F(PersistentSettingsTest, ASetReplacesTheRecordOfThatNameAndPutsItLast) {
    ASSERT_TRUE(mStore->SetInt("abc", 1));
    ASSERT_TRUE(mStore->SetInt("second", 2));
    // ABC matches abc, so the old record goes and the new one is appended with its new spelling,
    // leaving second in front.
    ASSERT_TRUE(mStore->SetInt("ABC", 3));
    Builder expected;
    IntRecord(expected, "second", 2);
    IntRecord(expected, "ABC", 3);
    EXPECT_EQ(FileBytes(), expected.bytes());

    // A record of another kind is replaced the same way.
    ASSERT_TRUE(mStore->SetDouble("Second", 2.5));
    Builder replaced;
    IntRecord(replaced, "ABC", 3);
    replaced.String("Second").Int(12).Int(1000).Double(2.5);
    EXPECT_EQ(FileBytes(), replaced.bytes());
}

TEST_F(PersistentSettingsTest, DataIsTakenFromTheCursorAndAppendedOnGet) {
    cSerializer blob(16);
    Fill(blob, {1, 2, 3, 4, 5});
    // Moves the cursor past the 1, so SetData stores 2, 3, 4, 5 and leaves the cursor at the end.
    blob.ReadByte();
    ASSERT_TRUE(mStore->SetData("applicationsettings", blob));
    EXPECT_TRUE(blob.AtEnd());

    cSerializer out(16);
    out.WriteByte(0xFF);
    ASSERT_TRUE(mStore->GetData("ApplicationSettings", out));
    EXPECT_EQ(ContentOf(out), (Bytes{0xFF, 2, 3, 4, 5}));
    std::int32_t i = 0;
    EXPECT_FALSE(mStore->GetInt("applicationsettings", i));
}

TEST_F(PersistentSettingsTest, ValuesSurviveARestartAndClearAllEmptiesTheFile) {
    ASSERT_TRUE(mStore->SetInt("KalvWandType", 2));
    ASSERT_TRUE(mStore->SetDouble("KalvWandCenterOffset", -12.5));
    mStore.reset();

    cPersistentSettings restarted;
    std::int32_t type = 0;
    double offset = 0;
    EXPECT_TRUE(restarted.GetInt("KalvWandType", type));
    EXPECT_TRUE(restarted.GetDouble("KalvWandCenterOffset", offset));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(offset, -12.5);

    // No cache: a Set through one object is seen by another at once.
    cPersistentSettings other;
    ASSERT_TRUE(other.SetInt("KalvWandType", 3));
    EXPECT_TRUE(restarted.GetInt("KalvWandType", type));
    EXPECT_EQ(type, 3);

    // The file stays in place with length 0 instead of being deleted.
    ASSERT_TRUE(restarted.ClearAll());
    EXPECT_TRUE(fs::exists(File()));
    EXPECT_EQ(fs::file_size(File()), 0u);
    EXPECT_FALSE(restarted.GetInt("KalvWandType", type));
    EXPECT_FALSE(restarted.GetDouble("KalvWandCenterOffset", offset));
}

TEST_F(PersistentSettingsTest, RefusesWhatTheFormatCannotHold) {
    ASSERT_TRUE(mStore->SetInt("keep", 1));
    const Bytes before = FileBytes();

    // 64 letters plus the closing zero make 65 bytes, one more than a name may take; the 63-letter
    // name below fills the 64 exactly.
    EXPECT_FALSE(mStore->SetInt(std::string(64, 'n').c_str(), 1));
    EXPECT_FALSE(mStore->SetInt(nullptr, 1));
    cSerializer tooBig(16);
    // A record's length may reach 16384. Tag and count take 8 of that, so 16376 data bytes fit and
    // 16377 are refused.
    Fill(tooBig, Bytes(16384 - 8 + 1, 0x11));
    EXPECT_FALSE(mStore->SetData("blob", tooBig));
    EXPECT_EQ(FileBytes(), before);

    // The largest value and the longest name fit.
    cSerializer largest(16);
    Fill(largest, Bytes(16384 - 8, 0x22));
    const std::string longest(63, 'n');
    ASSERT_TRUE(mStore->SetData(longest.c_str(), largest));
    cSerializer out(16);
    ASSERT_TRUE(mStore->GetData(longest.c_str(), out));
    EXPECT_EQ(ContentOf(out), Bytes(16384 - 8, 0x22));
    std::int32_t value = 0;
    EXPECT_TRUE(mStore->GetInt("keep", value));
}

TEST_F(PersistentSettingsTest, ASetThatCannotBeWrittenReportsIt) {
    // The folder's place is taken by a file.
    std::ofstream(mData + "/Kalvior") << "x";
    EXPECT_FALSE(mStore->SetInt("a", 1));
    EXPECT_FALSE(mStore->ClearAll());
    std::int32_t value = 0;
    EXPECT_FALSE(mStore->GetInt("a", value));

    // The file's place is taken by a folder: the temporary file is removed.
    fs::remove(mData + "/Kalvior");
    fs::create_directories(File());
    EXPECT_FALSE(mStore->SetInt("a", 1));
    // The one entry left is the folder standing at the file's path.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

// A settings file that exists but can't be read is not an empty one: a Set that
// rewrote it would drop every other setting in it.
TEST_F(PersistentSettingsTest, ASetOverAnUnreadableFileFailsAndKeepsIt) {
    ASSERT_TRUE(mStore->SetInt("keep", 7));
    const Bytes before = FileBytes();
    // The code run without root must be able to enter and write the folder; otherwise the Set
    // could fail for that reason and not because the file can't be read.
    fs::permissions(mData, fs::perms::all);
    fs::permissions(Folder(), fs::perms::all);
    fs::permissions(File(), fs::perms::none);
    // Root passes permission checks whatever the mode bits say, so the Set has to run without it
    // for the file to be unreadable at all.
    const auto outcome = TarvexTest::RunWithoutRoot([&] {
        cPersistentSettings store;
        EXPECT_FALSE(store.SetInt("other", 1));
    });
    if (outcome == TarvexTest::ChildOutcome::kUnavailable) GTEST_SKIP() << "cannot give up root";
    EXPECT_EQ(TarvexTest::ChildOutcome::kPassed, outcome);
    // Reading rights come back first; without them FileBytes would return nothing for a user other
    // than root.
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(before, FileBytes());
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}

// --- damaged files ---

struct DamagedCase {
    // Also the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    Bytes tail;         // what follows a good record "First" = 1
    bool tailIsDamage;  // true: the tail is dropped by the next Set
    std::string probe;  // a name whose Get must fail
};

class PersistentSettingsDamaged : public PersistentSettingsTest,
                                  public testing::WithParamInterface<DamagedCase> {};

TEST_P(PersistentSettingsDamaged, KeepsWhatCanBeReadAndNeverReadsPastTheRecord) {
    const DamagedCase& c = GetParam();
    Builder good;
    IntRecord(good, "First", 1);
    Bytes file = good.bytes();
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    WriteFile(file);

    std::int32_t value = 0;
    double d = 0;
    cSerializer out(16);
    EXPECT_TRUE(mStore->GetInt("First", value));
    EXPECT_EQ(value, 1);
    // The probe name must give no value of any of the three kinds, and out must stay empty.
    EXPECT_FALSE(mStore->GetInt(c.probe.c_str(), value));
    EXPECT_FALSE(mStore->GetDouble(c.probe.c_str(), d));
    EXPECT_FALSE(mStore->GetData(c.probe.c_str(), out));
    EXPECT_EQ(out.Size(), 0);

    // The Set rewrites the file: a tail that can't be parsed as a record is dropped, a well-formed
    // one is kept byte for byte, and the new record comes last.
    ASSERT_TRUE(mStore->SetInt("Later", 3));
    Builder after;
    IntRecord(after, "First", 1);
    if (!c.tailIsDamage) after.Raw(c.tail);
    IntRecord(after, "Later", 3);
    EXPECT_EQ(FileBytes(), after.bytes());
    EXPECT_TRUE(mStore->GetInt("First", value));
    EXPECT_TRUE(mStore->GetInt("Later", value));
    EXPECT_EQ(value, 3);
}

// A name may take 64 bytes including its zero, so 64 letters leave no room for one, and the tail
// counts as damage even though a plausible length and value follow.
Bytes NameWithoutZero() {
    return Builder().Raw(Bytes(64, 'q')).Int(8).Int(1001).Int(1).bytes();
}

// 16385 is one above the length limit, even though that many bytes are there. In LengthCutShort
// the single byte 8 is one of four length bytes. The last case probes the name missing, because
// GetData on blob would succeed; the test after this suite covers that.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersistentSettingsDamaged,
    testing::Values(
        DamagedCase{"LengthAboveTheLimit",
                    Builder().String("big").Int(16385).Raw(Bytes(16385, 0)).bytes(), true, "big"},
        DamagedCase{"ValueCutShort", Builder().String("cut").Int(8).Int(1001).Byte(5).bytes(), true,
                    "cut"},
        DamagedCase{"LengthCutShort", Builder().String("cut").Byte(8).bytes(), true, "cut"},
        DamagedCase{"NameCutShort", Builder().Byte('c').Byte('u').bytes(), true, "cu"},
        DamagedCase{"NameWithoutZero", NameWithoutZero(), true, std::string(64, 'q')},
        // Records without a value are well formed and stay in the file.
        DamagedCase{"ZeroLength", Builder().String("none").Int(0).bytes(), false, "none"},
        DamagedCase{"NegativeLength", Builder().String("none").Int(-4).bytes(), false, "none"},
        // A value whose tag is none of the three kinds.
        DamagedCase{"UnknownTag", Builder().String("odd").Int(8).Int(1003).Int(1).bytes(), false,
                    "odd"},
        // A data value whose count runs past its record reads what is there.
        DamagedCase{"DataCountTooLarge",
                    Builder().String("blob").Int(10).Int(1002).Int(100).Byte(1).Byte(2).bytes(),
                    false, "missing"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST_F(PersistentSettingsTest, ADataValueCountedPastItsRecordReadsWhatIsThere) {
    // A length of 10 leaves 2 bytes after tag and count, so the count of 100 is cut to 2.
    WriteFile(Builder().String("blob").Int(10).Int(1002).Int(100).Byte(1).Byte(2).bytes());
    cSerializer out(16);
    ASSERT_TRUE(mStore->GetData("blob", out));
    EXPECT_EQ(ContentOf(out), (Bytes{1, 2}));
}

}  // namespace
