#include "platform/FileHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sorivanta {

namespace {

std::error_code lastError() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// Bytes a copy through memory moves at a time.
constexpr size_t kBufferedCopyBytes = size_t{1} << 20;

// The copy through a buffer: positioned reads from source, writes at target's position.
bool copyThroughBuffer(const FileHandle& source, int64_t sourceOffset, FileHandle& target, int64_t count,
                       bool& isShort, std::error_code& error) {
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, kBufferedCopyBytes)));
    for (int64_t done = 0; done < count;) {
        const auto want = static_cast<size_t>(std::min<int64_t>(count - done, buffer.size()));
        size_t got = 0;
        if (!source.readAt(sourceOffset + done, buffer.data(), want, got, error)) return false;
        if (got == 0) {
            isShort = true;
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        if (!target.write(buffer.data(), got, error)) return false;
        done += static_cast<int64_t>(got);
    }
    return true;
}

}  // namespace

FileHandle::~FileHandle() {
    std::error_code ignored;
    close(ignored);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        std::error_code ignored;
        close(ignored);
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) error = lastError();
    return FileHandle(fd);
}

FileHandle FileHandle::createForWriting(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (fd < 0) error = lastError();
    return FileHandle(fd);
}

FileHandle FileHandle::createUnnamedIn(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
#if defined(O_TMPFILE)
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return FileHandle(fd);
    // Kernels before the unnamed files take the flag for O_DIRECTORY and refuse to write a folder.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        error = std::make_error_code(std::errc::not_supported);
    } else {
        error = lastError();
    }
#else
    (void)folder;
    error = std::make_error_code(std::errc::not_supported);
#endif
    return FileHandle();
}

FileHandle FileHandle::holdExisting(const std::filesystem::path& path) {
#if defined(O_PATH)
    return FileHandle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
#else
    (void)path;
    return FileHandle();
#endif
}

bool FileHandle::linkAs(const std::filesystem::path& path, std::error_code& error) const {
    error.clear();
#if defined(O_TMPFILE)
    // The handle itself, where the kernel lets this process link by it (it says ENOENT where
    // not); else the handle's name under /proc, which costs a lookup more.
    static std::atomic<bool> isEmptyPathRefused{false};
    if (!isEmptyPathRefused) {
        if (::linkat(m_handle, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) {
            error = lastError();
            return false;
        }
    }
    const std::string self = "/proc/self/fd/" + std::to_string(m_handle);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        isEmptyPathRefused = true;
        return true;
    }
    error = lastError();
#else
    (void)path;
    error = std::make_error_code(std::errc::not_supported);
#endif
    return false;
}

bool FileHandle::readAt(int64_t offset, void* data, size_t count, size_t& got, std::error_code& error) const {
    got = 0;
    auto* out = static_cast<char*>(data);
#ifdef _WIN32
    if (::_lseeki64(m_handle, offset, SEEK_SET) < 0) {
        error = lastError();
        return false;
    }
#endif
    while (got < count) {
#ifdef _WIN32
        const int step = ::_read(m_handle, out + got,
                                 static_cast<unsigned>(std::min<size_t>(count - got, 1u << 30)));
#else
        const ssize_t step = ::pread(m_handle, out + got, count - got,
                                     static_cast<off_t>(offset + static_cast<int64_t>(got)));
#endif
        if (step < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            return false;
        }
        if (step == 0) break;
        got += static_cast<size_t>(step);
    }
    return true;
}

bool FileHandle::write(const void* data, size_t count, std::error_code& error) {
    const auto* in = static_cast<const char*>(data);
    for (size_t done = 0; done < count;) {
#ifdef _WIN32
        const int step = ::_write(m_handle, in + done,
                                  static_cast<unsigned>(std::min<size_t>(count - done, 1u << 30)));
#else
        const ssize_t step = ::write(m_handle, in + done, count - done);
#endif
        if (step < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            return false;
        }
        done += static_cast<size_t>(step);
    }
    return true;
}

bool FileHandle::close(std::error_code& error) {
    if (m_handle < 0) return true;
#ifdef _WIN32
    const int result = ::_close(m_handle);
#else
    const int result = ::close(m_handle);
#endif
    m_handle = -1;
    if (result != 0 && errno != EINTR) {
        error = lastError();
        return false;
    }
    return true;
}

bool copyFileRange(const FileHandle& source, int64_t sourceOffset, FileHandle& target, int64_t count,
                   bool& isShort, std::error_code& error) {
    isShort = false;
    error.clear();
#ifndef _WIN32
    int64_t done = 0;
    while (done < count) {
        auto from = static_cast<off_t>(sourceOffset + done);
        const ssize_t step = ::copy_file_range(source.m_handle, &from, target.m_handle,
                                               nullptr, static_cast<size_t>(count - done), 0);
        if (step > 0) {
            done += step;
            continue;
        }
        if (step == 0) {
            isShort = true;
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        if (errno == EINTR) continue;
        // Systems and file systems without the in-kernel copy take the buffered one; so does a
        // copy between two file systems on an older kernel.
        if (done == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
            break;
        }
        error = lastError();
        return false;
    }
    if (done == count) return true;
    return copyThroughBuffer(source, sourceOffset + done, target, count - done, isShort, error);
#else
    return copyThroughBuffer(source, sourceOffset, target, count, isShort, error);
#endif
}

bool removeFileName(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
#ifdef _WIN32
    if (::_wunlink(path.c_str()) == 0) return true;
#else
    if (::unlink(path.c_str()) == 0) return true;
#endif
    error = lastError();
    // Linux says EISDIR for a folder, POSIX allows EPERM and Windows says EACCES.
    std::error_code status;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, status)))
        error = std::make_error_code(std::errc::is_a_directory);
    return false;
}

}  // namespace sorivanta
