#include "render/KeysoundStore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <thread>

#include "midi/FileIo.h"
#include "render/KeysoundRenderer.h"
#include "render/StereoWavWriter.h"

namespace sorivanta {

namespace {

// The files hold the samples as they are in memory, as a 32-bit float WAV the mix reads.
static_assert(std::endian::native == std::endian::little && sizeof(float) == 4);
constexpr size_t kHeaderBytes = kWavHeaderBytes;
constexpr size_t kRemovers = 8;

std::string floatWavHeader(size_t samples) {
    std::string header(kHeaderBytes, '\0');
    writeStereoWavHeader(header.data(), WavSamples::Float32, static_cast<uint32_t>(samples * sizeof(float)));
    return header;
}

}  // namespace

KeysoundStore::~KeysoundStore() {
    if (m_folder.empty()) return;
    // A file removed soon after it was written waits for the system to finish writing it out:
    // several at once, so a stopped run ends soon.
    std::vector<size_t> inFiles;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].isInFile) inFiles.push_back(i);
    const size_t removers = std::min<size_t>(kRemovers, inFiles.size());
    std::vector<std::thread> threads;
    for (size_t r = 0; r < removers; ++r) {
        threads.emplace_back([this, &inFiles, r, removers] {
            for (size_t k = r; k < inFiles.size(); k += removers) {
                std::error_code ignored;
                std::filesystem::remove(fileOf(inFiles[k]), ignored);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool KeysoundStore::open(size_t count, const std::filesystem::path& folder, int64_t heldBytes,
                         std::string& message) {
    m_slots.assign(count, {});
    m_heldBudget = heldBytes;
    m_heldBytes = 0;
    const std::filesystem::path made = temporaryPathFor(folder / ".keysounds");
    std::error_code error;
    if (!std::filesystem::create_directory(made, error)) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        message = "无法在输出目录 " + pathToUtf8(folder) + " 中写入：" + describeError(error);
        return false;
    }
    m_folder = made;
    return true;
}

std::filesystem::path KeysoundStore::fileOf(size_t index) const {
    return m_folder / (std::to_string(index) + ".wav");
}

bool KeysoundStore::put(size_t index, std::vector<float>&& samples, std::string& message) {
    Slot& slot = m_slots[index];
    const auto bytes = static_cast<int64_t>(samples.size() * sizeof(float));
    bool isHeld = false;
    {
        std::lock_guard lock(m_mutex);
        m_heldBytes -= static_cast<int64_t>(slot.samples.size() * sizeof(float));
        isHeld = m_heldBytes + bytes <= m_heldBudget;
        if (isHeld) m_heldBytes += bytes;
    }
    if (isHeld) {
        slot.samples = std::move(samples);
        slot.isInFile = false;
        return true;
    }
    std::vector<float>().swap(slot.samples);
    // The RIFF sizes are 32 bits; a keysound rendered alone is far shorter.
    const std::filesystem::path path = fileOf(index);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string header = floatWavHeader(samples.size());
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    out.close();
    if (!out) {
        message = "无法写入临时文件 " + pathToUtf8(path) + "：磁盘已满或没有写入权限";
        return false;
    }
    slot.isInFile = true;
    return true;
}

bool KeysoundStore::get(size_t index, std::vector<float>& samples, std::string& message) const {
    const Slot& slot = m_slots[index];
    if (!slot.isInFile) {
        samples.assign(slot.samples.begin(), slot.samples.end());
        return true;
    }
    const std::filesystem::path path = fileOf(index);
    std::error_code error;
    const auto fileBytes = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in || fileBytes < kHeaderBytes) {
        message = "无法读取临时文件 " + pathToUtf8(path);
        return false;
    }
    samples.resize((fileBytes - kHeaderBytes) / sizeof(float));
    in.seekg(static_cast<std::streamoff>(kHeaderBytes));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!in) {
        message = "无法读取临时文件 " + pathToUtf8(path);
        return false;
    }
    return true;
}

bool KeysoundStore::take(size_t index, std::vector<float>& samples, std::string& message) {
    if (!get(index, samples, message)) return false;
    Slot& slot = m_slots[index];
    if (slot.isInFile) {
        std::error_code ignored;
        std::filesystem::remove(fileOf(index), ignored);
        slot.isInFile = false;
    } else {
        std::lock_guard lock(m_mutex);
        m_heldBytes -= static_cast<int64_t>(slot.samples.size() * sizeof(float));
    }
    std::vector<float>().swap(slot.samples);
    return true;
}

ChartSoundSource KeysoundStore::source(size_t index) const {
    const Slot& slot = m_slots[index];
    if (slot.isInFile) return {nullptr, fileOf(index)};
    return {&slot.samples, {}};
}

}  // namespace sorivanta
