#pragma once

// A refusal whose text is written for the user: it says in the program's own
// words what is wrong with a file or request (a calibration that does not fit
// the connected cameras, a file of another kind). The text of any other
// exception a reader throws is an internal detail, for the log only.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Core {

class cRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the user is shown for an exception that ended a request: a refusal's
// own text, or else fallback (the exception's text goes to standard error).
inline std::string UserText(const std::exception& error, const char* fallback) {
    if (dynamic_cast<const cRefusal*>(&error) != nullptr) return error.what();
    std::fprintf(stderr, "tarvex: %s: %s\n", fallback, error.what());
    return fallback;
}

}  // namespace Core
