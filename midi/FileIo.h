#pragma once
// Whole-file reads and all-or-nothing writes shared by every reader and writer of the core.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sorivanta {

// Reads the whole file; on failure returns false and sets error.
bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::error_code& error);

// Writes the bytes under a temporary name in the same folder, then renames it onto path, so an
// existing file stays whole until the new one is complete. On failure nothing is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::error_code& error);

// Text of a system error in the user's language where we know it, else the system's own words.
std::string describeError(const std::error_code& error);

// A path as UTF-8 text, for messages and JSON; and back.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(const std::string& text);

}  // namespace sorivanta
