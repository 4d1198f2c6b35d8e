#include "midi/FolderLock.h"

#include <map>
#include <mutex>

#include "midi/FileIo.h"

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

namespace {

#ifdef _WIN32
using LockHandle = HANDLE;
#else
using LockHandle = int;
#endif

// The system lock on one lock file: the only platform-specific part. Returns false with error
// (resource_unavailable_try_again when another process holds the file).
bool lockFile(const std::filesystem::path& path, LockHandle& handle, std::error_code& error) {
#ifdef _WIN32
    // No sharing: a second open fails while this one lasts; the file goes when it is closed.
    handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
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

void unlockFile(const std::filesystem::path& path, LockHandle handle) {
#ifdef _WIN32
    (void)path;
    CloseHandle(handle);
#else
    ::unlink(path.c_str());
    ::close(handle);
#endif
}

struct HeldFolder {
    std::filesystem::path lockPath;
    LockHandle handle;
    int holds = 0;
};

// The folders this process holds, by their canonical path.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, HeldFolder>& registry() {
    static std::map<std::string, HeldFolder> folders;
    return folders;
}

}  // namespace

bool FolderLock::acquire(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    release();
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const std::string key = pathToUtf8(canonical);
    const std::lock_guard<std::mutex> guard(registryMutex());
    auto& folders = registry();
    if (const auto found = folders.find(key); found != folders.end()) {
        ++found->second.holds;
        m_key = key;
        return true;
    }
    HeldFolder held{canonical / kFolderLockName, {}, 1};
    if (!lockFile(held.lockPath, held.handle, error)) return false;
    folders.emplace(key, held);
    m_key = key;
    return true;
}

void FolderLock::release() {
    if (m_key.empty()) return;
    const std::lock_guard<std::mutex> guard(registryMutex());
    auto& folders = registry();
    if (const auto found = folders.find(m_key); found != folders.end() && --found->second.holds == 0) {
        unlockFile(found->second.lockPath, found->second.handle);
        folders.erase(found);
    }
    m_key.clear();
}

std::string holdOutputFolder(FolderLock& lock, const std::filesystem::path& folder) {
    std::error_code error;
    if (lock.acquire(folder, error) || error != std::errc::resource_unavailable_try_again) return {};
    return "输出目录 " + pathToUtf8(folder) +
           " 正被另一个转换使用（它在写谱面、K-Midi.mid 或K音）。请等它结束后再试，或选择别的输出目录。";
}

}  // namespace sorivanta
