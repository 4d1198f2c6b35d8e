#pragma once
// The system's exclusive lock on one lock file, taken without waiting: a file lock on POSIX
// systems, an unshared open on Windows.

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace sorivanta {

// The open lock file: a descriptor, or a Windows handle.
using FileLockHandle = std::intptr_t;

// Creates the lock file if needed and locks it. Returns false with error
// (resource_unavailable_try_again when another process holds it).
bool lockFile(const std::filesystem::path& path, FileLockHandle& handle, std::error_code& error);

// Lets the lock go; the file is removed as it goes.
void unlockFile(const std::filesystem::path& path, FileLockHandle handle);

}  // namespace sorivanta
