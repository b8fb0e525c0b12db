/*
 * Checks how paths are parsed, joined and edited, how file names are cleaned, and how files and
 * data folders are handled. Parsing accepts slashes and backslashes, and joining always gives
 * slashes. The disk tests work in a fresh temporary folder and mostly pass its backslash form, so
 * the file functions must convert paths themselves. The data folder tests replace environment
 * variables and compare the resulting text. The current data folder is state shared by the whole
 * process, so its test ends by setting it back to empty.
 */
#include "mocapcore/FilePath.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace MoCapCore;

namespace {

// A fresh temporary folder with its backslash form, as a file written on
// another system holds it.
class TempFolder : public TarvexTest::TempFolder {
public:
    TempFolder() : TarvexTest::TempFolder("tarvex-filepath") {}
    // The folder in backslash form, ending with a separator.
    std::string Stored() const {
        std::string s = Path() + "/";
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    void Touch(const std::string& name) const { std::ofstream(PathOf(name)) << "x"; }
    const std::string& System() const { return Path(); }
};

// One input text with the parts it should split into. The name also becomes part of the generated
// test's name, so it may hold only letters, digits and underscores and must be unique.
struct ParseCase {
    const char* name;
    const char* text;
    const char* root;
    std::vector<std::string> folders;
    const char* fileName;
    const char* extension;
};

class FilePathParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FilePathParse, SplitsIntoRootFoldersNameAndExtension) {
    const ParseCase& c = GetParam();
    FilePath p(c.text);
    EXPECT_EQ(p.Root(), c.root);
    EXPECT_EQ(p.Folders(), c.folders);
    EXPECT_EQ(p.Name(), c.fileName);
    EXPECT_EQ(p.Extension(), c.extension);
}

// The last piece is a file only if it holds a dot; a bare "take" is taken as a folder. The last
// dot splits name from extension, so "my.take.v2" gives "my.take" and "v2". Empty levels are kept,
// which is how a leading separator survives: "/var/lib/x.bin" starts with an empty folder, and its
// root stays empty because only a drive fills that.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePathParse,
    ::testing::Values(
        ParseCase{"DriveFoldersFile",
                  "C:\\Data\\Session 1\\Take 1.tak",
                  "C:/",
                  {"Data", "Session 1"},
                  "Take 1",
                  "tak"},
        ParseCase{
            "TrailingSeparator", "C:\\Data\\Sessions\\", "C:/", {"Data", "Sessions"}, "", ""},
        ParseCase{"RelativeFile", "take.tak", "", {}, "take", "tak"},
        ParseCase{"RelativeWithoutExtension", "take", "", {"take"}, "", ""},
        ParseCase{"LastDotEndsName", "a\\take.", "", {"a"}, "take", ""},
        ParseCase{"SplitAtLastDot", "x\\my.take.v2", "", {"x"}, "my.take", "v2"},
        ParseCase{"EmptyLevels", "\\a\\\\b.c", "", {"", "a", ""}, "b", "c"},
        ParseCase{"SystemSeparators", "/var/lib/x.bin", "", {"", "var", "lib"}, "x", "bin"},
        ParseCase{"Empty", "", "", {}, "", ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(FilePath, JoinsBackTheTextItParsed) {
    FilePath p("/data/Session 1/Take 1.tak");
    EXPECT_EQ(p.FullPath(), "/data/Session 1/Take 1.tak");
    EXPECT_EQ(p.DirectoryString(), "/data/Session 1/");
    EXPECT_EQ(p.FolderString(), "/data/Session 1/");
    EXPECT_EQ(p.FileName(), "Take 1.tak");
    FilePath noDot("a/take.");
    // A trailing dot gives an empty extension, and the name is then joined without the dot.
    EXPECT_EQ(noDot.FileName(), "take");
    EXPECT_EQ(FilePath("/data/").DirectoryString(), "/data/");
}

// A path read from a file written on another system is the same path, joined
// with slashes.
TEST(FilePath, ABackslashPathIsUnderstoodAndJoinedWithSlashes) {
    EXPECT_EQ(FilePath("\\data\\Session 1\\Take 1.tak"), FilePath("/data/Session 1/Take 1.tak"));
    EXPECT_EQ(FilePath("\\data\\Session 1\\Take 1.tak").FullPath(), "/data/Session 1/Take 1.tak");
    EXPECT_EQ(FilePath("C:\\Data\\Session 1\\Take 1.tak").FullPath(), "C:/Data/Session 1/Take 1.tak");
    EXPECT_EQ(FilePath("Session 1\\Take 1.tak").FileName(), "Take 1.tak");
    EXPECT_EQ(ToSystemPath("\\data\\Session 1\\"), "/data/Session 1/");
}

TEST(FilePath, EditingAndComparison) {
    FilePath p("/data/Take.tak");
    FilePath q(p);
    EXPECT_TRUE(p == q);
    // Comparison is case sensitive.
    EXPECT_FALSE(p == FilePath("/DATA/take.tak"));
    p.ClearFileName();
    EXPECT_EQ(p.FullPath(), "/data/");
    // The folders are an empty level and "data". The first pop leaves the empty level, which joins
    // to "/", the second removes that too, and the third finds nothing to remove.
    EXPECT_TRUE(p.PopFolder());
    EXPECT_EQ(p.FullPath(), "/");
    EXPECT_TRUE(p.PopFolder());
    EXPECT_FALSE(p.PopFolder());
    EXPECT_TRUE(p.IsEmpty());
    FilePath drive("C:\\Data\\");
    EXPECT_TRUE(drive.PopFolder());
    // The drive is the root and not a folder, so it cannot be popped. It also keeps the path from
    // being empty until Clear.
    EXPECT_FALSE(drive.PopFolder());
    EXPECT_EQ(drive.FullPath(), "C:/");
    EXPECT_FALSE(drive.IsEmpty());
    drive.Clear();
    EXPECT_TRUE(drive.IsEmpty());
}

TEST(FilePath, AnExistingFolderWithADotStaysAFolder) {
    TempFolder tmp;
    // Parsing looks at the disk: a last piece with a dot stays a folder if a folder of that name
    // exists. Without one, as with "v2.5" below, it is split into name and extension.
    ASSERT_TRUE(CreateDirectories(tmp.Stored() + "v1.5"));
    FilePath existing(tmp.Stored() + "v1.5");
    EXPECT_EQ(existing.Name(), "");
    EXPECT_EQ(existing.Folders().back(), "v1.5");
    FilePath missing(tmp.Stored() + "v2.5");
    EXPECT_EQ(missing.Name(), "v2");
    EXPECT_EQ(missing.Extension(), "5");
}

TEST(FileName, SanitizeReplacesExactlyTheForbiddenCharacters) {
    const std::string raw = "a<b>c:d\"e/f\\g|h?i*j k.l";
    const std::string clean = SanitizeFileName(raw);
    // Each of the nine forbidden characters turns into one underscore, while the dot and the space
    // stay.
    EXPECT_EQ(clean, "a_b_c_d_e_f_g_h_i_j k.l");
    EXPECT_FALSE(IsValidFileName(raw));
    EXPECT_TRUE(IsValidFileName(clean));
    for (char c : std::string("<>:\"/\\|?*")) {
        EXPECT_FALSE(IsValidFileName(std::string("x") + c)) << c;
        EXPECT_TRUE(IsValidFileName(SanitizeFileName(std::string("x") + c))) << c;
    }
}

TEST(FileFunctions, ExistenceDeletionAndMoves) {
    TempFolder tmp;
    const std::string dir = tmp.Stored();
    tmp.Touch("one.tak");
    EXPECT_TRUE(FileExists(dir + "one.tak"));
    EXPECT_FALSE(DirectoryExists(dir + "one.tak"));
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_FALSE(FileExists(dir));

    // The second argument is a bare name; the file stays in its folder.
    EXPECT_TRUE(RenameInPlace(dir + "one.tak", "two.tak"));
    EXPECT_FALSE(FileExists(dir + "one.tak"));
    EXPECT_TRUE(FileExists(dir + "two.tak"));

    tmp.Touch("three.tak");
    // Renaming never overwrites: the call fails and the source stays where it was.
    EXPECT_FALSE(RenameInPlace(dir + "three.tak", "two.tak")) << "target exists";
    EXPECT_TRUE(FileExists(dir + "three.tak"));

    ASSERT_TRUE(CreateDirectories(dir + "sub\\inner\\"));
    EXPECT_TRUE(MoveToFolder(dir + "two.tak", dir + "sub\\inner\\"));
    EXPECT_TRUE(FileExists(dir + "sub\\inner\\two.tak"));
    // Folders can be renamed too, even when the path ends with a separator. The moved file goes
    // along with its folder.
    EXPECT_TRUE(RenameInPlace(dir + "sub\\inner\\", "renamed"));
    EXPECT_TRUE(DirectoryExists(dir + "sub\\renamed"));

    EXPECT_TRUE(DeleteFile(dir + "three.tak"));
    // Deleting a file that is already gone reports failure, and so does passing a folder.
    EXPECT_FALSE(DeleteFile(dir + "three.tak"));
    EXPECT_FALSE(DeleteFile(dir + "sub"));
}

TEST(FileFunctions, CreateDirectoriesStopsAtAFileAndAcceptsExistingLevels) {
    TempFolder tmp;
    const std::string dir = tmp.Stored();
    // A folder that already exists counts as success, so callers need not check first.
    EXPECT_TRUE(CreateDirectories(dir));
    tmp.Touch("blocker");
    // A file stands where a folder level is needed, so nothing can be created below it.
    EXPECT_FALSE(CreateDirectories(dir + "blocker\\below"));
    EXPECT_TRUE(CreateDirectories(dir + "a\\b\\c"));
    EXPECT_TRUE(DirectoryExists(dir + "a\\b\\c"));
}

// Takes and projects are the user's documents: the default data folder lies in
// the documents folder that "user-dirs.dirs" names, never in the hidden data
// folder of $XDG_DATA_HOME.
TEST(DataFolders, DefaultFolderIsInTheUserDocumentsFolder) {
    TempFolder config;
    // These three objects must stay in scope for the whole loop, as the default folder is worked
    // out anew from the environment for each case.
    const TarvexTest::ScopedEnvironmentVariable home("HOME", "/home/ann");
    const TarvexTest::ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", config.Path());
    const TarvexTest::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", "/srv/data");
    struct Case {
        const char* name;
        const char* userDirs;  // null: no such file
        std::string expected;
    };
    // "$HOME" is expanded, and a closing slash in the file is not doubled. A relative entry is
    // ignored in favour of Documents under the home folder. The last key merely begins with the
    // wanted one, so keys must be compared whole.
    const Case cases[] = {
        {"no user-dirs.dirs", nullptr, "/home/ann/Documents/Kalvior/"},
        {"under the home folder", "# written by a tool\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                  "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n",
         "/home/ann/My Papers/Kalvior/"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs/Kalvior/"},
        {"relative, which the file may not hold", "XDG_DOCUMENTS_DIR=\"docs\"\n",
         "/home/ann/Documents/Kalvior/"},
        {"another key only", "XDG_DOCUMENTS_DIRS=\"/srv/other\"\n",
         "/home/ann/Documents/Kalvior/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case, so that a case without one really starts with
        // none.
        std::remove(config.PathOf("user-dirs.dirs").c_str());
        if (c.userDirs != nullptr) std::ofstream(config.PathOf("user-dirs.dirs")) << c.userDirs;
        EXPECT_EQ(DefaultDataFolder(), c.expected);
    }
}

// A home folder given relative to the working folder still gives an absolute
// data folder.
TEST(DataFolders, TheDefaultFolderIsAbsoluteForARelativeHome) {
    TempFolder config;
    const TarvexTest::ScopedEnvironmentVariable home("HOME", "ann");
    const TarvexTest::ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", config.Path());
    // The configuration folder is empty, so the fallback Documents folder is used, with the
    // working folder put in front of "ann".
    EXPECT_EQ(DefaultDataFolder(), std::filesystem::current_path().string() + "/ann/Documents/Kalvior/");
}

TEST(DataFolders, TheCurrentDataFolderIsTheAbsoluteFolderSet) {
    // This expects that nothing earlier in the process has set the folder.
    EXPECT_EQ(CurrentDataFolder(), "");
    SetCurrentDataFolder("/srv/projects/");
    EXPECT_EQ(CurrentDataFolder(), "/srv/projects/");
    // The stored form has slashes and a closing separator, even when the text given has neither.
    SetCurrentDataFolder("\\srv\\older");
    EXPECT_EQ(CurrentDataFolder(), "/srv/older/");
    SetCurrentDataFolder("projects");
    EXPECT_EQ(CurrentDataFolder(), std::filesystem::current_path().string() + "/projects/");
    // Empty text clears the setting; it is not resolved to the working folder as a relative path
    // would be.
    SetCurrentDataFolder("");
    EXPECT_EQ(CurrentDataFolder(), "");
}

}  // namespace
