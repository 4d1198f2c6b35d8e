#include "keysound/KeysoundMidi.h"

#include <cmath>

#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// The MIDI default of 120 beats per minute, for a file that declares no tempo.
constexpr std::array<uint8_t, 3> kDefaultTempoBytes = {0x07, 0xA1, 0x20};

// A delta time as K-Midi.mid writes it. A quantity whose first byte would be FF is read back
// as a meta event, so it gets a leading 80 hex byte, which adds nothing to its value.
void appendDelta(std::string& out, int32_t value) {
    const std::vector<uint8_t> groups = EncodeVarLen(value);
    if (groups.front() == 0xFF) out.push_back(static_cast<char>(0x80));
    out.append(groups.begin(), groups.end());
}

const KeysoundEntry& entryOrEmpty(const MIDIREAD& state, int32_t index) {
    static const KeysoundEntry kEmpty{};
    return index <= state.KeysoundCount() ? state.KeysoundTable[static_cast<size_t>(index - 1)] : kEmpty;
}

}  // namespace

std::vector<uint8_t> EncodeVarLen(int32_t n) {
    int k = 1;
    while (k < 4 && n >= (int32_t{1} << (7 * k))) ++k;
    std::vector<uint8_t> bytes(static_cast<size_t>(k));
    for (int j = k; j >= 1; --j) {
        bytes[static_cast<size_t>(j - 1)] = static_cast<uint8_t>((n % 128) | 0x80);
        n = (n - n % 128) / 128;
    }
    bytes[static_cast<size_t>(k - 1)] &= 0x7F;
    return bytes;
}

std::array<uint8_t, 4> ToBytes4(int32_t n) {
    std::array<uint8_t, 4> bytes{};
    for (int i = 1; i <= 4; ++i) {
        const int32_t byte = n % 256;
        bytes[static_cast<size_t>(4 - i)] = static_cast<uint8_t>(byte);
        if (n == byte) break;
        n = (n - byte) / 256;
    }
    return bytes;
}

int64_t scaledKeysoundLength(int32_t division, int32_t length) {
    return static_cast<int64_t>(std::nearbyint(96.0 / division * length));
}

std::string keysoundMidiProblem(const MIDIREAD& state) {
    if (state.settings.KeysoundGap < 0 || state.settings.KeysoundGap > kMaxKeysoundDelta) {
        return "K音间空隙超出 MIDI 文件能表示的范围";
    }
    if (state.Division <= 0) return "没有载入可转换的 MIDI 文件";
    for (const auto& entry : state.KeysoundTable) {
        const int64_t scaled = scaledKeysoundLength(state.Division, entry.length);
        if (scaled < 0 || scaled > kMaxKeysoundDelta) {
            return "K音 " + entry.code + " 太长，超出 MIDI 文件能表示的范围";
        }
    }
    return {};
}

std::string buildKeysoundMidi(MIDIREAD& state) {
    if (state.settings.CustomBpm != 0) {
        const auto bytes = ToBytes4(state.settings.CustomTempo);
        state.TempoBytes = {bytes[1], bytes[2], bytes[3]};
    } else if (state.TempoList.empty() || state.TempoBytes == std::array<uint8_t, 3>{}) {
        // The converted file declares no tempo (the MIDI default 120 BPM is what it means), or a
        // tempo of 0: declare the default so every keysound can be placed at its real length,
        // never a tempo left over from another file.
        state.TempoBytes = kDefaultTempoBytes;
    }

    std::string events;
    events.reserve(static_cast<size_t>(state.KeysoundCount()) * 12 + 32);
    events.append({0x00, static_cast<char>(0xFF), 0x51, 0x03, static_cast<char>(state.TempoBytes[0]),
                   static_cast<char>(state.TempoBytes[1]), static_cast<char>(state.TempoBytes[2])});
    events.append({0x00, static_cast<char>(0xC7), 0x00});
    const int32_t count = state.KeysoundCount() < 1 ? 1 : state.KeysoundCount();
    for (int32_t i = 1; i <= count; ++i) {
        const KeysoundEntry& entry = entryOrEmpty(state, i);
        appendDelta(events, state.settings.KeysoundGap);
        if (i == 1) events.push_back(static_cast<char>(0x91));
        events.push_back(static_cast<char>(entry.pitch));
        events.push_back(static_cast<char>(entry.velocity));
        appendDelta(events, static_cast<int32_t>(scaledKeysoundLength(state.Division, entry.length)));
        events.push_back(static_cast<char>(entry.pitch));
        events.push_back(0x00);
    }
    appendDelta(events, state.settings.KeysoundGap);
    events.append({static_cast<char>(0xFF), 0x2F, 0x00});

    std::string file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k'};
    for (uint8_t b : ToBytes4(static_cast<int32_t>(events.size()))) file.push_back(static_cast<char>(b));
    file += events;
    return file;
}

bool WriteKeysoundMidi(MIDIREAD& state, WindowOps& ops) {
    const std::string problem = keysoundMidiProblem(state);
    if (!problem.empty()) {
        ops.messageBox(problem);
        return false;
    }
    const auto path = state.OutputFolder / kKeysoundMidiName;
    std::error_code error;
    if (!writeFileAtomically(path, buildKeysoundMidi(state), error)) {
        ops.messageBox("无法写入 " + pathToUtf8(path) + "：" + describeError(error));
        return false;
    }
    return true;
}

}  // namespace sorivanta
