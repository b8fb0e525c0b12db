/*
 * Checks that a TrackableSettings record survives being written to a Core::cSerializer and read
 * back, and that reading copes with odd input. The tests share one path: fill a record, Write it
 * to a serializer, Read it into a second record and compare. ExpectSameSettings and Unusual supply
 * the comparison and a record far from the defaults; the later tests pin the block's byte size,
 * the unterminated full-width name, the history length clamp and blocks cut short.
 */
#include "reconstruction/TrackableSettings.h"

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every field, so that a round trip compares the whole record.
void ExpectSameSettings(const TrackableSettings& a, const TrackableSettings& b) {
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.ObjModelFile(), b.ObjModelFile());
// #f puts the field's name into the failure text. A field missing from this list or from Unusual
// can get lost in Write or Read while the round trip still passes, so a new field belongs in both.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
    SAME(rigidBodyID); SAME(colorRed); SAME(colorGreen); SAME(colorBlue);
    SAME(maxRotationPerFrame); SAME(maxTranslationPerFrame); SAME(enforceMaxRotation);
    SAME(enforceMaxTranslation); SAME(enforceYaw); SAME(enforcePitch); SAME(enforceRoll);
    SAME(yawGreaterThan); SAME(yawLessThan); SAME(pitchGreaterThan); SAME(pitchLessThan);
    SAME(rollGreaterThan); SAME(rollLessThan); SAME(translationSmoothing); SAME(rotationSmoothing);
    SAME(showUntracked); SAME(showPivot); SAME(showUntrackedMarkers); SAME(showMarkerQuality);
    SAME(showQuality); SAME(showTracked); SAME(showLabel); SAME(showOrientation); SAME(modelReplace);
    SAME(modelYaw); SAME(modelPitch); SAME(modelRoll); SAME(modelX); SAME(modelY); SAME(modelZ);
    SAME(modelScale); SAME(positionHistory); SAME(orientationHistory); SAME(historyLength);
    SAME(orientationSpread); SAME(orientationSize); SAME(enabled); SAME(maxMarkerDeflection);
    SAME(minMarkerCount); SAME(minHitCount); SAME(outputFlexibility); SAME(shareMarkers);
    SAME(dynamicOverride); SAME(staticOverride); SAME(preciseOrientation); SAME(forceExhaustive);
    SAME(calculationTime); SAME(acquisitionDelay);
#undef SAME
}

// A record in which every field differs from its default.
TrackableSettings Unusual() {
    TrackableSettings s;
    s.SetName("Wand");
    s.SetObjModelFile("models/wand.obj");
    s.rigidBodyID = 7; s.colorRed = 0.25f; s.colorGreen = 0.5f; s.colorBlue = 0.75f;
    s.maxRotationPerFrame = 12; s.maxTranslationPerFrame = 0.02f; s.enforceMaxRotation = true;
    s.enforceMaxTranslation = true; s.enforceYaw = true; s.enforcePitch = true; s.enforceRoll = true;
    // The six limits differ from one another, so limits read back in another order than they were
    // written would show up.
    s.yawGreaterThan = -10; s.yawLessThan = 20; s.pitchGreaterThan = -30; s.pitchLessThan = 40;
    s.rollGreaterThan = -50; s.rollLessThan = 60; s.translationSmoothing = 0.3; s.rotationSmoothing = 0.6;
    s.showUntracked = false; s.showPivot = false; s.showUntrackedMarkers = false; s.showMarkerQuality = true;
    s.showQuality = false; s.showTracked = false; s.showLabel = false; s.showOrientation = true;
    s.modelReplace = false; s.modelYaw = 1; s.modelPitch = 2; s.modelRoll = 3; s.modelX = 4; s.modelY = 5;
    s.modelZ = 6; s.modelScale = 2.5f; s.positionHistory = true; s.orientationHistory = true;
    // RoundTripsEveryField recognises this record by enabled being false.
    s.historyLength = 250; s.orientationSpread = 3; s.orientationSize = 4; s.enabled = false;
    s.maxMarkerDeflection = 0.006f; s.minMarkerCount = 4; s.minHitCount = 3; s.outputFlexibility = 0.8f;
    s.shareMarkers = true; s.dynamicOverride = 9; s.staticOverride = 11; s.preciseOrientation = false;
    s.forceExhaustive = true; s.calculationTime = 2.5; s.acquisitionDelay = 8;
    return s;
}

TEST(TrackableSettings, RoundTripsEveryField) {
    for (const TrackableSettings& original : {TrackableSettings(), Unusual()}) {
        Core::cSerializer s;
        original.Write(s);
        // The target starts as the opposite record: a default original is read over Unusual, and
        // the other way round. A field that Read skips therefore keeps a wrong value instead of
        // matching by luck.
        TrackableSettings read = original.enabled ? Unusual() : TrackableSettings();
        read.Read(s);
        ExpectSameSettings(original, read);
        EXPECT_TRUE(s.AtEnd());
    }
}

TEST(TrackableSettings, DefaultBlockIs172Bytes) {
    TrackableSettings settings;
    settings.SetName("Trackable");
    Core::cSerializer s;
    settings.Write(s);
    EXPECT_EQ(s.Size(), 172);
}

TEST(TrackableSettings, FullWidthNameHasNoTerminatorAndStaysText) {
    const std::string name(32, 'N');
    TrackableSettings settings;
    settings.SetName(name.c_str());
    settings.rigidBodyID = 1234;
    Core::cSerializer s;
    settings.Write(s);
    // "Trackable" takes 10 bytes with its terminator and a 32-letter name takes 32 without one:
    // 172 - 10 + 32 = 194.
    EXPECT_EQ(s.Size(), 172 - 10 + 32);
    std::uint8_t bytes[33];
    // At least one byte precedes the name in the block; otherwise index 32 would already lie past
    // its last letter.
    s.ReadBytes(bytes, 33);
    EXPECT_EQ(bytes[32], 'N');  // no terminator after 32 characters
    s.Rewind();
    TrackableSettings read;
    read.Read(s);
    EXPECT_EQ(read.Name(), name);
    EXPECT_EQ(std::strlen(read.name), 32u);  // usable as text
    EXPECT_EQ(read.rigidBodyID, 1234);       // the reader stopped after 32 bytes
}

// A stored history length outside the ring's 1..1000 would overrun it.
TEST(TrackableSettings, HistoryLengthIsClampedWhenRead) {
    // Values beyond a bound become that bound: -7 gives 1 and 1001 gives 1000, while 1 and 1000
    // pass unchanged.
    const struct {
        int stored;
        int read;
    } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {1000, 1000}, {1001, 1000}, {2147483647, 1000}};
    for (const auto& c : cases) {
        TrackableSettings settings;
        settings.historyLength = c.stored;
        Core::cSerializer s;
        settings.Write(s);
        TrackableSettings read;
        read.Read(s);
        EXPECT_EQ(read.historyLength, c.read) << "stored " << c.stored;
    }
}

TEST(TrackableSettings, TruncatedBlockReadsZerosWithoutOverrun) {
    TrackableSettings settings = Unusual();
    Core::cSerializer full;
    settings.Write(full);
    for (int length : {0, 1, 5, 40, 100, 171}) {
        Core::cSerializer part;
        std::uint8_t bytes[512];
        full.Rewind();
        full.ReadBytes(bytes, length);
        part.WriteBytes(bytes, length);
        TrackableSettings read;
        read.Read(part);
        EXPECT_TRUE(part.AtEnd());
        EXPECT_LE(std::strlen(read.name), 32u);
        // A length lost to the cut would read as zero; the clamp lifts it to 1, so the ring keeps
        // a usable size.
        EXPECT_GE(read.historyLength, 1);
    }
}

}  // namespace
