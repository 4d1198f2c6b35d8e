#pragma once
// The keysounds of a render while the chart's gain is found: each one's samples held in memory
// while the held ones stay within a budget, the others in a file of their own in a folder the
// store makes (and removes) inside the output folder. A keysound reads back from its file
// exactly as it was put, and the chart mix plays it from there, so what is held changes
// nothing of what is written. Workers may put and get different keysounds at once.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "render/ChartMix.h"

namespace sorivanta {

// The keysounds held in memory together, at most, while a one-step render finds its gain.
inline constexpr int64_t kHeldKeysoundBytes = 64LL * 1024 * 1024;

class KeysoundStore {
  public:
    KeysoundStore() = default;
    ~KeysoundStore();
    KeysoundStore(const KeysoundStore&) = delete;
    KeysoundStore& operator=(const KeysoundStore&) = delete;

    // Room for count keysounds; their files go in a new hidden folder inside folder. False with
    // a message naming the folder.
    bool open(size_t count, const std::filesystem::path& folder, int64_t heldBytes, std::string& message);

    // Keysound index's samples (stereo, interleaved), replacing what it held: kept in memory when
    // the budget allows, else written to its file. False with a message.
    bool put(size_t index, std::vector<float>&& samples, std::string& message);

    // Keysound index's samples into samples, whose storage is reused. False with a message.
    bool get(size_t index, std::vector<float>& samples, std::string& message) const;

    // The same, for the last time: the store lets go of keysound index (its file goes).
    bool take(size_t index, std::vector<float>& samples, std::string& message);

    size_t size() const { return m_slots.size(); }

    // Where the chart mix plays keysound index from.
    ChartSoundSource source(size_t index) const;

  private:
    struct Slot {
        std::vector<float> samples;  // when held
        bool isInFile = false;
    };
    std::filesystem::path fileOf(size_t index) const;

    std::filesystem::path m_folder;
    std::vector<Slot> m_slots;
    int64_t m_heldBudget = 0;
    int64_t m_heldBytes = 0;
    mutable std::mutex m_mutex;  // the budget's count
};

}  // namespace sorivanta
