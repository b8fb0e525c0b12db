/*
 * Holds named parameters and builds a factory's default groups from templates. MakeGroup copies
 * each template, sets its attributes and passes it to Add, which takes ownership and indexes it by
 * name; Clone repeats the copying for an existing group. Attribute changes pass through
 * SetAttribute into mPending, and FlushChanges sends that mask to the observers.
 */
#include "mocapcore/Parameter.h"

namespace MoCapCore {

Parameter::Parameter(const std::string& name, const std::string& value)
    : mName(name), mValue(value) {}

Parameter::Parameter(const Parameter& other)
    : Observed(),
      mName(other.mName),
      mValue(other.mValue),
      mOwner(other.mOwner),
      mAttributes(other.mAttributes),
      mSetting(other.mSetting) {
    // Sub-parameters are copied recursively, so the two trees share no sub-parameter objects.
    for (const auto& [name, sub] : other.mSubParameters)
        mSubParameters.emplace_back(name, std::make_unique<Parameter>(*sub));
}

void Parameter::SetAttribute(int index, bool value) {
    bool& attribute = mAttributes[static_cast<std::size_t>(index)];
    if (attribute == value) return;
    attribute = value;
    const std::uint32_t bit = kAttributeChangeBits[static_cast<std::size_t>(index)];
    // While deferring, changing attribute 2 and then 3 collects 8 + 4 = 12, and changing one back
    // does not remove its bit.
    if (mDeferring) {
        mPending |= bit;
    } else {
        mPending = bit;
        FlushChanges();
    }
}

void Parameter::AddSubParameter(const std::string& name, std::unique_ptr<Parameter> parameter) {
    mSubParameters.emplace_back(name, std::move(parameter));
}

Parameter* Parameter::FindSubParameter(const std::string& name) const {
    for (const auto& [subName, sub] : mSubParameters)
        if (subName == name) return sub.get();
    return nullptr;
}

void Parameter::FlushChanges() {
    if (mPending != 0) {
        const std::uint32_t mask = mPending;
        ForEachObserver([this, mask](IParameterObserver* o) { o->OnParameterChanged(this, mask); });
    }
    mPending = 0;
}

void Parameter::OnObserverAdded(IParameterObserver* observer) {
    observer->OnAttached(this);
    observer->OnParameterChanged(this, kAllChanged);
}

bool ParameterGroup::Add(std::unique_ptr<Parameter>& parameter) {
    if (!parameter || mIndex.count(parameter->Name()) != 0) return false;
    parameter->SetOwner(this);
    // The move below empties parameter, so the index and the hook use this raw pointer.
    Parameter* raw = parameter.get();
    mParameters.push_back(std::move(parameter));
    mIndex.emplace(raw->Name(), raw);
    OnParameterAdded(raw);
    return true;
}

Parameter* ParameterGroup::Find(const std::string& name) const {
    auto it = mIndex.find(name);
    return it == mIndex.end() ? nullptr : it->second;
}

std::unique_ptr<ParameterGroup> ParameterGroup::Clone() const {
    auto copy = std::make_unique<ParameterGroup>(mOwner);
    for (const auto& parameter : mParameters) {
        auto p = std::make_unique<Parameter>(*parameter);
        // Add replaces the owner copied from the source; names are already unique, so it cannot
        // refuse.
        copy->Add(p);
    }
    return copy;
}

void ParameterDefinitionSet::AddDefinition(ParameterDefinition definition) {
    mDefinitions.push_back(std::move(definition));
}

std::unique_ptr<ParameterGroup> ParameterDefinitionSet::MakeGroup() {
    auto group = std::make_unique<ParameterGroup>(this);
    for (const ParameterDefinition& definition : mDefinitions) {
        if (!definition.templateParameter) continue;
        auto parameter = std::make_unique<Parameter>(*definition.templateParameter);
        // The copy has no observers yet, so these changes notify nobody.
        for (int i = 0; i < Parameter::kAttributeCount; ++i)
            parameter->SetAttribute(i, definition.attributes[static_cast<std::size_t>(i)]);
        // A second definition of the same name is refused, and its copy is destroyed at the end of
        // this pass.
        group->Add(parameter);
    }
    mMadeGroup = true;
    return group;
}

}  // namespace MoCapCore
