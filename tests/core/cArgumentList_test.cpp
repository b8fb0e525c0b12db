/*
 * Checks how an argument list cuts a command line into tokens and converts single tokens to
 * numbers. Tokens reads a list back through Count and Argument, so that a whole result can be
 * compared after a Parse. One list object takes several lines in turn, which also shows that a
 * Parse keeps nothing of the line before.
 */
#include "core/cArgumentList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Tokens(const Core::cArgumentList& list) {
    std::vector<std::string> tokens;
    for (int i = 0; i < list.Count(); ++i) tokens.emplace_back(list.Argument(i));
    return tokens;
}

TEST(ArgumentList, ParseSplitsAtRunsOfSpaces) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    } const cases[] = {
        {"  ab   cd ", {"ab", "cd"}},
        {"setexposure 1A 200", {"setexposure", "1A", "200"}},
        {"a\tb c", {"ab", "c"}},  // a tab is dropped, it doesn't separate
        {"ab\r\n", {"ab"}},
        {"x \x01\x7F\xFF y", {"x", "y"}},  // dropped bytes alone make no token
        {"caf\xE9 ok", {"caf", "ok"}},
        {"", {}},
        {"     ", {}},
    };
    Core::cArgumentList list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        list.Parse(c.line.c_str());
        EXPECT_EQ(c.tokens, Tokens(list));
    }
    list.Parse(nullptr);
    EXPECT_EQ(0, list.Count());
}

TEST(ArgumentList, ParseReplacesAndClearEmpties) {
    Core::cArgumentList list;
    std::string many;
    for (int i = 0; i < 50; ++i) many += std::to_string(i) + " ";  // past the growth step
    list.Parse(many.c_str());
    ASSERT_EQ(50, list.Count());
    EXPECT_STREQ("49", list.Argument(49));
    // Fifty tokens were held before this one, so a leftover would show up as extra entries.
    list.Parse("one");
    EXPECT_EQ(std::vector<std::string>{"one"}, Tokens(list));
    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_STREQ("", list.Argument(0));
}

TEST(ArgumentList, LongTokenKeepsItsFirst255Characters) {
    std::string token;
    // Cycles through the 94 printable characters from '!' to '~', so no space splits the token,
    // and a cut at the wrong place changes the text compared.
    for (int i = 0; i < 300; ++i) token += static_cast<char>('!' + i % 94);
    Core::cArgumentList list;
    list.Parse((token + " next").c_str());
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ(token.substr(0, 255), list.Argument(0));
    EXPECT_STREQ("next", list.Argument(1));
}

TEST(ArgumentList, NumericConversions) {
    Core::cArgumentList list;
    list.Parse("1A 1a 123456789 1G ffffffff -42 3.5 12abc 99999999999 -2.5e1 x");
    // 1 * 16 + 10 = 26, and the case of the letter makes no difference.
    EXPECT_EQ(26u, list.ArgumentAsHex(0));
    EXPECT_EQ(26u, list.ArgumentAsHex(1));
    EXPECT_EQ(0u, list.ArgumentAsHex(2));   // nine digits
    EXPECT_EQ(16u, list.ArgumentAsHex(3));  // G counts as 0
    EXPECT_EQ(0xFFFFFFFFu, list.ArgumentAsHex(4));

    EXPECT_EQ(123456789, list.ArgumentAsInt(2));
    EXPECT_EQ(-42, list.ArgumentAsInt(5));
    EXPECT_EQ(3, list.ArgumentAsInt(6));
    EXPECT_EQ(12, list.ArgumentAsInt(7));
    // The token is beyond the 32-bit range, and the result stops at the largest int.
    EXPECT_EQ(INT32_MAX, list.ArgumentAsInt(8));
    EXPECT_EQ(0, list.ArgumentAsInt(10));

    EXPECT_FLOAT_EQ(3.5f, list.ArgumentAsFloat(6));
    EXPECT_FLOAT_EQ(-25.0f, list.ArgumentAsFloat(9));
    EXPECT_FLOAT_EQ(0.0f, list.ArgumentAsFloat(10));

    // The line holds eleven tokens, so 11 is the first index past the end.
    for (int outside : {-1, 11, 1000}) {
        EXPECT_STREQ("", list.Argument(outside));
        EXPECT_EQ(0, list.ArgumentAsInt(outside));
        EXPECT_EQ(0u, list.ArgumentAsHex(outside));
        EXPECT_EQ(0.0f, list.ArgumentAsFloat(outside));
    }
}

}  // namespace
