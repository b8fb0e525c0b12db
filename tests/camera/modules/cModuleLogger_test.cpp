/*
 * Taps known bytes into a camera with a logger or a recorder attached and compares the file each
 * one writes, byte for byte. The fake manager supplies the clock, so Advance between taps decides
 * the time stamps. Modules are attached by address and detached before they go out of scope, and
 * the files are read back only after the writer is destroyed.
 */
#include "camera/modules/cModuleLogger.h"

#include "camera/modules/cModuleFileOutput.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace CameraLibrary;
using namespace TarvexTest;

// Binary mode keeps zero bytes and line ends as written, which the recorder's file needs. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The manager is declared before the camera, so it is built first and destroyed last.
class TappedCamera : public testing::Test {
protected:
    TappedCamera() {
        camera.SetName("Cam 7");
        camera.SetDataTap(true);
    }
    FakeCameraManager manager{100.0};
    TestCamera camera;
    TempFolder folder;
};

TEST_F(TappedCamera, LoggerWritesHeaderLinesAndHexDumps) {
    const std::string path = folder.PathOf("camera.log");
    {
        cModuleLogger logger(path.c_str());
        camera.AttachModule(&logger);
        const unsigned char reply[] = {0x01, 0xAB};
        const unsigned char data[] = {1, 2, 3};
        unsigned char command[17];
        // The last value, 0xF0 + 16 = 0x100, wraps to 0x00. Seventeen bytes are one more than a
        // dump row holds, so this byte lands alone on the row at offset 0010.
        for (int i = 0; i < 17; ++i) command[i] = static_cast<unsigned char>(0xF0 + i);
        camera.TapIncomingCommandData(reply, 2);
        manager.Advance(0.25);
        camera.TapIncomingData(data, 3);
        manager.Advance(1.25);
        camera.TapOutgoingData(command, 17);
        camera.DetachModule(&logger);
    }  // deleting the logger closes its file

    // Times count from the first entry: 0, then 0.25, then 0.25 + 1.25 = 1.5. Incoming data gets a
    // heading with its byte count but no dump, while command traffic in both directions is dumped.
    const std::string expected =
        "Camera Name: Cam 7    Path: \n\n"
        "0000 01  AB  \n\n"
        "==== Incoming Communication ==== Time Stamp: 0.000 ====== Byte Count: 2\n"
        "0000 01  AB  \n\n"
        "==== Incoming Data ============= Time Stamp: 0.250 ====== Byte Count: 3\n"
        "==== Outgoing Communication ==== Time Stamp: 1.500 ====== Byte Count: 17\n"
        "0000 F0  F1  F2  F3  F4  F5  F6  F7  F8  F9  FA  FB  FC  FD  FE  FF  \n"
        "0010 00  \n\n";
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TappedCamera, RecorderWritesOneRecordPerDataBuffer) {
    const std::string path = folder.PathOf("camera.raw");
    {
        cModuleFileOutput recorder(path.c_str());
        camera.AttachModule(&recorder);
        const unsigned char first[] = {0xAA, 0xBB, 0xCC};
        const unsigned char second[] = {0x01};
        camera.TapIncomingData(first, 3);
        manager.Advance(0.5);
        camera.TapIncomingData(second, 1);
        camera.TapIncomingCommandData(second, 1);  // not recorded
        camera.DetachModule(&recorder);
    }
    // Each record is an eight-byte field with the byte count, low byte first, then the time as a
    // double, then the data: 19 and 17 bytes here. The explicit lengths keep the zero bytes, at
    // which a plain literal would end.
    const std::string expected = std::string("\x03\0\0\0\0\0\0\0", 8) +
                                 std::string(8, '\0') +  // 0.0 s
                                 "\xAA\xBB\xCC" + std::string("\x01\0\0\0\0\0\0\0", 8) +
                                 std::string("\0\0\0\0\0\0\xE0\x3F", 8) +  // 0.5 s
                                 "\x01";
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TappedCamera, AFileThatCannotBeOpenedIsNotWritten) {
    // The parent folders do not exist, so opening the file for writing fails; tapping data must
    // then still work.
    const std::string path = folder.PathOf("missing/folder/file");
    cModuleLogger logger(path.c_str());
    cModuleFileOutput recorder(path.c_str());
    camera.AttachModule(&logger);
    camera.AttachModule(&recorder);
    const unsigned char data[] = {1, 2};
    camera.TapIncomingData(data, 2);
    camera.TapOutgoingData(data, 2);
    camera.DetachModule(&logger);
    camera.DetachModule(&recorder);
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
