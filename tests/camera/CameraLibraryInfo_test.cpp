/*
 * Checks fixed answers of the camera library: state names, version texts, the CRC-8 checksum,
 * device numbering and start-up defaults. The tests need no camera and share no fixture. Numbering
 * and settings go through objects reached by Instance(), so the numbering test checks relations
 * between the numbers instead of exact values.
 */
#include "camera/CameraLibraryInfo.h"

#include "camera/UIDAuthority.h"
#include "camera/cCameraLibraryStartupSettings.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace {

TEST(CameraLibraryInfo, StateNames) {
    // Values 1 and 5 lie between named states yet have no name, so the lookup must fall back for
    // gaps as well as for values outside the range, such as -1.
    const std::pair<int, const char*> cases[] = {
        {0, "Uninitialized"}, {2, "Initializing FPGA"}, {3, "Initializing Settings"},
        {6, "Initialized"},   {7, "Disconnected"},      {8, "Shutdown"},
        {5, "Unknown"},       {-1, "Unknown"},          {1, "Unknown"}};
    for (auto [state, name] : cases) EXPECT_STREQ(CameraLibrary::CameraStateName(state), name);
}

TEST(CameraLibraryInfo, VersionTexts) {
    EXPECT_FLOAT_EQ(CameraLibrary::LibraryVersionNumber(), 1.22f);
    EXPECT_STREQ(CameraLibrary::LibraryVersionText(), "1.2.2");
    EXPECT_STREQ(CameraLibrary::LibraryBuildDate(), "Wed Jun 26 10:02:46 2013");
}

TEST(CameraLibraryInfo, Crc8OfKnownBytes) {
    EXPECT_EQ(CameraLibrary::ComputeCRC8(nullptr, 0), 0);
    const unsigned char one = 0x01, high = 0x80;
    EXPECT_EQ(CameraLibrary::ComputeCRC8(&one, 1), 0x85);  // the polynomial itself
    // Worked from the top bit down, starting at zero, 0x80 shifts out a one at once: 0x85, 0x8F,
    // 0x9B, 0xB3, 0xE3, 0x43, 0x86, then 0x89 after the eighth step.
    EXPECT_EQ(CameraLibrary::ComputeCRC8(&high, 1), 0x89);
}

TEST(CameraLibraryInfo, Crc8OfDataFollowedByItsCrcIsZero) {
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        // A length of 0 is possible: the CRC is then 0, and the single 0 byte checked below gives
        // 0 again.
        std::vector<unsigned char> bytes(random() % 64);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        const unsigned char crc =
            CameraLibrary::ComputeCRC8(bytes.data(), static_cast<int>(bytes.size()));
        bytes.push_back(crc);
        EXPECT_EQ(CameraLibrary::ComputeCRC8(bytes.data(), static_cast<int>(bytes.size())), 0);
    }
}

TEST(UIDAuthority, IdsAreUniqueAcrossThreads) {
    std::vector<std::vector<int>> taken(4);
    std::vector<std::thread> threads;
    for (auto& ids : taken)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 500; ++i)
                ids.push_back(CameraLibrary::UIDAuthority::Instance()->NextUID());
        });
    for (auto& t : threads) t.join();
    std::vector<int> all;
    for (auto& ids : taken) {
        // Within one thread, later calls must return higher numbers even while other threads draw
        // in between.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GE(all.front(), 1);
}

TEST(cCameraLibraryStartupSettings, DefaultsAndTheBitstreamProbe) {
    auto* settings = CameraLibrary::cCameraLibraryStartupSettings::Instance();
    EXPECT_TRUE(settings->UseEthernetInput());
    EXPECT_TRUE(settings->UseUSBInput());
    EXPECT_FALSE(settings->EthernetModeFlag());
    EXPECT_TRUE(settings->AllowIRFilterSwitch());
    // The tests run in their build folder, which holds no bitstream file.
    EXPECT_FALSE(settings->CheckRev15BitstreamFile());
    EXPECT_FALSE(settings->Rev15BitstreamFilePresent());
}

}  // namespace
