#pragma once
// Whether a standard stream goes to a terminal, where a progress line may redraw itself.

#include <cstdio>

namespace sorivanta {

bool isTerminal(std::FILE* stream);

}  // namespace sorivanta
