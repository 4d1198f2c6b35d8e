#include "song/KeysoundName.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "song/MeasureGrid.h"

namespace sorivanta {

std::string instrumentNameField(const KeysoundInstrument& instrument) {
    if (instrument.isDrumKit) return "kit" + std::to_string(instrument.program);
    std::string field = "p" + std::to_string(instrument.program);
    if (instrument.bank != 0 || instrument.bankLsb != 0) field += "b" + std::to_string(instrument.bank);
    if (instrument.bankLsb != 0) field += "l" + std::to_string(instrument.bankLsb);
    return field;
}

void nameKeysoundsByInstrument(std::vector<KeysoundEntry>& table) {
    // The first instrument of each named track, and whether another follows.
    std::map<int32_t, std::pair<KeysoundInstrument, bool>> byTrack;
    for (const KeysoundEntry& entry : table) {
        const auto [found, isFirst] = byTrack.try_emplace(entry.nameTrack, entry.instrument, false);
        if (!isFirst && !(found->second.first == entry.instrument)) found->second.second = true;
    }
    for (KeysoundEntry& entry : table) entry.isNamedByInstrument = byTrack.at(entry.nameTrack).second;
}

std::string keysoundFileStem(std::string_view prefix, const KeysoundEntry& entry, int32_t ticksPerMeasure) {
    const int64_t lengthField = ticksPerMeasure > 0 ? lengthIn192nds(entry.length, ticksPerMeasure) : 0;
    std::string stem(prefix);
    if (entry.nameTrack > 0) {
        char track[24];
        std::snprintf(track, sizeof track, "-t%02d", entry.nameTrack);
        stem += track;
    }
    if (entry.isNamedByInstrument) stem += "-" + instrumentNameField(entry.instrument);
    if (entry.nameTrack > 0 || entry.isNamedByInstrument) stem += '-';
    stem += std::to_string(entry.pitch);
    for (const ChordTone& tone : entry.chordTones) stem += '+' + std::to_string(tone.pitch);
    stem += '-';
    stem += std::to_string(lengthField);
    stem += '-';
    stem += std::to_string(entry.velocity);
    // A chord whose notes differ in loudness names every velocity, in the order of its pitches.
    const bool isOneVelocity =
        std::all_of(entry.chordTones.begin(), entry.chordTones.end(),
                    [&](const ChordTone& tone) { return tone.velocity == entry.velocity; });
    if (!isOneVelocity) {
        for (const ChordTone& tone : entry.chordTones) stem += '+' + std::to_string(tone.velocity);
    }
    return stem;
}

}  // namespace sorivanta
