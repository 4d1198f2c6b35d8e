#pragma once
// Whole-file reads and all-or-nothing writes shared by every reader and writer of the core.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/FileRead.h"

namespace sorivanta {

// Longest file name the program writes, in UTF-8 bytes: what Linux allows, and within the 255
// UTF-16 units Windows allows.
inline constexpr size_t kMaxFileNameBytes = 255;

// A name beside path that no other write uses, for a file put in place once it is complete. It
// is no longer than kMaxFileNameBytes when path's own name is not.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path);

// Removes a temporary file when it goes out of scope (an error, an exception), unless it was
// let go of once it had been renamed into place.
class TemporaryFileGuard {
  public:
    TemporaryFileGuard() = default;
    explicit TemporaryFileGuard(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryFileGuard() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove(m_path, ignored);
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    void watch(std::filesystem::path path) { m_path = std::move(path); }
    void letGo() { m_path.clear(); }

  private:
    std::filesystem::path m_path;
};

// Puts the complete file at temp in place at path by rename. Only a regular file is ever
// replaced (or a file created): a folder, device, FIFO or socket at path, or a link to one, is
// refused (is_a_directory, not_supported) and stays as it was; temp is then left to the caller.
bool placeFile(const std::filesystem::path& temp, const std::filesystem::path& path, std::error_code& error);
// The same test alone, for a command that refuses before it starts the work.
bool mayReplaceByRename(const std::filesystem::path& path, std::error_code& error);

// True when both paths name one existing file (the same file by the file system's identity,
// whatever the names, links or letter case).
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes the bytes under a temporary name in the same folder, then renames it onto path, so an
// existing file stays whole until the new one is complete. On failure nothing is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::error_code& error);

// The same for a file made of several pieces, written one after the other.
bool writeFileAtomically(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces,
                         std::error_code& error);

// Takes the bytes of a file being written, piece after piece.
using PieceSink = std::function<void(std::string_view)>;

// One file of a set written together: its path and the pieces of its content, in order, and what
// makes the rest of it as it is written, so a long content is never held whole.
struct FileToWrite {
    std::filesystem::path path;
    std::vector<std::string_view> pieces;
    std::function<void(const PieceSink&)> rest{};  // empty: the pieces are all
};

// Writes every file under a temporary name first, then renames each into place; when one cannot
// be written or put in place, the files already put in place get their old content back (or
// are removed when they were new), so either all land or none. On failure failedPath names the
// file and error says why; nothing temporary is left behind.
bool writeFilesTogether(const std::vector<FileToWrite>& files, std::filesystem::path& failedPath,
                        std::error_code& error);

// A finished file and where it goes.
struct FileMove {
    std::filesystem::path from;
    std::filesystem::path to;
};

// Renames every file onto its target, all or none: when one cannot be put in place, the targets
// already replaced get their old content back (or are removed when they were new) and the
// files not yet moved are removed. On failure failedPath names the target and error says why.
bool placeFilesTogether(const std::vector<FileMove>& moves, std::filesystem::path& failedPath,
                        std::error_code& error);

// What was being done to the file when a system error came: it decides the words of a refusal.
enum class FileAccess { Read, Write };

// Text of a system error in the user's language; an error without words of its own is named by
// its system code.
std::string describeError(const std::error_code& error, FileAccess access = FileAccess::Write);

// True when the text holds none of the characters that a file name cannot hold on Windows or
// Linux: / \ : * ? " < > | and control characters.
bool hasOnlyFileNameCharacters(std::string_view text);

// A path as UTF-8 text, for messages and JSON; and back.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(const std::string& text);

}  // namespace sorivanta
