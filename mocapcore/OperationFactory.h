#pragma once

// Factories of editing operations, registered by name with the
// OperationManager. Each concrete factory passes its name, label and
// description to OperationFactory and implements Create.

#include "mocapcore/Operation.h"
#include "mocapcore/Parameter.h"

#include <memory>
#include <string>

namespace MoCapCore {

class IOperationFactory {
public:
    virtual ~IOperationFactory() = default;
    // A new operation owned by the caller, configured with a copy of parameters
    // and its settings fields at their defaults.
    virtual std::unique_ptr<IOperation> Create(const ParameterGroup& parameters) = 0;
    // A new default parameter group owned by the caller.
    virtual std::unique_ptr<ParameterGroup> DefaultParameters() = 0;
    virtual std::string Name() const = 0;
    virtual std::string Label() const = 0;
    virtual std::string Description() const = 0;
};

class OperationFactory : public IOperationFactory {
public:
    OperationFactory(const std::string& name, const std::string& label,
                     const std::string& description);
    ~OperationFactory() override;

    OperationFactory(const OperationFactory&) = delete;
    OperationFactory& operator=(const OperationFactory&) = delete;

    // A group made by the definition set (empty: no factory defines parameters).
    std::unique_ptr<ParameterGroup> DefaultParameters() override;
    std::string Name() const override { return mName; }
    std::string Label() const override { return mLabel; }
    std::string Description() const override { return mDescription; }

    ParameterDefinitionSet& Definitions() { return *mDefinitions; }

private:
    std::unique_ptr<ParameterDefinitionSet> mDefinitions;
    std::string mName;
    std::string mLabel;
    std::string mDescription;
};

// The factory of operation class Op, whose constructor takes (name, label,
// description, parameter group).
template <class Op>
class SimpleOperationFactory : public OperationFactory {
public:
    SimpleOperationFactory(const std::string& name, const std::string& label,
                           const std::string& description)
        : OperationFactory(name, label, description) {}

    std::unique_ptr<IOperation> Create(const ParameterGroup& parameters) override {
        return std::make_unique<Op>(Name(), Label(), Description(), parameters.Clone());
    }
};

}  // namespace MoCapCore
