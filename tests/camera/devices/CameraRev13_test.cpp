/*
 * Tests the hub devices of revisions 13 and 24: their start-up, the registers they write for
 * synchronisation settings, and the way they refuse settings they cannot serve. Start-up tests
 * script the replies of a fake input, attach the hub and wait for its command thread to reach
 * Initialized. The register tests set the input directly and call the hub on the test's own
 * thread, so what was sent can be read as soon as the call returns. The last group uses a real
 * CameraManager to check that settings and refusals pass correctly between manager and hub, and
 * that a refusal does not stop the command thread. Results are compared with sections of Hubs.log
 * or with short byte strings.
 */
#include "camera/devices/CameraRev13.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraModule.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/GoldenLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include "tests/support/TestPaths.h"

using namespace CameraLibrary;

namespace {

using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;

const std::string kHubGolden = TarvexTest::TestPath("TARVEX_DEVICE_GOLDEN_LOGS") + "/Hubs.log";
// Named byte strings for the start-up sections, the only ones here that are read with them.
const std::map<std::string, Bytes> kBlobs = {{"image", TestImage()}, {"override", TestOverride()}};
const uint16_t kImageSum = ChecksumOf(TestImage());

// The hub's status reply: byte 2 the FPGA-loaded flag, bytes 3-4 the checksum
// (after the reply's code byte).
Bytes HubStatus(uint16_t checksum, bool loaded) {
    // The checksum goes high byte first: 0x1234 becomes 0x12, 0x34. The first byte is the code
    // byte, so the flag is the fourth byte of the reply but byte 2 of the data.
    return {0x00, 0x20, 0, static_cast<uint8_t>(loaded ? 1 : 0), static_cast<uint8_t>(checksum >> 8),
            static_cast<uint8_t>(checksum & 0xFF)};
}

// A listed device that makes the camera manager report a revision-21 camera.
class Revision21Device : public Camera {
public:
    Revision21Device() { mRevision = 21; }
    // Stops the thread while this class is still whole; by the time the base destructor runs,
    // virtual calls no longer reach the derived class.
    ~Revision21Device() override { StopCommandThread(); }
};

// Revision-15 cameras are built while "camerarev15.bit" was found at start-up.
class Revision15Flag {
public:
    // With false the object does nothing, so a test can declare it unconditionally and let its
    // table row decide.
    explicit Revision15Flag(bool on) : mOn(on) {
        if (!on) return;
        // An empty file is enough, as nothing is written to it. It has to exist before the check
        // below, which looks for it again.
        std::FILE* file = std::fopen("camerarev15.bit", "wb");
        std::fclose(file);
        cCameraLibraryStartupSettings::Instance()->CheckRev15BitstreamFile();
    }
    // The settings object is shared by the whole process, so the file is removed and the check
    // repeated; otherwise later tests would still see revision 15 enabled.
    ~Revision15Flag() {
        if (!mOn) return;
        std::remove("camerarev15.bit");
        cCameraLibraryStartupSettings::Instance()->CheckRev15BitstreamFile();
    }

private:
    bool mOn;
};

// Collects the log text of a hub. The mutex is needed because the hub may log from its command
// thread while the test reads the lines.
class LogRecorder : public cCameraModule {
public:
    void Log(Camera*, const char* text) override {
        std::lock_guard<std::mutex> guard(mMutex);
        // Stored as a std::string, so the text outlives the caller's buffer.
        mLines.push_back(text);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(mMutex);
        // Returns a copy made under the lock, so the caller can search it while more lines arrive.
        return mLines;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// Any revision other than 24 gives a CameraRev13.
std::unique_ptr<CameraRev13> MakeHub(int revision) {
    if (revision == 24) return std::make_unique<CameraRev24>();
    return std::make_unique<CameraRev13>();
}

// ---- start-up ----

struct StartUpCase {
    const char* section;
    int revision;
    int variant;
    int firstChecksum;  // -1: the first status reply is the final one
    // Has an effect only when firstChecksum is not negative; the other rows leave it true.
    bool firstLoaded;
    const char* overrideFile;
    const char* name;
};

class HubStartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(HubStartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    DeviceFiles files;
    if (c.overrideFile) files.PutOverride(c.overrideFile, TestOverride());
    FakeCameraManager manager;
    FakeCameraInput input;
    auto hub = MakeHub(c.revision);
    // Replies are registered per command before Attach, since the hub can start asking as soon as
    // it has an input.
    input.AddReply({0x17, 0x01}, ConfigReply(70000, c.variant));
    // The one-time reply answers the first status request and the lasting reply below answers
    // later ones. The hub thus sees a wrong state first and a good one afterwards.
    if (c.firstChecksum >= 0)
        input.AddReply({0x1D}, HubStatus(static_cast<uint16_t>(c.firstChecksum), c.firstLoaded),
                       /*once=*/true);
    input.AddReply({0x1D}, HubStatus(kImageSum, true));
    hub->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return hub->IsInitialized(); }));
    const auto sent = input.Sent();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kHubGolden, c.section, kBlobs))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    EXPECT_STREQ(hub->Name(), c.name);
    // Without an override file the hub must report the built-in image.
    EXPECT_EQ(hub->UsesCustomBitstream(), c.overrideFile != nullptr);
    // The hub derives from the camera classes and sits in the same list, so these answers are what
    // tells it apart from a real camera.
    EXPECT_FALSE(hub->IsCamera());
    EXPECT_TRUE(hub->IsHub());
    EXPECT_TRUE(hub->IsSyncDevice());
}

// The two upload reasons are tested apart: one row reports checksum 0x1234 with the loaded flag
// set, the other the right checksum with the flag clear. On revision 13, variant 0 gives "v1" and
// variant 1 gives "v2".
INSTANTIATE_TEST_SUITE_P(
    Golden, HubStartUp,
    ::testing::Values(
        StartUpCase{"hub-startup-match", 13, 0, -1, true, nullptr, "KalvHub v1 #70000"},
        StartUpCase{"hub-startup-mismatch", 13, 1, 0x1234, true, nullptr, "KalvHub v2 #70000"},
        StartUpCase{"hub-startup-not-loaded", 24, 0, kImageSum, false, nullptr,
                    "Oberlin Hub #70000"},
        StartUpCase{"hub-startup-override", 13, 0, -1, true, "camerarev13.bit",
                    "KalvHub v1 #70000"}),
    [](const auto& info) {
        return SectionTestName(info.param.section) + "_rev" + std::to_string(info.param.revision);
    });

// ---- synchronisation settings by table ----

struct SyncCase {
    const char* section;
    // Changes a default SyncSettings, so a row lists just the fields that matter to it.
    std::function<void(SyncSettings&)> edit;
    // Lists a revision-21 device in a real CameraManager for the length of the test. Without it
    // the test creates no manager.
    bool revision21 = false;
    bool revision15 = false;
    // Stored in the hub before the settings are applied; one mode 0 row uses 60 in place of the
    // usual 100.
    int hubRate = 100;
    // Null means the settings must be accepted; otherwise this is the exact text of the exception.
    const char* refusal = nullptr;
};

class HubSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(HubSync, WritesTheGoldenRegisters) {
    const SyncCase& c = GetParam();
    DeviceFiles files;
    // Declared early so that its destructor restores the shared flag on every way out of the test,
    // a failed assertion included.
    Revision15Flag revision15(c.revision15);
    std::unique_ptr<CameraManager> manager;
    if (c.revision21) {
        manager = std::make_unique<CameraManager>(std::vector<InputManager*>{});
        // The manager takes over the device, so the test does not delete it.
        ASSERT_TRUE(manager->AddCamera(new Revision21Device()));
    }
    FakeCameraInput input;
    Testable<CameraRev13> hub;
    hub.SetInput(&input);
    // Replaces the SetFrameRate call that would otherwise give the hub its rate.
    hub.SetStoredRate(c.hubRate);
    SyncSettings settings;
    c.edit(settings);
    if (c.refusal) {
        try {
            hub.ApplySyncSettings(settings, SyncSettings());
            // Reached when nothing was thrown. It records the failure without leaving the test, so
            // the sent bytes are still compared.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
    } else {
        hub.ApplySyncSettings(settings, SyncSettings());
    }
    // Compared after a refusal as well, so the section of a refused row fixes what may have gone
    // out before the exception.
    const auto sent = input.Sent();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kHubGolden, c.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    // Cuts the hub off from the fake input before either is destroyed.
    hub.SetInput(nullptr);
}

// A row with the default surroundings: no revision 21 or 15, hub rate 100 and no refusal.
SyncCase Mode(const char* section, std::function<void(SyncSettings&)> edit) {
    SyncCase c;
    c.section = section;
    c.edit = std::move(edit);
    return c;
}

// Takes the case by value and returns the changed copy, so it can wrap Mode() directly inside the
// table.
SyncCase With(SyncCase c, bool revision21, bool revision15, int rate = 100,
              const char* refusal = nullptr) {
    c.revision21 = revision21;
    c.revision15 = revision15;
    c.hubRate = rate;
    c.refusal = refusal;
    return c;
}

// Mode 2 is the glasses mode. The hub checks the pair of glasses type and video rate, so a row has
// to choose both together.
void Glasses(SyncSettings& s, int glasses, int videoRate, int exposure) {
    s.Mode = 2;
    s.GlassesType = glasses;
    s.VideoFrameRate = videoRate;
    s.GroupExposure = exposure;
}

// Rows differ in their settings and in the devices present. Some values are out of range on
// purpose, such as a frequency of 5, an offset of -50 or an exposure of 600, and their sections
// fix what reaches the registers. With revision 21 listed, glasses type 1 is accepted at 60, but
// type 2 at 240 is refused.
INSTANTIATE_TEST_SUITE_P(
    Golden, HubSync,
    ::testing::Values(
        Mode("hub-mode-0", [](SyncSettings&) {}),
        With(Mode("hub-sync-mode-0-rev15", [](SyncSettings&) {}), false, true),
        With(Mode("hub-sync-mode-0-rev21-60", [](SyncSettings&) {}), true, true, 60),
        Mode("hub-sync-mode-1-trigger",
             [](SyncSettings& s) {
                 s.Mode = 1;
                 s.SyncMode = 1;
                 s.InputSource = 2;
                 s.InputTrigger = 3;
                 s.InternalSyncFrequency = 0;
                 s.SyncOffset = 100;
                 s.InputDivider = 20;
                 s.GroupFrameRate = 25;
                 s.Output1Polarity = 1;
                 s.Output1PulseType = 3;
                 s.GroupExposure = 55;
                 s.USBSyncInControl = 1;
             }),
        Mode("hub-sync-mode-1-recording",
             [](SyncSettings& s) {
                 s.Mode = 1;
                 s.InputSource = 1;
                 s.InternalSyncFrequency = 240;
                 s.Output1PulseType = 2;
                 s.GroupExposure = 55;
                 s.Recording = true;
             }),
        With(Mode("hub-sync-mode-1-rev15",
                  [](SyncSettings& s) {
                      s.Mode = 1;
                      s.InternalSyncFrequency = 100;
                      s.GroupFrameRate = 50;
                      s.Output1Polarity = 1;
                      s.Output1PulseType = 1;
                      s.GroupExposure = 100;
                  }),
             false, true),
        With(Mode("hub-sync-mode-1-rev21",
                  [](SyncSettings& s) {
                      s.Mode = 1;
                      s.InternalSyncFrequency = 120;
                      s.GroupExposure = 55;
                  }),
             true, true),
        Mode("hub-sync-mode-1-clamped",
             [](SyncSettings& s) {
                 s.Mode = 1;
                 s.InternalSyncFrequency = 5;
                 s.SyncOffset = -50;
                 s.GroupExposure = 600;
             }),
        Mode("hub-sync-mode-2-nuvision-96", [](SyncSettings& s) { Glasses(s, 2, 96, 55); }),
        Mode("hub-sync-mode-2-stereo-120-wired",
             [](SyncSettings& s) {
                 Glasses(s, 1, 120, 48);
                 s.SyncMode = 1;
             }),
        Mode("hub-sync-mode-2-negative-offset",
             [](SyncSettings& s) {
                 Glasses(s, 2, 100, 48);
                 s.GlassesOffset = -500;
             }),
        With(Mode("hub-sync-mode-2-rev21-60",
                  [](SyncSettings& s) {
                      Glasses(s, 1, 60, 55);  // goggles refused without revision 21 only
                      s.FineTune = 12.7;
                  }),
             true, false),
        With(Mode("hub-sync-mode-2-rev21-240", [](SyncSettings& s) { Glasses(s, 2, 240, 55); }),
             true, false, 100, "vs_freq out of range")),
    [](const auto& info) { return SectionTestName(info.param.section); });

TEST(CameraRev13, GlassesModeLogsEachOffsetStep) {
    FakeCameraInput input;
    Testable<CameraRev13> hub;
    hub.SetInput(&input);
    LogRecorder log;
    hub.AttachModule(&log);
    SyncSettings settings;
    Glasses(settings, 2, 100, 48);
    settings.GlassesOffset = -500;
    hub.ApplySyncSettings(settings, SyncSettings());
    // The whole list is compared, so order and count matter, including the empty first line. The
    // offset stays at -500 for three steps and then grows by 9900.990099, which is 1,000,000 /
    // 101, to end positive at 9400.990099.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"", "Step 1:  offs = -500.000000\r\n",
                                                     "Step 2:  offs = -500.000000\r\n",
                                                     "Step 3:  offs = -500.000000\r\n",
                                                     "Step 4:  offs = 9400.990099\r\n"}));
    // The recorder was declared after the hub and is destroyed first, so the hub must let go of it
    // here.
    hub.DetachModule(&log);
    hub.SetInput(nullptr);
}

struct RefusalCase {
    int glasses;
    int videoRate;
    const char* text;
};

TEST(CameraRev13, RefusedGlassesSettingsWriteNothingAndKeepTheStoredSettings) {
    // The rows cover the different refusals: a type that cannot run at 60, 85 below the range 90
    // to 120 of type 3, 144 above the limit for types 2 and 3, and the rates 97 and 61, which no
    // range rule rejects but which are not supported either.
    const RefusalCase cases[] = {
        {1, 60, "Stereographics goggles not supported at a video frame rate of 60"},
        {3, 85, "NuVision APG6000 goggles only support video frame rates between 90 and 120"},
        {2, 144, "NuVision goggles not supported at video frame rates over 120"},
        {3, 144, "NuVision goggles not supported at video frame rates over 120"},
        {2, 97, "This video frame rate is not supported for this device."},
        {1, 61, "This video frame rate is not supported for this device."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        FakeCameraInput input;
        // A fresh hub for each row, so no row depends on what the one before it left stored.
        Testable<CameraRev13> hub;
        hub.SetInput(&input);
        SyncSettings custom;
        // Mode 1 differs both from the default 0 and from the refused 2, so the check at the end
        // can tell which settings the hub kept.
        custom.Mode = 1;
        hub.ApplySyncSettings(custom, SyncSettings());
        // Drops the registers written for mode 1; whatever is sent after this comes from the
        // refused call.
        input.ClearSent();
        SyncSettings settings;
        Glasses(settings, c.glasses, c.videoRate, 55);
        try {
            hub.ApplySyncSettings(settings, custom);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
        // Together with the next check this requires the hub to refuse before it writes a register
        // or replaces its stored settings.
        EXPECT_TRUE(input.Sent().empty());
        EXPECT_EQ(hub.StoredSyncSettings().Mode, 1);
        hub.SetInput(nullptr);
    }
}

TEST(CameraRev13, CustomModeStoresItsCorrectionsAndResetWritesRegisterNine) {
    FakeCameraInput input;
    Testable<CameraRev13> hub;
    hub.SetInput(&input);
    SyncSettings settings;
    settings.Mode = 1;
    settings.InternalSyncFrequency = -3;
    settings.InputDivider = 0;
    hub.ApplySyncSettings(settings, SyncSettings());
    // The negative frequency is replaced by 100 and the divider 0 by 1. The corrected values are
    // the ones stored, not those passed in.
    EXPECT_EQ(hub.StoredSyncSettings().InternalSyncFrequency, 100.0f);
    EXPECT_EQ(hub.StoredSyncSettings().InputDivider, 1);
    // Separates the registers of the reset from those written by the settings above.
    input.ClearSent();
    hub.ResetSync(settings);
    EXPECT_EQ(input.Sent(), TarvexTest::ReadGoldenLog(kHubGolden, "hub-reset-sync"));
    hub.SetInput(nullptr);
}

TEST(CameraRev13, SyncStatusOffersWiredSyncOnlyWithoutRevision21) {
    CameraRev13 hub;
    SyncStatus alone;
    hub.GetSyncStatus(alone);
    // Viewed as raw bytes because the layout itself is being tested, unnamed flags included.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&alone);
    // Four flags, the output count, the nominal rate, 44 flags, two integers.
    const uint8_t expected[8] = {1, 1, 0, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(alone.InternalSyncFrequency, 120.0f);
    std::vector<int> set;
    // Starts after the four flags, the count and the rate (4 + 4 + 4 = 12) and runs to the end of
    // the two integers: 12 + 44 + 8 = 64.
    for (int offset = 12; offset < 64; ++offset)
        if (bytes[offset]) set.push_back(offset);
    // Flags 1, 2, 4, 9, 18-22, 30-33, 43 and 44 (offsets 11 + n), then the
    // first closing integer's 1 at offset 56.
    EXPECT_EQ(set, (std::vector<int>{12, 13, 15, 20, 29, 30, 31, 32, 33, 41, 42, 43, 44, 54, 55, 56}));

    // The same hub is asked again once a manager lists revision 21. Its answer changes, so it has
    // to be worked out at the time of the call and not when the hub is built.
    CameraManager manager{std::vector<InputManager*>{}};
    ASSERT_TRUE(manager.AddCamera(new Revision21Device()));
    SyncStatus with21;
    hub.GetSyncStatus(with21);
    EXPECT_EQ(with21.Flag1, 0);
    EXPECT_EQ(with21.Flag2, 1);
    EXPECT_EQ(with21.WiredSyncOffered, 0);
}

// ---- with the camera manager ----

class HubInManager : public ::testing::Test {
protected:
    // A listed, Initialized hub on the fake input; the manager owns it.
    CameraRev13* AddHub() {
        auto* hub = new Testable<CameraRev13>();
        // Set before the hub is listed, so that anything the manager makes it send lands in the
        // fake input.
        hub->SetInput(&input);
        EXPECT_TRUE(manager.AddCamera(hub));
        // Marks the hub as Initialized without a start-up sequence, which keeps upload and status
        // commands out of the sent log.
        hub->SetInitialized();
        return hub;
    }
    // Counts exact matches of a whole command, so the same register with another value is not
    // counted.
    static int Count(const std::vector<Bytes>& sent, const Bytes& bytes) {
        return static_cast<int>(std::count(sent.begin(), sent.end(), bytes));
    }

    FakeCameraInput input;  // outlives the manager's devices
    CameraManager manager{std::vector<InputManager*>{}};
};

TEST_F(HubInManager, RefusalReachesTheCallerWithTheLockReleased) {
    CameraRev13* hub = AddHub();
    SyncSettings settings;
    Glasses(settings, 3, 85, 55);
    try {
        // The exception thrown by the hub has to travel through the manager to this caller.
        manager.SetSyncSettings(settings);
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "NuVision APG6000 goggles only support video frame rates between 90 and 120");
    }
    // Another thread can take the list lock.
    auto other = std::async(std::launch::async, [&] {
        SyncSettings out;
        manager.GetSyncSettings(&out);
        return out.Mode;
    });
    // The time limit turns a lock that was never released into a failed check at this point.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The manager keeps the refused settings although the hub does not: it reports mode 2 while
    // the hub still holds mode 0.
    EXPECT_EQ(other.get(), 2);
    EXPECT_EQ(hub->StoredSyncSettings().Mode, 0);
}

TEST_F(HubInManager, FrameRateInModeZeroReprogramsEveryDeviceWithTheHubsRate) {
    ASSERT_TRUE(manager.AddCamera(new Revision21Device()));
    CameraRev13* hub = AddHub();
    // 520833 / 60 is 8680.55; the fraction is dropped and 8680 is 0x21E8, sent as 0x21, 0xE8.
    const Bytes period60 = {0x19, 0x03, 0x10, 0x21, 0xE8};  // 520833 / 60
    hub->SetFrameRate(60);
    EXPECT_TRUE(hub->IsSynchronized());
    // Waits for the register instead of reading it at once, and requires it exactly once, so a
    // second programming pass would not go unnoticed.
    ASSERT_TRUE(input.WaitForSent([&](const auto& sent) { return Count(sent, period60) == 1; }));
    SyncSettings stored;
    manager.GetSyncSettings(&stored);
    EXPECT_EQ(stored.InternalSyncFrequency, 60.0f);

    // Later settings in mode 0 carry the hub's rate as well.
    manager.SetSyncSettings(SyncSettings());
    manager.GetSyncSettings(&stored);
    EXPECT_EQ(stored.InternalSyncFrequency, 60.0f);
    // The log is not cleared in between, so the total of 2 is one write for SetFrameRate and one
    // for SetSyncSettings.
    EXPECT_EQ(Count(input.Sent(), period60), 2);
}

TEST_F(HubInManager, ListedHubStartsUpWithRefusedStoredSettings) {
    DeviceFiles files;
    SyncSettings refused;
    Glasses(refused, 3, 85, 55);
    manager.SetSyncSettings(refused);  // nothing listed that refuses them yet
    auto* hub = new CameraRev13();
    ASSERT_TRUE(manager.AddCamera(hub));
    input.AddReply({0x17, 0x01}, ConfigReply(70003, 0));
    input.AddReply({0x1D}, HubStatus(kImageSum, true));
    // Attached last, when the refused settings are stored, the hub is listed and the replies are
    // ready; from here the command thread runs start-up by itself.
    hub->Attach(&input);
    // Both its own settings step and the manager's pass when it becomes
    // Initialized meet the refusal; the command thread goes on.
    ASSERT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && sent.back() == Bytes{0x1D};
    }));
    // Polls for up to 2000 * 5 ms = 10 seconds, as this fixture has no fake manager whose
    // WaitUntil could be used.
    for (int i = 0; i < 2000 && !hub->IsInitialized(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(hub->IsInitialized());
    // Cleared so that the first command seen afterwards must be the one caused by Stop.
    input.ClearSent();
    // A stop command that gets through shows that the command thread survived the refusals.
    hub->Stop(true);
    EXPECT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && sent.front() == Bytes{0x14, 0x01};
    }));
}

TEST(CameraRev13InitializeSettings, RefusedStoredSettingsAreLoggedAndTheHubStaysInService) {
    DeviceFiles files;
    CameraManager realManager{std::vector<InputManager*>{}};
    SyncSettings refused;
    Glasses(refused, 1, 60, 55);
    realManager.SetSyncSettings(refused);  // no device to refuse them yet
    FakeCameraManager services;            // the clock the test waits on
    FakeCameraInput input;
    // This hub is never added to realManager, so the refusal comes from its own settings step and
    // not from a pass of the manager over its list.
    CameraRev13 hub;
    LogRecorder log;
    hub.AttachModule(&log);
    input.AddReply({0x17, 0x01}, ConfigReply(70001, 0));
    input.AddReply({0x1D}, HubStatus(kImageSum, true));
    hub.Attach(&input);
    ASSERT_TRUE(services.WaitUntil([&] { return hub.IsInitialized(); }));
    const auto lines = log.Lines();
    // Searches for the line instead of comparing the whole log, since start-up may log other text
    // as well. The refusal text follows a fixed prefix.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::string("Synchronisation settings refused: Stereographics goggles not "
                                    "supported at a video frame rate of 60")),
              lines.end());
    // Still served: the command thread goes on with the next command.
    input.ClearSent();
    hub.Stop(true);
    EXPECT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && sent.front() == Bytes{0x14, 0x01};
    }));
    // The recorder is destroyed before the hub, so it has to be detached first.
    hub.DetachModule(&log);
}

TEST(CameraRev13Release, LastReferenceReinitialisesAndClearsTheRateFlag) {
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    CameraRev13 hub;
    input.AddReply({0x17, 0x01}, ConfigReply(70002, 0));
    input.AddReply({0x1D}, HubStatus(kImageSum, true));
    hub.Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return hub.IsInitialized(); }));
    // Sets the flag that the release below has to clear.
    hub.SetFrameRate(100);
    EXPECT_TRUE(hub.IsSynchronized());
    // Takes the reference that Release gives back. As it is the only one, giving it back starts
    // the reinitialisation.
    hub.AddRef();
    // Cleared between the two calls, so the log compared below belongs to the release alone.
    input.ClearSent();
    hub.Release();
    // Checked without waiting: the flag must already be clear when Release returns.
    EXPECT_FALSE(hub.IsSynchronized());
    ASSERT_TRUE(manager.WaitUntil([&] { return hub.IsInitialized(); }));
    // Waits for the commands themselves before comparing, so the log is not read while it is still
    // being filled.
    ASSERT_TRUE(input.WaitForSent([](const auto& sent) { return sent.size() >= 6; }));
    EXPECT_EQ(input.Sent(), TarvexTest::ReadGoldenLog(kHubGolden, "hub-mode-0"));

    // From here the hub counts as disconnected, and its last release must report it to the manager
    // as closed once more.
    hub.MarkDisconnected();
    hub.AddRef();
    hub.Release();
    const auto closed = manager.ClosedCameras();
    EXPECT_EQ(std::count(closed.begin(), closed.end(), &hub), 2) << "on disconnection and on release";
}

}  // namespace
