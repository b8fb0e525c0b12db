/*
 * Drives a camera bar and its child imagers against scripted inputs and compares the bytes they
 * send with recorded logs. BarRig wires bar and children to one fake storage input; the start-up,
 * settings, refusal, frame and storage tests build on it, while ManagedBar puts the same devices
 * under a real CameraManager and BarOnUsb goes through the USB stack. Replies must be scripted
 * before Attach, because attaching starts the traffic. Commands leave on other threads, so most
 * tests first wait for a count, a state or a known last command and then compare.
 */
#include "camera/devices/CameraRev16.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/transport/InputManagerUSB.h"
#include "camera/transport/UsbDeviceIds.h"
#include "camera/transport/cUSBCameraManager.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/FakeStorageInput.h"
#include "tests/support/FakeUsbBackend.h"
#include "tests/support/GoldenLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include "tests/support/TestPaths.h"

using namespace CameraLibrary;

namespace {

using TarvexTest::FakeCameraManager;
using TarvexTest::FakeStorageInput;

const std::string kBarLog = TarvexTest::TestPath("TARVEX_DEVICE_GOLDEN_LOGS") + "/Bars.log";
// Blobs that a log section can refer to by name. Only the start-up test passes them; elsewhere the
// start-up sections are read just for their number of entries.
const std::map<std::string, Bytes> kBlobs = {{"image", TestImage()}, {"override", TestOverride()}};
// A status reply carrying this checksum says that the device already holds the built-in image.
const uint16_t kImageSum = ChecksumOf(TestImage());

// Polls about once a millisecond on the calling thread. The condition is tested before the clock,
// so it runs at least once, and a condition that is already true succeeds whatever the timeout.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A bar and its children on a scripted storage input, bound as the camera
// manager binds them. The children go before the bar, the bar before the
// input.
struct BarRig {
    // With three imagers the bar is a CameraRev16 with children at index 1 and 2. With two it is a
    // CameraRev17, b stays null, and the one child still sits at index 2, not 1.
    explicit BarRig(bool threeImagers) {
        if (threeImagers) {
            bar = std::make_unique<CameraRev16>();
            b = std::make_unique<CameraRev16Child>();
            b->BindToBar(bar.get(), 1, &input);
        } else {
            bar = std::make_unique<CameraRev17>();
        }
        c = std::make_unique<CameraRev16Child>();
        c->BindToBar(bar.get(), 2, &input);
        // The first argument is the first child that exists, so the two-imager bar gets c first
        // and null second.
        bar->SetChildren(b ? b.get() : c.get(), b ? c.get() : nullptr);
    }
    // Attaches with scripted replies and waits until the bar and its children
    // are Initialized and `expected` byte strings went out.
    bool Start(size_t expected, int firstChecksum = -1) {
        input.AddReply({0x17, 0x01}, ConfigReply(60000, 0));
        // For a mismatch two replies are scripted for the same 0x1D request, the differing one
        // added first. Swapping the two calls would change which checksum the bar meets first.
        if (firstChecksum >= 0)
            input.AddReply({0x1D}, StatusReply(static_cast<uint16_t>(firstChecksum)), true);
        input.AddReply({0x1D}, StatusReply(kImageSum));
        bar->Attach(&input);
        // Both waits are needed: the last command can be out before the states change, and the
        // states alone don't show that the trailing commands have gone. A timeout in the first
        // skips the second and returns false.
        return input.WaitForSent([&](const auto& sent) { return sent.size() >= expected; }) &&
               WaitFor([&] {
                   return bar->IsInitialized() && c->IsInitialized() && (!b || b->IsInitialized());
               });
    }
    // 'b' needs a rig built with three imagers, since b is null otherwise. Any letter other than
    // 'b' or 'c' gives the bar.
    Camera& Imager(char which) {
        if (which == 'b') return *b;
        if (which == 'c') return *c;
        return *bar;
    }

    // Declaration order matters here: members are destroyed in reverse, so both children go first,
    // then the bar they are bound to, then the input that all of them use.
    FakeStorageInput input;
    std::unique_ptr<CameraRev16> bar;
    std::unique_ptr<CameraRev16Child> b, c;
};

// ---- start-up ----

struct StartUpCase {
    // Names the section in Bars.log and, through SectionTestName, the test instance.
    const char* section;
    bool three;
    int firstChecksum;  // -1: the device holds the built-in image
    // Null means no override; otherwise the name under which the override image is stored before
    // the bar starts.
    const char* overrideFile;
};

class BarStartUp : public ::testing::TestWithParam<StartUpCase> {};

// The log is read before the start because its length tells Start how many commands to wait for.
// Too few commands end in a timeout there; a wrong, reordered or early extra one shows up in the
// comparison.
TEST_P(BarStartUp, SendsTheGoldenLogAndInitializesTheChildren) {
    const StartUpCase& p = GetParam();
    DeviceFiles files;
    if (p.overrideFile) files.PutOverride(p.overrideFile, TestOverride());
    FakeCameraManager manager;
    BarRig rig(p.three);
    const auto golden = TarvexTest::ReadGoldenLog(kBarLog, p.section, kBlobs);
    ASSERT_TRUE(rig.Start(golden.size(), p.firstChecksum));
    const auto sent = rig.input.Sent();
    EXPECT_EQ(sent, golden) << "sent:\n" << TarvexTest::FormatCommandLog(sent);

    const std::string model = p.three ? "Quarn:Ternil 60000" : "Quarn:Pairon 60000";
    EXPECT_EQ(rig.bar->Name(), model + "a");
    // The letter follows the position among the imagers present, not the index: the child at index
    // 2 is "Quarn:Ternil 60000c" on the three-imager bar but "Quarn:Pairon 60000b" on the other.
    EXPECT_EQ(rig.c->Name(), model + (p.three ? "c" : "b"));
    // A child's serial is the bar's with a high bit set: 60000 is 0xEA60, so c has 0x4000EA60 and
    // b has 0x8000EA60. The cast avoids comparing a negative int, which b's top bit would produce.
    EXPECT_EQ(static_cast<unsigned>(rig.c->Serial()), 60000u | 0x40000000u);
    EXPECT_EQ(rig.c->ImagerIndex(), 2);
    if (p.three) {
        EXPECT_EQ(rig.b->Name(), model + "b");
        EXPECT_EQ(static_cast<unsigned>(rig.b->Serial()), 60000u | 0x80000000u);
        EXPECT_EQ(rig.b->ImagerIndex(), 1);
        EXPECT_TRUE(rig.b->IsIRFilterAvailable());
    }
    EXPECT_FALSE(rig.c->IsIRFilterAvailable());
    EXPECT_EQ(rig.c->Revision(), rig.bar->Revision());
    EXPECT_EQ(rig.c->ImageWidth(), 640);
    // The custom image is in use exactly when an override file was put in place.
    EXPECT_EQ(rig.bar->UsesCustomBitstream(), p.overrideFile != nullptr);
    EXPECT_EQ(rig.bar->Exposure(), 50);
    EXPECT_EQ(rig.c->Intensity(), 15) << "the bar's intensity";
}

INSTANTIATE_TEST_SUITE_P(
    Golden, BarStartUp,
    ::testing::Values(StartUpCase{"r16-startup-match", true, -1, nullptr},
                      StartUpCase{"r16-startup-mismatch", true, 0x1234, nullptr},
                      StartUpCase{"r16-startup-override", true, -1, "camerarev16.bit"},
                      StartUpCase{"r17-startup-match", false, -1, nullptr}),
    [](const auto& info) { return SectionTestName(info.param.section); });

// ---- settings ----

struct SettingCase {
    // The section holds only what the action itself sends, without start-up commands and without
    // the closing threshold write.
    const char* section;
    bool three;
    char fence;  // the imager whose command thread runs the action
    std::function<void(BarRig&)> apply;
};

// Builds settings with Mode 1. Fields not set here, such as those for glasses, keep the
// SyncSettings defaults.
SyncSettings Custom(int source, int divider, int trigger, int polarity, int pulse, bool recording,
                    float frequency, float offset) {
    SyncSettings s;
    s.Mode = 1;
    s.InputSource = source;
    s.InputDivider = divider;
    s.InputTrigger = trigger;
    s.Output1Polarity = polarity;
    s.Output1PulseType = pulse;
    s.Recording = recording;
    s.InternalSyncFrequency = frequency;
    s.SyncOffset = offset;
    return s;
}

// Builds settings with Mode 2. Most cases need only a type and a rate; exposure 55 and offset 0
// apply unless given.
SyncSettings Glasses(int type, int rate, int exposure = 55, float offset = 0) {
    SyncSettings s;
    s.Mode = 2;
    s.GlassesType = type;
    s.VideoFrameRate = rate;
    s.GroupExposure = exposure;
    s.GlassesOffset = offset;
    return s;
}

class BarSettings : public ::testing::TestWithParam<SettingCase> {};

// Every byte string the action sends, up to a threshold write queued behind
// it on the same command thread.
TEST_P(BarSettings, SendTheGoldenBytes) {
    const SettingCase& p = GetParam();
    DeviceFiles files;
    FakeCameraManager manager;
    BarRig rig(p.three);
    // Waiting for the full start-up count keeps late start-up commands out of the list that is
    // compared below, since ClearSent can drop only what has already gone out.
    ASSERT_TRUE(rig.Start(TarvexTest::ReadGoldenLog(kBarLog, p.three ? "r16-startup-match"
                                                                     : "r17-startup-match")
                              .size()));
    rig.input.ClearSent();
    p.apply(rig);
    // The fence has to go through the imager whose thread runs the action. Queued on another
    // thread it could overtake the action's bytes, and the comparison would then see a partial
    // list.
    Camera& fenced = rig.Imager(p.fence);
    fenced.SetThreshold(0x5A);
    // The threshold register differs per imager, so the fence bytes do too: for 'c' they are 19 0D
    // 10 00 5A. The value 0x5A is 90, which keeps the fence distinct from the write in the
    // threshold-100 case.
    const uint8_t reg = p.fence == 'a' ? 6 : p.fence == 'b' ? 5 : 13;
    const Bytes fence = {0x19, reg, 0x10, 0x00, 0x5A};
    // The fence must be the last entry, not just present, because the code below removes it by
    // popping the back.
    ASSERT_TRUE(rig.input.WaitForSent(
        [&](const auto& sent) { return !sent.empty() && sent.back() == fence; }));
    auto sent = rig.input.Sent();
    sent.pop_back();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kBarLog, p.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

// Two sections appear twice on purpose. Child c must send the same exposure bytes on both kinds of
// bar, and SetContinuousIR on child b must send what the bar sends; that case fences on 'a'
// because the command leaves on the bar's thread.
INSTANTIATE_TEST_SUITE_P(
    Golden, BarSettings,
    ::testing::Values(
        SettingCase{"bar-exposure-300", true, 'a', [](BarRig& r) { r.bar->SetExposure(300); }},
        SettingCase{"child-b-exposure-300", true, 'b', [](BarRig& r) { r.b->SetExposure(300); }},
        SettingCase{"child-c-exposure-300", true, 'c', [](BarRig& r) { r.c->SetExposure(300); }},
        SettingCase{"child-c-exposure-300", false, 'c', [](BarRig& r) { r.c->SetExposure(300); }},
        SettingCase{"bar-intensity-6", true, 'a', [](BarRig& r) { r.bar->SetIntensity(6); }},
        SettingCase{"bar-video-object", true, 'a', [](BarRig& r) { r.bar->SetVideoType(2); }},
        SettingCase{"child-c-video-mjpeg", true, 'c', [](BarRig& r) { r.c->SetVideoType(6); }},
        SettingCase{"child-b-grayscale-decimation-2", true, 'b',
                    [](BarRig& r) { r.b->SetGrayscaleDecimation(2); }},
        SettingCase{"child-c-threshold-100", true, 'c', [](BarRig& r) { r.c->SetThreshold(100); }},
        SettingCase{"child-b-agc-on", true, 'b', [](BarRig& r) { r.b->SetAGC(true); }},
        SettingCase{"bar-mjpeg-quality-75", true, 'a',
                    [](BarRig& r) { r.bar->SetMJPEGQuality(75); }},
        SettingCase{"bar-continuous-ir-on", true, 'a',
                    [](BarRig& r) { r.bar->SetContinuousIR(true); }},
        SettingCase{"bar-continuous-ir-on", true, 'a',
                    [](BarRig& r) { r.b->SetContinuousIR(true); }},
        SettingCase{"child-b-ir-filter-off", true, 'b', [](BarRig& r) { r.b->SetIRFilter(false); }},
        SettingCase{"child-c-mask-word", true, 'c',
                    [](BarRig& r) { r.c->QueueCommand(new cCommand_SetBlockingMaskChunk(3, 0x3FFFF)); }},
        SettingCase{"child-b-start", true, 'b', [](BarRig& r) { r.b->Start(); }},
        SettingCase{"bar-start-then-intensity-0", true, 'a',
                    [](BarRig& r) {
                        r.bar->Start();
                        // The setter stores the intensity at once: only after the start.
                        const Bytes start = {0x19, 0x04, 0x10, 0x00, 0x0F};
                        // The start command carries the intensity in its last byte, here 0x0F for
                        // the 15 in force after start-up. Setting 0 before this command is out
                        // could change that byte, and the recorded order would no longer hold.
                        r.input.WaitForSent([&](const auto& sent) {
                            return std::find(sent.begin(), sent.end(), start) != sent.end();
                        });
                        r.bar->SetIntensity(0);
                    }},
        SettingCase{"bar-sync-custom", true, 'a',
                    [](BarRig& r) {
                        r.bar->ApplySyncSource(Custom(2, 3, 4, 1, 2, true, 120, 100), SyncSettings());
                    }},
        SettingCase{"bar-sync-custom-slow", true, 'a',
                    [](BarRig& r) {
                        r.bar->ApplySyncSource(Custom(1, 1, 3, 0, 0, false, 5, -50), SyncSettings());
                    }},
        SettingCase{"bar-glasses-2-90", true, 'a',
                    [](BarRig& r) { r.bar->ApplySyncSource(Glasses(2, 90), SyncSettings()); }},
        SettingCase{"bar-glasses-1-120", true, 'a',
                    [](BarRig& r) { r.bar->ApplySyncSource(Glasses(1, 120, 48), SyncSettings()); }},
        SettingCase{"bar-glasses-1-200", true, 'a',
                    [](BarRig& r) { r.bar->ApplySyncSource(Glasses(1, 200), SyncSettings()); }},
        SettingCase{"bar-glasses-negative-offset", true, 'a',
                    [](BarRig& r) {
                        r.bar->ApplySyncSource(Glasses(1, 100, 48, -5000), SyncSettings());
                    }}),
    [](const auto& info) {
        // The case index keeps names unique where a section is used twice for the same bar, as
        // with "bar-continuous-ir-on".
        return SectionTestName(info.param.section) + (info.param.three ? "_r16" : "_r17") + "_" +
               std::to_string(info.index);
    });

// ---- synchronisation ----

struct RefusalCase {
    // Glasses type and video frame rate that are refused together; text is compared as a whole
    // with the exception's message.
    int glasses;
    int rate;
    const char* text;
};

class BarGlassesRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Runs on a bar that is attached but has no scripted replies. The refusal must come from the
// settings alone and leave the number of sent commands unchanged.
TEST_P(BarGlassesRefusal, RaisesThePartsTextBeforeAnyRegisterIsWritten) {
    FakeCameraManager manager;
    BarRig rig(true);
    rig.bar->Attach(&rig.input);  // only to see what it sends
    ASSERT_TRUE(rig.input.WaitForSent([](const auto& sent) { return !sent.empty(); }));
    // Gives start-up traffic up to 200 ms to settle, so that the count taken next doesn't grow for
    // reasons unrelated to the settings. Reaching ten commands is not required, hence the
    // unchecked result.
    rig.input.WaitForSent([](const auto& sent) { return sent.size() >= 10; },
                          std::chrono::milliseconds(200));
    const size_t before = rig.input.Sent().size();
    try {
        rig.bar->ApplySyncSource(Glasses(GetParam().glasses, GetParam().rate), SyncSettings());
        // Reached only when the call returns normally, since the exception jumps past it.
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().text);
    }
    EXPECT_EQ(rig.input.Sent().size(), before);
}

// The cases sit around the supported rates. Type 3 is refused at 85 and at 121 with different
// texts, and type 1 at 60 and 110, while the settings cases above show type 1 accepted at 100, 120
// and 200.
INSTANTIATE_TEST_SUITE_P(
    Texts, BarGlassesRefusal,
    ::testing::Values(
        RefusalCase{1, 60, "Stereographics goggles not supported at a video frame rate of 60"},
        RefusalCase{3, 85, "NuVision APG6000 goggles only support video frame rates between 90 and 120"},
        RefusalCase{2, 166, "NuVision goggles not supported at video frame rates over 120"},
        RefusalCase{3, 121, "NuVision goggles not supported at video frame rates over 120"},
        RefusalCase{1, 110, "This video frame rate is not supported for this device."},
        RefusalCase{4, 100, "This video frame rate is not supported for this device."}));

TEST(CameraRev16, SyncStatusOffersTheBarsSources) {
    FakeCameraManager manager;
    CameraRev16 bar;
    SyncStatus status;
    bar.GetSyncStatus(status);
    // Reading some flags by byte offset fixes the layout of SyncStatus as well as its values, so
    // moving or resizing a field breaks this test.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&status);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(status.InternalSyncFrequency, 120.0f);
    EXPECT_EQ(bytes[12], 1);
    // Codes are array indices: sources 0 and 2 are offered, triggers 2 to 6, and output pulse
    // types 0 to 3. The streamed code names the entry that fails.
    for (int code = 0; code < 13; ++code)
        EXPECT_EQ(status.InputSourceOffered[code], code == 0 || code == 2) << code;
    for (int code = 0; code < 7; ++code)
        EXPECT_EQ(status.InputTriggerOffered[code], code >= 2) << code;
    for (int code = 0; code < 13; ++code)
        EXPECT_EQ(status.OutputPulseTypeOffered[code], code <= 3) << code;
    const uint8_t tail[6] = {0, 1, 0, 0, 0, 0};
    // Covers bytes 55 to 60, of which only byte 56 is set.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[55 + i], tail[i]) << 55 + i;
    EXPECT_TRUE(bar.IsCameraBar());
    EXPECT_TRUE(bar.IsSyncDevice());
    EXPECT_TRUE(bar.IsMultiImager());
    // The storage tests rely on this capacity: one archive has to exceed it and one stored record
    // is cut to it.
    EXPECT_EQ(bar.DeviceStorageSize(), 5628);
    EXPECT_EQ(bar.NativeFrameRate(), 120);
    EXPECT_FALSE(bar.SetImagerOption("aecrate", 1, 0));
}

// A camera manager that lists a bar: the manager owns the devices, the input
// outlives them.
struct ManagedBar {
    // The empty list gives the manager no inputs of its own, so it holds just the devices that
    // Build adds.
    ManagedBar() : manager(std::vector<InputManager*>{}) {}
    // The devices are raw pointers because AddCamera hands them to the manager, which deletes
    // them. Settings that are to be stored beforehand must be given to the manager before this
    // call.
    void Build() {
        bar = new CameraRev16();
        b = new CameraRev16Child();
        b->BindToBar(bar, 1, &input);
        c = new CameraRev16Child();
        c->BindToBar(bar, 2, &input);
        bar->SetChildren(b, c);
        input.AddReply({0x17, 0x01}, ConfigReply(60000, 0));
        input.AddReply({0x1D}, StatusReply(kImageSum));
        bar->Attach(&input);
        // The bar is added between its children, the same b, a, c order in which the USB test
        // finds them listed.
        manager.AddCamera(b);
        manager.AddCamera(bar);
        manager.AddCamera(c);
    }
    // The bar, its children and the bar's last settings after them.
    bool Initialized() {
        const size_t startUp = TarvexTest::ReadGoldenLog(kBarLog, "r16-startup-match").size();
        return input.WaitForSent([&](const auto& sent) { return sent.size() >= startUp; }) &&
               WaitFor([&] { return bar->IsInitialized() && b->IsInitialized() && c->IsInitialized(); });
    }

    DeviceFiles files;
    // Declared ahead of the manager so that it is destroyed after it, when the devices using it
    // are gone.
    FakeStorageInput input;
    CameraManager manager;
    // Not owned here: null until Build, then valid as long as the manager keeps the devices.
    CameraRev16* bar = nullptr;
    CameraRev16Child *b = nullptr, *c = nullptr;
};

// The exception has to travel from the bar through the manager to the caller without leaving the
// camera list locked, and a later valid setting must still work.
TEST(CameraRev16, ARefusedSettingReachesTheCallerOfTheChangeWithTheListUnlocked) {
    ManagedBar rig;
    rig.Build();
    ASSERT_TRUE(rig.Initialized());
    try {
        rig.manager.SetSyncSettings(Glasses(1, 60));
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Stereographics goggles not supported at a video frame rate of 60");
    }
    // Another thread takes the list lock at once.
    auto other = std::async(std::launch::async, [&] {
        SyncSettings s;
        rig.manager.GetSyncSettings(&s);
        return s.Mode;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(other.get(), 2) << "the refused settings stay stored";
    EXPECT_TRUE(rig.manager.HasCameraBar());
    EXPECT_EQ(rig.manager.GetSyncStatus().InternalSyncFrequency, 120.0f);

    rig.input.ClearSent();
    rig.manager.SetSyncSettings(Glasses(2, 90));
    // Compared without a wait or fence, so the bytes must already be out when SetSyncSettings
    // returns.
    EXPECT_EQ(rig.input.Sent(), TarvexTest::ReadGoldenLog(kBarLog, "bar-glasses-2-90"))
        << TarvexTest::FormatCommandLog(rig.input.Sent());
}

// Here there is no caller to receive the exception, so a refusal during start-up must not stop the
// command thread. The bar still has to initialize and carry out a later command.
TEST(CameraRev16, StoredSettingsItRefusesAtStartUpAreLoggedAndTheBarRuns) {
    ManagedBar rig;
    rig.manager.SetSyncSettings(Glasses(1, 60));  // nothing listed yet: stored
    rig.Build();
    ASSERT_TRUE(rig.Initialized());
    rig.input.ClearSent();
    rig.bar->SetExposure(300);
    // The last two bytes are the exposure, high byte first: 0x012C is 300.
    const Bytes exposure = {0x26, 0xB0, 0x0B, 0x01, 0x2C};
    // Searches the whole list, as other commands may follow the exposure write.
    EXPECT_TRUE(rig.input.WaitForSent([&](const auto& sent) {
        return std::find(sent.begin(), sent.end(), exposure) != sent.end();
    })) << "the command thread goes on";
}

// ---- frames ----

TEST(CameraRev16, MJPEGFrameIdsAdvanceByTheNumberOfMJPEGImagers) {
    FakeCameraManager manager;
    BarRig rig(true);
    struct Case {
        int bar, b, c;  // video types
        int index, last, id;
        bool expected;
    };
    // An imager on type 6 must advance by the number of imagers on type 6: with three, 10 is
    // followed by 13, not 11. Ids wrap at 256, so 254 + 3 = 257 gives 1. Two cases depart from
    // this: imager 1 is accepted at 10 to 10, and imager 0 advances by one while it is not on type
    // 6 itself.
    const Case cases[] = {
        {6, 6, 6, 0, 10, 13, true},  {6, 6, 6, 0, 10, 11, false}, {6, 6, 6, 1, 10, 10, true},
        {6, 6, 6, 2, 254, 1, true},  {6, 0, 6, 0, 10, 12, true},  {6, 0, 6, 0, 10, 13, false},
        {6, 0, 0, 0, 10, 11, true},  {0, 6, 6, 0, 10, 11, true},  {6, 6, 6, 2, 10, 12, false},
    };
    // The types stay set on the bar between rounds, so each round sets all three.
    for (const Case& t : cases) {
        rig.bar->ApplyImagerVideoType(0, t.bar);
        rig.bar->ApplyImagerVideoType(1, t.b);
        rig.bar->ApplyImagerVideoType(2, t.c);
        EXPECT_EQ(rig.bar->CheckImagerFrameSequence(t.index, t.last, t.id), t.expected)
            << t.bar << t.b << t.c << " imager " << t.index << ": " << t.last << " -> " << t.id;
    }
    // The two-imager bar counts no imager b.
    BarRig pair(false);
    pair.bar->ApplyImagerVideoType(0, 6);
    pair.bar->ApplyImagerVideoType(1, 6);
    pair.bar->ApplyImagerVideoType(2, 6);
    // All three types are 6, yet the step is two: 10 to 12 passes and 10 to 13 does not.
    EXPECT_TRUE(pair.bar->CheckImagerFrameSequence(0, 10, 12));
    EXPECT_FALSE(pair.bar->CheckImagerFrameSequence(0, 10, 13));
}

// The bar and its children on the USB stack over a scripted backend: the
// factory builds them for the bar's device kind, and each imager's data pipe
// reaches its own camera object.
class BarOnUsb : public ::testing::Test {
protected:
    void SetUp() override {
        // Earlier tests' hub detection may have made the device list with the
        // real backend.
        delete cUSBCameraManager::Instance();
        auto backend = std::make_unique<TarvexTest::FakeUsbBackend>();
        // The backend itself is given away below. The shared state lets a second backend object,
        // control, plug in the device and feed packets from the test.
        fake = backend->SharedState();
        control = std::make_unique<TarvexTest::FakeUsbBackend>(fake);
        TarvexTest::FakeUsbBackend::Device device{{0x01, 0x81, 0x82, 0x83, 0x84}};
        device.replies[{0x17, 0x01}] = ConfigReply(60000, 0);
        device.replies[{0x1D}] = StatusReply(kImageSum);
        // The device and its replies are in place before the camera manager is created, so it is
        // there from the first look.
        control->Attach(path, device);
        // A std::function needs a copyable callable, which rules out capturing the unique_ptr. The
        // raw pointer is wrapped again inside the lambda, so the factory may run only once; a
        // second run would give the same backend two owners.
        auto* handoff = backend.release();
        cUSBCameraManager::SetBackendFactory(
            [handoff] { return std::unique_ptr<cUsbBackend>(handoff); });
        manager = std::make_unique<CameraManager>(
            std::vector<InputManager*>{InputManagerUSB::Instance()});
    }
    void TearDown() override {
        // The USB manager goes first, then the camera manager with its devices, and last the input
        // manager that the camera manager was given.
        delete cUSBCameraManager::Instance();
        manager->Shutdown();
        manager.reset();
        delete InputManagerUSB::Instance();
        // Drops the used factory, whose captured pointer must not be handed out again in a later
        // test.
        cUSBCameraManager::SetBackendFactory(nullptr);
    }

    DeviceFiles files;
    std::string path = TarvexTest::FakeUsbBackend::Path(1, 2, kMakerVendorId, 0x0111);
    std::shared_ptr<TarvexTest::FakeUsbBackend::State> fake;
    std::unique_ptr<TarvexTest::FakeUsbBackend> control;
    std::unique_ptr<CameraManager> manager;
};

TEST_F(BarOnUsb, ChildrenAreListedWithTheBarAndGetTheirOwnPipes) {
    // Builds a new list on every poll, and accepts it only when all three devices are there and
    // initialized.
    ASSERT_TRUE(WaitFor([&] {
        CameraList list(*manager);
        if (list.Count() != 3) return false;
        for (int i = 0; i < 3; ++i)
            if (list[i].state != kStateInitialized) return false;
        return true;
    }));
    CameraList list(*manager);
    // The order is b, a, c, which is also the order of the data pipes 0x82, 0x83 and 0x84, so one
    // index serves for both below.
    EXPECT_STREQ(list[0].name, "Quarn:Ternil 60000b");
    EXPECT_STREQ(list[1].name, "Quarn:Ternil 60000a");
    EXPECT_STREQ(list[2].name, "Quarn:Ternil 60000c");
    EXPECT_EQ(static_cast<unsigned>(list[0].serial), 60000u | 0x80000000u);
    EXPECT_EQ(list[1].serial, 60000);
    EXPECT_EQ(static_cast<unsigned>(list[2].serial), 60000u | 0x40000000u);
    EXPECT_TRUE(manager->HasCameraBar());
    EXPECT_TRUE(manager->HasSyncDevice());

    // References held to the end: the manager deletes its devices.
    Camera* cameras[3];
    for (int i = 0; i < 3; ++i) {
        cameras[i] = manager->GetCamera(list[i].uid);
        ASSERT_NE(cameras[i], nullptr);
        cameras[i]->Start();
    }
    ASSERT_TRUE(WaitFor([&] {
        return cameras[0]->IsStarted() && cameras[1]->IsStarted() && cameras[2]->IsStarted();
    }));
    // One segment on a row of its own per imager: b's pipe 0x82, a's 0x83, c's 0x84.
    const int endpoints[3] = {0x82, 0x83, 0x84};
    for (int i = 0; i < 3; ++i) {
        // Feeds only once a read is queued on that pipe, so the packet has a reader.
        ASSERT_TRUE(control->WaitForQueuedReads(path, endpoints[i], 1));
        control->Feed(path, endpoints[i],
                      TarvexTest::MakeUsbPacket(1, 0, 100 + i,
                                                TarvexTest::SegmentRecord(10 + i, 21, 31)));
    }
    for (int i = 0; i < 3; ++i) {
        Frame* frame = nullptr;
        // NextFrame gives null until a frame is ready. The assignment inside the condition keeps
        // the first frame it returns, which must be released below.
        ASSERT_TRUE(WaitFor([&] { return (frame = cameras[i]->NextFrame()) != nullptr; })) << i;
        EXPECT_EQ(frame->FrameID(), 100 + i);
        ASSERT_EQ(frame->SegmentCount(), 1);
        EXPECT_EQ(frame->Segment(0)->Y(), 10 + i) << "the packet of imager " << i;
        EXPECT_EQ(frame->ObjectCount(), 1);
        frame->Release();
    }
}

// ---- storage ----

Bytes Zip(const std::vector<std::pair<std::string, Bytes>>& files) {
    // Builds the archive one file at a time: each pass reads the archive so far and writes it with
    // one more file to next, which then replaces it. An empty list yields empty bytes.
    Core::cSerializer archive;
    for (const auto& [name, content] : files) {
        Core::cSerializer data, next;
        data.WriteBytes(content.data(), static_cast<int>(content.size()));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns Bytes.
        EXPECT_TRUE(WriteZippedFile(name.c_str(), archive, next, data));
        // Without the clear, the new archive would be appended to whatever is left of the old one.
        archive.Clear();
        archive.WriteSerializer(next);
    }
    Bytes bytes(archive.Size());
    archive.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// A file that can't be read comes back empty, so callers can't tell it from an empty file.
Bytes FileOf(const Bytes& archive, const char* name) {
    Core::cSerializer in, out;
    in.WriteBytes(archive.data(), static_cast<int>(archive.size()));
    if (!ReadZippedFile(name, in, out)) return {};
    Bytes bytes(out.Size());
    out.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

Bytes Read(Camera& camera, const char* name) {
    Core::cSerializer out;
    const int n = camera.ReadStorageFile(name, out);
    Bytes bytes(out.Size());
    out.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    // The returned count must match the bytes delivered, so a read that delivers nothing has to
    // return 0.
    EXPECT_EQ(n, static_cast<int>(bytes.size()));
    return bytes;
}

bool Write(Camera& camera, const char* name, const Bytes& content) {
    Core::cSerializer data;
    data.WriteBytes(content.data(), static_cast<int>(content.size()));
    // The result is kept before the fence read, whose own outcome doesn't matter.
    const bool written = camera.WriteStorageFile(name, data);
    // The chunk writes are queued, not awaited: a read behind them on the
    // same queue returns once they went out.
    Core::cSerializer fence;
    camera.ReadStorageFile("", fence);
    return written;
}

class BarStorage : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running on a bar that never
        // started.
        ASSERT_TRUE(rig.Start(TarvexTest::ReadGoldenLog(kBarLog, "r16-startup-match").size()));
    }
    DeviceFiles files;
    FakeCameraManager manager;
    BarRig rig{true};
};

// The leading FF 88 marks a block as raw calibration rather than an archive, so size must be at
// least 2. After that the pattern repeats only every 256 bytes, so a 128-byte chunk that is
// swapped or read twice changes the result.
Bytes RawCalibration(int size) {
    Bytes bytes(size);
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
    bytes[0] = 0xFF;
    bytes[1] = 0x88;
    return bytes;
}

TEST_F(BarStorage, RawCalibrationIsReadOnlyUnderItsOwnName) {
    const Bytes raw = RawCalibration(300);
    rig.input.StoreRecord(raw);
    EXPECT_EQ(Read(*rig.bar, "calibration.cal"), raw);
    // 308 bytes take reads of 128, 128 and the remaining 52. Checked here, before the later reads
    // add to the count.
    EXPECT_EQ(rig.input.ChunkReads(), 3) << "8 + 300 bytes in 128-byte chunks";
    EXPECT_TRUE(Read(*rig.bar, "calibration.txt").empty());
    EXPECT_TRUE(Read(*rig.bar, "CALIBRATION.CAL").empty()) << "read as an archive";
    EXPECT_EQ(Read(*rig.c, "calibration.cal"), raw) << "a child reads its bar's storage";
}

TEST_F(BarStorage, WritingIntoARawBlockKeepsTheCalibrationInAnArchive) {
    const Bytes raw = RawCalibration(200);
    rig.input.StoreRecord(raw);
    const Bytes text = {'I', 'm', 'a', 'g', 'e', 'r', ',', '0', '\n'};
    // Written through child b but stored in the bar's block. The raw calibration has to be moved
    // into the new archive first, or it would be lost.
    ASSERT_TRUE(Write(*rig.b, "calibration.txt", text));
    const Bytes stored = rig.input.StoredPayload();
    EXPECT_EQ(FileOf(stored, "calibration.cal"), raw);
    EXPECT_EQ(FileOf(stored, "calibration.txt"), text);
    EXPECT_EQ(Read(*rig.bar, "calibration.cal"), raw);
    EXPECT_EQ(Read(*rig.bar, "calibration.txt"), text);
    // 32-byte chunks from address 0 covering the 8-byte header and the archive.
    const auto sent = rig.input.Sent();
    int offset = 0;
    for (const Bytes& bytes : sent) {
        // The list still holds start-up commands and storage reads; only 0x2B commands are chunk
        // writes. Each has one command byte, a two-byte address with the high byte first, and 32
        // data bytes, 35 in all.
        if (bytes[0] != 0x2B) continue;
        ASSERT_EQ(bytes.size(), 35u);
        EXPECT_EQ(bytes[1] << 8 | bytes[2], offset);
        offset += 32;
    }
    // Rounds up to whole chunks: a stored archive of 250 bytes needs 258 with the header, and (258
    // + 31) / 32 * 32 gives 288, or nine chunks.
    EXPECT_EQ(offset, (8 + static_cast<int>(stored.size()) + 31) / 32 * 32);
}

// A write under an existing name replaces that entry alone, and a name not in the archive reads as
// empty.
TEST_F(BarStorage, ReplacingAFileKeepsTheOthers) {
    rig.input.StoreRecord(Zip({{"calibration.cal", {1, 2, 3}}, {"other.dat", {9, 9}}}));
    ASSERT_TRUE(Write(*rig.bar, "calibration.cal", {4, 5, 6, 7}));
    const Bytes stored = rig.input.StoredPayload();
    EXPECT_EQ(FileOf(stored, "other.dat"), (Bytes{9, 9}));
    EXPECT_EQ(FileOf(stored, "calibration.cal"), (Bytes{4, 5, 6, 7}));
    EXPECT_TRUE(Read(*rig.bar, "missing.txt").empty());
}

TEST_F(BarStorage, AnArchiveThatDoesNotFitIsNotWritten) {
    rig.input.StoreRecord(Zip({{"calibration.cal", {1, 2, 3}}}));
    const Bytes before = rig.input.StoredPayload();
    // Noise hardly compresses, so 7000 bytes still exceed the capacity of 5628 once packed. The
    // fixed seed makes each run use the same bytes.
    Bytes noise(7000);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    EXPECT_FALSE(Write(*rig.bar, "big.bin", noise));
    // The size must be judged before the first chunk goes out, as a partial write would already
    // have damaged the old archive.
    EXPECT_EQ(rig.input.ChunkWrites(), 0);
    EXPECT_EQ(rig.input.StoredPayload(), before);
}

TEST_F(BarStorage, AStoredLengthBeyondTheCapacityIsCutToIt) {
    // The record claims 5828 bytes, 200 more than the device can hold. The read has to stop at
    // 5628 instead of trusting the stored length.
    Bytes full(5628 + 200, 0x11);
    full[0] = 0xFF;
    full[1] = 0x88;
    rig.input.StoreRecord(full);
    EXPECT_EQ(Read(*rig.bar, "calibration.cal").size(), 5628u);
}

TEST_F(BarStorage, ADeviceThatNeverAnswersEndsTheReadAndNothingIsWritten) {
    // Shortens the wait per chunk so that the test ends quickly. The silence comes later, because
    // start-up in SetUp needed its replies.
    rig.bar->SetStorageChunkTimeLimit(50);
    rig.input.StoreRecord(Zip({{"calibration.cal", {1, 2, 3}}}));
    rig.input.SetSilent(true);
    EXPECT_TRUE(Read(*rig.bar, "calibration.cal").empty());
    // A write begins by reading what is stored. When that read fails it must give up, or it would
    // replace files it never saw.
    EXPECT_FALSE(Write(*rig.bar, "calibration.txt", {1}));
    EXPECT_EQ(rig.input.ChunkWrites(), 0);
}

}  // namespace
