#pragma once

// Points the user's folders ($HOME, $XDG_DATA_HOME, $XDG_CONFIG_HOME) at a fresh
// temporary folder while the object lives, then restores them and removes the
// folder.
//
// The program's defaults store is a process-wide object that finds its folder
// from those variables when it is first used. It is dropped when the folders
// change, in both directions, so that a test's defaults are read from and
// written to that test's folder only: a store kept from an earlier test would
// write into a folder already removed (making it again, never to be removed) and
// carry that test's defaults into the next.

#include "core/cPersistentSettings.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TarvexTest {

class UserFolders {
public:
    explicit UserFolders(const std::string& prefix = "tarvex-user-test") : mFolder(prefix) {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, mFolder.Path().c_str(), 1);
        }
        ForgetDefaultsStore();
    }
    ~UserFolders() {
        ForgetDefaultsStore();
        for (const auto& [name, value] : mSaved) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

    // The folder, without a final separator.
    const std::string& Path() const { return mFolder.Path(); }

private:
    static void ForgetDefaultsStore() { delete Core::cPersistentSettings::Instance(); }

    TempFolder mFolder;
    std::vector<std::pair<const char*, std::optional<std::string>>> mSaved;
};

}  // namespace TarvexTest
