#pragma once

// A named set of labels, such as the marker names of one skeleton or rigid body.

#include "mocapcore/Label.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;

class LabelGroup {
public:
    // Named group with a fresh group number drawn from the random source (seeded
    // with the current time), version 1 and no labels. The number differs from
    // every group number drawn or read before in this process, so two groups made
    // in the same second still get different numbers.
    explicit LabelGroup(const std::string& name = std::string());

    LabelGroup(const LabelGroup&) = default;
    LabelGroup& operator=(const LabelGroup&) = default;

    bool SetName(const std::string& name);
    const std::string& Name() const { return mName; }
    std::int32_t GroupNumber() const { return mGroupNumber; }
    std::int32_t Version() const { return mVersion; }
    const std::vector<Label>& Labels() const { return mLabels; }

    // Makes name unique in the group, appends the label {group name, unique name,
    // kind 1, group number, index one past the highest index in the group (the
    // number of labels before it while none was removed)} and returns the name
    // it got.
    std::string AddLabel(const std::string& name);
    // Erases the first label with exactly this name; false when there is none.
    // Later labels keep their index and identifier.
    bool RemoveLabel(const std::string& name);
    // The first label whose index is index, or null.
    Label* FindLabelByIndex(std::int32_t index);
    // In place: trims white space at both ends, then numbers the name on
    // (NextNumberedName) until no label of the group has it.
    void MakeUniqueLabelName(std::string& name) const;

    // Record: version byte 1, group number, name, label count, label names.
    void Write(IBinaryWriter& writer) const;
    // Reads the record and rebuilds the labels with AddLabel, replacing the
    // group's labels. False, with the group unchanged, when the label count is
    // negative or larger than the bytes left could hold.
    bool Read(IBinaryReader& reader);

private:
    std::string mName;
    std::int32_t mGroupNumber;
    std::int32_t mVersion = 1;
    std::vector<Label> mLabels;
};

}  // namespace MoCapCore
