/*
 * Packs a label's kind, group number and index into a 128-bit identifier and unpacks them again.
 * Names stay outside the identifier, so renaming leaves it unchanged, yet two labels with equal
 * identifiers and different names compare unequal.
 */
#include "mocapcore/Label.h"

namespace MoCapCore {

namespace {
UID LabelID(std::int32_t kind, std::int32_t groupNumber, std::int32_t index) {
    // Going through uint32 stops sign extension: index -1 fills only the low 32 bits and leaves
    // the group number intact. Group 2, index 5 gives 8589934597.
    std::uint64_t low =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(groupNumber)) << 32) |
        static_cast<std::uint32_t>(index);
    return UID(kLegacyTag | static_cast<std::int64_t>(kind), static_cast<std::int64_t>(low));
}
}  // namespace

Label::Label() : mID(kLegacyTag, 0) {}

Label::Label(const std::string& groupName, const std::string& name, std::int32_t kind,
             std::int32_t groupNumber, std::int32_t index)
    : mGroupName(groupName),
      mName(name),
      mKind(kind),
      mGroupNumber(groupNumber),
      mIndex(index),
      mID(LabelID(kind, groupNumber, index)) {}

Label Label::FromID(const std::string& groupName, const std::string& name, const UID& id) {
    if (!IsLegacyID(id)) return Label();
    std::uint64_t low = static_cast<std::uint64_t>(id.low);
    Label label;
    label.mGroupName = groupName;
    label.mName = name;
    label.mKind = static_cast<std::int32_t>(id.high & 0xF);
    label.mGroupNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(low >> 32));
    label.mIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(low));
    // The high word is rebuilt from the tag and the four kind bits, so other bits of id.high are
    // not carried over.
    label.mID = UID(kLegacyTag | label.mKind, id.low);
    return label;
}

std::string Label::FullName() const {
    if (mGroupName.empty()) return mName;
    if (mName.empty()) return mGroupName;
    return mGroupName + "-" + mName;
}

void Label::SetNames(const std::string& groupName, const std::string& name) {
    mGroupName = groupName;
    mName = name;
}

void Label::SetName(const std::string& name) {
    mName = name;
}

}  // namespace MoCapCore
