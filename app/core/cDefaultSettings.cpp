#include "app/core/cDefaultSettings.h"

#include "platform/IniProfile.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

// Zeros behind the text handed to the parser: more than its longest UTF-8
// sequence (4 bytes) and its longest look-ahead.
constexpr std::size_t kParserPadding = 16;

void CopySettingName(char (&target)[64], const char* text) {
    std::snprintf(target, sizeof target, "%s", text ? text : "");
}

}  // namespace

cDefaultSettingsEntry::cDefaultSettingsEntry(cDefaultSettings& owner, const char* section,
                                             const char* key)
    : mOwner(owner) {
    CopySettingName(mSection, section);
    CopySettingName(mKey, key);
}

void cDefaultSettingsEntry::Load() {
    mQueried = true;
    int value = 0;
    if (mOwner.ReadValue(mSection, mKey, value)) {
        mValue = value;
        mPresent = true;
    }
}

bool cDefaultSettingsEntry::IsSet() {
    if (!mQueried) Load();
    return mPresent;
}

int cDefaultSettingsEntry::Value() {
    if (!mQueried) Load();
    if (!mPresent) throw std::runtime_error("Accessing unspecified default setting");
    return mValue;
}

cDefaultSettings::cDefaultSettings()
    : cDefaultSettings(Platform::IniProfile::ConfigFolder() / kFileName) {}

cDefaultSettings::cDefaultSettings(std::filesystem::path path) : mPath(std::move(path)) {}

cDefaultSettings::~cDefaultSettings() = default;

void cDefaultSettings::Load() {
    mLoaded = true;
    if (!mDocument) mDocument = std::make_unique<TiXmlDocument>();
    std::ifstream file(mPath, std::ios::binary);
    if (!file) return;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The parser's own file reading leaves only the closing zero behind the
    // text, and a UTF-8 lead byte at the very end makes it step over that zero
    // and read on past the buffer. The text goes to it with zeros enough for
    // the longest sequence behind it, line ends made "\n" as its file reading
    // does.
    std::string text;
    text.reserve(bytes.size() + kParserPadding);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text.push_back(bytes[i]);
        } else {
            text.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        }
    }
    text.append(kParserPadding, '\0');
    mDocument->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (mDocument->Error()) {
        const char* description = mDocument->ErrorDesc();
        if (mWarningSink) {
            mWarningSink(kWarningCaption, description ? description : "");
        } else {
            std::fprintf(stderr, "%s: %s\n", kWarningCaption, description ? description : "");
        }
        return;
    }
    mParsed = true;
}

bool cDefaultSettings::ReadValue(const char* section, const char* key, int& value) {
    if (!mLoaded) Load();
    if (!mParsed) return false;
    TiXmlElement* sectionElement = mDocument->FirstChildElement(section);
    if (sectionElement == nullptr) return false;
    TiXmlElement* keyElement = sectionElement->FirstChildElement(key);
    if (keyElement == nullptr) return false;
    const char* text = keyElement->GetText();
    long number = text ? std::strtol(text, nullptr, 10) : 0;
    // Out-of-range numbers stop at the limits of an int rather than wrap.
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    value = static_cast<int>(number);
    return true;
}
