/*
 * Reads integer settings from an XML file when first asked and remembers them. The first IsSet or
 * Value on an entry looks it up through its owner's ReadValue, which loads the document on its own
 * first use. Both steps remember failure as well as success, so a missing file or key is not
 * searched for on each call. An entry keeps a reference to its owner, which must outlive it.
 */
#include "app/cDefaultSettings.h"

#include "platform/IniProfile.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// Keeps at most 63 characters and the terminator; longer names are cut, and null becomes an empty
// name.
void CopyName(char (&target)[64], const char* text) {
    std::snprintf(target, sizeof target, "%s", text ? text : "");
}

}  // namespace

cDefaultSettingsEntry::cDefaultSettingsEntry(cDefaultSettings& owner, const char* section,
                                             const char* key)
    : mOwner(owner) {
    CopyName(mSection, section);
    CopyName(mKey, key);
}

void cDefaultSettingsEntry::Load() {
    // Set before the lookup, so a missing setting also counts as queried.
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
    // Callers should ask IsSet first, as a missing setting has no fallback value here.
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
    FILE* file = std::fopen(mPath.c_str(), "rb");
    // A file that can't be opened gives no warning; mParsed stays false and every setting reads as
    // absent.
    if (file == nullptr) return;
    const bool parsed = mDocument->LoadFile(file, TIXML_DEFAULT_ENCODING);
    std::fclose(file);
    if (!parsed) {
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
    // An empty element or text that is not a number reads as 0 and still counts as present;
    // "12abc" reads as 12.
    long number = text ? std::strtol(text, nullptr, 10) : 0;
    // Out-of-range numbers stop at the limits of an int rather than wrap.
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    value = static_cast<int>(number);
    return true;
}
