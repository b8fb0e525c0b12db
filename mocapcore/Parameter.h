#pragma once

// Named parameters of editing operations, grouped per operation, and the
// definitions from which an operation factory makes its default group.
//
// A Parameter carries a name, a value, four yes/no attributes and named
// sub-parameters. Changing an attribute tells the parameter's observers which
// attribute changed through a bit mask: the attributes' bits, in attribute
// order, are 1, 2, 8 and 4, and 63 means "everything". While a parameter defers
// its changes the bits are collected and FlushChanges sends them once.
//
// Threads: no lock; parameters are used on the thread that configures and runs
// the operation.

#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MoCapCore {

class ParameterGroup;
class ParameterDefinitionSet;

class Parameter : public Observed<IParameterObserver, Parameter> {
public:
    static constexpr int kAttributeCount = 4;
    // The change bit of each attribute, in attribute order.
    static constexpr std::array<std::uint32_t, kAttributeCount> kAttributeChangeBits{1, 2, 8, 4};
    static constexpr std::uint32_t kAllChanged = 63;

    explicit Parameter(const std::string& name, const std::string& value = std::string());
    // Copies everything but the observers; the copy does not defer and has no
    // pending change.
    Parameter(const Parameter& other);
    Parameter& operator=(const Parameter&) = delete;
    ~Parameter() override = default;

    const std::string& Name() const { return mName; }
    const std::string& Value() const { return mValue; }
    void SetValue(const std::string& value) { mValue = value; }

    ParameterGroup* Owner() const { return mOwner; }
    void SetOwner(ParameterGroup* owner) { mOwner = owner; }

    // index 0..3. Setting the value an attribute has does nothing; otherwise the
    // attribute's change bit is collected while deferring, or sent at once.
    bool Attribute(int index) const { return mAttributes[static_cast<std::size_t>(index)]; }
    void SetAttribute(int index, bool value);

    bool Setting() const { return mSetting; }
    void SetSetting(bool value) { mSetting = value; }

    // Named sub-parameters, owned, in insertion order. AddSubParameter takes
    // ownership.
    void AddSubParameter(const std::string& name, std::unique_ptr<Parameter> parameter);
    Parameter* FindSubParameter(const std::string& name) const;
    std::size_t SubParameterCount() const { return mSubParameters.size(); }

    void SetDeferring(bool deferring) { mDeferring = deferring; }
    bool IsDeferring() const { return mDeferring; }
    std::uint32_t PendingChanges() const { return mPending; }
    // Sends OnParameterChanged(this, mask) to every observer when the mask is not
    // zero, then clears it.
    void FlushChanges();

protected:
    // A new observer hears OnAttached, then OnParameterChanged with kAllChanged.
    void OnObserverAdded(IParameterObserver* observer) override;

private:
    std::string mName;
    std::string mValue;
    ParameterGroup* mOwner = nullptr;
    std::array<bool, kAttributeCount> mAttributes{};
    std::vector<std::pair<std::string, std::unique_ptr<Parameter>>> mSubParameters;
    bool mSetting = false;
    bool mDeferring = false;
    std::uint32_t mPending = 0;
};

// The parameters of one operation, in insertion order, indexed by name.
class ParameterGroup {
public:
    explicit ParameterGroup(const ParameterDefinitionSet* owner = nullptr) : mOwner(owner) {}
    // Destroys the parameters.
    virtual ~ParameterGroup() = default;

    ParameterGroup(const ParameterGroup&) = delete;
    ParameterGroup& operator=(const ParameterGroup&) = delete;

    // Takes ownership. False, destroying nothing and keeping nothing, when a
    // parameter of that name is already present (the caller keeps it then).
    bool Add(std::unique_ptr<Parameter>& parameter);
    // The parameter of that name (byte-wise comparison), or null.
    Parameter* Find(const std::string& name) const;
    // A new group with the same owner and a copy of every parameter, in order.
    std::unique_ptr<ParameterGroup> Clone() const;

    std::size_t Count() const { return mParameters.size(); }
    Parameter* At(std::size_t i) const { return mParameters[i].get(); }
    const ParameterDefinitionSet* Owner() const { return mOwner; }

    // Hooks, empty.
    virtual void OnParameterAdded(Parameter* parameter) {}
    virtual void OnChanged() {}

private:
    const ParameterDefinitionSet* mOwner;
    std::vector<std::unique_ptr<Parameter>> mParameters;
    std::map<std::string, Parameter*> mIndex;
};

// One definition: the parameter it makes and the attributes it gives it.
struct ParameterDefinition {
    std::unique_ptr<Parameter> templateParameter;
    std::array<bool, Parameter::kAttributeCount> attributes{};
};

// The definitions from which an operation factory makes default groups.
class ParameterDefinitionSet {
public:
    ParameterDefinitionSet() = default;
    ParameterDefinitionSet(const ParameterDefinitionSet&) = delete;
    ParameterDefinitionSet& operator=(const ParameterDefinitionSet&) = delete;

    void AddDefinition(ParameterDefinition definition);
    std::size_t DefinitionCount() const { return mDefinitions.size(); }

    // A new group owned by the caller, whose owner is this set, holding one new
    // parameter per definition in order (a copy of the template given the
    // definition's attributes). Records that a default group was made.
    std::unique_ptr<ParameterGroup> MakeGroup();
    bool MadeGroup() const { return mMadeGroup; }

private:
    std::vector<ParameterDefinition> mDefinitions;
    bool mMadeGroup = false;
};

}  // namespace MoCapCore
