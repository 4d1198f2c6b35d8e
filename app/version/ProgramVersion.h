#pragma once
// The program's version as --version and the About box show it: the release number, and from a
// git checkout what git describe says of it ("1.1 (47f9024-dirty)").

#include <string_view>

namespace sorivanta {

// The release number alone ("1.1").
std::string_view programRelease();
// The release number and, when built from a checkout, its git describe in brackets.
std::string_view programVersion();

}  // namespace sorivanta
