#pragma once

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.

#include "mocapcore/FilePath.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace MoCapCore::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvex-mocapcore-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made != nullptr) mPath = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The system form, without a final separator.
    const std::string& Path() const { return mPath; }
    // The stored form of the folder, ending with the separator.
    MoCapCore::FilePath Folder() const { return MoCapCore::FilePath(Stored(mPath) + "\\"); }
    // The stored form of a path below the folder ("a/b.tak" or "a\\b.tak").
    std::string StoredPath(const std::string& relative) const {
        return Stored(mPath + "/" + relative);
    }
    static std::string Stored(std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(mPath + "/" + relative);
    }

private:
    std::string mPath;
};

}  // namespace MoCapCore::testing
