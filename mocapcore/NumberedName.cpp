/*
 * Advances a trailing bracketed number in the caller's string, or appends a first one.
 */
#include "mocapcore/NumberedName.h"

#include <cctype>

namespace MoCapCore {

void NextNumberedName(std::string& name) {
    std::size_t open = name.rfind('(');
    std::size_t close = name.rfind(')');
    // The four-digit limit keeps the result at 10000 or below, so the int cannot overflow.
    if (!name.empty() && close == name.size() - 1 && open != std::string::npos && open < close &&
        close - open - 1 <= 4) {
        bool digits = true;
        int number = 0;
        for (std::size_t i = open + 1; i < close; ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isdigit(c)) {
                digits = false;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (digits) {
            // Rebuilding from the bracket drops leading zeros: "A (007)" becomes "A (8)".
            name.erase(open);
            name += "(" + std::to_string(number + 1) + ")";
            return;
        }
    }
    if (!name.empty()) name += ' ';
    name += "(2)";
}

}  // namespace MoCapCore
