#include "mocapcore/LabelGroup.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/NumberedName.h"
#include "mocapcore/RandomSource.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace MoCapCore {

namespace {

constexpr int kLabelGroupRecordVersion = 1;

// Group numbers handed out or read in this process. Labels carry their group's
// number in their identifiers, so a number stays taken after its group is gone.
struct GroupNumbers {
    std::mutex lock;              // guards used
    std::set<std::int32_t> used;  // every number drawn or read
};

GroupNumbers& Numbers() {
    static GroupNumbers numbers;
    return numbers;
}

std::int32_t DrawGroupNumber() {
    RandomSource::Seed(0);
    GroupNumbers& numbers = Numbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    std::int32_t number = RandomSource::Next();
    // A taken number moves on to the next free one of the 15-bit range, and past
    // it once all of them are taken.
    for (int step = 0; numbers.used.count(number) != 0 && step < 32768; ++step)
        number = (number + 1) & 0x7FFF;
    if (numbers.used.count(number) != 0) number = *numbers.used.rbegin() + 1;
    numbers.used.insert(number);
    return number;
}

void NoteGroupNumber(std::int32_t number) {
    GroupNumbers& numbers = Numbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    numbers.used.insert(number);
}

}  // namespace

LabelGroup::LabelGroup(const std::string& name) : mName(name), mGroupNumber(DrawGroupNumber()) {}

bool LabelGroup::SetName(const std::string& name) {
    mName = name;
    return true;
}

std::string LabelGroup::AddLabel(const std::string& name) {
    std::string unique = name;
    MakeUniqueLabelName(unique);
    // One past the highest index in use: after a removal the count would give
    // a later label's index (and identifier) to the new one.
    std::int32_t index = 0;
    for (const Label& label : mLabels) index = std::max(index, label.Index() + 1);
    mLabels.emplace_back(mName, unique, 1, mGroupNumber, index);
    return unique;
}

bool LabelGroup::RemoveLabel(const std::string& name) {
    for (auto it = mLabels.begin(); it != mLabels.end(); ++it) {
        if (it->Name() == name) {
            mLabels.erase(it);
            return true;
        }
    }
    return false;
}

Label* LabelGroup::FindLabelByIndex(std::int32_t index) {
    for (Label& label : mLabels)
        if (label.Index() == index) return &label;
    return nullptr;
}

void LabelGroup::MakeUniqueLabelName(std::string& name) const {
    static const char kSpace[] = " \f\n\r\t\v";
    std::size_t end = name.find_last_not_of(kSpace);
    name.erase(end == std::string::npos ? 0 : end + 1);
    std::size_t begin = name.find_first_not_of(kSpace);
    name.erase(0, begin == std::string::npos ? name.size() : begin);
    if (name.empty()) NextNumberedName(name);
    bool clash = true;
    while (clash) {
        clash = false;
        for (const Label& label : mLabels) {
            if (label.Name() == name) {
                NextNumberedName(name);
                clash = true;
                break;
            }
        }
    }
}

void LabelGroup::Write(IBinaryWriter& writer) const {
    writer.WriteByte(kLabelGroupRecordVersion);
    writer.WriteInt(mGroupNumber);
    writer.WriteString(mName);
    writer.WriteInt(static_cast<std::int32_t>(mLabels.size()));
    for (const Label& label : mLabels) writer.WriteString(label.Name());
}

bool LabelGroup::Read(IBinaryReader& reader) {
    reader.ReadByte();  // the version decides nothing
    std::int32_t number = reader.ReadInt();
    std::string name = reader.ReadString();
    std::int32_t count = reader.ReadInt();
    // Every name takes at least its zero byte.
    if (count < 0 || count > reader.Remaining()) return false;
    mGroupNumber = number;
    mName = name;
    mLabels.clear();
    mLabels.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) AddLabel(reader.ReadString());
    NoteGroupNumber(number);
    return true;
}

}  // namespace MoCapCore
