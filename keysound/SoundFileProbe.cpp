#include "keysound/SoundFileProbe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "keysound/WavFormat.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// The identification header of an Ogg stream lies in its first page; the last granule
// position in its last page, which is at most 65307 bytes long.
constexpr size_t kOggHeadBytes = 4096;
constexpr size_t kOggTailBytes = 65536;

// Little-endian number of up to 8 bytes, built from the last byte down: 80 BB 00 00 gives 0xBB80,
// which is 48000. The caller makes sure that count bytes exist at p.
uint64_t le(const uint8_t* p, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;) value = (value << 8) | p[i];
    return value;
}

// Gives fewer bytes than asked at the end of the file, so callers check the size. An earlier short
// read leaves the stream failed, and without clear() the seek would fail too.
std::vector<uint8_t> readRange(std::istream& in, int64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// A missing tag gives bytes.size(), so a caller's "position + length <= size" test rejects both an
// absent tag and a cut-off header.
size_t find(const std::vector<uint8_t>& bytes, std::string_view tag, size_t from = 0) {
    const auto it =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                    tag.begin(), tag.end(), [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); });
    return static_cast<size_t>(it - bytes.begin());
}

// Samples per second and samples to skip at the start, from a Vorbis or Opus identification header.
std::optional<std::pair<uint32_t, uint64_t>> oggRate(const std::vector<uint8_t>& head) {
    const size_t vorbis = find(head, "\x01vorbis");
    if (vorbis + 16 <= head.size()) {
        const auto rate = static_cast<uint32_t>(le(head.data() + vorbis + 12, 4));
        // A rate of 0 is passed over, as probeOgg divides by it.
        if (rate > 0) return std::pair{rate, uint64_t{0}};
    }
    const size_t opus = find(head, "OpusHead");
    // Opus granule positions count at 48 kHz whatever the input rate was; the two bytes at offset
    // 10 are the pre-skip.
    if (opus + 12 <= head.size()) return std::pair{uint32_t{48000}, le(head.data() + opus + 10, 2)};
    return std::nullopt;
}

// The granule position of the last complete page header in the tail of the file.
std::optional<uint64_t> lastGranule(const std::vector<uint8_t>& tail) {
    std::optional<uint64_t> granule;
    for (size_t at = find(tail, "OggS"); at + 14 <= tail.size(); at = find(tail, "OggS", at + 1)) {
        const uint64_t value = le(tail.data() + at + 6, 8);
        if (value != ~uint64_t{0}) granule = value;  // all ones: no packet ends on this page
    }
    return granule;
}

void probeOgg(std::istream& in, SoundFileProbe& probe) {
    probe.kind = SoundFileKind::Ogg;
    const auto rate = oggRate(readRange(in, 0, kOggHeadBytes));
    if (!rate) return;
    const int64_t tailStart = probe.bytes > static_cast<int64_t>(kOggTailBytes)
                                  ? probe.bytes - static_cast<int64_t>(kOggTailBytes)
                                  : 0;
    const auto granule = lastGranule(readRange(in, tailStart, kOggTailBytes));
    // The subtraction below is unsigned and would wrap for a granule under the pre-skip. With
    // pre-skip 312 and granule 480312, 480000 / 48000 gives 10 seconds.
    if (!granule || *granule < rate->second) return;
    probe.seconds = static_cast<double>(*granule - rate->second) / rate->first;
}

void probeWav(std::istream& in, SoundFileProbe& probe) {
    const WavReadResult wav = readWavLayout(in, probe.bytes);
    if (wav.problem == WavProblem::None) {
        probe.kind = SoundFileKind::Wav;
        // A byte rate of 0 leaves the length unknown instead of dividing by it.
        if (wav.layout.bytesPerSecond > 0) {
            probe.seconds =
                static_cast<double>(wav.layout.dataBytes) / static_cast<double>(wav.layout.bytesPerSecond);
        }
    } else if (wav.problem == WavProblem::UnsupportedFormat) {
        probe.kind = SoundFileKind::Wav;  // a compressed WAV: players with the codec read it
    } else {
        probe.problem = describeWavProblem(wav);
    }
}

}  // namespace

SoundFileProbe probeSoundFile(const std::filesystem::path& path) {
    SoundFileProbe probe;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        if (!error) error = std::make_error_code(std::errc::permission_denied);
        probe.problem = "无法打开：" + describeError(error, FileAccess::Read);
        return probe;
    }
    probe.bytes = static_cast<int64_t>(size);
    const auto magic = readRange(in, 0, 12);
    auto startsWith = [&magic](std::string_view tag) {
        return magic.size() >= tag.size() && std::memcmp(magic.data(), tag.data(), tag.size()) == 0;
    };
    if (startsWith("RIFF")) {
        probeWav(in, probe);
    } else if (startsWith("OggS")) {
        probeOgg(in, probe);
    } else if (startsWith("fLaC") || startsWith("ID3") ||
               (magic.size() >= 2 && magic[0] == 0xFF && (magic[1] & 0xE0) == 0xE0)) {
        probe.kind = SoundFileKind::OtherAudio;
    } else {
        probe.problem = magic.empty() ? "是空文件" : "不是 WAV 或 OGG 文件";
    }
    return probe;
}

}  // namespace sorivanta
