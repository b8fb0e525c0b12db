/*
 * Gives concrete operation factories their texts and their own definition set, and asks that set
 * for a fresh group whenever default parameters are wanted.
 */
#include "mocapcore/OperationFactory.h"

namespace MoCapCore {

OperationFactory::OperationFactory(const std::string& name, const std::string& label,
                                   const std::string& description)
    : mDefinitions(std::make_unique<ParameterDefinitionSet>()),
      mName(name),
      mLabel(label),
      mDescription(description) {}

OperationFactory::~OperationFactory() = default;

std::unique_ptr<ParameterGroup> OperationFactory::DefaultParameters() {
    return mDefinitions->MakeGroup();
}

}  // namespace MoCapCore
