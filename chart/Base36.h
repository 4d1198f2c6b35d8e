#pragma once
// Base36Code numbers keysounds and tempo definitions in the chart; Base36Decode reads the
// first keysound code the user typed.

#include <cstdint>
#include <string>
#include <string_view>

namespace sorivanta {

// Largest value whose code is two base-36 digits ("ZZ"); players read no further.
inline constexpr int32_t kLargestPlayableCode = 1295;

// high (value / 36) followed by low (value % 36); a digit up to 9 is its decimal text, a larger
// one the character of code digit + 55, so 1296 gives "[0".
std::string Base36Code(int16_t value);

// Decimal text of the number two code characters stand for: first x 36 + last, upper-cased,
// in 16 bits. "a0" gives "360".
std::string Base36Decode(std::string_view code);

// True for exactly two characters, each 0-9, A-Z or a-z.
bool isBase36Pair(std::string_view code);

}  // namespace sorivanta
