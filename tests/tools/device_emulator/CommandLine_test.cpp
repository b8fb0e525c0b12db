// The emulator's command line: an option left without its value, an unknown
// option or a bad number is refused (it used to be skipped, and the emulator
// then ran one camera on 127.0.0.200 in place of the scene asked for).

#include "tools/device_emulator/CommandLine.h"

#include "tools/device_emulator/DemoScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace E = TarvexEmulator;

// The vector is taken by value, so adding the program name at index 0, where argv holds it, leaves
// the caller's list alone. Parse({}) therefore passes an argument count of 1, not 0.
E::EmulatorCommandLine Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tarvex-device-emulator");
    return E::ParseEmulatorCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(EmulatorCommandLine, ReadsEveryOptionAndKeepsTheDefaultsOfTheOthers) {
    const E::EmulatorCommandLine scene =
        Parse({"--scene", "127.0.29", "--scene-name", "wand", "--cameras", "24", "--rate", "240", "--project", "/tmp/x.qpj"});
    EXPECT_EQ(scene.error, "");
    EXPECT_FALSE(scene.help);
    EXPECT_EQ(scene.sceneSubnet, "127.0.29");
    EXPECT_EQ(scene.sceneName, "wand");
    EXPECT_EQ(scene.cameras, 24);
    EXPECT_EQ(scene.rate, 240);
    EXPECT_EQ(scene.projectPath, "/tmp/x.qpj");

    // Options of a single camera leave the scene subnet empty, checked below.
    const E::EmulatorCommandLine camera = Parse({"--boot", "127.0.5.200", "--broadcast", "127.0.5.255", "--serial", "M000042"});
    EXPECT_EQ(camera.error, "");
    EXPECT_EQ(camera.camera.bootAddress, "127.0.5.200");
    EXPECT_EQ(camera.camera.broadcastAddress, "127.0.5.255");
    EXPECT_EQ(camera.camera.serial, "M000042");
    EXPECT_EQ(camera.sceneSubnet, "");

    // With no options, the expected values come from the emulator's own constants and default
    // options where it has them, so changing a default there needs no edit here.
    const E::EmulatorCommandLine none = Parse({});
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.sceneName, E::EmulatorSceneNames().front());
    EXPECT_EQ(none.cameras, E::kDemoSceneCameras);
    // A rate of 0 can only mean that none was given, since the next test shows --rate refusing 0.
    EXPECT_EQ(none.rate, 0);
    EXPECT_EQ(none.camera.bootAddress, E::EmulatorOptions{}.bootAddress);
}

TEST(EmulatorCommandLine, RefusesWhatItCannotRead) {
    struct Case {
        std::vector<const char*> arguments;
        const char* error;
    };
    // The camera counts 0 and 25 sit just outside the accepted range, whose upper end, 24, the
    // test above reads. "8x" shows that a leading number is not enough. An empty string still
    // counts as a value, so it gets the range message and not "needs a value". Valid options ahead
    // of a bad one don't hide it, as in "--rate 100 --cameras".
    const Case cases[] = {
        {{"--scene"}, "--scene needs a value"},
        {{"--scene", "127.0.29", "--project"}, "--project needs a value"},
        {{"--rate", "100", "--cameras"}, "--cameras needs a value"},
        {{"--scene", "127.0.29", "--verbose", "1"}, "unknown option --verbose"},
        {{"127.0.29"}, "unknown option 127.0.29"},
        {{"--cameras", "0"}, "--cameras takes 1 to 24, not '0'"},
        {{"--cameras", "25"}, "--cameras takes 1 to 24, not '25'"},
        {{"--cameras", "8x"}, "--cameras takes 1 to 24, not '8x'"},
        {{"--rate", "0"}, "--rate takes frames a second above 0, not '0'"},
        {{"--rate", "fast"}, "--rate takes frames a second above 0, not 'fast'"},
        {{"--rate", "-100"}, "--rate takes frames a second above 0, not '-100'"},
        {{"--rate", ""}, "--rate takes frames a second above 0, not ''"},
    };
    for (const Case& c : cases) {
        // The joined arguments only label a failure, for example " --cameras 25", to tell which
        // case broke.
        std::string line;
        for (const char* argument : c.arguments) line += std::string(" ") + argument;
        EXPECT_EQ(Parse(c.arguments).error, c.error) << line;
    }
}

// Help is asked for alone and after another option, in its long and short forms.
TEST(EmulatorCommandLine, HelpWinsAndNamesEveryScene) {
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"--scene", "127.0.29", "-h"}).help);
    const std::string usage = E::EmulatorUsage("emulator");
    // Walks the emulator's own list of scenes, so a scene added there but left out of the usage
    // text fails here.
    for (const std::string& name : E::EmulatorSceneNames()) EXPECT_NE(usage.find(name), std::string::npos) << name;
    // The trailing space matters: without it, "--scene" would also be found inside "--scene-name",
    // and a missing entry would go unnoticed.
    for (const char* option : {"--scene ", "--scene-name ", "--cameras ", "--rate ", "--project ", "--boot"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
