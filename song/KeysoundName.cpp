#include "song/KeysoundName.h"

#include <cstdio>

#include "song/MeasureGrid.h"

namespace sorivanta {

std::string keysoundFileStem(std::string_view prefix, const KeysoundEntry& entry, int32_t ticksPerMeasure) {
    const int64_t lengthField = ticksPerMeasure > 0 ? lengthIn192nds(entry.length, ticksPerMeasure) : 0;
    std::string stem(prefix);
    if (entry.nameTrack > 0) {
        char track[24];
        std::snprintf(track, sizeof track, "-t%02d-", entry.nameTrack);
        stem += track;
    }
    stem += std::to_string(entry.pitch);
    stem += '-';
    stem += std::to_string(lengthField);
    stem += '-';
    stem += std::to_string(entry.velocity);
    return stem;
}

}  // namespace sorivanta
