#include "platform/FileLock.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sorivanta {

bool lockFile(const std::filesystem::path& path, FileLockHandle& handle, std::error_code& error) {
#ifdef _WIN32
    // No sharing: a second open fails while this one lasts; the file goes when it is closed.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        handle = reinterpret_cast<FileLockHandle>(file);
        return true;
    }
    const DWORD code = GetLastError();
    error = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                ? std::make_error_code(std::errc::resource_unavailable_try_again)
                : std::error_code(static_cast<int>(code), std::system_category());
    return false;
#else
    // The last holder removes the file as it lets go; a lock taken on a file already removed
    // holds nothing, so it is taken again on the file now at that path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            error = code == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                        : std::error_code(code, std::generic_category());
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            handle = fd;
            return true;
        }
        ::close(fd);
    }
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return false;
#endif
}

void unlockFile(const std::filesystem::path& path, FileLockHandle handle) {
#ifdef _WIN32
    (void)path;
    CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
    ::unlink(path.c_str());
    ::close(static_cast<int>(handle));
#endif
}

}  // namespace sorivanta
