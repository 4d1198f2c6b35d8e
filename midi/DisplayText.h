#pragma once
// The one place where text from files is decoded for display: bytes that are valid UTF-8 are
// shown as they are, anything else is decoded from GB18030.

#include <string>
#include <string_view>

namespace sorivanta {

bool isValidUtf8(std::string_view bytes);

// UTF-8 text for raw bytes from a file (track names, text events).
std::string displayText(std::string_view bytes);

// UTF-8 text for the texts a song gives its chart (sequence name, copyright, markers), decoded by
// what the bytes are: valid UTF-8 as it is; else Shift_JIS (code page 932) or GB18030, when the
// whole text decodes into characters text is made of (the one with fewer rare characters, Shift_JIS
// on a tie); else Windows-1252, which Latin-1 text ("Spår", "©") is. A decoding is not plausible
// when a double-byte character takes a Latin letter after another Latin letter ("Spår" read as
// Shift_JIS), when it gives control or private-use characters, or when at least half its
// characters are rare (half-width katakana, Shift_JIS's vendor rows, GB18030 outside GB2312).
std::string songText(std::string_view bytes);

}  // namespace sorivanta
