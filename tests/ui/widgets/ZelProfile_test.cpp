/*
 * Writes settings through ZelProfile::Open and then compares the file's exact text, or reads it
 * back through a new settings object or through the core's own IniProfile. Both sides share one
 * file, so the tests pin down that each can read the other's entries and that saving leaves
 * foreign lines alone. Tests that save do so in an inner block, so that the settings object is
 * gone before the file is read.
 */
#include "ui/widgets/ZelProfile.h"

#include "platform/IniProfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

class ProfileTest : public ::testing::Test {
protected:
    // Without a usable folder the test ends here instead of failing later on missing files.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString PathOf(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Returns nothing because ASSERT_TRUE needs a void function. The file is flushed and closed
    // when `file` goes out of scope, so its text is complete before a test opens it as settings.
    static void WriteFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A file that cannot be opened reads as empty, which a comparison with the expected text then
    // reports.
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // New for each test and deleted with it, so the tests can all use the same file name.
    QTemporaryDir folder;
};

// The file as the core writes it: sections with blanks, comma lists, quotes, comments.
const QByteArray kCoreFile =
    "; written by the core\n"
    "[Camera Settings]\n"
    "list=1,2,3\n"
    "Name=\"quoted\"\n"
    "# a comment inside\n"
    "\n"
    "[Recent File List]\n"
    "File1=/home/a b/x.tvp\n";

TEST_F(ProfileTest, SavingFromTheInterfaceKeepsTheCoresEntriesAsTheyWere) {
    const QString path = PathOf("Tarvex.ini");
    WriteFile(path, kCoreFile);
    {
        const auto settings = ZelProfile::Open(path);
        // The comma list comes back as one string and the quotes stay part of the value.
        // QSettings' own INI format would split the list and strip the quotes.
        EXPECT_EQ(settings->value(QStringLiteral("Camera Settings/list")).toString(), QStringLiteral("1,2,3"));
        EXPECT_EQ(settings->value(QStringLiteral("Camera Settings/Name")).toString(), QStringLiteral("\"quoted\""));
        settings->setValue(QStringLiteral("splt/init_v115"), 200);
        settings->setValue(QStringLiteral("Recent File List/File2"), QStringLiteral("/tmp/y.tvp"));
        settings->sync();
        ASSERT_EQ(settings->status(), QSettings::NoError);
    }
    // File2 joins the end of its existing section, and the new section goes to the end of the file
    // after a blank line. Comments, blanks in section names and the order of lines stay as they
    // were.
    EXPECT_EQ(ReadFile(path).toStdString(),
              "; written by the core\n"
              "[Camera Settings]\n"
              "list=1,2,3\n"
              "Name=\"quoted\"\n"
              "# a comment inside\n"
              "\n"
              "[Recent File List]\n"
              "File1=/home/a b/x.tvp\n"
              "File2=/tmp/y.tvp\n"
              "\n"
              "[splt]\n"
              "init_v115=200\n");

    // The core's reader must find the old entries and the new ones in the saved file.
    const Platform::IniProfile core{std::filesystem::path(path.toStdString())};
    EXPECT_EQ(core.GetString("Camera Settings", "list", ""), "1,2,3");
    EXPECT_EQ(core.GetInt("splt", "init_v115", 0), 200);
    EXPECT_EQ(core.GetString("Recent File List", "File2", ""), "/tmp/y.tvp");
}

TEST_F(ProfileTest, ChangedAndRemovedEntriesAreRewrittenInPlace) {
    const QString path = PathOf("Tarvex.ini");
    WriteFile(path, kCoreFile);
    {
        const auto settings = ZelProfile::Open(path);
        settings->setValue(QStringLiteral("Camera Settings/list"), QStringLiteral("4,5"));
        settings->remove(QStringLiteral("Camera Settings/Name"));
        // A bool is written as 1. The new entry goes after the section's last line and before the
        // blank line that separates it from the next section. No sync is called: the save happens
        // when the settings object is destroyed.
        settings->setValue(QStringLiteral("Camera Settings/Added"), true);
    }
    EXPECT_EQ(ReadFile(path).toStdString(),
              "; written by the core\n"
              "[Camera Settings]\n"
              "list=4,5\n"
              "# a comment inside\n"
              "Added=1\n"
              "\n"
              "[Recent File List]\n"
              "File1=/home/a b/x.tvp\n");
}

TEST_F(ProfileTest, ValuesTheCoresSyntaxCannotHoldComeBackUnchanged) {
    const QString path = PathOf("Tarvex.ini");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const QByteArray state("\x00\x01\n=[binary]\xff", 13);
    // Each value but the last two would be damaged if written as it is: line ends would split the
    // entry, outer blanks could be trimmed, and text that starts like encoded bytes could be
    // decoded on reading.
    const struct {
        const char* key;
        QVariant value;
    } rows[] = {
        {"Settings/PersistLayout", state},
        {"Settings/TwoLines", QStringLiteral("one\ntwo")},
        {"Settings/Padded", QStringLiteral("  padded ")},
        {"Settings/LooksLikeBytes", QStringLiteral("@Bytes:AAAA")},
        {"Settings/Plain", QStringLiteral("plain text")},
        {"Settings/Number", -17},
    };
    {
        const auto settings = ZelProfile::Open(path);
        for (const auto& row : rows) settings->setValue(QString::fromLatin1(row.key), row.value);
    }
    const QByteArray text = ReadFile(path);
    // The section line and six entries make 7 line ends, so the line ends inside values must have
    // been written in another form.
    EXPECT_EQ(text.count('\n'), 1 + int(std::size(rows))) << text.toStdString();  // one line each
    const auto settings = ZelProfile::Open(path);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const QVariant read = settings->value(QString::fromLatin1(row.key));
        // Bytes are compared as bytes, because a conversion to text could change those that are
        // not valid UTF-8. The others are compared as text, so the number may come back as the
        // string -17.
        if (row.value.typeId() == QMetaType::QByteArray) {
            EXPECT_EQ(read.toByteArray(), row.value.toByteArray());
        } else {
            EXPECT_EQ(read.toString(), row.value.toString());
        }
    }
}

// A ] inside a section name would end its header early, and a key starting with ; would read back
// as a comment. Both entries are dropped without an error status, and Bad]Section leaves no header
// behind.
TEST_F(ProfileTest, NamesTheCoreCannotStoreAreLeftOutAndTheRestIsSaved) {
    const QString path = PathOf("Tarvex.ini");
    {
        const auto settings = ZelProfile::Open(path);
        settings->setValue(QStringLiteral("Bad]Section/key"), 1);
        settings->setValue(QStringLiteral("Settings/;comment"), 2);
        settings->setValue(QStringLiteral("Settings/Good"), 3);
        settings->sync();
        EXPECT_EQ(settings->status(), QSettings::NoError);
    }
    EXPECT_EQ(ReadFile(path).toStdString(), "[Settings]\nGood=3\n");
}

// key and KEY count as the same name, since case is ignored. Both readers must settle on the same
// line, or the interface and the core would work with different values.
TEST_F(ProfileTest, FirstEntryOfARepeatedNameWinsAsInTheCore) {
    const QString path = PathOf("Tarvex.ini");
    WriteFile(path, "[A]\nkey=first\nKEY=second\n");
    const auto settings = ZelProfile::Open(path);
    EXPECT_EQ(settings->value(QStringLiteral("A/key")).toString(), QStringLiteral("first"));
    const Platform::IniProfile core{std::filesystem::path(path.toStdString())};
    EXPECT_EQ(core.GetString("A", "key", ""), "first");
}

}  // namespace
