#pragma once
// Base36Code numbers keysounds and tempo definitions in the chart; Base36Decode reads the
// first keysound code the user typed.

#include <cstdint>
#include <string>
#include <string_view>

namespace sorivanta {

// Largest value whose code is two base-36 digits ("ZZ"); players read no further.
inline constexpr int32_t kLargestPlayableCode = 1295;

// Largest value whose code is two base-62 digits ("zz"), for a chart that declares #BASE 62.
inline constexpr int32_t kLargestBase62Code = 3843;

// Largest code value of a chart whose codes have this many digits (36 or 62).
inline constexpr int32_t largestCodeOfBase(int32_t base) {
    return base == 62 ? kLargestBase62Code : kLargestPlayableCode;
}

// Two base-62 digits, 0-9 A-Z a-z: 62 gives "10", 3843 "zz". value lies in 0 to 3843.
std::string Base62Code(int32_t value);

// The code of value as a chart of this base (36 or 62) writes it; base 36 is Base36Code.
std::string chartCode(int32_t value, int32_t base);

// The code a chart of this base hands out at this rank (0 to its largest code), in the order the
// conversion gives keysounds and tempos their codes. Base 36 is Base36Code. Base 62 gives first
// the codes of 0-9 and A-Z in base-36 order, which players that read every code in base 36 read
// alike, and the codes with a lower-case letter only past "ZZ", in base-62 order: rank 1295 is
// "ZZ", 1296 "0a", 3843 "zz".
std::string codeOfRank(int32_t rank, int32_t base);

// The rank of two code characters in that order; -1 for any other text. In base 36 it is the
// code's value.
int32_t rankOfCode(std::string_view code, int32_t base);

// Value of two code characters read in this base (36 is case-blind, 62 is not); -1 for any other
// text, so "[0" or "1" in base 36 give -1.
int32_t chartCodeValue(std::string_view code, int32_t base);

// high (value / 36) followed by low (value % 36); a digit up to 9 is its decimal text, a larger
// one the character of code digit + 55, so 1296 gives "[0".
std::string Base36Code(int16_t value);

// Decimal text of the number two code characters stand for: first x 36 + last, upper-cased,
// in 16 bits. "a0" gives "360".
std::string Base36Decode(std::string_view code);

// True for exactly two characters, each 0-9, A-Z or a-z.
bool isBase36Pair(std::string_view code);

}  // namespace sorivanta
