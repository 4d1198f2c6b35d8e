#pragma once
// Reading a whole file through the system's calls, so a FIFO or device never blocks the reader.

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sorivanta {

// Reads the whole of a regular file of at most maxBytes; on failure returns false and sets error.
// A directory, a FIFO or a device is refused at once, without waiting for data.
bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::error_code& error,
                   int64_t maxBytes = INT64_MAX);

}  // namespace sorivanta
