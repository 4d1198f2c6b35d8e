#pragma once
// Builds Standard MIDI File bytes in tests, so every fixture shows what it holds.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace sorivanta::test {

using Bytes = std::vector<uint8_t>;

// Seven bits per byte, high group first, with the top bit set on all but the last: 480 gives 0x83
// 0x60. Zero still yields one byte, because the low group is stored before the loop.
inline Bytes varLen(uint32_t value) {
    Bytes groups{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) groups.insert(groups.begin(), static_cast<uint8_t>((value & 0x7F) | 0x80));
    return groups;
}

// One track's event bytes, appended in order.
class TrackBuilder {
  public:
    TrackBuilder& raw(std::initializer_list<uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    TrackBuilder& raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TrackBuilder& delta(uint32_t ticks) { return raw(varLen(ticks)); }
    // The channel is ORed into the low four bits of the status byte, so it must stay within 0 to
    // 15.
    TrackBuilder& noteOn(uint32_t dt, uint8_t pitch, uint8_t velocity, uint8_t channel = 0) {
        delta(dt);
        return raw({static_cast<uint8_t>(0x90 | channel), pitch, velocity});
    }
    TrackBuilder& noteOff(uint32_t dt, uint8_t pitch, uint8_t velocity = 64, uint8_t channel = 0) {
        delta(dt);
        return raw({static_cast<uint8_t>(0x80 | channel), pitch, velocity});
    }
    TrackBuilder& program(uint32_t dt, uint8_t program, uint8_t channel = 0) {
        delta(dt);
        return raw({static_cast<uint8_t>(0xC0 | channel), program});
    }
    TrackBuilder& tempo(uint32_t dt, uint32_t micros) {
        delta(dt);
        // The value is cut to 24 bits, high byte first: 500000 becomes 07 A1 20.
        return raw({0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                    static_cast<uint8_t>(micros)});
    }
    TrackBuilder& name(uint32_t dt, const std::string& text) {
        delta(dt);
        raw({0xFF, 0x03});
        // The length counts bytes, not characters, so UTF-8 text is framed correctly.
        raw(varLen(static_cast<uint32_t>(text.size())));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    TrackBuilder& end(uint32_t dt = 0) {
        delta(dt);
        return raw({0xFF, 0x2F, 0x00});
    }
    const Bytes& bytes() const { return m_bytes; }

  private:
    Bytes m_bytes;
};

inline void appendBig(Bytes& out, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Header plus one MTrk chunk per track; trackCount overrides the announced count when >= 0.
inline Bytes midiFile(const std::vector<TrackBuilder>& tracks, uint16_t division = 480, uint16_t format = 1,
                      int trackCount = -1) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    appendBig(out, format, 2);
    // Changes just the header field; the loop below still writes every track, so the two can
    // disagree on purpose.
    appendBig(out, trackCount >= 0 ? static_cast<uint32_t>(trackCount) : static_cast<uint32_t>(tracks.size()),
              2);
    appendBig(out, division, 2);
    for (const auto& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBig(out, static_cast<uint32_t>(track.bytes().size()), 4);
        out.insert(out.end(), track.bytes().begin(), track.bytes().end());
    }
    return out;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh empty folder under the system's temp folder, removed when the object goes.
// The names of a folder's entries, sorted, as UTF-8.
inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh empty folder under the system's temp folder, removed when the object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& tag = "sorivanta") {
        static int counter = 0;
        // The process id keeps parallel runs apart, the counter the objects within one run.
        m_path = std::filesystem::temp_directory_path() /
                 (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids get reused, so a run that died may have left a folder of this name.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace sorivanta::test
