#pragma once

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.

#include "mocapcore/FilePath.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>

namespace MoCapCore::testing {

// Adds the backslash form of the folder and its paths, as a file written on
// another system holds them: the data model understands it as the same paths.
class TempFolder : public TarvexTest::TempFolder {
public:
    TempFolder() : TarvexTest::TempFolder("tarvex-mocapcore") {}

    // The backslash form of the folder, ending with a separator.
    MoCapCore::FilePath Folder() const { return MoCapCore::FilePath(Stored(Path()) + "\\"); }
    // The backslash form of a path below the folder ("a/b.tak" or "a\\b.tak").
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
