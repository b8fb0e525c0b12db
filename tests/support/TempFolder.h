#pragma once

// Test fixtures for the file system: a fresh temporary folder that is removed
// with everything in it, and an environment variable set for one scope.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace TarvexTest {

// A fresh folder under the system's temporary folder, made by the constructor
// and removed with its content by the destructor. Path() is empty when the
// folder could not be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tarvex-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a final separator.
    const std::string& Path() const { return mPath; }
    // A path below the folder.
    std::string PathOf(const std::string& relative) const { return mPath + "/" + relative; }

private:
    std::string mPath;
};

// Sets an environment variable for the lifetime of the object, then restores
// the earlier value (or unsets it when it had none).
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (mOld) {
            ::setenv(mName.c_str(), mOld->c_str(), 1);
        } else {
            ::unsetenv(mName.c_str());
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string mName;
    std::optional<std::string> mOld;
};

}  // namespace TarvexTest
