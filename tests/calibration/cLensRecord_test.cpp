/*
 * Checks the cache file that keeps one lens record per camera serial: what is saved reads back
 * exactly, and a damaged or unusable file is refused without altering the record. The fixture
 * redirects XDG_DATA_HOME to a temporary folder, so the cache path resolves inside it. Bad files
 * are written byte by byte rather than through Save, which lets each carry a single defect.
 */
#include "calibration/cLensRecord.h"

#include "core/cSerializer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

cLensRecord SampleLens() {
    return {412.5, 298.25, 776.0, 775.5, 0.12, -0.15, 0.004, 0.0048, 0.0036, 832.0, 640.0};
}

void ExpectSameLens(const cLensRecord& a, const cLensRecord& b) {
    // Walks the record as an array from cx on, which relies on its 11 doubles lying next to each
    // other in declaration order. WriteCache does the same.
    const double* x = &a.cx;
    const double* y = &b.cx;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(x[i], y[i]) << "value " << i;
}

class LensCache : public ::testing::Test {
protected:
    // Writes a cache file by hand: byte 1, the 11 values, the check value.
    void WriteCache(int serial, const cLensRecord& lens, int check, int valueCount = 11) {
        std::filesystem::create_directories(cLensRecord::CacheFolder());
        Core::cSerializer out;
        out.WriteByte(1);
        const double* values = &lens.cx;
        for (int i = 0; i < valueCount; ++i) out.WriteDouble(values[i]);
        // A shortened file also lacks the check value, so it ends in the middle of the record.
        if (valueCount == 11) out.WriteInt(check);
        ASSERT_TRUE(out.SaveFile(cLensRecord::CacheFile(serial).c_str()));
    }

    // Must be declared before the variable below, which takes its path, and is therefore destroyed
    // after it.
    TarvexTest::TempFolder mFolder{"lens-cache"};
    TarvexTest::ScopedEnvironmentVariable mXdgData{"XDG_DATA_HOME", mFolder.Path()};
};

TEST_F(LensCache, SaveCreatesTheFolderAndLoadReadsTheRecordBack) {
    EXPECT_EQ(cLensRecord::CacheFile(4711).string(),
              mFolder.Path() + "/Kalvior/CameraData4711.dat");
    ASSERT_FALSE(std::filesystem::exists(cLensRecord::CacheFolder()));
    const cLensRecord saved = SampleLens();
    ASSERT_TRUE(saved.Save(4711));
    // One leading byte, 11 doubles and a 4-byte check value make 93 bytes.
    EXPECT_EQ(std::filesystem::file_size(cLensRecord::CacheFile(4711)), 1u + 11 * 8 + 4);

    cLensRecord loaded;
    ASSERT_TRUE(loaded.Load(4711));
    ExpectSameLens(loaded, saved);

    cLensRecord other;
    EXPECT_FALSE(other.Load(4712));  // another camera has no file
}

TEST_F(LensCache, RefusedFilesLeaveTheRecordUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cLensRecord good = SampleLens();
    cLensRecord zeroFocal = good;
    zeroFocal.fy = 0.0;
    cLensRecord notFinite = good;
    notFinite.k2 = nan;
    cLensRecord noImage = good;
    noImage.imageHeight = -640.0;

    // Files 3 to 5 carry 1234, unlike this one, so their refusal must come from the values
    // themselves.
    WriteCache(1, good, 1233);  // wrong check value
    WriteCache(2, good, 1234, 7);  // short file
    WriteCache(3, zeroFocal, 1234);
    WriteCache(4, notFinite, 1234);
    WriteCache(5, noImage, 1234);
    for (int serial = 1; serial <= 5; ++serial) {
        SCOPED_TRACE(serial);
        cLensRecord lens;
        // A marker: if Load wrote into the record before refusing the file, fx would no longer be
        // 123 or cx no longer zero.
        lens.fx = 123.0;
        EXPECT_FALSE(lens.Load(serial));
        EXPECT_EQ(lens.fx, 123.0);
        EXPECT_EQ(lens.cx, 0.0);
    }
}

TEST_F(LensCache, FailedSaveIsReported) {
    // A plain file where the cache folder should be.
    {
        Core::cSerializer blocker;
        blocker.WriteByte(0);
        ASSERT_TRUE(blocker.SaveFile((mFolder.Path() + "/Kalvior").c_str()));
    }
    // The folder cannot be created under a name a plain file already holds. Save has to answer
    // with false; an exception would fail the test.
    EXPECT_FALSE(SampleLens().Save(9));
}

}  // namespace
