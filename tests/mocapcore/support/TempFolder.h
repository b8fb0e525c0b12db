#pragma once

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.

#include "mocapcore/FilePath.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>

namespace MoCapCore::testing {

// Adds the data model's stored (backslash) form of the folder and its paths.
class TempFolder : public TarvexTest::TempFolder {
public:
    TempFolder() : TarvexTest::TempFolder("tarvex-mocapcore") {}

    // The stored form of the folder, ending with the separator.
    MoCapCore::FilePath Folder() const { return MoCapCore::FilePath(Stored(Path()) + "\\"); }
    // The stored form of a path below the folder ("a/b.tak" or "a\\b.tak").
    std::string StoredPath(const std::string& relative) const { return Stored(PathOf(relative)); }
    static std::string Stored(std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(PathOf(relative));
    }
};

}  // namespace MoCapCore::testing
