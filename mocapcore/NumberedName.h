#pragma once

#include <string>

namespace MoCapCore {

// Numbers a name one step further, in place: a name that ends in "(n)" with at
// most four decimal digits between the brackets (none counts as 0) becomes
// "(n+1)"; any other name gets " (2)" appended ("(2)" for the empty name).
// Callers repeat it until the name is unique in their set.
//   Marker -> Marker (2); Marker (2) -> Marker (3); Marker(9) -> Marker(10);
//   Marker (12345) -> Marker (12345) (2); Name() -> Name(1).
void NextNumberedName(std::string& name);

}  // namespace MoCapCore
