#pragma once
// A file opened by its system handle for the cutter: positioned reads, appending writes, and a
// copy of a byte range from one file into another that stays inside the kernel where it can.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace sorivanta {

class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // An existing file, for reading.
    static FileHandle openForReading(const std::filesystem::path& path, std::error_code& error);
    // A new or emptied file, for writing from its start.
    static FileHandle createForWriting(const std::filesystem::path& path, std::error_code& error);

    bool isOpen() const { return m_handle >= 0; }

    // Reads up to count bytes at offset into data; got says how many (fewer at the file's end).
    bool readAt(int64_t offset, void* data, size_t count, size_t& got, std::error_code& error) const;
    // Writes all count bytes at the current position.
    bool write(const void* data, size_t count, std::error_code& error);
    // Closes the file; a write the system could only report at the close fails here.
    bool close(std::error_code& error);

    // Appends count bytes of source, from sourceOffset, to target's current position: within the
    // kernel (copy_file_range) where the system can, else through a buffer. False with error on a
    // failure, and with isShort set when the source ended first.
    friend bool copyFileRange(const FileHandle& source, int64_t sourceOffset, FileHandle& target,
                              int64_t count, bool& isShort, std::error_code& error);

  private:
    explicit FileHandle(int handle) : m_handle(handle) {}

    int m_handle = -1;  // the file descriptor (the C runtime's on Windows)
};

bool copyFileRange(const FileHandle& source, int64_t sourceOffset, FileHandle& target, int64_t count,
                   bool& isShort, std::error_code& error);

}  // namespace sorivanta
