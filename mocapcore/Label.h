#pragma once

// A marker label: a named member of a label group, identified by a legacy
// identifier built from the group's number and the label's index.

#include "mocapcore/UID.h"

#include <cstdint>
#include <string>

namespace MoCapCore {

class Label {
public:
    // Empty names, kind 0, group number 0, index 0, identifier {tag, 0}.
    Label();
    // Stores the fields; the identifier is high = tag | kind,
    // low = groupNumber << 32 | index (the index taken as unsigned 32-bit).
    Label(const std::string& groupName, const std::string& name, std::int32_t kind,
          std::int32_t groupNumber, std::int32_t index);

    // The label that a legacy identifier stands for, with the given names; the
    // default label (names not kept) for any other identifier.
    static Label FromID(const std::string& groupName, const std::string& name, const UID& id);

    // Group name, "-", name; the dash only when both are non-empty.
    std::string FullName() const;

    void SetNames(const std::string& groupName, const std::string& name);
    void SetName(const std::string& name);

    const std::string& GroupName() const { return mGroupName; }
    const std::string& Name() const { return mName; }
    std::int32_t Kind() const { return mKind; }
    std::int32_t GroupNumber() const { return mGroupNumber; }
    std::int32_t Index() const { return mIndex; }
    const UID& ID() const { return mID; }

    bool operator==(const Label& other) const = default;

private:
    std::string mGroupName;
    std::string mName;
    std::int32_t mKind = 0;
    std::int32_t mGroupNumber = 0;
    std::int32_t mIndex = 0;
    UID mID;
};

}  // namespace MoCapCore
