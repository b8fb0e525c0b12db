#pragma once

// Site overrides of a few start-up values, read from the optional file
// "defaults.xml" in the configuration folder ($XDG_CONFIG_HOME/Tarvex): values
// for new cameras, new camera groups and the main window's start-up layout.
// The file is read the first time any value is asked for and never again.
//
// Layout: each section is a top-level element; each key is a direct child of
// the first top-level element of the section's name; the value is the key's
// text read as strtol reads a base-10 integer. Elements nested under a common
// root are not found.
//
// A malformed file produces one warning (caption "Default Settings:
// defaults.xml", text the parser's error description) through the warning sink,
// which the application core turns into a status event; every entry then stays
// absent.
//
// Threads: the singleton is created under the singleton lock; entries are
// queried from the user-interface thread or the core's frame thread, one at a
// time (the object has no lock of its own).

#include "core/Singleton.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class TiXmlDocument;
class cDefaultSettings;

class cDefaultSettingsEntry {
public:
    cDefaultSettingsEntry(cDefaultSettings& owner, const char* section, const char* key);

    // On the first call reads the entry; true when the file gives a value.
    bool IsSet();
    // The value; queries the entry first when not yet queried. Throws the text
    // "Accessing unspecified default setting" when the file does not give it.
    int Value();
    // Reads the entry once: sets queried, then present on success.
    void Load();

    const char* Section() const { return mSection; }
    const char* Key() const { return mKey; }

private:
    cDefaultSettings& mOwner;
    char mSection[64] = {};
    char mKey[64] = {};
    bool mQueried = false;
    int mValue = 0;
    bool mPresent = false;
};

class cDefaultSettings : public CameraLibrary::Singleton<cDefaultSettings> {
public:
    static constexpr const char* kFileName = "defaults.xml";
    static constexpr const char* kWarningCaption = "Default Settings: defaults.xml";

    // Reads "defaults.xml" from the configuration folder.
    cDefaultSettings();
    // Reads the file at path (tests, tools).
    explicit cDefaultSettings(std::filesystem::path path);
    ~cDefaultSettings() override;

    // Receives the warning about a malformed file (caption, text). Without a
    // sink the warning goes to the standard error stream.
    using WarningSink = std::function<void(const char* caption, const char* text)>;
    void SetWarningSink(WarningSink sink) { mWarningSink = std::move(sink); }

    // Loads the file when not yet loaded; finds the key element under the
    // section element; on success stores the integer and returns true.
    bool ReadValue(const char* section, const char* key, int& value);
    // Reads the file (once; a failed load is not retried).
    void Load();

    const std::filesystem::path& Path() const { return mPath; }

    cDefaultSettingsEntry Exposure{*this, "Camera", "Exposure"};
    cDefaultSettingsEntry Threshold{*this, "Camera", "Threshold"};
    cDefaultSettingsEntry Intensity{*this, "Camera", "Intensity"};
    cDefaultSettingsEntry FrameRate{*this, "Camera", "FrameRate"};
    cDefaultSettingsEntry VideoType{*this, "Camera", "VideoType"};
    cDefaultSettingsEntry PrecisionPacketCap{*this, "CameraGroup", "PrecisionPacketCap"};
    cDefaultSettingsEntry DisablePipeReset{*this, "Camera", "DisablePipeReset"};
    cDefaultSettingsEntry CameraLayout{*this, "Interface", "CameraLayout"};

private:
    std::filesystem::path mPath;
    bool mLoaded = false;
    bool mParsed = false;
    std::unique_ptr<TiXmlDocument> mDocument;
    WarningSink mWarningSink;
};
