#include "core/cRefusal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// A request the core refuses shows the user the refusal's own words; any other
// exception's text is an internal detail and goes to standard error instead.
TEST(cRefusal, OnlyARefusalsTextReachesTheUser) {
    const Core::cRefusal refusal("Please select at least 3 markers for rigid body creation");
    const std::runtime_error internal("Accessing uninitialized property");
    const std::out_of_range range("vector::_M_range_check: __n (which is 4) >= this->size() (which is 4)");
    const struct {
        const std::exception* error;
        const char* shown;
        bool logged;
    } cases[] = {
        {&refusal, "Please select at least 3 markers for rigid body creation", false},
        {&internal, "Unable to create rigid body", true},
        {&range, "Unable to create rigid body", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error->what());
        testing::internal::CaptureStderr();
        const std::string shown = Core::UserText(*c.error, "Unable to create rigid body");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(log.find(c.error->what()) != std::string::npos, c.logged) << log;
    }
}
