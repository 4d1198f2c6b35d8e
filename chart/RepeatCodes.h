#pragma once
// Players stop a keysound when its code plays again, so a note that repeats while its previous
// sound still rings cuts that sound short (a repeated chord, a cymbal). Such a repeat gets a
// second code that names the same file, so the two sounds overlap as they do in the song.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace sorivanta {

struct RepeatCodesResult {
    std::string text;              // the chart with the second codes
    int32_t codesAdded = 0;        // #WAV lines added: one per keysound at most
    int32_t objectsMoved = 0;      // objects that now play the second code
    int32_t keysoundsLeftOut = 0;  // keysounds that needed a second code when no code was left
};

// ringSeconds: how long each keysound sounds, by the value of its #WAV code. Second codes take
// the values after the largest #WAV code in use, up to largestCode; the chart's base is kept.
// Only key, long-note start and channel 01 objects play a keysound. A chart with nothing to
// change comes back as it was.
RepeatCodesResult giveRepeatsSecondCodes(std::string_view chartText,
                                         const std::map<int32_t, double>& ringSeconds, int32_t largestCode);

}  // namespace sorivanta
