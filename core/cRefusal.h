#pragma once

// A refusal whose text is written for the user: it says in the program's own
// words what is wrong with a file or request (a calibration that does not fit
// the connected cameras, a file of another kind). The text of any other
// exception a reader throws is an internal detail, for the log only.

#include <stdexcept>

namespace Core {

class cRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Core
