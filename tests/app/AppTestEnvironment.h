#pragma once

// Points the user's folders (settings store, configuration, documents) at a
// fresh temporary folder for the whole test program, before any singleton reads
// them, so that application-core tests never touch the real user's files.

#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <string>

namespace TarvexTest {

class AppTestEnvironment {
public:
    AppTestEnvironment() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(name, mFolder.Path().c_str(), 1);
    }
    const std::string& Path() const { return mFolder.Path(); }

private:
    TempFolder mFolder{"tarvex-app-test"};
};

}  // namespace TarvexTest
