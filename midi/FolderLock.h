#pragma once
// Holds an output folder for one conversion, from the chart to the last keysound, so that two
// conversions never write K-Midi.mid, its recording or the keysounds of one folder at once.
// Advisory: a lock file in the folder, locked by the system while it is held.

#include <filesystem>
#include <string>
#include <system_error>

namespace sorivanta {

// Name of the lock file in a held folder; it is removed when the folder is let go.
inline constexpr const char* kFolderLockName = ".sorivanta.lock";

class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder for this process. A folder this process holds already is taken again
    // (each hold counts). Returns false with error when it cannot: resource_unavailable_try_again
    // when another process holds it, else why the lock file cannot be made.
    bool acquire(const std::filesystem::path& folder, std::error_code& error);
    void release();
    bool isHeld() const { return !m_key.empty(); }

  private:
    std::string m_key;
};

// Takes the output folder for a step that writes into it. Returns the refusal, a message naming
// the folder, when another conversion holds it; else an empty text. A folder that cannot hold a
// lock file (missing, read-only) is not refused here: the write itself then says why it fails.
std::string holdOutputFolder(FolderLock& lock, const std::filesystem::path& folder);

}  // namespace sorivanta
