#include "keysound/KeysoundMidi.h"

#include <algorithm>
#include <cmath>

#include "song/KeysoundLookup.h"
#include "keysound/TrackInstrument.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// The MIDI default of 120 beats per minute, for a file that declares no tempo.
constexpr std::array<uint8_t, 3> kDefaultTempoBytes = {0x07, 0xA1, 0x20};

const KeysoundEntry& entryOrEmpty(const MIDIREAD& state, int32_t index) {
    static const KeysoundEntry kEmpty{};
    return index <= state.KeysoundCount() ? state.KeysoundTable[static_cast<size_t>(index - 1)] : kEmpty;
}

// Every keysound once, each on the channel of its instrument: the drum kit on channel 10, each
// melodic instrument on a channel of its own while the 15 others last, then shared. A bank select
// and a program change go before a keysound whose channel holds another instrument.
void appendInstrumentKeysounds(const MIDIREAD& state, SmfWriter& file) {
    constexpr int32_t kMelodicChannels = 15;
    std::vector<KeysoundInstrument> melodic;  // in the order of their first keysound
    std::array<int32_t, 16> heldKey;
    heldKey.fill(-1);
    std::array<bool, 16> hasBankLsb{};
    for (const KeysoundEntry& entry : state.KeysoundTable) {
        int32_t channel = kPercussionChannel;
        if (!entry.instrument.isDrumKit) {
            auto found = std::find(melodic.begin(), melodic.end(), entry.instrument);
            if (found == melodic.end()) found = melodic.insert(melodic.end(), entry.instrument);
            const auto order = static_cast<int32_t>(found - melodic.begin()) % kMelodicChannels;
            channel = order < kPercussionChannel ? order : order + 1;
        }
        const auto status = static_cast<uint8_t>(channel);
        file.delta(state.settings.KeysoundGap);
        const auto key = static_cast<int32_t>(instrumentKey(entry.instrument));
        if (heldKey[static_cast<size_t>(channel)] != key) {
            heldKey[static_cast<size_t>(channel)] = key;
            if (!entry.instrument.isDrumKit) {
                file.channelEvent(0xB0 | status, 0x00, static_cast<uint8_t>(entry.instrument.bank & 0x7F));
                file.delta(0);
                // The LSB once a keysound needs one, and on that channel from then on.
                bool& hasLsb = hasBankLsb[static_cast<size_t>(channel)];
                hasLsb = hasLsb || entry.instrument.bankLsb != 0;
                if (hasLsb) {
                    file.channelEvent(0xB0 | status, 0x20, static_cast<uint8_t>(entry.instrument.bankLsb & 0x7F));
                    file.delta(0);
                }
            }
            file.channelEvent(0xC0 | status, static_cast<uint8_t>(entry.instrument.program & 0x7F));
            file.delta(0);
        }
        // A chord's notes start together and end together.
        file.channelEvent(0x90 | status, entry.pitch, entry.velocity);
        for (const ChordTone& tone : entry.chordTones) {
            file.delta(0);
            file.channelEvent(0x90 | status, tone.pitch, tone.velocity);
        }
        file.delta(static_cast<int32_t>(scaledKeysoundLength(state.Division, entry.length)));
        file.channelEvent(0x90 | status, entry.pitch, 0x00);
        for (const ChordTone& tone : entry.chordTones) {
            file.delta(0);
            file.channelEvent(0x90 | status, tone.pitch, 0x00);
        }
    }
}

}  // namespace

int64_t scaledKeysoundLength(int32_t division, int32_t length) {
    return static_cast<int64_t>(std::nearbyint(96.0 / division * length));
}

std::string keysoundMidiProblem(const MIDIREAD& state) {
    if (state.settings.KeysoundGap < 0 || state.settings.KeysoundGap > kMaxKeysoundDelta) {
        return "K音间空隙超出 MIDI 文件能表示的范围";
    }
    if (state.Division <= 0) return "没有载入可转换的 MIDI 文件";
    int64_t soundTicks = 0;
    for (const auto& entry : state.KeysoundTable) {
        const int64_t scaled = scaledKeysoundLength(state.Division, entry.length);
        if (scaled < 0 || scaled > kMaxKeysoundDelta) {
            return "K音 " + entry.code + " 太长，超出 MIDI 文件能表示的范围";
        }
        soundTicks += scaled;
    }
    // Every keysound is followed by a gap and one more gap comes first; the last tick must stay a
    // 32-bit signed number, or the positions read back from the file are wrong.
    const int64_t gaps = int64_t{state.KeysoundCount() < 1 ? 1 : state.KeysoundCount()} + 1;
    const int64_t totalTicks = soundTicks + gaps * state.settings.KeysoundGap;
    if (totalTicks > kMaxKeysoundMidiTicks) {
        std::string text = "K-Midi.mid 会长达 " + std::to_string(totalTicks) + " tick，超过 " +
                           std::to_string(kMaxKeysoundMidiTicks) + " tick：";
        const int64_t largestGap = (kMaxKeysoundMidiTicks - soundTicks) / gaps;
        if (largestGap >= 0) {
            text += "请把K音间空隙（现在是 " + std::to_string(state.settings.KeysoundGap) + "）改为 " +
                    std::to_string(largestGap) + " 或更小";
        } else {
            text += "这些K音本身就太长，请把音轨分成几部分转换";
        }
        return text;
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

    SmfWriter file(1, 1, 96);
    file.beginTrack();
    file.delta(0);
    file.meta(0x51, state.TempoBytes);
    // Keysounds of several instruments play each on its own; one track's of one instrument on
    // channel 2, as they always have. Chords come from background tracks only.
    const bool hasSeveralInstruments =
        !state.backgroundTracks.empty() ||
        std::any_of(state.KeysoundTable.begin(), state.KeysoundTable.end(),
                    [](const KeysoundEntry& entry) { return entry.isNamedByInstrument || entry.isChord(); });
    if (hasSeveralInstruments) {
        appendInstrumentKeysounds(state, file);
        file.delta(state.settings.KeysoundGap);
        file.meta(0x2F, {});
        file.endTrack();
        return file.take();
    }
    file.delta(0);
    file.channelEvent(0xC7, 0x00);
    const int32_t count = state.KeysoundCount() < 1 ? 1 : state.KeysoundCount();
    for (int32_t i = 1; i <= count; ++i) {
        const KeysoundEntry& entry = entryOrEmpty(state, i);
        file.delta(state.settings.KeysoundGap);
        // Note-on on channel 2; every later event runs on its status.
        if (i == 1) {
            file.channelEvent(0x91, entry.pitch, entry.velocity);
        } else {
            file.runningData(entry.pitch, entry.velocity);
        }
        file.delta(static_cast<int32_t>(scaledKeysoundLength(state.Division, entry.length)));
        file.runningData(entry.pitch, 0x00);
    }
    file.delta(state.settings.KeysoundGap);
    file.meta(0x2F, {});
    file.endTrack();
    return file.take();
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
