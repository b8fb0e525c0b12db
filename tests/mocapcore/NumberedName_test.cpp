/*
 * Checks how NextNumberedName changes a name in place to the next one in its numbered series.
 */
#include "mocapcore/NumberedName.h"

#include <gtest/gtest.h>

using namespace MoCapCore;

namespace {

TEST(NextNumberedName, FollowsTheNumberingRule) {
    struct Case {
        const char* before;
        const char* after;
    };
    // "(9999)" still counts up, but "(12345)" is treated as part of the name. Empty parentheses
    // count as zero, and existing spacing before the number is kept.
    const Case cases[] = {
        {"Marker", "Marker (2)"},
        {"Marker (2)", "Marker (3)"},
        {"Marker(9)", "Marker(10)"},
        {"Marker (9999)", "Marker (10000)"},
        {"Marker (12345)", "Marker (12345) (2)"},
        {"Marker (x)", "Marker (x) (2)"},
        {"", "(2)"},
        {"Name()", "Name(1)"},
        {"Name)", "Name) (2)"},
        {"(7)", "(8)"},
        {"A (1) b", "A (1) b (2)"},
    };
    for (const Case& c : cases) {
        std::string name = c.before;
        NextNumberedName(name);
        EXPECT_EQ(name, c.after) << "from \"" << c.before << "\"";
    }
}

}  // namespace
