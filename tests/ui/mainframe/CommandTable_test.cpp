// The command table's format and the program's own table.

#include "ui/mainframe/CommandTable.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <string>

namespace {

// QBuffer reads through a pointer to bytes, so the array has to stay alive until Read returns.
bool ReadText(CCommandTable& table, const char* text, QString* error) {
    QByteArray bytes(text);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return table.Read(buffer, error);
}

TEST(CommandTable, ReadsEntriesSeparatorsAndFlags) {
    CCommandTable table;
    QString error;
    ASSERT_TRUE(ReadText(table,
                         "# comment\n"
                         "&File|57601|&Open...|Ctrl+O|TS|Open a file\n"
                         "&File|-\n"
                         "@layout|42072|Calibrate|||Arrange\n"
                         "|42063||Ctrl+R||Re-acquire\n",
                         &error))
        << error.toStdString();
    // The comment line yields no entry, while the separator counts as one: 57601, the separator,
    // 42072 and 42063 make four.
    ASSERT_EQ(table.Entries().size(), 4);
    const CCommandEntry* open = table.Find(57601);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->caption, QStringLiteral("&Open..."));
    EXPECT_EQ(open->shortcut, QStringLiteral("Ctrl+O"));
    EXPECT_TRUE(open->onToolbar);
    EXPECT_TRUE(open->toolbarSeparatorBefore);
    EXPECT_EQ(open->tooltip, QStringLiteral("Open a file"));
    EXPECT_TRUE(table.Entries()[1].IsSeparator());
    // Two lines name &File but it appears once; @layout and the empty menu field are left out.
    EXPECT_EQ(table.Menus(), QVector<QString>{QStringLiteral("&File")});
    EXPECT_EQ(table.Find(42063)->menu, QString());
}

struct BadCase {
    // Becomes the test name suffix, so it must be unique and hold only characters googletest
    // accepts in names.
    const char* name;
    const char* text;
    // Matched as a substring of the error, so a case may leave out the line prefix.
    const char* reason;
};

class BadCommandTables : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandTables, AreRefusedWithTheLineAndLeaveTheTableEmpty) {
    CCommandTable table;
    QString error;
    EXPECT_FALSE(ReadText(table, GetParam().text, &error));
    EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().reason))) << error.toStdString();
    EXPECT_TRUE(table.Entries().isEmpty());
}

// Empty fields still count: "&File|1|Open|||" splits into six, whereas "&File|1|Open|" gives only
// four and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandTables,
    ::testing::Values(BadCase{"TooFewFields", "&File|1|Open|\n", "line 1: expected 6 fields"},
                      BadCase{"NotANumber", "&File|x|Open|||\n", "bad command id"},
                      BadCase{"Zero", "&File|0|Open|||\n", "bad command id"},
                      BadCase{"UnknownFlag", "&File|1|Open||Q|\n", "unknown flag 'Q'"},
                      BadCase{"Twice", "&File|1|Open|||\n&Edit|1|Again|||\n", "line 2: command 1 listed twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandTable, TheProgramsTableReads) {
    CCommandTable table;
    QString error;
    ASSERT_TRUE(table.ReadResource(&error)) << error.toStdString();
    // A lower bound lets commands be added without touching this test.
    EXPECT_GT(table.Entries().size(), 50);
    for (int id : {57600, 57601, 57603, 57643, 57644, 42063, 41925, 42072, 42071, 42070, 42029})
        EXPECT_NE(table.Find(id), nullptr) << id;
}

}  // namespace
