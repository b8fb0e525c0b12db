#pragma once

// The user's defaults kept between runs: a handful of named values (wand type
// and dimensions, calibration thread count, ground-plane offset) and the two
// blobs of the display and application preferences, all in one small binary
// file, "TarvexDefaults.dat" in the folder "Kalvior" of the user's data folder
// ($XDG_DATA_HOME, default ~/.local/share).
//
// File format: records back to back, with no header, count or end mark. A
// record is the name (its characters and a zero, at most 64 bytes; names are at
// most 63 characters), the value's byte count as int32, then the value's own
// serialisation (at most kMaxValueBytes bytes). Names are matched ignoring ASCII
// letter case; the file holds at most one record per name in that sense, and a
// Set moves its record to the end.
//
// The store keeps nothing in memory but the paths: every Get reads the file,
// every Set rewrites it whole (through a temporary file that is flushed to the
// disk and then replaces it, so a failed write leaves the old file intact). The
// folder is created on the first Set when it is missing. A file that exists but
// can't be read makes every Set fail rather than start an empty file.
//
// Damaged files: a record whose name has no zero within 64 bytes, whose length
// is above kMaxValueBytes, or whose value runs past the end of the file ends the
// usable part of the file there: lookups find nothing from it on, and the next
// Set rewrites the file with the records before it and the new one.
//
// Threads: no lock is taken; its callers use it from the user-interface thread.
// Two Sets racing on different threads may lose one of them.

#include "core/Singleton.h"
#include "core/cSerializer.h"

#include <cstdint>
#include <string>

namespace Core {

// A value of the store: a present flag and its own serialisation.
class cPersistentValue {
public:
    virtual ~cPersistentValue() = default;

    // Reads the value from a record's bytes. Accepts the value's own tag only:
    // with another tag it reads nothing more and leaves present false.
    virtual void Read(cSerializer& serializer) {}
    // Writes the tag and the value.
    virtual void Write(cSerializer& serializer) const {}

    bool present = false;
};

class cPersistentValueDouble : public cPersistentValue {
public:
    static constexpr std::int32_t kTag = 1000;
    void Read(cSerializer& serializer) override;
    void Write(cSerializer& serializer) const override;

    double value = 0.0;
};

class cPersistentValueInt : public cPersistentValue {
public:
    static constexpr std::int32_t kTag = 1001;
    void Read(cSerializer& serializer) override;
    void Write(cSerializer& serializer) const override;

    std::int32_t value = 0;
};

// A blob: the tag, the byte count n as int32, then the n bytes.
class cPersistentValueData : public cPersistentValue {
public:
    static constexpr std::int32_t kTag = 1002;
    // Reading appends the blob's bytes to value (a negative count reads none).
    void Read(cSerializer& serializer) override;
    // Writes everything value holds, from its first byte.
    void Write(cSerializer& serializer) const override;

    cSerializer value;
};

class cPersistentSettings : public CameraLibrary::Singleton<cPersistentSettings> {
public:
    static constexpr int kMaxNameBytes = 64;
    static constexpr int kMaxValueBytes = 16384;
    static constexpr const char* kFolderName = "Kalvior";
    static constexpr const char* kFileName = "TarvexDefaults.dat";

    // Builds the two paths from $XDG_DATA_HOME (used when it is an absolute
    // path; otherwise $HOME/.local/share). Touches no file.
    cPersistentSettings();
    ~cPersistentSettings() override = default;

    const std::string& FolderPath() const { return mFolderPath; }
    const std::string& FilePath() const { return mFilePath; }

    // True with the value when a record of that name holds a value of that kind;
    // false otherwise, with value unchanged.
    bool GetInt(const char* name, std::int32_t& value) const;
    bool GetDouble(const char* name, double& value) const;
    // When a data record of that name exists, appends its bytes to out (without
    // clearing it) and returns true; false otherwise.
    bool GetData(const char* name, cSerializer& out) const;

    // Store the value under the name. False, with the file unchanged, when the
    // name is null or longer than 63 characters, the value is too large for a
    // record, the file exists but can't be read, or it can't be written.
    bool SetInt(const char* name, std::int32_t value);
    bool SetDouble(const char* name, double value);
    // Stores as a data value the bytes of data from its read cursor to its end;
    // they are read, so its cursor ends at its end (also when the Set fails).
    bool SetData(const char* name, cSerializer& data);

    // Replaces the file with an empty one. False when it can't be written.
    bool ClearAll();

private:
    bool FindValue(const char* name, cPersistentValue& value) const;
    bool StoreValue(const char* name, const cPersistentValue& value);
    bool SaveContent(cSerializer& content);

    std::string mFolderPath;
    std::string mFilePath;
};

}  // namespace Core
