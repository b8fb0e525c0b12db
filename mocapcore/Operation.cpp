#include "mocapcore/Operation.h"

#include <utility>

namespace MoCapCore {

Operation::Operation(const std::string& name, const std::string& label,
                     const std::string& description, std::unique_ptr<ParameterGroup> parameters)
    : mName(name), mLabel(label), mDescription(description), mParameters(std::move(parameters)) {}

Operation::~Operation() = default;

}  // namespace MoCapCore
