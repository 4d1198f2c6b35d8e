#include "platform/FileRead.h"

#include <cerrno>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorivanta {

#ifndef _WIN32
namespace {

// Asks for the buffer of a large file to be backed by large pages before it is first touched:
// tens of megabytes then fault in a few dozen steps instead of thousands.
void adviseLargePages(void* data, size_t size) {
    constexpr size_t kPage = 4096;
    constexpr size_t kWorthIt = size_t{4} << 20;
    if (size < kWorthIt) return;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~uintptr_t{kPage - 1};
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t{kPage - 1};
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace
#endif

bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::error_code& error,
                   int64_t maxBytes) {
    error.clear();
    bytes.clear();
#ifdef _WIN32
    const auto status = std::filesystem::status(path, error);
    if (error) return false;
    if (!std::filesystem::is_regular_file(status)) {
        error = std::make_error_code(std::filesystem::is_directory(status) ? std::errc::is_a_directory
                                                                           : std::errc::not_supported);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::error_code(errno ? errno : ENOENT, std::generic_category());
        return false;
    }
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<size_t>(in.gcount());
        if (static_cast<int64_t>(bytes.size() + got) > maxBytes) {
            error = std::make_error_code(std::errc::file_too_large);
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (in.bad()) {
        error = std::make_error_code(std::errc::io_error);
        bytes.clear();
        return false;
    }
    return true;
#else
    // Opened without waiting: a FIFO would otherwise block the open until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                           : std::errc::not_supported);
        return false;
    }
    if (info.st_size > maxBytes) {
        error = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    // The file may change while it is read: read to its end, never past the cap. The buffer is
    // sized to the file once; only a file that grew meanwhile makes it grow.
    bytes.reserve(static_cast<size_t>(info.st_size));
    adviseLargePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    for (;;) {
        ssize_t got = 0;
        if (filled < bytes.size()) {
            got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        } else {
            uint8_t more[1 << 16];
            got = ::read(fd, more, sizeof more);
            if (got > 0) {
                if (static_cast<int64_t>(filled) + got > maxBytes) {
                    error = std::make_error_code(std::errc::file_too_large);
                    bytes.clear();
                    return false;
                }
                bytes.insert(bytes.end(), more, more + got);
            }
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::generic_category());
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return true;
#endif
}

}  // namespace sorivanta
