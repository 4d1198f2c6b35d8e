#pragma once
// A file opened by its system handle for the cutter: positioned reads, appending writes, a copy
// of a byte range from one file into another that stays inside the kernel where it can, and new
// files that get their name only once they are complete.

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
    // A new file in folder, for writing, that has no name until linkAs gives it one: closed
    // without one, it is gone, so a stopped or failed write leaves nothing behind. Fails with
    // not_supported where the system or the file system has no such files.
    static FileHandle createUnnamedIn(const std::filesystem::path& folder, std::error_code& error);
    // A hold on whatever is at path, a link itself and not its target, opened for nothing (a
    // device or FIFO is not opened): it keeps a file's content alive until it is closed, so that
    // removing the name costs little and the close frees the content. Not open when nothing is
    // there or the system has no such handles.
    static FileHandle holdExisting(const std::filesystem::path& path);

    bool isOpen() const { return m_handle >= 0; }

    // Reads up to count bytes at offset into data; got says how many (fewer at the file's end).
    bool readAt(int64_t offset, void* data, size_t count, size_t& got, std::error_code& error) const;
    // Writes all count bytes at the current position.
    bool write(const void* data, size_t count, std::error_code& error);
    // Closes the file; a write the system could only report at the close fails here.
    bool close(std::error_code& error);
    // Gives the file from createUnnamedIn the name path. Nothing there is ever replaced: a name
    // that is taken fails with file_exists.
    bool linkAs(const std::filesystem::path& path, std::error_code& error) const;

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

// Removes the name of a file (a regular file, a link, a node); a folder is refused
// (is_a_directory) and stays, whatever is put there between a check and this call.
bool removeFileName(const std::filesystem::path& path, std::error_code& error);

}  // namespace sorivanta
