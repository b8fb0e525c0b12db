#include "core/cPersistentSettings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Core {

namespace {

constexpr int kMaxNameLength = cPersistentSettings::kMaxNameBytes - 1;

bool NamesEqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

bool IsValidName(const char* name) {
    return name != nullptr && std::strlen(name) <= std::size_t(kMaxNameLength);
}

// Copies count bytes (or as many as are left) from source to destination in
// steps, never sizing a buffer by the count.
void CopyBytes(cSerializer& source, cSerializer& destination, int count) {
    std::uint8_t chunk[4096];
    while (count > 0) {
        const int got = source.ReadBytes(chunk, std::min<int>(count, int(sizeof chunk)));
        if (got <= 0) return;
        destination.WriteBytes(chunk, got);
        count -= got;
    }
}

// One record of the settings file.
struct Record {
    char name[cPersistentSettings::kMaxNameBytes];
    std::int32_t length = 0;
    // The value's bytes; empty when length is 0 or less.
    std::vector<std::uint8_t> bytes;
};

// Reads the next record from the file's content. False at the end of the
// content and at the first damaged record (see the header), which ends the
// usable part of the file.
bool ReadRecord(cSerializer& file, Record& record) {
    if (file.AtEnd()) return false;
    const int stored = file.ReadString(record.name, cPersistentSettings::kMaxNameBytes);
    if (stored < 1 || record.name[stored - 1] != '\0') return false;
    if (file.Remaining() < 4) return false;
    record.length = file.ReadInt();
    if (record.length > cPersistentSettings::kMaxValueBytes || record.length > file.Remaining()) {
        return false;
    }
    record.bytes.resize(std::size_t(std::max(record.length, 0)));
    if (!record.bytes.empty()) file.ReadBytes(record.bytes.data(), int(record.bytes.size()));
    return true;
}

void WriteRecord(cSerializer& out, const char* name, std::int32_t length, const std::uint8_t* bytes,
                 int byteCount) {
    out.WriteString(name, cPersistentSettings::kMaxNameBytes);
    out.WriteInt(length);
    out.WriteBytes(bytes, byteCount);
}

// $XDG_DATA_HOME when it is an absolute path, else the home folder's
// .local/share; empty when no home folder is known.
std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string homePath = home != nullptr && home[0] == '/' ? home : "";
    if (homePath.empty()) {
        if (const passwd* entry = getpwuid(getuid());
            entry != nullptr && entry->pw_dir != nullptr) {
            homePath = entry->pw_dir;
        }
    }
    if (homePath.empty()) return {};
    return homePath + "/.local/share";
}

// Creates every missing folder of an absolute path, with mode 0700 as user data
// folders are made.
bool MakeFolders(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') continue;
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsMissing(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

// --- values ---

void cPersistentValueDouble::Read(cSerializer& serializer) {
    if (serializer.ReadInt() != kTag) return;
    value = serializer.ReadDouble();
    present = true;
}

void cPersistentValueDouble::Write(cSerializer& serializer) const {
    serializer.WriteInt(kTag);
    serializer.WriteDouble(value);
}

void cPersistentValueInt::Read(cSerializer& serializer) {
    if (serializer.ReadInt() != kTag) return;
    value = serializer.ReadInt();
    present = true;
}

void cPersistentValueInt::Write(cSerializer& serializer) const {
    serializer.WriteInt(kTag);
    serializer.WriteInt(value);
}

void cPersistentValueData::Read(cSerializer& serializer) {
    if (serializer.ReadInt() != kTag) return;
    CopyBytes(serializer, value, serializer.ReadInt());
    present = true;
}

void cPersistentValueData::Write(cSerializer& serializer) const {
    serializer.WriteInt(kTag);
    serializer.WriteInt(value.Size());
    serializer.WriteSerializer(value);
}

// --- the store ---

cPersistentSettings::cPersistentSettings() {
    const std::string data = UserDataFolder();
    if (data.empty()) return;
    mFolderPath = data + "/" + kFolderName;
    mFilePath = mFolderPath + "/" + kFileName;
}

bool cPersistentSettings::FindValue(const char* name, cPersistentValue& value) const {
    if (name == nullptr || mFilePath.empty()) return false;
    cSerializer file(16);
    if (!file.LoadFile(mFilePath.c_str())) return false;
    Record record;
    while (ReadRecord(file, record)) {
        if (!NamesEqualNoCase(record.name, name)) continue;
        if (record.bytes.empty()) return false;
        cSerializer bytes(16);
        bytes.WriteBytes(record.bytes.data(), int(record.bytes.size()));
        value.Read(bytes);
        return value.present;
    }
    return false;
}

bool cPersistentSettings::StoreValue(const char* name, const cPersistentValue& value) {
    if (!IsValidName(name) || mFilePath.empty()) return false;

    cSerializer serialised(16);
    value.Write(serialised);
    const int size = serialised.Size();
    if (size > kMaxValueBytes) return false;
    std::vector<std::uint8_t> valueBytes(static_cast<std::size_t>(size));
    serialised.ReadBytes(valueBytes.data(), size);

    // Only a missing file is an empty one: rewriting a file that exists but can't be
    // read would drop every other setting in it.
    cSerializer file(16);
    if (!file.LoadFile(mFilePath.c_str()) && !IsMissing(mFilePath)) return false;
    cSerializer content(16);
    Record record;
    while (ReadRecord(file, record)) {
        if (NamesEqualNoCase(record.name, name)) continue;
        WriteRecord(content, record.name, record.length, record.bytes.data(),
                    int(record.bytes.size()));
    }
    WriteRecord(content, name, size, valueBytes.data(), size);
    return SaveContent(content);
}

bool cPersistentSettings::SaveContent(cSerializer& content) {
    // The save goes through a flushed temporary file and a rename, so the old
    // file survives any failure.
    return MakeFolders(mFolderPath) && content.SaveFile(mFilePath.c_str());
}

bool cPersistentSettings::GetInt(const char* name, std::int32_t& value) const {
    cPersistentValueInt stored;
    if (!FindValue(name, stored)) return false;
    value = stored.value;
    return true;
}

bool cPersistentSettings::GetDouble(const char* name, double& value) const {
    cPersistentValueDouble stored;
    if (!FindValue(name, stored)) return false;
    value = stored.value;
    return true;
}

bool cPersistentSettings::GetData(const char* name, cSerializer& out) const {
    cPersistentValueData stored;
    if (!FindValue(name, stored)) return false;
    out.WriteSerializer(stored.value);
    return true;
}

bool cPersistentSettings::SetInt(const char* name, std::int32_t value) {
    cPersistentValueInt stored;
    stored.value = value;
    return StoreValue(name, stored);
}

bool cPersistentSettings::SetDouble(const char* name, double value) {
    cPersistentValueDouble stored;
    stored.value = value;
    return StoreValue(name, stored);
}

bool cPersistentSettings::SetData(const char* name, cSerializer& data) {
    cPersistentValueData stored;
    CopyBytes(data, stored.value, data.Remaining());
    return StoreValue(name, stored);
}

bool cPersistentSettings::ClearAll() {
    if (mFilePath.empty()) return false;
    cSerializer empty(16);
    return SaveContent(empty);
}

}  // namespace Core
