#pragma once
// The one place where text from files is decoded for display: bytes that are valid UTF-8 are
// shown as they are, anything else is decoded from GB18030.

#include <string>
#include <string_view>

namespace sorivanta {

bool isValidUtf8(std::string_view bytes);

// UTF-8 text for raw bytes from a file (track names, text events).
std::string displayText(std::string_view bytes);

}  // namespace sorivanta
