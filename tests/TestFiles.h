#pragma once

// A test program holds the tests of all the files of one test folder. CTest
// runs it once per file with --test-file=<name>_test.cpp; SelectTestFiles
// narrows the run to the tests defined in the files named so (further
// --gtest_filter patterns narrow it as usual). Call it after
// testing::InitGoogleTest, which removes the framework's own options.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace TarvexTest {

// 0 when the run may go on, or the exit status when an argument is wrong.
inline int SelectTestFiles(int argc, char** argv) {
    std::set<std::string, std::less<>> files;
    constexpr std::string_view kOption = "--test-file=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kOption.size()) != kOption) {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
        files.emplace(arg.substr(kOption.size()));
    }
    if (files.empty()) return 0;

    // The tests of those files, a whole suite as "Suite.*" where it has no
    // other; and every other test, for a run that has a filter of its own.
    std::string chosen, others;
    std::set<std::string, std::less<>> seen;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        std::string suiteChosen;
        int chosenCount = 0;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            std::string_view file = test.file();
            const auto slash = file.find_last_of('/');
            if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
            std::string& list = files.count(file) != 0 ? suiteChosen : others;
            if (!list.empty()) list += ':';
            list += std::string(suite.name()) + '.' + test.name();
            if (files.count(file) != 0) {
                seen.emplace(file);
                ++chosenCount;
            }
        }
        if (chosenCount == 0) continue;
        if (!chosen.empty()) chosen += ':';
        chosen += chosenCount == suite.total_test_count() ? std::string(suite.name()) + ".*" : suiteChosen;
    }
    for (const std::string& file : files) {
        if (seen.count(file) == 0) {
            std::fprintf(stderr, "no test of this program is defined in %s\n", file.c_str());
            return 2;
        }
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter == "*") {
        GTEST_FLAG_SET(filter, chosen);
    } else {
        // Keep the user's patterns and exclude every test of another file.
        const bool hasNegative = filter.find('-') != std::string::npos;
        if (!others.empty()) GTEST_FLAG_SET(filter, filter + (hasNegative ? ":" : "-") + others);
    }
    return 0;
}

}  // namespace TarvexTest
