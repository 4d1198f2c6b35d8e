// Writes the bundled demo song: a short format-1 piece with a tempo track, melody, chords, bass
// and drums on channel 10, with tempo changes, so every conversion has something to show.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "midi/SmfWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Ticks per quarter note. 480 divides evenly by two, so an eighth is exactly 240 ticks and the
// halving in the note builders loses nothing.
constexpr uint32_t kDivision = 480;
constexpr uint32_t kBeat = kDivision;
constexpr uint32_t kMeasure = kDivision * 4;
constexpr int kMeasures = 8;

struct Note {
    uint32_t startTick;
    uint32_t lengthTicks;
    uint8_t pitch;
    uint8_t velocity;
};

// An event at its absolute tick. Track::write turns ticks into the deltas a track chunk stores.
// Order ranks events that share a tick: 0 for meta events and program changes, 1 for note-offs, 2
// for note-ons.
struct TimedEvent {
    uint32_t tick;
    int order;  // note-offs before note-ons at the same tick
    Bytes bytes;
};

// Collects events in any order and sorts them only in write, so a caller can add a whole note at
// once although its end may come after later starts.
class Track {
  public:
    void add(uint32_t tick, Bytes bytes, int order = 1) {
        m_events.push_back({tick, order, std::move(bytes)});
    }
    void name(const std::string& text) {
        Bytes b{0xFF, 0x03};
        const Bytes length = sorivanta::EncodeVarLen(static_cast<int32_t>(text.size()));
        b.insert(b.end(), length.begin(), length.end());
        b.insert(b.end(), text.begin(), text.end());
        add(0, b, 0);
    }
    // The tempo event holds microseconds per quarter note in three big-endian bytes, rounded to
    // nearest: 120 bpm gives 500000, stored as 07 A1 20.
    void tempo(uint32_t tick, double bpm) {
        const auto micros = static_cast<uint32_t>(60000000.0 / bpm + 0.5);
        add(tick,
            {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
             static_cast<uint8_t>(micros)},
            0);
    }
    // The channel is zero-based and goes into the low four bits of the status byte, so 9 gives
    // 0x99, which is channel 10.
    void notes(const std::vector<Note>& notes, uint8_t channel) {
        for (const auto& n : notes) {
            add(n.startTick, {static_cast<uint8_t>(0x90 | channel), n.pitch, n.velocity}, 2);
            add(n.startTick + n.lengthTicks, {static_cast<uint8_t>(0x80 | channel), n.pitch, 0x40}, 1);
        }
    }
    void write(sorivanta::SmfWriter& file) {
        // A stable sort keeps events of equal tick and order as they were added, so a track's name
        // stays ahead of its program change.
        std::stable_sort(m_events.begin(), m_events.end(), [](const TimedEvent& a, const TimedEvent& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        file.beginTrack();
        uint32_t last = 0;
        for (const auto& e : m_events) {
            file.delta(static_cast<int32_t>(e.tick - last));
            last = e.tick;
            file.raw(e.bytes);
        }
        // Pads the track so that it ends at tick 15360, like the others. No event may lie beyond
        // that tick, or the unsigned subtraction would wrap.
        file.delta(static_cast<int32_t>(kMeasure * kMeasures - last));
        file.meta(0x2F, {});
        file.endTrack();
    }

  private:
    std::vector<TimedEvent> m_events;
};

// Chords of the progression, one a measure: C, Am, F, G, twice.
const uint8_t kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
// Indexed like kChords; each root lies two octaves below the first note of its chord, as 36 does
// below 60.
const uint8_t kRoots[4] = {36, 33, 29, 31};

std::vector<Note> melody() {
    // Two four-measure phrases on the pentatonic scale; lengths in eighths.
    const uint8_t pitches[] = {72, 74, 76, 79, 76, 74, 72, 69, 72, 74, 76, 74, 72, 69, 67, 69,
                               76, 79, 81, 79, 76, 74, 76, 79, 81, 79, 76, 74, 72, 74, 72, 72};
    const uint32_t eighths[] = {2, 1, 1, 2, 1, 1, 2, 2, 1, 1, 2, 1, 1, 2, 2, 4,
                                2, 1, 1, 2, 1, 1, 2, 2, 1, 1, 2, 1, 1, 2, 2, 4};
    std::vector<Note> notes;
    uint32_t tick = 0;
    // sizeof counts entries here only because each pitch is one byte. The eighths array needs an
    // entry for every pitch.
    for (size_t i = 0; i < sizeof pitches; ++i) {
        const uint32_t length = eighths[i] * kBeat / 2;
        // The note sounds 20 ticks short of its slot, 460 of 480 for a quarter, so repeated
        // pitches stay apart. The accent falls on every fourth note, not on a beat.
        notes.push_back({tick, length - 20, pitches[i], static_cast<uint8_t>(i % 4 == 0 ? 100 : 88)});
        tick += length;
    }
    return notes;
}

std::vector<Note> chords() {
    std::vector<Note> notes;
    for (int m = 0; m < kMeasures; ++m) {
        for (uint8_t pitch : kChords[m % 4]) notes.push_back({m * kMeasure, kMeasure - 40, pitch, 70});
    }
    return notes;
}

std::vector<Note> bass() {
    std::vector<Note> notes;
    for (int m = 0; m < kMeasures; ++m) {
        const uint8_t root = kRoots[m % 4];
        for (int beat = 0; beat < 4; ++beat) {
            // The third beat plays the fifth above the root, for example 43 over 36.
            const uint8_t pitch = static_cast<uint8_t>(beat == 2 ? root + 7 : root);
            notes.push_back(
                {m * kMeasure + beat * kBeat, kBeat - 60, pitch, static_cast<uint8_t>(beat == 0 ? 105 : 92)});
        }
    }
    return notes;
}

std::vector<Note> drums() {
    std::vector<Note> notes;
    for (int m = 0; m < kMeasures; ++m) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            // Multiplying before halving keeps odd eighths exact: eighth 5 starts 1200 ticks into
            // its measure.
            const uint32_t tick = m * kMeasure + eighth * kBeat / 2;
            notes.push_back(
                {tick, 60, 42, static_cast<uint8_t>(eighth % 2 == 0 ? 80 : 60)});  // closed hi-hat
            if (eighth == 0 || eighth == 5) notes.push_back({tick, 60, 36, 110});  // kick
            if (eighth == 2 || eighth == 6) notes.push_back({tick, 60, 38, 100});  // snare
        }
        if (m % 4 == 3)
            notes.push_back({m * kMeasure + 7 * kBeat / 2, 60, 49, 100});  // crash into the next phrase
    }
    return notes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "用法: %s 输出文件.mid\n", argv[0]);
        return 2;
    }
    std::vector<Track> tracks(5);
    tracks[0].name("Sorivanta Demo");
    tracks[0].tempo(0, 120);
    tracks[0].tempo(4 * kMeasure, 132);
    tracks[0].tempo(6 * kMeasure + 2 * kBeat, 126);
    // Time signature 4/4: the denominator is stored as a power of two, so 2 means 4. It has to
    // agree with kMeasure's four beats.
    tracks[0].add(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}, 0);

    tracks[1].name("Melody");
    // The low digit of a program change is its channel, which must match the one passed to notes
    // for this track.
    tracks[1].add(0, {0xC0, 0x00}, 0);  // Acoustic Grand Piano
    tracks[1].notes(melody(), 0);
    tracks[2].name("Chords");
    tracks[2].add(0, {0xC1, 0x30}, 0);  // String Ensemble 1
    tracks[2].notes(chords(), 1);
    tracks[3].name("Bass");
    tracks[3].add(0, {0xC2, 0x21}, 0);  // Electric Bass (finger)
    tracks[3].notes(bass(), 2);
    tracks[4].name("Drums");
    tracks[4].add(0, {0xC9, 0x00}, 0);  // standard drum kit on channel 10
    tracks[4].notes(drums(), 9);

    sorivanta::SmfWriter file(1, static_cast<uint16_t>(tracks.size()), static_cast<uint16_t>(kDivision));
    for (auto& track : tracks) track.write(file);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.bytes().data(), static_cast<std::streamsize>(file.bytes().size()));
    // A failed open leaves the stream in a failed state and write then does nothing, so this one
    // check also covers a path that cannot be opened.
    if (!out) {
        std::fprintf(stderr, "无法写入 %s\n", argv[1]);
        return 1;
    }
    return 0;
}
