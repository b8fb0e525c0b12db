/*
 * Checks the Ethernet production panel in three stages: its settings file alone, its operations on
 * cameras that merely record what they are asked, and a complete run against an emulated camera.
 * In the fixture the tests add cameras to the core, call an operation on the module, and then
 * compare the returned message, the camera's records and the settings file. A refused operation
 * returns a message; progress is not pushed but has to be fetched by calling UpdateStatus again
 * and again, which also moves a packet test forward. The settings file has one fixed path shared
 * by the tests, so it is removed before and after use.
 */
#include "modules/production/cModuleEthernetProdTools.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/devices/CameraRev11.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/LittleEndian.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace E = TarvexEmulator;
using Module = cModuleEthernetProdTools;

// Its Path() is the root under which the panel settings path is expected further down.
const TarvexTest::AppTestEnvironment kEnvironment;

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    // An ofstream does not create missing folders, so they are made first. The stream is a
    // temporary that closes at the end of its statement, so the file is complete on return.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Writes each value as four bytes, lowest first: 901 is 0x385 and becomes 85 03 00 00. The cast to
// unsigned makes the shifts well defined for negative values, so -1 becomes four FF bytes.
std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> bytes;
    for (int v : values)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(static_cast<unsigned>(v) >> (8 * b)));
    return bytes;
}

// ---- the panel settings file ----

struct FileCase {
    // Becomes the last part of the generated test name, so it has to be unique and made of
    // characters gtest accepts there.
    const char* name;
    std::vector<unsigned char> bytes;
    // In the order of the file: next serial, packet count, model index, sub-model index.
    Module::PanelSettings expected;
};

class PanelSettingsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(PanelSettingsFile, ReadsAtMostSixteenBytesWithMissingValuesAsZero) {
    TarvexTest::TempFolder folder;
    const std::filesystem::path path = folder.PathOf(Module::kPanelSettingsFileName);
    WriteFile(path, GetParam().bytes);
    const auto settings = Module::ReadPanelSettings(path);
    // Even an empty file yields settings; a missing file yields no value, as the round-trip test
    // shows.
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(*settings, GetParam().expected);
}

// In SerialCutShort the bytes 84 03 give 0x0384 = 900, with the two missing high bytes taken as 0.
// The values 77 and 88 lie past byte 16 and are ignored. The model indexes 7 and -1 become 0,
// while the two numbers before them are kept.
const FileCase kFileCases[] = {
    {"Whole", Ints({4711, 250, 1, 1}), {4711, 250, 1, 1}},
    {"EightBytes", Ints({901, 50}), {901, 50, 0, 0}},
    {"Empty", {}, {0, 0, 0, 0}},
    {"SerialCutShort", {0x84, 0x03}, {900, 0, 0, 0}},
    {"LongerThanSixteenBytes", Ints({1, 2, 1, 0, 77, 88}), {1, 2, 1, 0}},
    {"ModelIndexesOutsideTheirLists", Ints({5, 6, 7, -1}), {5, 6, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Files, PanelSettingsFile, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(cModuleEthernetProdTools, PanelSettingsLiveInTheConfigurationFolderAndRoundTrip) {
    EXPECT_EQ(Module::PanelSettingsPath(), std::filesystem::path(kEnvironment.Path()) / "Tarvex" /
                                               "ethernetpanelsettings.dat");
    TarvexTest::TempFolder folder;
    // The folder "new" does not exist yet, so the read finds nothing and the write has to create
    // it.
    const std::filesystem::path path = std::filesystem::path(folder.Path()) / "new" / Module::kPanelSettingsFileName;
    EXPECT_FALSE(Module::ReadPanelSettings(path).has_value());
    // The negative packet count is stored as it is; the range is checked when a packet test is
    // started, not when the file is written.
    ASSERT_TRUE(Module::WritePanelSettings(path, {123456, -3, 1, 0}));
    // Four values of four bytes each.
    EXPECT_EQ(std::filesystem::file_size(path), 16u);
    EXPECT_EQ(*Module::ReadPanelSettings(path), (Module::PanelSettings{123456, -3, 1, 0}));
    // A folder that cannot hold the file: not written, no throw.
    EXPECT_FALSE(Module::WritePanelSettings(path / "under-a-file", {}));
}

TEST(cModuleEthernetProdTools, TypedNumbersReadTheirLeadingDigits) {
    // Leading blanks are skipped, a sign is accepted, and reading stops at the first character
    // that is no digit, so "1.5e3" gives 1. Text without leading digits gives 0.
    const std::pair<const char*, long long> cases[] = {
        {"100000", 100000}, {"  42 packets", 42}, {"", 0}, {"abc", 0}, {"+7", 7}, {"-5", -5}, {"1.5e3", 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(Module::ReadDecimal(text), value) << '"' << text << '"';
    // Far too large a number stays out of range instead of wrapping.
    EXPECT_GT(Module::ReadDecimal("99999999999999999999999"), Module::kMaxPacketCount);
}

// ---- the operations on cameras without hardware ----

// A camera that records what the panel asks of it and reports the counts the
// test sets.
class PanelCamera : public TarvexTest::AppTestCamera {
public:
    // This name is what the detected-device line is expected to show when it is the only camera.
    explicit PanelCamera(int serial) : AppTestCamera(serial, 11, true) { SetName("Vireo #11"); }
    // No echo is sent or awaited; a test moves the progress on by setting passed and failed
    // itself.
    void RunPacketTest(int count) override { packetTests.push_back(count); }
    void PacketTestResults(int& p, int& f) override {
        p = passed;
        f = failed;
    }
    // Reports a write that worked and keeps the serial, model code and sub-model in that order for
    // comparison.
    bool WriteDeviceInfo(int serial, int model, int subModel) override {
        deviceInfo.push_back({serial, model, subModel});
        return true;
    }
    std::vector<int> packetTests;
    std::vector<std::vector<int>> deviceInfo;
    int passed = 0;
    int failed = 0;
};

class EthernetProdTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture takes ownership of the core here, so each test starts with a new one and
        // TearDown can end it.
        core.reset(cAppCore::Instance());
        // Several tests check that the file does not exist, so one left by an earlier test would
        // make them fail.
        std::filesystem::remove(Module::PanelSettingsPath());
    }
    void TearDown() override {
        // The core ends here, while the camera manager and the module still exist.
        core.reset();
        std::filesystem::remove(Module::PanelSettingsPath());
    }
    PanelCamera* AddCamera(int serial) {
        // Handed to the core and not deleted by the tests. The returned pointer is for reading the
        // records and is not used again once the cameras have been removed.
        auto* camera = new PanelCamera(serial);
        core->AddCameraDevice(camera, true);
        return camera;
    }
    // Refreshes until the detected-device line is set (the 32nd refresh).
    std::optional<std::string> DetectedDevice() {
        // Every pass is a real refresh, so it would also move a running packet test forward. No
        // value after 32 passes means that the line was not set.
        for (int i = 0; i < 32; ++i)
            if (auto line = module.UpdateStatus().detectedDevice) return line;
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so declaring the manager first makes it outlive the
    // core and the module.
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    Module module;
};

TEST_F(EthernetProdTools, IsAShownPaneOfItsOwnTypeApartFromTheCoordinateTools) {
    EXPECT_STREQ(module.Name(), "Ethernet Production Tools");
    // The number by which the core's FindModule finds this module.
    EXPECT_EQ(module.ModuleType(), 17);
    EXPECT_TRUE(module.HasPane());
    EXPECT_TRUE(module.ShowPaneAtStart());
    EXPECT_EQ(module.PaneWidth(), 260);
    EXPECT_EQ(module.PaneHeight(), 360);
}

TEST_F(EthernetProdTools, WithoutExactlyOneCameraNothingIsSentOrSaved) {
    const Module::Message test{"Need one camera connected for test", "Packet Test"};
    // A refused flash carries the caption "Packet Test" too; only the boot loader refusals have a
    // caption of their own.
    const Module::Message flash{"Need one camera connected for flash settings", "Packet Test"};
    // No flash would report -1 as the next serial, so finding it unchanged below proves that the
    // refusals did not write to it.
    int next = -1;
    EXPECT_EQ(module.StartPacketTest("100"), test);
    EXPECT_EQ(module.FlashDeviceSettings("900", 0, 0, true, "100", &next), flash);
    EXPECT_EQ(module.ProgramBootLoader(), (Module::Message{"No camera detected for flashing.", "Flash Camera Error"}));
    EXPECT_FALSE(DetectedDevice().has_value()) << "no camera: the line keeps its text";

    PanelCamera* first = AddCamera(301);
    PanelCamera* second = AddCamera(302);
    // With more than one camera the line shows a fixed text instead of a name.
    EXPECT_EQ(DetectedDevice(), "Multiple Cameras");
    EXPECT_EQ(module.StartPacketTest("100"), test);
    EXPECT_EQ(module.FlashDeviceSettings("900", 0, 0, true, "100", &next), flash);
    EXPECT_EQ(module.ProgramBootLoader(),
              (Module::Message{"Multiple cameras detected for flashing.", "Flash Camera Error"}));
    EXPECT_FALSE(module.IsPacketTestRunning());
    EXPECT_EQ(next, -1);
    for (PanelCamera* camera : {first, second}) {
        EXPECT_TRUE(camera->packetTests.empty());
        EXPECT_TRUE(camera->deviceInfo.empty());
    }
    // SetUp removed the file, so its absence shows that a refused flash saves nothing.
    EXPECT_FALSE(std::filesystem::exists(Module::PanelSettingsPath()));
}

TEST_F(EthernetProdTools, NumbersOutsideTheDeviceFieldsAreRefusedBeforeAnythingIsSent) {
    PanelCamera* camera = AddCamera(301);
    EXPECT_EQ(DetectedDevice(), "Vireo #11");
    // The nearest numbers outside 0 to 999999 on either side.
    for (const char* serial : {"1000000", "-1"}) {
        const auto refused = module.FlashDeviceSettings(serial, 0, 0, true, "100", nullptr);
        // Stops the test here if nothing was refused, since the text is read through the optional
        // next.
        ASSERT_TRUE(refused.has_value()) << serial;
        EXPECT_EQ(refused->text, "Serial number must be a number from 0 to 999999");
    }
    // The upper limit is included: 100000 would pass, 100001 is one too many.
    for (const char* count : {"100001", "-2"}) {
        const auto refused = module.StartPacketTest(count);
        ASSERT_TRUE(refused.has_value()) << count;
        EXPECT_EQ(refused->text, "Packet count must be a number from 0 to 100000");
    }
    EXPECT_TRUE(camera->deviceInfo.empty());
    EXPECT_TRUE(camera->packetTests.empty());
    EXPECT_FALSE(std::filesystem::exists(Module::PanelSettingsPath()));
    // The largest serial fits, and counting up leaves the next one refused.
    int next = 0;
    EXPECT_FALSE(module.FlashDeviceSettings("999999", 0, 0, true, "100", &next).has_value());
    EXPECT_EQ(next, 1000000);
    EXPECT_TRUE(module.FlashDeviceSettings(std::to_string(next), 0, 0, true, "100", &next).has_value());
    // Only the 999999 was sent; the refused 1000000 did not reach the camera.
    EXPECT_EQ(camera->deviceInfo.size(), 1u);
}

TEST_F(EthernetProdTools, APacketTestRunsUntilEveryAnswerCameBackWithoutFailure) {
    PanelCamera* camera = AddCamera(301);
    // No status while no test runs.
    EXPECT_FALSE(module.UpdateStatus().packetTest.has_value());

    // A count of 0 succeeds at the next refresh.
    EXPECT_FALSE(module.StartPacketTest("0").has_value());
    EXPECT_EQ(module.UpdateStatus().packetTest, "Packet Test: Device Test Success");
    EXPECT_FALSE(module.IsPacketTestRunning());

    EXPECT_FALSE(module.StartPacketTest(" 3").has_value());
    // The count of 0 was passed to the camera as well, although that test could succeed without
    // any answer.
    EXPECT_EQ(camera->packetTests, (std::vector<int>{0, 3}));
    camera->passed = 2;
    EXPECT_EQ(module.UpdateStatus().packetTest, "Testing: Successes: 2  Failures: 0");
    // One failed echo: the counts stay on and the test cannot be restarted.
    camera->passed = 2;
    camera->failed = 1;
    // All 3 answers are in (2 + 1), but success needs 3 passes and no failure, so the test goes on
    // running.
    EXPECT_EQ(module.UpdateStatus().packetTest, "Testing: Successes: 2  Failures: 1");
    // Starting during a running test is ignored without a message. An empty result therefore does
    // not prove that a test was started; the camera's list below shows that nothing was sent.
    EXPECT_FALSE(module.StartPacketTest("5").has_value());
    EXPECT_EQ(camera->packetTests, (std::vector<int>{0, 3}));
    EXPECT_EQ(module.UpdateStatus().packetTest, "Testing: Successes: 2  Failures: 1");
    EXPECT_TRUE(module.IsPacketTestRunning());

    // The camera goes: the test fails and ends.
    core->RemoveAllCameras();
    // A running test that loses its only camera ends at the next refresh.
    EXPECT_EQ(module.UpdateStatus().packetTest, "Status: Packet Test Failed");
    EXPECT_FALSE(module.IsPacketTestRunning());
}

TEST_F(EthernetProdTools, FlashingSendsModelCodesAndSavesTheNextSerial) {
    PanelCamera* camera = AddCamera(301);
    int next = 0;
    // The fourth argument turns counting up on: 900 is written and 901 comes back. The packet
    // count of 250 is only saved here; flashing starts no packet test.
    EXPECT_FALSE(module.FlashDeviceSettings("900", 0, 0, true, "250", &next).has_value());
    EXPECT_EQ(next, 901);
    // The saved serial is the next one, not the one just written.
    EXPECT_EQ(*Module::ReadPanelSettings(Module::PanelSettingsPath()), (Module::PanelSettings{901, 250, 0, 0}));
    // Without counting up the typed serial stays, so 901 is reported and saved again.
    EXPECT_FALSE(module.FlashDeviceSettings("901", 1, 1, false, "250", &next).has_value());
    EXPECT_EQ(next, 901);
    EXPECT_EQ(*Module::ReadPanelSettings(Module::PanelSettingsPath()), (Module::PanelSettings{901, 250, 1, 1}));
    // The camera gets the typed serials and a model code, not the list index: index 0 is sent as
    // 11 and index 1 as 22.
    EXPECT_EQ(camera->deviceInfo, (std::vector<std::vector<int>>{{900, 11, 0}, {901, 22, 1}}));
}

// ---- on an emulated camera ----

TEST(EthernetProdToolsOnAnEmulatedCamera, TestsFlashesAndProgramsTheCamera) {
    // Ports, adapter source and image folder are all in place before the emulator starts and the
    // input manager's instance is fetched.
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(47);
    // The function stays installed until it is replaced at the end, so it holds its own copy of
    // the subnet text.
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    TarvexTest::TempFolder images;
    // The three images have different sizes, so the number of uploaded bytes tells which of them
    // arrived.
    std::ofstream(images.PathOf("camerarev11-firmware.bin"), std::ios::binary) << std::string(500, 'f');
    std::ofstream(images.PathOf("camerarev11-bitstream.bin"), std::ios::binary) << std::string(900, 'b');
    std::ofstream(images.PathOf(cAppCore::kFirmwareFileName), std::ios::binary) << std::string(3000, 'n');
    ::setenv("TARVEX_DEVICE_IMAGE_DIR", images.Path().c_str(), 1);
    std::filesystem::remove(Module::PanelSettingsPath());

    E::EmulatorOptions options;
    // On the same subnet as the adapter's .10 address, given the mask 255.255.255.0.
    options.bootAddress = subnet + ".200";
    options.broadcastAddress = subnet + ".255";
    options.serial = "M004343";
    options.autoStream = false;
    auto emulator = std::make_unique<E::DeviceEmulator>(options);
    ASSERT_TRUE(emulator->Start());
    CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
    {
        // The block makes the manager and the core end before the input manager is destroyed
        // below.
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core(cAppCore::Instance());
        // The camera turns up in the core only after discovery, so the devices are updated again
        // and again until it is there.
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            core->UpdateConnectedDevices();
            return core->CameraCount() == 1;
        }, std::chrono::seconds(30)));
        // The start-up's own uploads and answers are done before the test's echoes go out.
        ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->UploadedBytes(22) == 500; }, 30000));
        Module module;

        std::optional<std::string> detected;
        // On a new module the last pass is the 32nd refresh, the one that sets the line. Each pass
        // overwrites the result, so only that one counts.
        for (int i = 0; i < 32; ++i) detected = module.UpdateStatus().detectedDevice;
        char name[128] = {};
        core->CameraAt(0)->Device()->CopyName(name, sizeof(name));
        EXPECT_NE(std::string(name), "");
        EXPECT_EQ(detected, std::string(name));

        constexpr int kPackets = 40;
        // Commands of this kind may have arrived during start-up, so only the difference is
        // compared.
        const int echoesBefore = emulator->CountCommands(1);
        EXPECT_FALSE(module.StartPacketTest(std::to_string(kPackets)).has_value());
        std::vector<std::string> texts;
        // The refresh that ends the test also returns its final text, so the last entry is the
        // result and those before it are progress.
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            if (auto text = module.UpdateStatus().packetTest) texts.push_back(*text);
            return !module.IsPacketTestRunning();
        }, std::chrono::seconds(30)));
        EXPECT_EQ(texts.back(), "Packet Test: Device Test Success");
        // Written as i + 1 < size() because size() - 1 would wrap round on an empty list. An rfind
        // from position 0 that returns 0 means "starts with".
        for (std::size_t i = 0; i + 1 < texts.size(); ++i)
            EXPECT_EQ(texts[i].rfind("Testing: Successes: ", 0), 0u) << texts[i];
        EXPECT_EQ(emulator->CountCommands(1) - echoesBefore, kPackets);

        int next = 0;
        EXPECT_FALSE(module.FlashDeviceSettings("900", 1, 1, true, std::to_string(kPackets), &next).has_value());
        E::DeviceInfo info;
        ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->WrittenDeviceInfo(info); }, 10000));
        // The serial travels as M and six digits, padded with zeros: 900 becomes M000900.
        EXPECT_EQ(info.serialText, "M000900");
        EXPECT_EQ(info.serial, 900);
        EXPECT_EQ(info.modelCode, 22u);
        EXPECT_TRUE(info.subModel);
        const E::Bytes message = emulator->LastCommand(5);
        ASSERT_EQ(message.size(), 84u);
        // The three 32-bit numbers at 24, 44 and 64 stand 20 bytes apart, and 20 bytes after the
        // last one the 84-byte message ends.
        EXPECT_EQ(CameraLibrary::LittleEndian::Get32(message.data() + 24), 5u);
        EXPECT_EQ(message[29], 0x25);
        EXPECT_EQ(message[30], 2);
        EXPECT_EQ(CameraLibrary::LittleEndian::Get32(message.data() + 44), 6u);
        EXPECT_EQ(CameraLibrary::LittleEndian::Get32(message.data() + 64), 7u);
        EXPECT_EQ(next, 901);
        EXPECT_EQ(*Module::ReadPanelSettings(Module::PanelSettingsPath()),
                  (Module::PanelSettings{901, kPackets, 1, 1}));

        EXPECT_FALSE(module.ProgramBootLoader().has_value());
        // 3000 is the size of the image written under kFirmwareFileName. The upload may still be
        // running when ProgramBootLoader returns, so the test waits for the bytes.
        EXPECT_TRUE(emulator->WaitUntil([&] { return emulator->UploadedBytes(21) == 3000; }, 30000))
            << emulator->UploadedBytes(21) << " bytes arrived";
        core.reset();
    }
    // The emulator stops first, then the input manager goes, and only then is the adapter source
    // taken away.
    emulator->Kill();
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
    ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");
    std::filesystem::remove(Module::PanelSettingsPath());
}

}  // namespace
