/*
 * Exercises an INI-backed settings class against real files, checking both the values it returns
 * and the exact bytes it leaves on disk. The fixture redirects the configuration folder into a
 * temporary one, so a profile built without a path lands there; tests that need prepared content
 * write a file first and pass its path. Leftover copies are removed on opening, so they must exist
 * before the profile is constructed.
 */
#include "platform/IniProfile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps comparisons byte for byte. A missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// caller goes on. The parent folder must already exist.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Points XDG_CONFIG_HOME (and HOME) at a fresh temporary folder for each test and restores both.
class IniProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    // Members are built in declaration order: root_ reads folder_, and both variables below read
    // root_. Destruction runs the other way, so the environment is restored first.
    TarvexTest::TempFolder folder_{"iniprofile"};
    const fs::path root_ = folder_.Path();

private:
    TarvexTest::ScopedEnvironmentVariable config_{"XDG_CONFIG_HOME", (root_ / "config").string()};
    TarvexTest::ScopedEnvironmentVariable home_{"HOME", (root_ / "home").string()};
};

TEST_F(IniProfileTest, ConfigFolderFollowsXdgConfigHomeAndFallsBackToHome) {
    EXPECT_EQ(Platform::IniProfile::ConfigFolder(), root_ / "config" / "Tarvex");
    EXPECT_EQ(Platform::IniProfile().Path(), root_ / "config" / "Tarvex" / "Tarvex.ini");

    // Unset, empty and relative values are all ignored.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        if (value)
            setenv("XDG_CONFIG_HOME", value, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(Platform::IniProfile::ConfigFolder(), root_ / "home" / ".config" / "Tarvex")
            << (value ? value : "(unset)");
    }
}

TEST_F(IniProfileTest, WrittenValuesReadBackThroughAnotherInstance) {
    Platform::IniProfile writer;
    ASSERT_TRUE(writer.WriteString("Software\\Maker\\Product", "TTL", "7"));
    ASSERT_TRUE(writer.WriteInt("Software\\Maker\\Product", "Count", -12));
    ASSERT_TRUE(writer.WriteString("Other", "Name", "a value with = and spaces"));
    ASSERT_TRUE(fs::exists(root_ / "config" / "Tarvex" / "Tarvex.ini"));

    // The writer is still alive here, so the values must have reached the file without help from
    // its destructor.
    const Platform::IniProfile reader;
    EXPECT_EQ(reader.ReadString("Software\\Maker\\Product", "TTL"), "7");
    EXPECT_EQ(reader.GetInt("Software\\Maker\\Product", "Count", 0), -12);
    EXPECT_EQ(reader.GetString("Other", "Name", ""), "a value with = and spaces");
    // Names compare without regard to case.
    EXPECT_EQ(reader.GetInt("software\\maker\\PRODUCT", "ttl", 0), 7);
    // A key of another section is not found.
    EXPECT_FALSE(reader.ReadString("Other", "TTL").has_value());
    EXPECT_EQ(reader.GetString("Missing", "Name", "fallback"), "fallback");
}

// A save of the profile killed before its rename leaves a whole copy beside it: opening the
// profile again removes the copies whose writer has ended, and keeps those of a running one.
TEST_F(IniProfileTest, OpeningRemovesTheCopiesOfKilledSaves) {
    // A child that ends at once and is reaped gives a process id with no process behind it.
    // Without the wait it would stay a zombie, and its id would still count as existing.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
    const fs::path folder = root_ / "profile";
    fs::create_directories(folder);
    const fs::path file = folder / "Tarvex.ini";
    WriteFile(file, "[A]\nB=1\n");
    auto copy = [&](pid_t writer) {
        char suffix[64];
        // The writer's process id goes into the name in hexadecimal: 4660 gives .tmp-1234-0-1f.
        std::snprintf(suffix, sizeof suffix, ".tmp-%x-0-1f", static_cast<unsigned>(writer));
        return fs::path(file.string() + suffix);
    };
    // Each of the three files holds a different B, so reading 1 at the end shows that neither copy
    // replaced the profile.
    WriteFile(copy(gone), "[A]\nB=2\n");
    WriteFile(copy(::getpid()), "[A]\nB=3\n");
    const Platform::IniProfile profile(file);
    EXPECT_FALSE(fs::exists(copy(gone)));
    EXPECT_TRUE(fs::exists(copy(::getpid())));
    EXPECT_EQ(profile.GetInt("A", "B", 0), 1);
}

TEST_F(IniProfileTest, MissingFileReadsAsEmpty) {
    const Platform::IniProfile profile;
    EXPECT_FALSE(fs::exists(profile.Path()));
    EXPECT_FALSE(profile.ReadString("Section", "Key").has_value());
    EXPECT_EQ(profile.GetInt("Section", "Key", 2), 2);
}

TEST_F(IniProfileTest, GetIntFallsBackOnTextThatIsNotAWholeNumber) {
    const fs::path path = root_ / "numbers.ini";
    // The spaced entry needs its key and its value trimmed for the lookup to give 9.
    WriteFile(path,
              "[N]\nplain=42\nsigned=+5\nnegative=-3\nspaced =  9  \ntrailing=12abc\n"
              "word=abc\nempty=\nhuge=99999999999\n");
    const Platform::IniProfile profile(path);
    // No entry holds -1 as its number, so that fallback marks a refusal: 12abc is not cut to 12,
    // and 99999999999 exceeds 2147483647, the largest 32-bit int.
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"plain", 42},    {"signed", 5}, {"negative", -3}, {"spaced", 9},
                 {"trailing", -1}, {"word", -1},  {"empty", -1},    {"huge", -1}};
    for (const auto& c : cases) EXPECT_EQ(profile.GetInt("N", c.key, -1), c.expected) << c.key;
}

TEST_F(IniProfileTest, RewriteKeepsCommentsOtherEntriesAndOrder) {
    const fs::path path = root_ / "keep.ini";
    WriteFile(path, "; leading comment\n[First]\nA=1\n# inner comment\nB=2\n\n[Second]\nC=3\n");
    Platform::IniProfile profile(path);

    ASSERT_TRUE(profile.WriteString("first", "b", "20"));  // replaces in place
    ASSERT_TRUE(profile.WriteString("First", "D", "4"));   // appended after the last entry
    ASSERT_TRUE(profile.WriteString("Third", "E", "5"));   // new section at the end
    // The replaced line takes the caller's spelling of the key, b, while the header stays First. D
    // goes before the blank line that ends the section, and a blank line precedes Third.
    EXPECT_EQ(ReadFile(path),
              "; leading comment\n[First]\nA=1\n# inner comment\nb=20\nD=4\n\n[Second]\nC=3\n"
              "\n[Third]\nE=5\n");
}

TEST_F(IniProfileTest, RefusesNamesAndValuesThatWouldChangeTheFileStructure) {
    Platform::IniProfile profile;
    ASSERT_TRUE(profile.WriteString("S", "Key", "safe"));
    const std::string before = ReadFile(profile.Path());

    // The leading space in one key matters: once trimmed, the key starts with a semicolon like a
    // comment.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"S", "Key", "one\n[Injected]\nKey=two"},
        {"S", "Key", "carriage\rreturn"},
        {"S]x", "Key", "v"},
        {"S", "K=ey", "v"},
        {"S", "Ke\ny", "v"},
        {"", "Key", "v"},
        {"S", "", "v"},
        // A key the reader would take for a comment or a section header.
        {"S", "#Key", "v"},
        {"S", " ;Key", "v"},
        {"S", "[Injected]Key", "v"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(profile.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ReadFile(profile.Path()), before);
    EXPECT_FALSE(profile.ReadString("Injected", "Key").has_value());
}

TEST_F(IniProfileTest, UnwritableLocationReportsFailure) {
    // A regular file where the folder should be: the folder cannot be made.
    WriteFile(root_ / "config", "not a folder");
    // The obstacle is a file type and not a permission, so the write fails even for root, who
    // bypasses permission bits.
    Platform::IniProfile profile;
    EXPECT_FALSE(profile.WriteString("S", "K", "v"));
}

}  // namespace
