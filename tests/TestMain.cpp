// The main function of the test programs (see TestFiles.h).

#include "tests/TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const int status = TarvexTest::SelectTestFiles(argc, argv)) return status;
    return RUN_ALL_TESTS();
}
