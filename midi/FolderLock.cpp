#include "midi/FolderLock.h"

#include <map>
#include <mutex>

#include "midi/FileIo.h"
#include "platform/FileLock.h"

namespace sorivanta {

namespace {

struct HeldFolder {
    std::filesystem::path lockPath;
    FileLockHandle handle{};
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
