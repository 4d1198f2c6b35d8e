#include "midi/SongTexts.h"

#include "midi/DisplayText.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

namespace {

constexpr uint8_t kCopyrightMeta = 0x02;
constexpr uint8_t kTrackNameMeta = 0x03;

// The text of the first meta event of this type in one track, as raw bytes; false when none.
bool findMetaText(const MidiState& state, int32_t track, uint8_t type, std::string& text) {
    MidiState scratch;  // the walk records names and tempos in a state of its own, not the file's
    TrackWalker walker(state.bytes(), scratch, state.track(track));
    MidiEvent event;
    while (walker.next(event)) {
        if (event.kind == EventKind::Meta && event.metaType == type) {
            text = event.text;
            return true;
        }
    }
    return false;
}

}  // namespace

SongTexts readSongTexts(const MidiState& state) {
    SongTexts texts;
    std::string raw;
    if (state.hasTrack(1) && findMetaText(state, 1, kTrackNameMeta, raw))
        texts.sequenceName = songText(raw);
    for (int32_t track = 1; track <= state.trackCount(); ++track) {
        if (state.hasTrack(track) && findMetaText(state, track, kCopyrightMeta, raw)) {
            texts.copyright = songText(raw);
            break;
        }
    }
    return texts;
}

}  // namespace sorivanta
