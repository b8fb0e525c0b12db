/*
 * Checks the rules that turn typed or pasted text into usable project names. Pasted text is split
 * into raw pieces, a piece is cleaned into a name with a flag for unusable ones, and long UTF-8
 * text is cut without splitting a character. The tests call these functions directly with literal
 * input, so no window or project is needed.
 */
#include "ui/panes/ProjectNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ProjectNames::CleanName;

TEST(ProjectNames, CleanNameTable) {
    struct Case {
        std::string text, name;
        bool fatal;
    };
    // A name is fatal when nothing remains after cleaning or when it is a reserved Windows device
    // name, in either case of letters and with or without an extension. Some literals are split
    // because a hex escape swallows following hex digits, such as the "b" after \xFF.
    const std::vector<Case> cases = {
        {"Walk", "Walk", false},
        {"Run\r", "Run", false},                  // pasted line ends
        {"  Jump  ", "Jump", false},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j", false},
        {"Tab\there", "Tabhere", false},
        {"dots...", "dots", false},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", false},
        {"bad\xFF" "byte", "bad_byte", false},
        {"\xC0\xAF", "__", false},               // an overlong '/' is no slash
        {"", "", true},
        {"   ", "", true},
        {"..", "", true},
        {"\r\n\t", "", true},
        {"CON", "CON", true},
        {"com1.tak", "com1.tak", true},
        {"LPT9 ", "LPT9", true},
        {"CONSOLE", "CONSOLE", false},
        {"COM0", "COM0", false},
    };
    for (const Case& c : cases) {
        const ProjectNames::CleanedName cleaned = CleanName(c.text);
        EXPECT_EQ(cleaned.name, c.name) << c.text;
        EXPECT_EQ(cleaned.fatal, c.fatal) << c.text;
    }
}

TEST(ProjectNames, LongNamesAreCutOnACharacterBoundary) {
    // 199 ASCII bytes, then a three-byte character that would cross 200.
    const std::string text = std::string(199, 'a') + "\xE2\x82\xAC" + "tail";
    const ProjectNames::CleanedName cleaned = CleanName(text);
    EXPECT_FALSE(cleaned.fatal);
    // The character would end at byte 202, so it is dropped whole and the tail goes with it.
    EXPECT_EQ(cleaned.name, std::string(199, 'a'));
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    };
    // The limit counts bytes and may be reached exactly: 29 + 2 fits in 31, while 48 + 4 exceeds
    // 49 and loses the whole character.
    const std::vector<Case> cases = {
        {"abc", 31, "abc"},
        {std::string(30, 'x') + "\xC3\xA9", 31, std::string(30, 'x')},  // é would end at byte 32
        {std::string(29, 'x') + "\xC3\xA9", 31, std::string(29, 'x') + "\xC3\xA9"},
        {std::string(48, 'y') + "\xF0\x9F\x98\x80", 49, std::string(48, 'y')},
        {std::string(40, '\x80'), 31, std::string(28, '\x80')},  // malformed: gives up at most three bytes
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectNames::CutUtf8(c.text, c.limit), c.cut) << c.text.size();
}

TEST(ProjectNames, PastedTextSplitsAtCommasAndNewlinesWithinBounds) {
    EXPECT_EQ(ProjectNames::SplitPastedNames("Left,Right\nBack"), (std::vector<std::string>{"Left", "Right", "Back"}));
    // Empty pieces are dropped, but the carriage return and the spaces stay; removing them is
    // CleanName's work.
    EXPECT_EQ(ProjectNames::SplitPastedNames(",,Walk\r\n\n Run ,"), (std::vector<std::string>{"Walk\r", " Run "}));
    EXPECT_TRUE(ProjectNames::SplitPastedNames("").empty());
    std::string many;
    // Makes 3000 one-letter names, more than the token cap lets through.
    for (int i = 0; i < 3000; ++i) many += "n,";
    EXPECT_EQ(ProjectNames::SplitPastedNames(many).size(), ProjectNames::kMaxPasteTokens);
    // Without a separator the text is one token, cut at the byte cap.
    const std::string huge(ProjectNames::kMaxPasteBytes + 100, 'z');
    const auto tokens = ProjectNames::SplitPastedNames(huge);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].size(), ProjectNames::kMaxPasteBytes);
}

}  // namespace
